#include "ui/CWidgetIconList.h"

#include "ui/CDataFileReadInPart.h"
#include "ui/CMyNameValidator.h"
#include "ui_RenameAnIcon.h"
#include "ui_RenameSeveralIcons.h"

#include "formats/CDataIcl.h"
#include "io/CDlgExportImage.h"
#include "io/CDlgImportFiles.h"
#include "io/CDlgImportFolder.h"
#include "io/CServiceIcon.h"
#include "io/CServicePrompt.h"
#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "model/CDataIconList.h"

#include <QFileInfo>

#include <limits>

namespace {

// Runs one of the rename forms on a parentless dialog; false when it was cancelled. The field
// takes only names that the library file stores as they are, with the number suffix added.
template <class Form>
bool AskName(QString const& initial, QString const& suffix, QString& name)
{
    QDialog dialog;
    Form form;
    form.setupUi(&dialog);
    form.edName->setValidator(new CMyNameValidator(suffix, form.edName));
    form.edName->setText(CDataIcl::StoredText(initial));
    if (CServicePrompt::Exec(dialog) != QDialog::Accepted)
        return false;
    name = form.edName->text().trimmed();
    return true;
}

// Which of the icons the library file keeps under another name than their own.
CDataIcl::_StoredNames NamesChangedByStoring(QList<CDataIcon*> const& icons)
{
    CDataIcl::_StoredNames stored;
    for (CDataIcon const* icon : icons)
        stored.Count(icon->name());
    return stored;
}

} // namespace

void CWidgetIconList::Rename()
{
    QList<QListWidgetItem*> const items = selectedItems();
    if (items.isEmpty())
        return;
    if (items.size() == 1) {
        RenameOne(items.first());
        return;
    }
    RenameSeveral();
}

bool CWidgetIconList::NameIsBlank(QString const& name) const
{
    if (!name.isEmpty())
        return false;
    CServicePrompt::Ask(CServicePrompt::Warning, DialogParent(), tr("Warn"),
                        tr("Icon name can not be empty"), QMessageBox::Ok);
    return true;
}

void CWidgetIconList::RenameOne(QListWidgetItem* rowItem)
{
    CDataIcon* icon = GetRowIcon(rowItem);
    if (!icon)
        return;
    QString name;
    if (!AskName<Ui_RenameAnIcon>(icon->name(), QString(), name) || NameIsBlank(name))
        return;
    icon->SetName(name);
    if (document)
        document->SetModified(true);
    rowItem->setData(Qt::DisplayRole, name);
}

void CWidgetIconList::RenameSeveral()
{
    QList<int> const rows = SelectedRows();
    QString base;
    if (!AskName<Ui_RenameSeveralIcons>(QStringLiteral("Icon"), QString::number(rows.size()), base)
        || NameIsBlank(base))
        return;
    int k = 1;
    for (int row : rows) {
        // Appended, not formatted: a base may hold '%' and digits of its own.
        QString const name = base + QString::number(k++);
        if (CDataIcon* icon = GetRowIcon(row))
            icon->SetName(name);
        item(row)->setData(Qt::DisplayRole, name);
    }
    if (document)
        document->SetModified(true);
}

QString CWidgetIconList::GetExportInitPath() const
{
    return SettingsKeys::IconListLastExportPath.Read();
}

void CWidgetIconList::SaveExportInitPath(QString path)
{
    SettingsKeys::IconListLastExportPath.Write(path);
}

void CWidgetIconList::ImportFiles(QString const& filter)
{
    QString const start = SettingsKeys::IconListLastImportPath.Read();
    QStringList const files = CServicePrompt::GetOpenFileNames(this, tr("Import Icons"), start, filter);
    if (files.isEmpty())
        return;
    SettingsKeys::IconListLastImportPath.Write(QFileInfo(files.first()).path());
    CDataIconList found(nullptr);
    int n = 0;
    QString report;
    QString details;
    CDlgImportFiles::ImportFromFileList(files, false, std::numeric_limits<unsigned long long>::max(),
                                         QStringList(), &found, &n, DialogParent(), &report, &details);
    if (n > 0)
        AddIcons(found, -1);
    WarnAfterImport(report, details, n < 1);
}

void CWidgetIconList::WarnAfterImport(QString report, QString const& details, bool foundNone)
{
    // One message, also when nothing was found for files that could not be read.
    if (foundNone)
        report = report.isEmpty() ? tr("Can not find any icon") : tr("Can not find any icon") + "\n\n" + report;
    if (!report.isEmpty())
        CServicePrompt::Ask(CServicePrompt::Warning, DialogParent(), tr("Warn"), report, QMessageBox::Ok,
                            QMessageBox::NoButton, details);
}

void CWidgetIconList::ImportFolder()
{
    CDataIconList found(nullptr);
    CDlgImportFolder dialog(&found, DialogParent());
    CServicePrompt::Exec(dialog);
    if (!found.icons.isEmpty())
        AddIcons(found, -1);
    WarnAfterImport(dialog.Worker().report.Message(), dialog.Worker().report.Details());
}

// The library's own order is written, whatever the rows show. The question about replacing a
// file is ours, not the dialog's, so that the file the library was read from in part is told as
// that.
void CWidgetIconList::SaveAsLibrary()
{
    if (!document)
        return;
    QString const filter = theServiceIcon.GetFilter(QStringLiteral("icl"), false) + QStringLiteral(";;")
                           + theServiceIcon.GetFilter(QStringLiteral("dll"), false);
    QString const name = CServicePrompt::GetSaveFileName(this, tr("Save as ICL"), GetExportInitPath(), filter,
                                                         nullptr, QString(), false);
    if (name.isEmpty()
        || !CDataFileReadInPart::ConfirmReplace(readInPart, DialogParent(), name, document->icons.size()))
        return;
    CDataIcl library(name);
    int const result = library.Save(document->icons);
    if (result != CDataIcl::NoError) {
        CServicePrompt::Ask(CServicePrompt::Critical, DialogParent(), tr("Error"), library.ErrorMessage(result),
                            QMessageBox::Ok);
        return;
    }
    if (readInPart)
        readInPart->Written(name);
    // Only a folder that took a file is offered again.
    SaveExportInitPath(QFileInfo(name).path());
    CDataIcl::_StoredNames const stored = NamesChangedByStoring(document->icons);
    ReportNamesChanged(stored.changed, stored.given);
}

// The file keeps what it can of each name; the list keeps the names as they are.
void CWidgetIconList::ReportNamesChanged(int changed, int given)
{
    QString told;
    if (changed == 1)
        told = tr("1 icon name could not be stored as it was; the file holds it changed, the list as it is.");
    else if (changed > 1)
        told = tr("%1 icon names could not be stored as they were; the file holds them changed, the list as "
                  "they are.").arg(changed);
    QString const message = StoredNamesMessage(told, given);
    if (!message.isEmpty())
        CServicePrompt::Ask(CServicePrompt::Information, DialogParent(), QString(), message, QMessageBox::Ok);
}

// The reason of the file is told with the changed names only: an icon without a name is given
// one, whatever characters the file keeps.
QString CWidgetIconList::StoredNamesMessage(QString const& changed, int given)
{
    QStringList parts;
    if (!changed.isEmpty())
        parts += changed + QLatin1Char(' ')
                 + tr("An icon library keeps Latin-1 characters only, at most %1 of them per name.")
                       .arg(CDataIcl::MaxNameLength);
    if (given == 1)
        parts += tr("1 icon without a name was saved as 'Icon N'.");
    else if (given > 1)
        parts += tr("%1 icons without a name were saved as 'Icon N'.").arg(given);
    return parts.join(QStringLiteral("\n\n"));
}

void CWidgetIconList::ExportImage()
{
    QList<int> const rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (CDataIcon* icon = GetRowIcon(rows.first()))
        CDlgExportImage::ExportDialog(icon, DialogParent());
}

void CWidgetIconList::ExportToFolder(QString const& extension)
{
    CServiceIcon::_Ext const kind = theServiceIcon.GetExt(extension);
    QString const caption = tr("Export as %1 (*.%2)...")
                                .arg(kind.description, kind.extensions.value(0).toUpper());
    QString const folder = CServicePrompt::GetExistingDirectory(this, caption, GetExportInitPath());
    if (folder.isEmpty())
        return;
    QList<CDataIcon*> icons = RowIcons(SelectedRows());
    QStringList written;
    QStringList const missing = theServiceIcon.ExportAs(icons, extension, folder, written);
    // Only a folder that took a file is offered again.
    if (!written.isEmpty())
        SaveExportInitPath(folder);
    ReportNotExported(missing);
}

// One box for the whole export, and only when something chosen was not written.
void CWidgetIconList::ReportNotExported(QStringList const& missing)
{
    if (missing.isEmpty())
        return;
    QString const heading = tr("These icons or images were not exported:") + QLatin1Char('\n');
    QString const details = CServicePrompt::IsCutShort(missing) ? heading + missing.join(QLatin1Char('\n')) : QString();
    CServicePrompt::Ask(CServicePrompt::Warning, DialogParent(), tr("Warn"), heading + CServicePrompt::ListLines(missing),
                        QMessageBox::Ok, QMessageBox::NoButton, details);
}
