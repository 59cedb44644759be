/*
 * Lets the user choose a folder, the file kinds to look for and size limits, saves those choices
 * in the settings, and runs the import worker on that folder. The worker fills the dialog's own
 * received list; done and the destructor stop the worker, wait for it and only then append what it
 * found to the destination. The limit tables map combo rows to byte counts and pixel sides; the
 * settings store the row index, not the value. Worker reports end the dialog only while it is
 * still shown.
 */
#include "io/CDlgImportFolder.h"

#include "io/CServicePrompt.h"
#include "io/LogIo.h"
#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"

#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QSize>
#include <QStringList>

#include <iterator>

namespace {

// One MiB in bytes, so the 10M entry is 10485760 bytes.
constexpr unsigned long long theMiB = 1048576ull;

struct LibSizeLimit
{
    char const* text;
    unsigned long long bytes;
};

// Combo rows follow this order and the saved setting is the row index, so reordering entries
// changes what a stored index means. The texts are marked here and translated by tr() when the
// combo is filled.
constexpr LibSizeLimit theLibSizeLimits[] = {
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "10M"), 10 * theMiB},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "20M"), 20 * theMiB},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "50M"), 50 * theMiB},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "100M"), 100 * theMiB},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "150M"), 150 * theMiB},
};
constexpr int theLibSizeCount = int(std::size(theLibSizeLimits));
// A row index into theLibSizeLimits, used whenever the stored or current index is out of range.
constexpr int theLibSizeDefault = SettingsKeys::ImportFolderMaxFileSize.fallback;

struct ImageSizeLimit
{
    char const* text;
    int side;
};

constexpr ImageSizeLimit theImageSizeLimits[] = {
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "128x128"), 128},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "256x256"), 256},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "512x512"), 512},
    {QT_TRANSLATE_NOOP("CDlgImportFolder", "1024x1024"), 1024},
};
constexpr int theImageSizeCount = int(std::size(theImageSizeLimits));
constexpr int theImageSizeDefault = SettingsKeys::ImportFolderMaxImageSize.fallback;

// An index from the settings or a combo box, or the default when it lies outside its table
// (settings edited by hand, a combo box without a current item).
int IndexIn(int index, int count, int fallback)
{
    // With count 5: index 3 stays 3, while -1 and 5 both give the fallback.
    return index >= 0 && index < count ? index : fallback;
}

int StoredIndex(SettingsKeys::Key<int> const& key, int count)
{
    bool ok = false;
    int const index = key.Read().toInt(&ok);
    // A stored value that is not an integer also gives the fallback.
    return ok ? IndexIn(index, count, key.fallback) : key.fallback;
}

} // namespace

CDlgImportFolder::CDlgImportFolder(CDataIconList* destination, QWidget* parent)
    : QDialog(parent),
      destination(destination),
      received(nullptr)
{
    ui.setupUi(this);
    ui.edFolder->clear();
    ui.listTypes->clear();
    ui.listTypes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.listTypes, &QWidget::customContextMenuRequested, this,
            &CDlgImportFolder::listTypesCustomContextMenuRequested);
    setWindowTitle(tr("Extract icons from folder into the icon library"));

    FillKinds();
    ui.edFolder->setText(SettingsKeys::ImportFolderSearchFolder.Read().toString());
    ui.chkSubDir->setChecked(SettingsKeys::ImportFolderIncSubDir.Read().toBool());
    FillLimits();

    ui.lbIcon->clear();
    ui.lbStatus->clear();
    iconWidget = CWidgetImportIcon::FillStrip(ui.widgetIcon);
    worker.ReportTo(this);
}

CDlgImportFolder::~CDlgImportFolder()
{
    // Stopping first means the worker no longer writes to received while its icons are taken;
    // delivering here covers a dialog destroyed without done having run.
    worker.StopAndWait();
    DeliverIcons();
}

void CDlgImportFolder::FillKinds()
{
    // Holds the first extension of each kind checked at the last scan, and is matched without
    // regard to case.
    QStringList const saved = SettingsKeys::ImportFolderExts.Read().toStringList();
    QList<CServiceIcon::_Ext> const& kinds = theServiceIcon.kinds;
    qCDebug(lcIo) << kinds.count();
    for (int row = 0; row < kinds.count(); ++row) {
        CServiceIcon::_Ext const& kind = kinds[row];
        qCDebug(lcIo) << kind.description;
        // A kind without extensions gets an empty label and is never restored as checked.
        QString const label = kind.extensions.value(0);
        auto* item = new QListWidgetItem(QString("%1    %2").arg(label.toUpper(), kind.description),
                                         ui.listTypes);
        // The row index into theServiceIcon.kinds is kept on the item so KindOf can find the kind
        // again.
        item->setData(Qt::UserRole, row);
        bool const checked = !label.isEmpty() && saved.contains(label, Qt::CaseInsensitive);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CDlgImportFolder::FillLimits()
{
    ui.combLibSize->setEditable(false);
    for (LibSizeLimit const& limit : theLibSizeLimits)
        ui.combLibSize->addItem(tr(limit.text));
    ui.combLibSize->setCurrentIndex(StoredIndex(SettingsKeys::ImportFolderMaxFileSize, theLibSizeCount));

    ui.combImageSize->setEditable(false);
    for (ImageSizeLimit const& limit : theImageSizeLimits)
        ui.combImageSize->addItem(tr(limit.text));
    ui.combImageSize->setCurrentIndex(StoredIndex(SettingsKeys::ImportFolderMaxImageSize, theImageSizeCount));
}

CServiceIcon::_Ext CDlgImportFolder::KindOf(QListWidgetItem const* item)
{
    // value() returns a default kind for an out-of-range row, so such an item adds no name
    // filters.
    return theServiceIcon.kinds.value(item->data(Qt::UserRole).toInt());
}

void CDlgImportFolder::on_btnStart_clicked()
{
    // Once started, the button reads "Stop"; a dialog never scans twice.
    if (worker.isRunning() || worker.isFinished()) {
        worker.stop = true;
        return;
    }
    StartScan();
}

void CDlgImportFolder::StartScan()
{
    QString const folder = ui.edFolder->text().trimmed();
    // currentIndex is -1 when the combo has no current item; IndexIn turns that into the default
    // row.
    int const libIndex = IndexIn(ui.combLibSize->currentIndex(), theLibSizeCount, theLibSizeDefault);
    int const imageIndex
        = IndexIn(ui.combImageSize->currentIndex(), theImageSizeCount, theImageSizeDefault);
    int const side = theImageSizeLimits[imageIndex].side;

    worker.stop = false;
    worker.paths = QStringList{folder};
    worker.includeSubDirs = ui.chkSubDir->checkState() == Qt::Checked;
    worker.maxBytes = theLibSizeLimits[libIndex].bytes;
    worker.maxImageSize = QSize(side, side);
    // The worker writes into the dialog's own list; the destination gets the icons only in
    // DeliverIcons.
    worker.destination = &received;

    // The choices are saved as soon as the scan starts, whatever its outcome.
    SettingsKeys::ImportFolderIncSubDir.Write(worker.includeSubDirs);
    SettingsKeys::ImportFolderMaxFileSize.Write(libIndex);
    SettingsKeys::ImportFolderMaxImageSize.Write(imageIndex);
    SettingsKeys::ImportFolderSearchFolder.Write(folder);

    QStringList extensions;
    QStringList savedKinds;
    for (int i = 0; i < ui.listTypes->count(); ++i) {
        QListWidgetItem const* item = ui.listTypes->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        CServiceIcon::_Ext const kind = KindOf(item);
        // Every extension of a checked kind becomes a filter, but only the first is saved,
        // matching the label that FillKinds compares.
        extensions += kind.extensions;
        if (!kind.extensions.isEmpty())
            savedKinds += kind.extensions.first();
    }
    SettingsKeys::ImportFolderExts.Write(savedKinds);
    for (QString& extension : extensions)
        extension.prepend("*.");
    worker.nameFilters = extensions;

    worker.start(QThread::InheritPriority);
    ui.btnStart->setText(tr("&Stop"));
    // Cancel is disabled as well, so during the scan the start button, now reading Stop, is the
    // only way to stop it.
    QList<QWidget*> const fields
        = {ui.edFolder, ui.btnBrow, ui.listTypes, ui.combLibSize, ui.combImageSize, ui.btnCancel};
    for (QWidget* field : fields)
        field->setEnabled(false);
}

void CDlgImportFolder::on_btnCancel_clicked()
{
    reject();
}

void CDlgImportFolder::on_btnBrow_clicked()
{
    // The chooser starts where the last scan looked, or in the working folder before any scan.
    QString start = SettingsKeys::ImportFolderSearchFolder.Read().toString();
    if (start.isEmpty())
        start = QDir::currentPath();
    QString const folder = CServicePrompt::GetExistingDirectory(this, tr("Select folder"), start);
    if (!folder.isEmpty())
        ui.edFolder->setText(folder);
}

void CDlgImportFolder::listTypesCustomContextMenuRequested(const QPoint& pos)
{
    QMenu menu(this);
    QAction* const selectAll = menu.addAction(tr("Select All"));
    QAction* const selectNone = menu.addAction(tr("No Selection"));
    QAction* const invert = menu.addAction(tr("Invert Select"));
    menu.addSeparator();
    // This action is not kept: choosing it reaches the last branch with chosen != pictures, which
    // checks exactly the non-image kinds.
    menu.addAction(tr("Files Containing Icons"));
    QAction* const pictures = menu.addAction(tr("All Image Files"));
    QAction const* const chosen = menu.exec(ui.listTypes->mapToGlobal(pos));
    // exec returns null when the menu is dismissed, and then nothing changes.
    if (!chosen)
        return;
    for (int i = 0; i < ui.listTypes->count(); ++i) {
        QListWidgetItem* const item = ui.listTypes->item(i);
        bool checked = false;
        if (chosen == selectAll)
            checked = true;
        else if (chosen == selectNone)
            checked = false;
        else if (chosen == invert)
            checked = item->checkState() != Qt::Checked;
        else
            checked = KindOf(item).isImage == (chosen == pictures);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CDlgImportFolder::workBegin()
{
}

void CDlgImportFolder::workProgress(int foundFiles, int foundIcons, QString currFileName, CDataIcon* icon)
{
    iconWidget->ShowProgress(ui.lbIcon, ui.lbStatus, foundFiles, foundIcons, currFileName, icon);
    // The label takes the width the dialog gives it: a long name is shortened there instead of
    // widening the dialog.
    QLabel* const file = ui.lbIcon;
    // Runs after ShowProgress has set the label's text, and shortens that text to the label's
    // current width.
    file->setText(file->fontMetrics().elidedText(file->text(), Qt::ElideMiddle, file->contentsRect().width()));
}

void CDlgImportFolder::workFinal(bool hasError, QString)
{
    // The flag is true when the scan went through its folder.
    CloseWhileShown(hasError ? Rejected : Accepted);
}

void CDlgImportFolder::workAbort()
{
    CloseWhileShown(Rejected);
}

// The worker's last reports can still be queued when the dialog has already ended; they must
// not change how it ended.
void CDlgImportFolder::CloseWhileShown(int result)
{
    // Once the dialog is hidden, late reports are ignored.
    if (isVisible())
        done(result);
}

void CDlgImportFolder::done(int result)
{
    // The order matters: the worker must have stopped before its icons are delivered, and delivery
    // happens before the event loop ends, so the caller sees the destination already filled.
    worker.StopAndWait();
    DeliverIcons();
    QDialog::done(result);
}

void CDlgImportFolder::DeliverIcons()
{
    // Nothing happens without a destination or when the scan found no icons.
    if (!destination || received.icons.isEmpty())
        return;
    destination->Append(received.TakeIcons());
}
