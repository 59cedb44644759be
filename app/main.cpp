/*
 * Starts the viewer. It tunes the allocator, sets the application identity that QSettings and the
 * about data read, and initialises FreeImage and the file-kind table. It then runs the main window
 * and saves the window's geometry once the event loop returns.
 */
#include "app/CDataApp.h"
#include "app/CServiceHeapPolicy.h"
#include "app/CServiceWindowGeometry.h"
#include "io/CServiceIcon.h"
#include "model/CServiceParallel.h"
#include "ui/CMainWindow.h"

#include <FreeImage.h>

#include <QApplication>
#include <QDate>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QScreen>
#include <QSettings>

namespace {

QRect availableArea()
{
    QScreen const* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fillAppInfo()
{
    QImage const appIcon(":/images/appicon64.png");
    theApp.init(2, 1, QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                QDate(2012, 5, 1), QCoreApplication::organizationName(),
                "Copyright (C) 2012 Norvane. All rights reserved.",
                "http://www.norvane.example/pictavo/",
                "http://www.norvane.example/pictavo/download/",
                "http://www.norvane.example/",
                "http://www.norvane.example/pictavo/help/",
                "support@norvane.example",
                "http://www.norvane.example/update/updatecheck.php",
                appIcon);
}

}

int main(int argc, char** argv)
{
    // Comes before QApplication so that the allocator settings are in place before any thread
    // starts; the next line registers AdviseThreadHeap with CServiceParallel for its worker
    // threads.
    CServiceHeapPolicy::Apply();
    CServiceParallel::SetThreadStart(&CServiceHeapPolicy::AdviseThreadHeap);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pictavo");
    QApplication::setApplicationVersion("1.0.0");
    QApplication::setOrganizationName("Norvane");
    QApplication::setOrganizationDomain("norvane.example");
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    QApplication::setWindowIcon(QIcon(":/images/appicon32.png"));
    FreeImage_Initialise(FALSE);
    fillAppInfo();
    // The file-kind table must stand before any window can open or import a file.
    theServiceIcon.Init();

    CMainWindow window;
    // Settings are read only here, after the organisation and application names that QSettings
    // keys its store on have been set. Without a saved value, the 800 x 600 default centred on the
    // available size is used.
    window.setGeometry(CServiceWindowGeometry::Load(CServiceWindowGeometry::Default(availableArea())));
    window.show();
    int const rc = QApplication::exec();
    CServiceWindowGeometry::Save(window.geometry());
    FreeImage_DeInitialise();
    return rc;
}
