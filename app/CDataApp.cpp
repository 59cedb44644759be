/*
 * Holds the single global product record, which init fills once, and turns its fields into desktop
 * actions: each call slot hands a web, mail or local file address to the desktop services, and the
 * about slot shows a dialog built on the stack.
 */
#include "app/CDataApp.h"

#include "app/CDialogAbout.h"
#include "io/CServicePrompt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

// Constructed before main runs, so its strings stay empty and both ids stay 0 until init is
// called.
CDataApp theApp;

CDataApp::CDataApp()
    : softId(0)
    , verId(0)
{
}

CDataApp::~CDataApp() = default;

void CDataApp::init(int softId, int verId, QString appName, QString appVersion, QDate buildDate,
                    QString organization, QString copyright, QString appUrl, QString downUrl,
                    QString companyUrl, QString helpUrl, QString supportEmail,
                    QString updateCheckUrl, QImage appIcon)
{
    this->softId = softId;
    this->verId = verId;
    this->appName = appName;
    this->appVersion = appVersion;
    // Kept as text in yyyy-MM-dd form, so the about box shows it without formatting; an invalid
    // date gives an empty string.
    this->buildDate = buildDate.toString("yyyy-MM-dd");
    this->organization = organization;
    this->copyright = copyright;
    this->appUrl = appUrl;
    this->downUrl = downUrl;
    this->companyUrl = companyUrl;
    this->helpUrl = helpUrl;
    this->supportEmail = supportEmail;
    this->updateCheckUrl = updateCheckUrl;
    this->appIcon = appIcon;
}

void CDataApp::callHelp()
{
    // Only plain http: counts as a web address; anything else names a file beside the program.
    if (helpUrl.startsWith("http:", Qt::CaseInsensitive)) {
        QDesktopServices::openUrl(QUrl(helpUrl));
        return;
    }
    // A relative name such as help/index.html becomes a file URL inside the executable's folder.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/" + helpUrl));
}

void CDataApp::callCompanyUrl()
{
    QDesktopServices::openUrl(QUrl(companyUrl));
}

void CDataApp::callAppUrl()
{
    QDesktopServices::openUrl(QUrl(appUrl));
}

void CDataApp::callDownUrl()
{
    QDesktopServices::openUrl(QUrl(downUrl));
}

void CDataApp::callReportBug()
{
    QDesktopServices::openUrl(QUrl(QString("mailto:%1").arg(supportEmail)));
}

void CDataApp::callAboutDlg(QWidget* parent)
{
    CDialogAbout dialog(parent);
    CServicePrompt::Exec(dialog);
}
