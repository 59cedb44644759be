/*
 * Re-emits each layout request as sizeHintChanged, so the owning edit can update its text margins.
 */
#include "ui/CWidgetSearchSideWidget.h"

#include <QEvent>

CWidgetSearchSideWidget::CWidgetSearchSideWidget(QWidget* parent)
    : QWidget(parent)
{
}

CWidgetSearchSideWidget::~CWidgetSearchSideWidget() = default;

bool CWidgetSearchSideWidget::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        emit sizeHintChanged();
    return QWidget::event(event);
}
