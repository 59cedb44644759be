#include "CDlgImportFiles.h"

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

CDlgImportFiles::CIconWidget::CIconWidget(QWidget* parent)
    : QWidget(parent),
      shown(nullptr)
{
}

void CDlgImportFiles::CIconWidget::setIcon(CDataIcon* icon)
{
    shown = icon;
}

void CDlgImportFiles::CIconWidget::paintEvent(QPaintEvent*)
{
    if (!shown)
        return;
    CDataIconImage* const image = shown->ImageToDraw(32, 32, 8);
    if (!image || !image->pixel || !image->pixel->pixels)
        return;
    // The wrapper uses the icon's pixels in place; the worker never changes a reported icon.
    std::unique_ptr<QImage> const picture(CDataPixel::DataPixel2QImage32b(*image->pixel));
    QPainter painter(this);
    painter.drawImage((width() - picture->width()) / 2, (height() - picture->height()) / 2, *picture);
}

CDlgImportFiles::CDlgImportFiles(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    ui.lbStatus->clear();
    ui.lbIcon->clear();
    iconWidget = FillWithPreview(ui.widgetIcon);

    connect(&worker, &CThreadImportIcons::workBegin, this, &CDlgImportFiles::workBegin,
            Qt::QueuedConnection);
    connect(&worker, &CThreadImportIcons::workProgress, this, &CDlgImportFiles::workProgress,
            Qt::QueuedConnection);
    connect(&worker, &CThreadImportIcons::workFinal, this, &CDlgImportFiles::workFinal,
            Qt::QueuedConnection);
    connect(&worker, &CThreadImportIcons::workAbort, this, &CDlgImportFiles::workAbort,
            Qt::QueuedConnection);
}

CDlgImportFiles::~CDlgImportFiles()
{
    StopWorker();
}

void CDlgImportFiles::done(int result)
{
    StopWorker();
    QDialog::done(result);
}

void CDlgImportFiles::StopWorker()
{
    worker.stop = true;
    worker.wait();
}

QString CDlgImportFiles::ShortFileName(QString const& fileName)
{
    qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = fileName.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? fileName : fileName.mid(slash + 1);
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
    ShowProgress(ui.lbIcon, ui.lbStatus, iconWidget, foundFiles, foundIcons, currFileName, icon);
}

void CDlgImportFiles::ShowProgress(QLabel* fileLabel, QLabel* statusLabel, CIconWidget* preview,
                                   int foundFiles, int foundIcons, QString const& currFileName,
                                   CDataIcon* icon)
{
    fileLabel->setText(ShortFileName(currFileName));
    statusLabel->setText(tr("From the %1 files found %2 icons")
                             .arg(QString::number(foundFiles), QString::number(foundIcons)));
    if (!icon)
        return;
    preview->setIcon(icon);
    preview->repaint();
}

CDlgImportFiles::CIconWidget* CDlgImportFiles::FillWithPreview(QWidget* strip)
{
    auto* preview = new CIconWidget(strip);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(preview);
    return preview;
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
