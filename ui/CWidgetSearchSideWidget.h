#pragma once

#include <QWidget>

// A box of small widgets inside a line edit's frame; tells when its layout has changed.
class CWidgetSearchSideWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CWidgetSearchSideWidget(QWidget* parent);
    ~CWidgetSearchSideWidget() override;

signals:
    void sizeHintChanged();

protected:
    bool event(QEvent* event) override;
};
