#pragma once

#include "ui/CWidgetLineEdit.h"

class CWidgetSearchClearButton;

// The search field: a magnifier at the left, a clear button at the right.
class CWidgetSearchEdit : public CWidgetLineEdit
{
    Q_OBJECT
public:
    class CSearchButton;

    explicit CWidgetSearchEdit(QWidget* parent);
    ~CWidgetSearchEdit() override;

    CWidgetSearchClearButton* clearButton() const { return clearButtonWidget; }
    CSearchButton* searchButton() const { return searchButtonWidget; }

private:
    void init();

    CWidgetSearchClearButton* clearButtonWidget = nullptr;
    CSearchButton* searchButtonWidget = nullptr;
};
