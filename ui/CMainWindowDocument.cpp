#include "ui/CMainWindow.h"

#include "formats/CDataIcl.h"
#include "io/CServicePrompt.h"
#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "ui/CMyToolBar.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetSearchEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>

#include <new>
#include <utility>

namespace {

int const recentFilesMax = 10;
char const* const iclFilter = QT_TRANSLATE_NOOP("CMainWindow", "Icon Library (*.icl)");

QString LoadErrorText(int code)
{
    switch (code) {
    case CDataIcl::FileOpenFailed:
        return CMainWindow::tr("Open file failed");
    case CDataIcl::WriteFailed:
        return CMainWindow::tr("Write file failed");
    case CDataIcl::OutOfMemory:
        return CMainWindow::tr("Out of memory");
    case CDataIcl::IncorrectFormat:
        return CMainWindow::tr("Incorrect format");
    default:
        return CMainWindow::tr("Unknown error");
    }
}

}

// --- document life cycle ---------------------------------------------------------------------

void CMainWindow::SetFileName(QString path)
{
    currentPath = path;
    QString const appName = QCoreApplication::applicationName();
    setWindowTitle(path.isEmpty() ? appName : QFileInfo(path).fileName() + " - " + appName);
    if (!path.isEmpty())
        UpdateRecentFiles(path);
    RebuildRecentMenu();
}

// The path swaps places with the first entry (it is not moved to the front).
void CMainWindow::UpdateRecentFiles(QString const& path)
{
    int const index = recentFileNames.indexOf(path);
    if (index > 0)
        recentFileNames.swapItemsAt(0, index);
    else if (index < 0)
        recentFileNames.prepend(path);
    if (recentFileNames.size() > recentFilesMax)
        recentFileNames.removeLast();
    SettingsKeys::RecentOpenFileNames.Write(recentFileNames);
}

// The entry whose signal opened a file is still running when the menu is rebuilt: the old
// entries leave the menu now and are destroyed once control is back in the event loop.
void CMainWindow::RebuildRecentMenu()
{
    for (QAction* entry : recentFileMenu->actions()) {
        recentFileMenu->removeAction(entry);
        entry->deleteLater();
    }
    for (QString const& path : recentFileNames) {
        // A lone "&" would mark a mnemonic and vanish from the entry.
        QAction* entry = recentFileMenu->addAction(QFileInfo(path).fileName().replace('&', "&&"));
        entry->setData(path);
        connect(entry, &QAction::triggered, this, &CMainWindow::OnOpenRecent);
    }
}

void CMainWindow::OnOpenRecent()
{
    QAction const* entry = qobject_cast<QAction*>(sender());
    if (!entry)
        return;
    QString const path = entry->data().toString();
    OpenFile(path);
}

bool CMainWindow::CloseCurrent()
{
    if (document.IsModified()) {
        QMessageBox::StandardButton const answer
            = CServicePrompt::Ask(CServicePrompt::Question, this, QString(), tr("Save changed?"),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !SaveCurrent(false))
            return false;
    }
    iconListView->SetIconList(nullptr);
    document.Clear();
    readInPart.Clear();
    iconListView->SetIconList(&document);
    SetFileName(QString());
    document.SetModified(false);
    return true;
}

void CMainWindow::OpenCommand()
{
    QString const start = SettingsKeys::LastOpenPath.Read();
    QString const path = CServicePrompt::GetOpenFileName(this, tr("Open..."), start, tr(iclFilter));
    if (path.isEmpty())
        return;
    SettingsKeys::LastOpenPath.Write(QFileInfo(path).path());
    OpenFile(path);
}

void CMainWindow::Warn(QString const& text)
{
    CServicePrompt::Ask(CServicePrompt::Warning, this, tr("Warn"), text);
}

// A library damaged after some icons opens with them, read in part; one of which nothing was
// read is refused, as is one that would take more memory than there is (the icons read before
// that are deleted with the list).
bool CMainWindow::ReadLibrary(QString const& path, CDataIconList& loaded, QString& cut)
{
    CDataIcl library(path);
    int code = CDataIcl::NoError;
    try {
        code = library.Load(&loaded);
    } catch (std::bad_alloc const&) {
        Warn(QString("%1\n%2").arg(path, tr("it would take more memory than this computer can give")));
        return false;
    }
    cut = library.LossReason();
    if (code == CDataIcl::NoError || (code == CDataIcl::IncorrectFormat && !loaded.icons.isEmpty()))
        return true;
    Warn(QString("%1\n%2").arg(path, LoadErrorText(code)));
    return false;
}

// The file is read before anything is asked: one that cannot be read leaves the open library,
// its title and its modified state as they were, and no unsaved change is given up for it.
bool CMainWindow::OpenFile(QString path)
{
    if (!QFile::exists(path)) {
        Warn(tr("%1\nFile not found.").arg(path));
        return false;
    }
    CDataIconList loaded(nullptr);
    QString cut;
    if (!ReadLibrary(path, loaded, cut))
        return false;
    // Saving the changes may write the very file being opened: then it is read again.
    auto const stamp = [&path] {
        QFileInfo const info(path);
        return std::pair(info.size(), info.lastModified());
    };
    auto const before = stamp();
    if (!CloseCurrent())
        return false;
    if (stamp() != before) {
        loaded.Clear();
        if (!ReadLibrary(path, loaded, cut))
            return false;
    }
    searchEdit->setText(QString());
    document.Append(loaded.TakeIcons());
    iconListView->SetIconList(&document);
    SetFileName(path);
    document.SetModified(false);
    if (cut.isEmpty())
        return true;
    readInPart.Set(path, cut);
    Warn(tr("%1\nThis library was read in part (%2).\nSave will ask for a new name, so that the file keeps what "
            "was not read.")
             .arg(path, cut));
    return true;
}

// The file is written in the list view's row order, hidden rows included.
bool CMainWindow::SaveCurrent(bool saveAs)
{
    QString target = currentPath;
    // Only a library file of our own is replaced: one read from a program (a .dll or .exe) would
    // lose the program's code, and one read in part whatever was not read.
    bool const asked = target.isEmpty() || saveAs || readInPart.IsNamedBy(target)
                       || !target.endsWith(".icl", Qt::CaseInsensitive);
    if (asked) {
        target = AskSaveName(iconListView->count());
        if (target.isEmpty())
            return false;
    }
    QList<CDataIcon*> rowIcons;
    for (int row = 0; row < iconListView->count(); ++row)
        rowIcons.append(iconListView->GetRowIcon(row));
    CDataIcl library(target);
    int const code = library.Save(rowIcons);
    if (code != CDataIcl::NoError) {
        CServicePrompt::Ask(CServicePrompt::Critical, this, tr("Error"), library.ErrorMessage(code));
        return false;
    }
    // Only a folder that took a file is offered again: one where the save failed may be one that
    // the dialog cannot even list.
    if (asked)
        SettingsKeys::SaveLibraryAsPath.Write(QFileInfo(target).absolutePath());
    QString const told = AdoptStoredNames();
    // File names are case-sensitive here: another spelling is another file. The path comes
    // first, so that the state display run by the modified flag sees it.
    if (currentPath != target)
        SetFileName(target);
    readInPart.Written(target);
    document.SetModified(false);
    if (!told.isEmpty())
        CServicePrompt::Ask(CServicePrompt::Information, this, QString(), told);
    return true;
}

// The name always ends in ".icl": the suffix is added to any name without it, also to one with
// another suffix, so the question about replacing a file is asked here, about the final name.
QString CMainWindow::AskSaveName(qsizetype icons)
{
    QString const start = SettingsKeys::SaveLibraryAsPath.Read();
    QString name = CServicePrompt::GetSaveFileName(this, tr("Save Icon Library as..."), start, tr(iclFilter),
                                                   nullptr, "icl", false);
    if (name.isEmpty())
        return QString();
    if (!name.endsWith(".icl", Qt::CaseInsensitive))
        name += ".icl";
    return CDataFileReadInPart::ConfirmReplace(&readInPart, this, name, icons) ? name : QString();
}

// Rows, and the selection label, show the names as the file just written keeps them; returns what
// the user is told of them, empty when nothing.
QString CMainWindow::AdoptStoredNames()
{
    CDataIcl::_StoredNames count;
    bool adopted = false;
    for (int row = 0; row < iconListView->count(); ++row) {
        CDataIcon* icon = iconListView->GetRowIcon(row);
        QString const stored = CDataIcl::StoredName(icon->name(), row);
        if (stored == icon->name())
            continue;
        count.Count(icon->name());
        icon->SetName(stored);
        iconListView->item(row)->setData(Qt::DisplayRole, stored);
        adopted = true;
    }
    if (adopted)
        selectedChanged();
    QString changed;
    if (count.changed == 1)
        changed = tr("1 icon name could not be stored as it was; the list shows it as saved.");
    else if (count.changed > 1)
        changed = tr("%1 icon names could not be stored as they were; the list shows them as saved.").arg(count.changed);
    return CWidgetIconList::StoredNamesMessage(changed, count.given);
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    if (!CloseCurrent()) {
        event->ignore();
        return;
    }
    SettingsKeys::IsMainToolBarShow.Write(!toolBar->isHidden());
    SettingsKeys::IsSearchBarShow.Write(!findBar->isHidden());
    SettingsKeys::IsStatusBarShow.Write(!statusBar()->isHidden());
    event->accept();
}
