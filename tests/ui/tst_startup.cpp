#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Starts the real pictavo binary, lets it show its window, closes that window as its close box
// would (a generic Qt plugin does it from inside the program) and checks that the program ends
// cleanly and keeps the window's place.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startAndClose_data();
    void startAndClose();
    void unchangedSettingsAreNotRewritten_data();
    void unchangedSettingsAreNotRewritten();
};

namespace {

// Where Qt's native settings store of organisation Norvane and application Pictavo lives on Linux.
QString settingsFile(QTemporaryDir const& home)
{
    return home.path() + "/config/Norvane/Pictavo.conf";
}

// An offscreen platform with one screen of the given place and size and no window frames, so
// that the window's geometry is exactly what the program asks for.
QString offscreenPlatform(QTemporaryDir const& home, QRect screen)
{
    QFile config(home.filePath("screen.json"));
    if (!config.open(QIODevice::WriteOnly))
        return QString();
    config.write(QString(R"({"windowFrameMargins": false, "screens": [{"name": "Test", "x": %1, "y": %2, "width": %3, "height": %4}]})")
                     .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height())
                     .toUtf8());
    return "offscreen:configfile=" + config.fileName();
}

QProcessEnvironment programEnvironment(QTemporaryDir const& home, QString const& platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    // No session bus: the program must not reach the user's, nor autolaunch one on the X server.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-session-bus"));
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("QT_PLUGIN_PATH", PICTAVO_PLUGIN_PATH);
    env.insert("QT_QPA_GENERIC_PLUGINS", "pictavowindowcloser");
    return env;
}

void startProgram(QProcess& process, QTemporaryDir const& home, bool underXvfb, QRect screen)
{
    if (!underXvfb) {
        process.setProcessEnvironment(programEnvironment(home, offscreenPlatform(home, screen)));
        process.start(PICTAVO_BINARY, QStringList());
        return;
    }
    process.setProcessEnvironment(programEnvironment(home, "xcb"));
    QString const serverScreen = QString("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height());
    process.start(QStandardPaths::findExecutable("xvfb-run"), {"-a", "-s", serverScreen, PICTAVO_BINARY});
}

// Starts the program, lets the closer plug-in close its window and waits for its end; what went
// wrong, or nothing.
QString runUntilClosed(QTemporaryDir const& home, bool underXvfb, QRect screen)
{
    QProcess process;
    startProgram(process, home, underXvfb, screen);
    if (!process.waitForStarted())
        return process.errorString();
    bool const finished = process.waitForFinished(120000);
    if (!finished)
        process.kill();
    QString const errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (!finished)
        return "pictavo did not end after its window was closed\n" + errors;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString("pictavo ended with %1\n").arg(process.exitCode()) + errors;
    return QString();
}

// What tells one write of a file from another: a store replaces the file by a new one.
struct FileIdentity
{
    ino_t inode = 0;
    timespec modified = {};
    QByteArray content;

    bool operator==(FileIdentity const& other) const
    {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec && content == other.content;
    }
};

FileIdentity identityOf(QString const& path)
{
    FileIdentity identity;
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return identity;
    identity.inode = status.st_ino;
    identity.modified = status.st_mtim;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        identity.content = file.readAll();
    return identity;
}

}

void TestStartup::unchangedSettingsAreNotRewritten_data()
{
    QTest::addColumn<bool>("underXvfb");
    QTest::newRow("offscreen") << false;
    QTest::newRow("Xvfb") << true;
}

// Each store of the settings waits until the disk has the file, on a busy disk for a second and
// more after the window has gone: a start and close that change nothing must store nothing.
void TestStartup::unchangedSettingsAreNotRewritten()
{
    QFETCH(bool, underXvfb);

    if (underXvfb && QStandardPaths::findExecutable("xvfb-run").isEmpty())
        QFAIL("xvfb-run is not installed");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QRect const screen(0, 0, 1280, 800);
    QString failure = runUntilClosed(home, underXvfb, screen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    FileIdentity const first = identityOf(settingsFile(home));
    QVERIFY2(!first.content.isEmpty(), "the first start stored no settings");

    failure = runUntilClosed(home, underXvfb, screen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    FileIdentity const second = identityOf(settingsFile(home));
    QCOMPARE(second.content, first.content);
    QVERIFY2(second == first, "the settings file was written again although nothing changed");
}

void TestStartup::startAndClose_data()
{
    QTest::addColumn<bool>("underXvfb");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("expected");

    QRect const screen(0, 0, 1280, 800);
    QRect const stored(33, 44, 640, 480);
    QTest::newRow("offscreen, first start opens centred")
        << false << screen << QRect() << QRect(240, 100, 800, 600);
    QTest::newRow("offscreen, the screen's origin is not added")
        << false << QRect(0, 22, 1440, 878) << QRect() << QRect(320, 139, 800, 600);
    QTest::newRow("offscreen, a screen narrower than the window puts it left of the origin")
        << false << QRect(0, 0, 600, 600) << QRect() << QRect(-100, 0, 800, 600);
    QTest::newRow("offscreen, a stored place is applied and kept")
        << false << screen << stored << stored;
    QTest::newRow("offscreen, a stored place off every screen is not corrected")
        << false << screen << QRect(3000, 2000, 640, 480) << QRect(3000, 2000, 640, 480);
    QTest::newRow("Xvfb, first start opens centred")
        << true << screen << QRect() << QRect(240, 100, 800, 600);
    QTest::newRow("Xvfb, a stored place is applied and kept") << true << screen << stored << stored;
}

void TestStartup::startAndClose()
{
    QFETCH(bool, underXvfb);
    QFETCH(QRect, screen);
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);

    if (underXvfb && QStandardPaths::findExecutable("xvfb-run").isEmpty())
        QFAIL("xvfb-run is not installed");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (stored.isValid())
        QSettings(settingsFile(home), QSettings::IniFormat).setValue("MainWindowGeometry", stored);

    QString const failure = runUntilClosed(home, underXvfb, screen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QSettings settings(settingsFile(home), QSettings::IniFormat);
    QVERIFY(settings.contains("MainWindowGeometry"));
    QCOMPARE(settings.value("MainWindowGeometry").toRect(), expected);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
