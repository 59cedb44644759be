#include "ui/CDataFileReadInPart.h"

#include "io/CServicePrompt.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

void CDataFileReadInPart::Set(QString const& path, QString const& why)
{
    identity = IdentityOf(path);
    recordedPath = path;
    lost = why;
}

void CDataFileReadInPart::Clear()
{
    identity.reset();
    recordedPath.clear();
    lost.clear();
}

bool CDataFileReadInPart::IsNamedBy(QString const& path) const
{
    return identity && IdentityOf(path) == identity;
}

// A write replaces a file by a new one (QSaveFile), so the file read in part is gone once its
// own path leads to the file just written; through another hard link it stays whole.
void CDataFileReadInPart::Written(QString const& path)
{
    if (!identity)
        return;
    std::optional<_Identity> const now = IdentityOf(recordedPath);
    if (now && now != identity && now == IdentityOf(path))
        Clear();
}

bool CDataFileReadInPart::ConfirmReplace(CDataFileReadInPart const* record, QWidget* parent, QString const& path,
                                         qsizetype icons)
{
    QFileInfo const chosen(path);
    // A folder is not replaced: the write fails and says so.
    if (!chosen.exists() || chosen.isDir())
        return true;
    QString const question = record && record->IsNamedBy(path)
                                 ? record->Question(chosen.fileName(), icons)
                                 : tr("%1 already exists.\nDo you want to replace it?").arg(chosen.fileName());
    return CServicePrompt::Ask(CServicePrompt::Question, parent, QString(), question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

std::optional<CDataFileReadInPart::_Identity> CDataFileReadInPart::IdentityOf(QString const& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return _Identity{status.st_dev, status.st_ino};
}

QString CDataFileReadInPart::Question(QString const& fileName, qsizetype icons) const
{
    QString const leaves = icons == 0 ? tr("replacing it leaves no icon in it")
                           : icons == 1 ? tr("replacing it leaves only the 1 icon of this library in it")
                                        : tr("replacing it leaves only the %1 icons of this library in it").arg(icons);
    return tr("%1 was read in part (%2): %3. Replace it?").arg(fileName, lost, leaves);
}
