#pragma once

// A test program that runs itself again on a private X server of its own, where the toolkit's
// real platform and its drag-and-drop loop are used (the offscreen platform ends every drag at
// once). A missing xvfb-run fails the test.

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtTest>

inline int RunOnXvfb(int argc, char** argv, QObject* (*makeTest)())
{
    if (qEnvironmentVariable("PICTAVO_TEST_ON_XVFB") == "1") {
        QApplication app(argc, argv);
        std::unique_ptr<QObject> const test(makeTest());
        return QTest::qExec(test.get(), argc, argv);
    }
    QCoreApplication outer(argc, argv);
    QString const xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) {
        qCritical("FAIL: xvfb-run is not installed");
        return 1;
    }
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PICTAVO_TEST_ON_XVFB", "1");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // No session bus: the toolkit would talk to one on a real X platform, and libdbus keeps
    // buffers that the leak checker reports as ours.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pictavo-test-bus");
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{"-a", "-s", "-screen 0 1280x900x24", QCoreApplication::applicationFilePath()};
    arguments.append(QCoreApplication::arguments().mid(1));
    inner.start(xvfb, arguments);
    if (!inner.waitForFinished(-1) || inner.exitStatus() != QProcess::NormalExit)
        return 1;
    return inner.exitCode();
}

#define PICTAVO_XVFB_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        return RunOnXvfb(argc, argv, [] { return static_cast<QObject*>(new TestClass); });        \
    }
