#pragma once

// What the tests that read and write icon files share: the image services that start-up begins
// before the window, and a folder of each test function's own.

#include "io/CServiceIcon.h"

#include <FreeImage.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>

// For initTestCase: the image library and the file-kind service; StopImageServices for
// cleanupTestCase.
inline void StartImageServices()
{
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
}

inline void StopImageServices()
{
    FreeImage_DeInitialise();
}

// A base of a test whose functions each write into a fresh folder: init() does
// QVERIFY(RenewFolder()), and the files are named through Path.
class TemporaryFolderTest
{
protected:
    bool RenewFolder()
    {
        dir = std::make_unique<QTemporaryDir>();
        return dir->isValid();
    }
    QString Path(QString const& name) const { return dir->path() + "/" + name; }

    std::unique_ptr<QTemporaryDir> dir;
};
