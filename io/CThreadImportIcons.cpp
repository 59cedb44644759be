#include "io/CThreadImportIcons.h"

#include "io/CServiceIcon.h"
#include "model/CDataIcon.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Progress reports are at least this far apart, so scans of many small files do not flood
// the GUI thread.
constexpr qint64 theProgressIntervalMs = 100;

} // namespace

CThreadImportIcons::CThreadImportIcons()
    : stop(false),
      includeSubDirs(false),
      maxBytes(0),
      maxImageSize(-1, -1),
      destination(nullptr),
      limitReached(false),
      filesSeen(0),
      iconsFound(0),
      bytesFound(0),
      found(nullptr)
{
}

CThreadImportIcons::~CThreadImportIcons() = default;

void CThreadImportIcons::StopAndWait()
{
    stop = true;
    wait();
}

void CThreadImportIcons::run()
{
    // stop is cleared by the owner before start(): clearing it here would lose a stop that
    // arrives before the thread runs, and the owner waiting for the end would hang.
    limitReached = false;
    filesSeen = 0;
    iconsFound = 0;
    bytesFound = 0;
    lastProgress.invalidate();
    enteredDirs.clear();

    emit workBegin();
    // Whether the run went through all its paths, settled by the last check of stop: a stop
    // that comes later, while the icons are handed over, ends nothing.
    bool complete = true;
    for (QString const& path : std::as_const(paths)) {
        if (QFileInfo(path).isDir())
            ImportIconsInDir(path);
        else
            ImportIconsInFile(path);
        if (stop) {
            complete = false;
            emit workAbort();
            break;
        }
    }
    if (destination) {
        destination->Add(found.icons);
        found.TakeAll();
    }
    emit workFinal(complete, QString());
}

bool CThreadImportIcons::Interrupted() const
{
    return stop || limitReached;
}

void CThreadImportIcons::ImportIconsInDir(QString path)
{
    QString const canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || enteredDirs.contains(canonical))
        return;
    enteredDirs.insert(canonical);

    QFileInfoList const entries = QDir(path).entryInfoList(
        nameFilters, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (QFileInfo const& entry : entries) {
        if (entry.isDir() && includeSubDirs) {
            ImportIconsInDir(entry.absoluteFilePath());
        } else {
            QString const canonicalEntry = entry.canonicalFilePath();
            ImportIconsInFile(canonicalEntry.isEmpty() ? entry.absoluteFilePath() : canonicalEntry);
        }
        if (Interrupted())
            return;
    }
}

void CThreadImportIcons::ImportIconsInFile(QString path)
{
    ++filesSeen;
    int added = 0;
    theServiceIcon.ImportFromFile(path, found, maxImageSize, &added);
    if (added > 0)
        iconsFound += added;
    ReportProgress(path);
    if (added > 0)
        CountBytesOfNewest(added);
    if (maxBytes != 0 && bytesFound >= maxBytes)
        limitReached = true;
}

void CThreadImportIcons::ReportProgress(QString const& path)
{
    if (lastProgress.isValid() && lastProgress.elapsed() < theProgressIntervalMs)
        return;
    lastProgress.start();
    CDataIcon* const last = found.icons.isEmpty() ? nullptr : found.icons.last();
    emit workProgress(filesSeen, iconsFound, path, last);
}

void CThreadImportIcons::CountBytesOfNewest(int count)
{
    qsizetype const total = found.icons.count();
    for (qsizetype i = total - count; i < total; ++i) {
        int const bytes = found.icons[i]->numBytes();
        if (bytes > 0)
            bytesFound += static_cast<unsigned long long>(bytes);
    }
}
