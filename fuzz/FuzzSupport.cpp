/*
 * Shared set-up for the fuzz targets. Each input is written as a file in one temporary folder that
 * lasts the whole run, and Qt messages are dropped. The import targets start the image library and
 * the file-kind table once, then feed every input through the icon service with one picture helper
 * that persists across inputs.
 */
#include "FuzzSupport.h"
#include "io/CServiceIcon.h"
#include "io/CServicePictureHelper.h"
#include "model/CDataIconList.h"

#include <FreeImage.h>

#include <QFile>
#include <QSize>
#include <QtGlobal>
#include <QTemporaryDir>

QString FuzzSupport::WriteInput(QString const& fileName, uint8_t const* data, size_t size)
{
    // Static, so every input of the run lands in the same folder, and an input overwrites the
    // previous file of the same name.
    static QTemporaryDir folder;
    QString const path = folder.filePath(fileName);
    QFile file(path);
    // A file that cannot be written aborts the process, so the fuzzer stops there rather than
    // reading a partial or stale file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    if (file.write(reinterpret_cast<char const*>(data), qint64(size)) != qint64(size))
        abort();
    return path;
}

void FuzzSupport::SilenceMessages()
{
    // The empty handler throws away the text of every Qt message.
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {});
}

void FuzzSupport::StartImport()
{
    SilenceMessages();
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
}

QStringList FuzzSupport::PictureSuffixes()
{
    QStringList suffixes;
    for (CServiceIcon::_Ext const& kind : std::as_const(theServiceIcon.kinds)) {
        if (kind.isImage)
            suffixes += kind.extensions;
    }
    return suffixes;
}

void FuzzSupport::Import(QStringList const& suffixes, uint8_t const* data, size_t size)
{
    // An empty input has no byte to choose a suffix with, and an empty list has nothing to choose
    // from.
    if (size < 1 || suffixes.isEmpty())
        return;
    // The first byte picks the suffix modulo the list size, and the file holds only the bytes
    // after it. For example, byte 7 with five suffixes picks index 2.
    QString const path = WriteInput(QString("input.%1").arg(suffixes[data[0] % suffixes.size()]), data + 1, size - 1);
    // One helper for the whole run, as for one import: it is started again after a picture that
    // it could not survive.
    static CServicePictureHelper pictures;
    CDataIconList list(nullptr);
    int count = 0;
    theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count, nullptr, nullptr, &pictures);
}
