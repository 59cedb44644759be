/*
 * A widget at least 70 pixels tall that paints the application icon through CDialogAbout's shared
 * painter.
 */
#include "app/CAboutIconWidget.h"

#include "app/CDialogAbout.h"

CAboutIconWidget::CAboutIconWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(70);
}

void CAboutIconWidget::paintEvent(QPaintEvent*)
{
    CDialogAbout::CWidgetIcon::PaintAppIcon(this);
}
