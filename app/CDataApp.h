#pragma once

#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>

class QWidget;

// The product data that the about box and the update check show or send, and the commands
// that reach outside the program (browser, mail program, help file).
class CDataApp : public QObject
{
    Q_OBJECT

public:
    CDataApp();
    ~CDataApp() override;

    void init(int softId, int verId, QString appName, QString appVersion, QDate buildDate,
              QString organization, QString copyright, QString appUrl, QString downUrl,
              QString companyUrl, QString helpUrl, QString supportEmail, QString updateCheckUrl,
              QImage appIcon);

    int softId;
    int verId;
    QString appName;
    QString appVersion;
    QString buildDate;
    QString organization;
    QString copyright;
    QString appUrl;
    QString companyUrl;
    QString helpUrl;
    QString supportEmail;
    QString downUrl;
    QString updateCheckUrl;
    QImage appIcon;

public slots:
    void callHelp();
    void callCompanyUrl();
    void callAppUrl();
    void callDownUrl();
    void callReportBug();
    void callAboutDlg(QWidget* parent = nullptr);
};

extern CDataApp theApp;
