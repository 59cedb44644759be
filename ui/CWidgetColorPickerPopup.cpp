/*
 * Popup grid with one swatch per colour name, 11 to a row at a 20 px pitch, and a More... bar
 * underneath that opens the colour dialog. paintEvent rebuilds keys and moreRect on every paint,
 * and mousePressEvent hit-tests against those, so a press only finds what was last painted. Any
 * choice sets color and emits selected.
 */
#include "ui/CWidgetColorPickerPopup.h"

#include "io/CServicePrompt.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

CWidgetColorPickerPopup::CWidgetColorPickerPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , colorNames(QColor::colorNames())
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Plain);
    // The height is whole rows of swatches plus 75 px for the title and the bar. For example, 22
    // names give 22/11*20+75 = 115.
    resize(232, colorNames.size() / Columns * Pitch + 75);
    // Move events arrive even with no button held, which drives the hover repaints.
    setMouseTracking(true);
    setStyleSheet("QFrame{background-color: rgb(255, 255, 255);border-color: rgb(0, 0, 0);}");
    setObjectName("popup");
}

CWidgetColorPickerPopup::~CWidgetColorPickerPopup() = default;

QRectF CWidgetColorPickerPopup::SwatchRect(int index) const
{
    // Index 12 lies in column 1 of row 1, which puts it at (28, 43).
    return QRectF(index % Columns * Pitch + 8, index / Columns * Pitch + 23, SwatchSize, SwatchSize);
}

QRectF CWidgetColorPickerPopup::MoreRect() const
{
    // The bar sits below the last row. With 22 names, (21/11)*20+48 gives y = 68, while that row
    // ends at 59.
    return QRectF(4, (colorNames.size() - 1) / Columns * Pitch + 48, width() - 8, 20);
}

void CWidgetColorPickerPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    painter.drawText(QRect(10, 1, width(), 19), Qt::AlignLeft | Qt::AlignVCenter, tr("Standard"));

    keys.clear();
    for (int i = 0; i < colorNames.size(); ++i) {
        ColorKeyInfo key{QColor::fromString(colorNames[i]), SwatchRect(i)};
        painter.fillRect(key.rect, key.color);
        keys.append(key);
    }

    // The cursor, not an event, decides the hover marks, so a repaint for any reason shows them.
    QPointF const mouse = mapFromGlobal(QCursor::pos());
    moreRect = MoreRect();
    bool const moreHovered = moreRect.contains(mouse);
    QColor const pen = moreHovered ? Qt::blue : Qt::black;
    painter.fillRect(moreRect, moreHovered ? Qt::yellow : Qt::lightGray);
    painter.setPen(pen);
    painter.drawRect(moreRect);
    painter.drawText(moreRect, Qt::AlignCenter, tr("More..."));

    painter.setPen(QPen(Qt::blue, 2));
    painter.setBrush(Qt::NoBrush);
    for (ColorKeyInfo const& key : keys) {
        if (key.rect.contains(mouse))
            painter.drawRect(key.rect.adjusted(-2, -2, 2, 2));
    }
}

void CWidgetColorPickerPopup::mouseMoveEvent(QMouseEvent*)
{
    // repaint, not update, so the hover marks follow the cursor at once; paintEvent reads the
    // cursor itself.
    repaint();
}

void CWidgetColorPickerPopup::mousePressEvent(QMouseEvent* event)
{
    QPointF const pos = event->position();
    // A press outside the frame closes the popup; no swatch or bar lies out there, so the checks
    // below find nothing.
    if (!QRectF(0, 0, width(), height()).contains(pos))
        close();
    for (ColorKeyInfo const& key : keys) {
        if (key.rect.contains(pos)) {
            Choose(key.color);
            close();
            return;
        }
    }
    if (moreRect.contains(pos)) {
        // The dialog must not belong to a popup window that closes as soon as it loses focus:
        // the popup closes first and the dialog opens over its owner once this press is done.
        close();
        QMetaObject::invokeMethod(this, &CWidgetColorPickerPopup::ChooseMoreColor,
                                  Qt::QueuedConnection);
    }
}

void CWidgetColorPickerPopup::ChooseMoreColor()
{
    // Any invalid colour returned by the prompt is ignored, so color keeps its last value and
    // nothing is emitted.
    QColor const chosen = CServicePrompt::GetColor(Qt::white, parentWidget(), QString());
    if (chosen.isValid())
        Choose(chosen);
}

void CWidgetColorPickerPopup::Choose(QColor chosen)
{
    color = chosen;
    emit selected(color);
}
