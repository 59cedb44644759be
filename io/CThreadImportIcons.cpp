#include "io/CThreadImportIcons.h"

#include "io/CServiceIcon.h"
#include "io/CServicePictureHelper.h"
#include "io/CServicePrompt.h"
#include "model/CDataIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Progress reports are at least this far apart, so scans of many small files do not flood
// the GUI thread.
constexpr qint64 theProgressIntervalMs = 100;
constexpr unsigned long long theMegabyte = 1048576;

// An entry of a folder whose name is not valid UTF-8, with that name as the report shows it.
struct NameNotUtf8
{
    QString shown;
    bool folder = false;
};

// The toolkit's listing leaves such names out: the folder's own bytes find them. Hidden entries
// are left out, as the toolkit's listing leaves them.
QList<NameNotUtf8> NamesNotUtf8(QString const& folder)
{
    QList<NameNotUtf8> names;
    DIR* const listing = opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return names;
    while (dirent const* entry = readdir(listing)) {
        QByteArray const name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString const shown = decoder(name);
        if (!decoder.hasError())
            continue;
        struct stat status {};
        bool const isFolder = fstatat(dirfd(listing), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        names.append({shown, isFolder});
    }
    closedir(listing);
    return names;
}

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
    report = _Report();
    report.limitBytes = maxBytes;
    pictures = std::make_unique<CServicePictureHelper>(&stop);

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
    pictures.reset();
    if (destination)
        destination->Append(found.TakeIcons());
    emit workFinal(complete, QString());
}

void CThreadImportIcons::ImportIconsInDir(QString path)
{
    QString const canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || enteredDirs.contains(canonical))
        return;
    enteredDirs.insert(canonical);

    QFileInfoList const entries = QDir(path).entryInfoList(
        nameFilters, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    NameEntriesNotUtf8(QFileInfo(path).absoluteFilePath());
    // Once the size limit is reached the walk goes on only to count the files it leaves out.
    for (QFileInfo const& entry : entries) {
        if (entry.isDir() && includeSubDirs) {
            ImportIconsInDir(entry.absoluteFilePath());
        } else if (limitReached) {
            ++report.notLookedAt;
        } else {
            QString const canonicalEntry = entry.canonicalFilePath();
            ImportFile(canonicalEntry.isEmpty() ? entry.absoluteFilePath() : canonicalEntry, false);
        }
        if (stop)
            return;
    }
}

// Such an entry can be neither opened nor walked by its name: it is named in the report, as the
// entries of the listing would be tried, a folder only when the walk would enter it.
void CThreadImportIcons::NameEntriesNotUtf8(QString const& folder)
{
    for (NameNotUtf8 const& entry : NamesNotUtf8(folder)) {
        bool const tried = entry.folder ? includeSubDirs : nameFilters.isEmpty() || QDir::match(nameFilters, entry.shown);
        if (!tried)
            continue;
        if (limitReached && !entry.folder) {
            ++report.notLookedAt;
            continue;
        }
        ++filesSeen;
        report.notRead += _Report::Line(folder + QLatin1Char('/') + entry.shown, tr("its name is not valid UTF-8"));
    }
}

void CThreadImportIcons::ImportIconsInFile(QString path)
{
    ImportFile(path, true);
}

void CThreadImportIcons::ImportFile(QString const& path, bool given)
{
    ++filesSeen;
    int added = 0;
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::Read;
    QString reason;
    theServiceIcon.ImportFromFile(path, found, maxImageSize, &added, &outcome, &reason, pictures.get());
    report.Add(path, added, outcome, reason, given);
    if (added > 0)
        iconsFound += added;
    ReportProgress(path);
    if (added > 0)
        CountBytesOfNewest(added);
    if (maxBytes != 0 && bytesFound >= maxBytes)
        limitReached = true;
}

void CThreadImportIcons::_Report::Add(QString const& path, int added, CServiceIcon::ReadOutcome outcome,
                                      QString reason, bool given)
{
    if (added == 0)
        NoIconMeansNotRead(given, outcome, reason);
    if (outcome == CServiceIcon::ReadOutcome::NotRead)
        notRead += Line(path, reason);
    else if (outcome == CServiceIcon::ReadOutcome::ReadInPart)
        readInPart += Line(path, reason);
    // Of the files skipped, only a picture that is not an icon's shape says why.
    bool const passed = outcome == CServiceIcon::ReadOutcome::Skipped && !reason.isEmpty();
    if (passed && given)
        passedOver += Line(path, reason);
    if (passed && !given)
        ++passedOverInWalk;
}

// A chosen file read whole without any icon, or of a kind not read, is named among those not
// read; a walk passes over a program without icons and a file of another kind as a person would.
// The readers name a file of which nothing was read themselves.
void CThreadImportIcons::NoIconMeansNotRead(bool given, CServiceIcon::ReadOutcome& outcome, QString& reason)
{
    if (!given)
        return;
    if (outcome == CServiceIcon::ReadOutcome::KindNotRead)
        outcome = CServiceIcon::ReadOutcome::NotRead;
    if (outcome != CServiceIcon::ReadOutcome::Read)
        return;
    outcome = CServiceIcon::ReadOutcome::NotRead;
    reason = tr("it holds no icon");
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

QString CThreadImportIcons::_Report::Line(QString const& path, QString const& reason)
{
    return reason.isEmpty() ? path : tr("%1 (%2)").arg(path, reason);
}

QString CThreadImportIcons::_Report::Message() const
{
    QStringList parts;
    for (_List const& list : Lists()) {
        if (!list.paths.isEmpty())
            parts += list.heading + QLatin1Char('\n') + CServicePrompt::ListLines(list.paths);
    }
    if (passedOverInWalk > 0)
        parts += passedOverInWalk == 1
                     ? tr("The scan passed over 1 picture without an icon's shape (square, at least 16 pixels a side).")
                     : tr("The scan passed over %1 pictures without an icon's shape (square, at least 16 pixels a "
                          "side).").arg(passedOverInWalk);
    if (notLookedAt > 0) {
        // The dialog's limits are whole megabytes.
        QString const limit = limitBytes % theMegabyte == 0 ? tr("%1 MB").arg(limitBytes / theMegabyte)
                                                            : tr("%1 bytes").arg(limitBytes);
        parts += notLookedAt == 1
                     ? tr("The icon library size limit of %1 stopped the scan; 1 file was not looked at.").arg(limit)
                     : tr("The icon library size limit of %1 stopped the scan; %2 files were not looked at.")
                           .arg(limit, QString::number(notLookedAt));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString CThreadImportIcons::_Report::Details() const
{
    QList<_List> const lists = Lists();
    bool const cut = std::any_of(lists.begin(), lists.end(),
                                 [](_List const& list) { return CServicePrompt::IsCutShort(list.paths); });
    if (!cut)
        return QString();
    QStringList parts;
    for (_List const& list : lists) {
        if (!list.paths.isEmpty())
            parts += list.heading + QLatin1Char('\n') + list.paths.join(QLatin1Char('\n'));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QList<CThreadImportIcons::_Report::_List> CThreadImportIcons::_Report::Lists() const
{
    return {{tr("These files could not be read:"), notRead},
            {tr("These files were read in part:"), readInPart},
            {tr("These pictures were passed over:"), passedOver}};
}
