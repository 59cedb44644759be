#pragma once

#include <QAbstractButton>

// The round clear button of the search field; visible only while there is text.
class CWidgetSearchClearButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CWidgetSearchClearButton(QWidget* parent);
    ~CWidgetSearchClearButton() override;

public slots:
    void textChanged(QString const& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};
