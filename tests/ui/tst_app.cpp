/*
 * Tests the application data object theApp and CServiceWindowGeometry. URL handlers for http,
 * https, file and mailto send each URL that QDesktopServices opens to a UrlCatcher, so commands
 * that open help, mail or web pages are recorded instead of launched. Settings are written to a
 * temporary folder and cleared before each test. The tests check that init stores each argument in
 * its own field, that the bundled icons have the right sizes, which URL each command opens for a
 * given help address, and how window geometry is defaulted, saved and loaded.
 */
#include "app/CDataApp.h"
#include "app/CServiceWindowGeometry.h"
#include "tst_urlcatcher.h"

#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void initStoresEveryValue();
    void applicationIcons_data();
    void applicationIcons();

    void commands_data();
    void commands();

    void defaultGeometry_data();
    void defaultGeometry();
    void storedGeometry_data();
    void storedGeometry();

private:
    // Fills theApp with fixed values; only the help address and the support address vary between
    // rows.
    void fill(QString helpUrl, QString supportEmail);

    // Receives, through its open slot, every URL opened for the routed schemes.
    UrlCatcher catcher;
    // Given to QSettings as its user-scope path; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir settingsDir;
};

namespace {
QStringList const schemes = {"http", "https", "file", "mailto"};
}

void TestApp::initTestCase()
{
    // Registers the catcher's slot named "open" as the handler for each scheme.
    for (QString const& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    QVERIFY(settingsDir.isValid());
    QCoreApplication::setOrganizationName("Norvane");
    QCoreApplication::setApplicationName("Pictavo");
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    // setPath applies to QSettings objects created afterwards, so it must run before any test
    // reads or writes settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestApp::cleanupTestCase()
{
    // Unregisters the handlers so the catcher is not called after the tests end.
    for (QString const& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestApp::init()
{
    catcher.opened.clear();
    // Clearing removes any saved geometry, so each test starts with nothing stored.
    QSettings().clear();
}

void TestApp::fill(QString helpUrl, QString supportEmail)
{
    theApp.init(2, 1, "Pictavo", "1.0.0", QDate(2012, 5, 1), "Norvane", "(C) Norvane",
                "http://www.norvane.example/pictavo/", "http://www.norvane.example/pictavo/download/",
                "http://www.norvane.example/", helpUrl, supportEmail,
                "http://www.norvane.example/pictavo/update-check", QImage());
}

void TestApp::initStoresEveryValue()
{
    // A red image cannot compare equal to a null or default image by chance.
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // Distinct values show that each argument lands in its own field, although the download
    // page comes right after the product page in the argument list and not in the field list.
    theApp.init(7, 9, "name", "version", QDate(2012, 5, 1), "organization", "copyright", "app",
                "down", "company", "help", "mail", "update", icon);
    QCOMPARE(theApp.softId, 7);
    QCOMPARE(theApp.verId, 9);
    QCOMPARE(theApp.appName, QString("name"));
    QCOMPARE(theApp.appVersion, QString("version"));
    // The date is stored as text in year-month-day form.
    QCOMPARE(theApp.buildDate, QString("2012-05-01"));
    QCOMPARE(theApp.organization, QString("organization"));
    QCOMPARE(theApp.copyright, QString("copyright"));
    QCOMPARE(theApp.appUrl, QString("app"));
    QCOMPARE(theApp.downUrl, QString("down"));
    QCOMPARE(theApp.companyUrl, QString("company"));
    QCOMPARE(theApp.helpUrl, QString("help"));
    QCOMPARE(theApp.supportEmail, QString("mail"));
    QCOMPARE(theApp.updateCheckUrl, QString("update"));
    QCOMPARE(theApp.appIcon, icon);
}

void TestApp::applicationIcons_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    // Paths starting ":/" are Qt resources built into the program.
    QTest::newRow("window icon") << ":/images/appicon32.png" << 32;
    QTest::newRow("about box icon") << ":/images/appicon64.png" << 64;
}

void TestApp::applicationIcons()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QImage const image(path);
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
}

void TestApp::commands_data()
{
    // Help given as a file name is expected under the folder that holds the executable.
    QString const appDir = QCoreApplication::applicationDirPath();
    QString const help = "http://www.norvane.example/pictavo/help/";
    QString const mail = "support@norvane.example";
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("helpUrl");
    QTest::addColumn<QString>("supportEmail");
    QTest::addColumn<QUrl>("expected");

    // Help opens as a web address only when it starts with "http:" in any letter case; anything
    // else, including https, is taken as a file name under the application folder.
    QTest::newRow("help at http: opens in the browser") << QByteArray("callHelp") << help << mail << QUrl(help);
    QTest::newRow("help at HTTP: in capitals opens in the browser")
        << QByteArray("callHelp") << "HTTP://WWW.NORVANE.EXAMPLE/HELP" << mail
        << QUrl("HTTP://WWW.NORVANE.EXAMPLE/HELP");
    QTest::newRow("help at https: is a file name in the application folder")
        << QByteArray("callHelp") << "https://www.norvane.example/help" << mail
        << QUrl::fromLocalFile(appDir + "/https://www.norvane.example/help");
    QTest::newRow("help as a relative file name opens it in the application folder")
        << QByteArray("callHelp") << "help/index.html" << mail
        << QUrl::fromLocalFile(appDir + "/help/index.html");
    QTest::newRow("help starting http without a colon is a file name")
        << QByteArray("callHelp") << "httpdocs/index.html" << mail
        << QUrl::fromLocalFile(appDir + "/httpdocs/index.html");
    // The bug report opens "mailto:" followed by the support address, so an empty address leaves a
    // bare "mailto:".
    QTest::newRow("bug report starts a mail to the support address")
        << QByteArray("callReportBug") << help << mail << QUrl("mailto:support@norvane.example");
    QTest::newRow("bug report with an empty address opens a bare mailto:")
        << QByteArray("callReportBug") << help << "" << QUrl("mailto:");
    QTest::newRow("maker's home page")
        << QByteArray("callCompanyUrl") << help << mail << QUrl("http://www.norvane.example/");
    QTest::newRow("product page")
        << QByteArray("callAppUrl") << help << mail << QUrl("http://www.norvane.example/pictavo/");
    QTest::newRow("download page")
        << QByteArray("callDownUrl") << help << mail << QUrl("http://www.norvane.example/pictavo/download/");
}

void TestApp::commands()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, helpUrl);
    QFETCH(QString, supportEmail);
    QFETCH(QUrl, expected);
    fill(helpUrl, supportEmail);
    // invokeMethod finds the slot by name and returns false if there is none; the single-entry
    // list then requires exactly one URL to have been opened.
    QVERIFY(QMetaObject::invokeMethod(&theApp, slot.constData()));
    QCOMPARE(catcher.opened, QList<QUrl>{expected});
}

void TestApp::defaultGeometry_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The default centres 800 x 600 in the available area: (1280 - 800) / 2 = 240 and (800 - 600)
    // / 2 = 100.
    QTest::newRow("1280 x 800 centres the window") << QRect(0, 0, 1280, 800) << QRect(240, 100, 800, 600);
    QTest::newRow("the area's origin is not added")
        << QRect(0, 22, 1440, 878) << QRect(320, 139, 800, 600);
    QTest::newRow("exactly the window's size") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    // Integer division truncates toward zero: (799 - 800) / 2 = -1 / 2 = 0.
    QTest::newRow("width 799 truncates toward zero") << QRect(0, 0, 799, 599) << QRect(0, 0, 800, 600);
    // (798 - 800) / 2 = -1 for both coordinates.
    QTest::newRow("width 798 gives -1") << QRect(0, 0, 798, 598) << QRect(-1, -1, 800, 600);
    QTest::newRow("width 600 gives -100") << QRect(0, 0, 600, 400) << QRect(-100, -100, 800, 600);
    // A null QRect has width and height 0, giving (0 - 800) / 2 = -400 and (0 - 600) / 2 = -300.
    QTest::newRow("no screen area") << QRect() << QRect(-400, -300, 800, 600);
}

void TestApp::defaultGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(CServiceWindowGeometry::Default(available), expected);
}

void TestApp::storedGeometry_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("expected");
    QRect const fallback(240, 100, 800, 600);
    // With nothing saved, Load returns the rectangle it was given.
    QTest::newRow("nothing stored gives the default") << false << QRect() << fallback;
    QTest::newRow("a stored place comes back unchanged")
        << true << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
    // Load does not fit a saved rectangle to any screen.
    QTest::newRow("a place off every screen is not checked")
        << true << QRect(-5000, 9000, 640, 480) << QRect(-5000, 9000, 640, 480);
}

void TestApp::storedGeometry()
{
    QFETCH(bool, store);
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);
    if (store)
        CServiceWindowGeometry::Save(stored);
    QCOMPARE(CServiceWindowGeometry::Load(QRect(240, 100, 800, 600)), expected);
    // The value is read straight from settings, which shows that Save writes a QRect under the key
    // "MainWindowGeometry".
    QCOMPARE(QSettings().value("MainWindowGeometry", QRect(240, 100, 800, 600)).toRect(), expected);
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
#include "moc_tst_urlcatcher.cpp"
