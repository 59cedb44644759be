/*
 * Builds the main about box and the pieces it shares with CAboutDlg. ShowAppInfo fills the form's
 * labels from theApp, PlaceIcon stacks an icon widget above a stretching spacer, and PaintAppIcon
 * draws theApp's icon centred in any widget.
 */
#include "app/CDialogAbout.h"

#include "app/CDataApp.h"

#include <QApplication>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

CDialogAbout::CWidgetIcon::CWidgetIcon(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(70);
}

void CDialogAbout::CWidgetIcon::PaintAppIcon(QWidget* widget)
{
    QRect square(0, 0, 64, 64);
    // For a 100 x 70 widget the centre is (49, 34), so the square's top-left lands at (18, 3);
    // drawImage scales the icon into that square.
    square.moveCenter(widget->rect().center());
    QPainter painter(widget);
    painter.drawImage(square, theApp.appIcon);
}

void CDialogAbout::CWidgetIcon::paintEvent(QPaintEvent*)
{
    PaintAppIcon(this);
}

CDialogAbout::CDialogAbout(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    ui.btnQT->hide();
    ShowAppInfo(ui, tr("Version %1 (Build: %2)").arg(theApp.appVersion, theApp.buildDate),
                tr("Visit %1 for updates!").arg(theApp.appUrl));
    // The layout reparents the new icon widget to the column, which then owns it.
    PlaceIcon(ui.widgetIcon, new CWidgetIcon);
    setWindowTitle(tr("About %1").arg(theApp.appName));
}

void CDialogAbout::ShowAppInfo(Ui_CAboutDlgClass& form, QString version, QString webSite)
{
    form.lbName->setText(theApp.appName);
    form.lbVersion->setText(version);
    form.lbCopyright->setText(theApp.copyright);
    form.lbCorpUrl->setText(webSite);
}

void CDialogAbout::PlaceIcon(QWidget* column, QWidget* icon)
{
    // The icon sits at the top of its column; the spacer takes the height that is left.
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(icon);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void CDialogAbout::on_btnQT_clicked()
{
    QApplication::aboutQt();
}

void CDialogAbout::on_btnClose_clicked()
{
    reject();
}
