/*
 * An about box on the shared form. It fills its labels through CDialogAbout's static helpers,
 * shows the update-check address as its web line, keeps the Qt button and closes by rejecting.
 */
#include "app/CAboutDlg.h"

#include "app/CAboutIconWidget.h"
#include "app/CDataApp.h"
#include "app/CDialogAbout.h"

#include <QApplication>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    CDialogAbout::ShowAppInfo(ui, tr("Version %1 (Build: %2)").arg(theApp.appVersion, theApp.buildDate),
                              tr("Visit %1 for updates!").arg(theApp.updateCheckUrl));
    CDialogAbout::PlaceIcon(ui.widgetIcon, new CAboutIconWidget);
    setWindowTitle(tr("About %1").arg(theApp.appName));
}

void CAboutDlg::on_btnQT_clicked()
{
    QApplication::aboutQt();
}

void CAboutDlg::on_btnClose_clicked()
{
    reject();
}
