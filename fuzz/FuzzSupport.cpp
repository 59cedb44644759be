#include "FuzzSupport.h"

#include <QFile>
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
