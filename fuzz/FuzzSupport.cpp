#include "FuzzSupport.h"
#include "io/CServiceIcon.h"
#include "model/CDataIconList.h"

#include <FreeImage.h>

#include <QFile>
#include <QSize>
#include <QtGlobal>
#include <QTemporaryDir>

QString FuzzSupport::WriteInput(QString const& fileName, uint8_t const* data, size_t size)
{
    static QTemporaryDir folder;
    QString const path = folder.filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    if (file.write(reinterpret_cast<char const*>(data), qint64(size)) != qint64(size))
        abort();
    return path;
}

void FuzzSupport::SilenceMessages()
{
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {});
}

void FuzzSupport::StartImport()
{
    SilenceMessages();
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
}

void FuzzSupport::Import(char const* const* suffixes, size_t suffixCount, uint8_t const* data, size_t size)
{
    if (size < 1)
        return;
    QString const path = WriteInput(QString("input.%1").arg(suffixes[data[0] % suffixCount]), data + 1, size - 1);
    CDataIconList list(nullptr);
    int count = 0;
    theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count);
}
