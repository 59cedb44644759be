#include "io/CDlgImportFiles.h"

#include "model/CDataIconList.h"

CDlgImportFiles::CDlgImportFiles(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    ui.lbStatus->clear();
    ui.lbIcon->clear();
    iconWidget = CWidgetImportIcon::FillStrip(ui.widgetIcon);
    worker.ReportTo(this);
}

CDlgImportFiles::~CDlgImportFiles()
{
    worker.StopAndWait();
}

void CDlgImportFiles::done(int result)
{
    worker.StopAndWait();
    QDialog::done(result);
}

void CDlgImportFiles::on_btnCancel_clicked()
{
    // The dialog stays until the worker reports its end, which accepts it.
    worker.stop = true;
}

void CDlgImportFiles::start()
{
    worker.start(QThread::InheritPriority);
}

void CDlgImportFiles::workBegin()
{
}

void CDlgImportFiles::workProgress(int foundFiles, int foundIcons, QString currFileName, CDataIcon* icon)
{
    iconWidget->ShowProgress(ui.lbIcon, ui.lbStatus, foundFiles, foundIcons, currFileName, icon);
}

void CDlgImportFiles::workFinal(bool, QString)
{
    AcceptWhileShown();
}

void CDlgImportFiles::workAbort()
{
    AcceptWhileShown();
}

// The worker's last reports can still be queued when Escape or the close button has ended
// the dialog; they must not turn that end into an accepted one.
void CDlgImportFiles::AcceptWhileShown()
{
    if (isVisible())
        accept();
}

bool CDlgImportFiles::ImportFromFileList(QStringList paths, bool includeSubDirs, unsigned long long maxBytes,
                                         QStringList nameFilters, CDataIconList* destination, int* count,
                                         QWidget* parent, QString* report, QString* details)
{
    qsizetype const before = destination ? destination->icons.count() : 0;
    CDlgImportFiles dialog(parent);
    CThreadImportIcons& worker = dialog.worker;
    worker.stop = false;
    worker.paths = paths;
    worker.includeSubDirs = includeSubDirs;
    worker.maxBytes = maxBytes;
    worker.nameFilters = nameFilters;
    worker.destination = destination;
    dialog.start();
    bool const accepted = dialog.exec() == QDialog::Accepted;
    // The dialog has waited for the worker when its loop ended, so the destination is settled.
    if (count)
        *count = destination ? static_cast<int>(destination->icons.count() - before) : 0;
    if (report)
        *report = worker.report.Message();
    if (details)
        *details = worker.report.Details();
    return accepted;
}
