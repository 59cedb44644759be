/*
 * Colour button. It draws its colour as a 10x10 swatch beside the colour's #rrggbb name, styled
 * with a menu arrow. A mouse release places its parentless popup just below the button, and the
 * popup's selected signal stores the chosen colour and repaints.
 */
#include "ui/CWidgetColorPicker.h"

#include "ui/CWidgetColorPickerPopup.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>

CWidgetColorPicker::CWidgetColorPicker(QWidget* parent)
    : QPushButton(parent)
    , popup(new CWidgetColorPickerPopup(nullptr))
    , color(Qt::black)
{
    setMinimumWidth(100);
    connect(popup, &CWidgetColorPickerPopup::selected, this, &CWidgetColorPicker::on_popup_selected);
}

CWidgetColorPicker::~CWidgetColorPicker()
{
    // The popup is created without a parent, so it is not deleted along with the button's children
    // and must be deleted here.
    delete popup;
}

void CWidgetColorPicker::on_popup_selected(QColor color)
{
    this->color = color;
    repaint();
}

void CWidgetColorPicker::mouseReleaseEvent(QMouseEvent*)
{
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->setWindowFlags(Qt::Popup);
    popup->show();
}

void CWidgetColorPicker::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features |= QStyleOptionButton::HasMenu;
    option.text = color.name();
    QPixmap swatch(10, 10);
    swatch.fill(color);
    option.icon = QIcon(swatch);
    option.iconSize = QSize(10, 10);
    painter.drawControl(QStyle::CE_PushButton, option);
}
