/*
 * Shows the progress of an import: ShowProgress sets the file and count labels and, when a report
 * carries an icon, keeps that icon and repaints at once. paintEvent then draws the icon's image
 * chosen for 32 by 32 at depth 8, centred in the widget. The widget only points at the icon and
 * never deletes it. FillStrip builds the preview inside a strip that owns it.
 */
#include "io/CWidgetImportIcon.h"

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

CWidgetImportIcon::CWidgetImportIcon(QWidget* parent)
    : QWidget(parent),
      shown(nullptr)
{
}

void CWidgetImportIcon::setIcon(CDataIcon* icon)
{
    shown = icon;
}

void CWidgetImportIcon::paintEvent(QPaintEvent*)
{
    if (!shown)
        return;
    // Prefers a 32x32 image at depth 8; otherwise it falls back to an image of the nearest size.
    CDataIconImage* const image = shown->ImageToDraw(32, 32, 8);
    // An icon with no image or no pixel data paints nothing.
    if (!image || !image->pixel || !image->pixel->pixels)
        return;
    // The wrapper uses the icon's pixels in place; the worker never changes a reported icon.
    std::unique_ptr<QImage> const picture(CDataPixel::DataPixel2QImage32b(*image->pixel));
    QPainter painter(this);
    // For example, a 48-pixel-wide widget and a 32-pixel picture give x = (48 - 32) / 2 = 8. A
    // picture wider than the widget gets a negative offset and is clipped on both sides.
    painter.drawImage((width() - picture->width()) / 2, (height() - picture->height()) / 2, *picture);
}

CWidgetImportIcon* CWidgetImportIcon::FillStrip(QWidget* strip)
{
    // The preview and the layout are both parented to the strip, so the strip deletes them.
    auto* preview = new CWidgetImportIcon(strip);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(preview);
    return preview;
}

void CWidgetImportIcon::ShowProgress(QLabel* fileLabel, QLabel* statusLabel, int foundFiles,
                                     int foundIcons, QString const& currFileName, CDataIcon* icon)
{
    fileLabel->setText(ShortFileName(currFileName));
    statusLabel->setText(tr("From the %1 files found %2 icons")
                             .arg(QString::number(foundFiles), QString::number(foundIcons)));
    // The worker reports null until it has found an icon, so the preview keeps what it last
    // showed.
    if (!icon)
        return;
    setIcon(icon);
    // The preview is painted now, not later, so it matches the labels set above.
    repaint();
}

QString CWidgetImportIcon::ShortFileName(QString const& fileName)
{
    // "C:\a\b.ico" has no slash, so the backslash yields "b.ico"; "/x/y\z.ico" yields "y\z.ico".
    qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = fileName.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? fileName : fileName.mid(slash + 1);
}
