#include "CAboutIconWidget.h"

#include "CDialogAbout.h"

CAboutIconWidget::CAboutIconWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(70);
}

void CAboutIconWidget::paintEvent(QPaintEvent*)
{
    CDialogAbout::CWidgetIcon::PaintAppIcon(this);
}
