/*
 * A round button drawn entirely by its own painter, shown only while its slot receives non-empty
 * text.
 */
#include "ui/CWidgetSearchClearButton.h"

#include <QPainter>

CWidgetSearchClearButton::CWidgetSearchClearButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::ArrowCursor);
    setToolTip(tr("Clear"));
    // It is hidden at first, since the field starts without text.
    setVisible(false);
    // With no focus policy, a click leaves keyboard focus in the edit.
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(22, 22);
}

CWidgetSearchClearButton::~CWidgetSearchClearButton() = default;

void CWidgetSearchClearButton::textChanged(QString const& text)
{
    setVisible(!text.isEmpty());
}

void CWidgetSearchClearButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The circle darkens while the button is held down.
    QColor const circle = palette().color(isDown() ? QPalette::Dark : QPalette::Mid);
    painter.setBrush(circle);
    painter.setPen(circle);
    int const w = width();
    int const h = height();
    // The inset is a fifth of the width. The circle uses the width for both sides, so with 22
    // pixels it is 14 wide at (4,4).
    int const o = w / 5;
    painter.drawEllipse(o, o, w - 2 * o, w - 2 * o);

    painter.setPen(palette().color(QPalette::Base));
    // The cross is inset twice as far. With 22 pixels, both lines run from 8 to 14.
    int const t = 2 * o;
    painter.drawLine(t, t, w - t, h - t);
    painter.drawLine(t, h - t, w - t, t);
}
