#pragma once

#include <QColor>
#include <QPushButton>

class CWidgetColorPickerPopup;
class QMouseEvent;
class QPaintEvent;

// A push button that shows its colour and opens a colour popup of its own when released.
class CWidgetColorPicker : public QPushButton
{
    Q_OBJECT

public:
    explicit CWidgetColorPicker(QWidget* parent = nullptr);
    ~CWidgetColorPicker() override;

    CWidgetColorPickerPopup* popup;   // top-level, owned by the button
    QColor color;

public slots:
    void on_popup_selected(QColor color);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
