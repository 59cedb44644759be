/*
 * A dialog that exports one image of an icon as a picture file. The user picks a page and a format
 * from two owner-drawn lists, and a depth from radio buttons limited to that format's depths; a
 * JPEG format also gets a quality combo. Each change converts the image into a FreeImage bitmap
 * held by the dialog and shows it, as the writer will store it, in a zoomable preview inside a
 * scroll area. Export writes that same bitmap in the format named by the extension of the chosen
 * file name, and remembers the folder only after a write succeeds.
 */
#include "io/CDlgExportImage.h"

#include "formats/CServiceConversion.h"
#include "formats/CServicePictureEncoder.h"
#include "io/CDlgExportImagePreview.h"
#include "io/CServicePrompt.h"
#include "io/LogIo.h"
#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// One row of the format list. The extension looks the kind up in the file-kind table.
struct FormatRow
{
    char const* displayName;
    char const* iconPath;
    char const* extension;   // looks the kind up in the file-kind table
};

// The formats offered, in list order. A row's index is what the format setting stores, so
// reordering rows changes what a stored value selects.
constexpr std::array<FormatRow, 10> theFormatRows = {{
    {"PNG", ":/filetypes/png24.png", "png"},
    {"GIF", ":/filetypes/gif24.png", "gif"},
    {"JPEG", ":/filetypes/jpg24.png", "jpg"},
    {"BMP", ":/filetypes/bmp24.png", "bmp"},
    {"JP2", ":/filetypes/j2k24.png", "jp2"},
    {"TIFF", ":/filetypes/tiff24.png", "tiff"},
    {"TGA", ":/filetypes/tga24.png", "tga"},
    {"WBMP", ":/filetypes/wbmp24.png", "wbmp"},
    {"PBM", ":/filetypes/pbm24.png", "pbm"},
    {"XPM", ":/filetypes/xpm24.png", "xpm"},
}};

// In the order of the quality combo: "Best", "Good", "Normal", "Average", "Bad".
constexpr std::array<int, 5> theJpegQualityFlags = {
    JPEG_QUALITYSUPERB, JPEG_QUALITYGOOD, JPEG_QUALITYNORMAL, JPEG_QUALITYAVERAGE, JPEG_QUALITYBAD};

// The colour of the separator line drawn under each row.
QColor const theRowLineColor(238, 238, 238);

// Both list rows begin alike: the highlight when selected and a light line along the bottom.
void PaintRowBackground(QPainter* painter, QStyleOptionViewItem const& option)
{
    QRect const& rect = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(rect, option.palette.highlight());
    painter->setPen(theRowLineColor);
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
}

// Text on a selected row is in the palette's colour for it, readable on the highlight.
QColor TextColor(QStyleOptionViewItem const& option, QColor normal)
{
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::HighlightedText);
    return normal;
}

// One item per row, without text; its user data is the row, which the delegates paint from.
void AddRows(QListWidget* list, qsizetype count)
{
    for (qsizetype row = 0; row < count; ++row) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, static_cast<int>(row));
        list->addItem(item);
    }
}

// currentRow() is -1 while nothing is selected, so both an empty list and a list without a
// selection count as having no current row.
bool HasCurrentRow(QListWidget const* list)
{
    return list->count() > 0 && list->currentRow() >= 0;
}

} // namespace

void CDlgExportImage::CFormatDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                             QModelIndex const& index) const
{
    painter->save();
    PaintRowBackground(painter, option);
    int const row = index.data(Qt::UserRole).toInt();
    // Guards against a row number outside the delegate's copy of the formats.
    if (row >= 0 && row < formats.size()) {
        _FormatItem const& format = formats[row];
        QRect const& rect = option.rect;
        painter->drawImage(QPoint(rect.left() + 5, rect.top() + 3), QImage(format.iconPath));
        // Weight 50 of the old scale is today's normal weight.
        QFont font(QStringLiteral("Verdana"), 11, QFont::Normal);
        painter->setFont(font);
        painter->setPen(TextColor(option, Qt::darkBlue));
        painter->drawText(QRect(rect.left() + 34, rect.top(), 50, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, format.displayName);
        // The depth list is drawn in the same family at an 11-pixel size, for example "1,8,24,32".
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(TextColor(option, Qt::darkGray));
        QStringList depths;
        for (int depth : format.kind.bitDepths)
            depths += QString::number(depth);
        painter->drawText(QRect(QPoint(rect.left() + 84, rect.top()), QPoint(rect.right() - 5, rect.bottom())),
                          Qt::AlignRight | Qt::AlignVCenter, depths.join(QLatin1Char(',')));
    }
    painter->restore();
}

QSize CDlgExportImage::CFormatDelegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    return QSize(128, 30);
}

void CDlgExportImage::CPageDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                           QModelIndex const& index) const
{
    painter->save();
    PaintRowBackground(painter, option);
    // QList::value gives a null pointer for a row outside the images, so such a row and a missing
    // icon both paint only the background.
    CDataIconImage* const image = icon ? icon->images.value(index.data(Qt::UserRole).toInt()) : nullptr;
    if (image) {
        QRect const& rect = option.rect;
        CDataPixel* const pixel = image->pixel;
        if (pixel && pixel->pixels) {
            // The thumbnail is held in a unique_ptr and freed once drawn.
            std::unique_ptr<QImage> const thumbnail(CDataPixel::DataPixel2QImage32b(*pixel));
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // Any image size is scaled, with smoothing, into a 32×32 box.
            painter->drawImage(QRect(rect.left() + 5, rect.top() + 4, 32, 32), *thumbnail);
        }
        // A missing pixel buffer shows as 0x0; for example "32x32 8" for a 32-pixel image at depth
        // 8.
        QString const caption = QStringLiteral("%1x%2 %3")
            .arg(pixel ? pixel->width : 0).arg(pixel ? pixel->height : 0).arg(image->depth);
        painter->setPen(TextColor(option, Qt::darkGray));
        painter->drawText(QRect(QPoint(rect.left() + 42, rect.top() + 4), QPoint(rect.left() + 111, rect.top() + 35)),
                          Qt::AlignCenter, caption);
    }
    painter->restore();
}

QSize CDlgExportImage::CPageDelegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const&) const
{
    return QSize(128, 40);
}

CDlgExportImage::CDlgExportImage(CDataIcon* icon, QWidget* parent)
    : QDialog(parent),
      scrollArea(nullptr),
      preview(nullptr),
      icon(icon),
      busy(false),
      zoomIndex(0),
      optionsWidget(nullptr),
      qualityCombo(nullptr)
{
    // busy is set while controls are built; the first preview is made by the explicit ProcessImage
    // after EndProcess.
    BeginProcess();
    ui.setupUi(this);
    // The column is 150 pixels wide unless the depth buttons' texts need more in this font.
    ui.widget_5->setFixedWidth(std::max(ui.widget_5->minimumWidth(), ui.groupBox->sizeHint().width()));
    ui.widgetFormats->setItemDelegate(&formatDelegate);
    ui.widgetPages->setItemDelegate(&pageDelegate);
    // The delegate must know the icon before the page rows are painted.
    pageDelegate.icon = icon;
    AddFormats();
    // The format rows are added after AddFormats, because their count comes from formats.
    AddRows(ui.widgetFormats, formats.size());
    AddRows(ui.widgetPages, icon->images.size());
    // Each factor pairs with the combo entry at the same index: index i is 2^i times, so index 3
    // is 800%.
    zoomFactors = {1, 2, 4, 8, 16, 32, 64};
    zoomIndex = 0;
    AddPreview();
    ui.combZoom->setEditable(false);
    ui.combZoom->addItems({tr("100%"), tr("200%"), tr("400%"), tr("800%"), tr("1600%"), tr("3200%"),
                           tr("6400%")});
    RestoreSettings();
    EndProcess();
    ProcessImage();
    ui.btnZoomIn->setCheckable(false);
    ui.btnZoomOut->setCheckable(false);
}

CDlgExportImage::~CDlgExportImage() = default;

void CDlgExportImage::ExportDialog(CDataIcon* icon, QWidget* parent)
{
    CDlgExportImage dialog(icon, parent);
    CServicePrompt::Exec(dialog);
}

void CDlgExportImage::AddFormats()
{
    for (FormatRow const& row : theFormatRows) {
        formats.append({QString::fromLatin1(row.iconPath), QString::fromLatin1(row.displayName),
                        theServiceIcon.GetExt(QString::fromLatin1(row.extension))});
    }
    // The delegate paints from its own copy of the list.
    formatDelegate.formats = formats;
}

void CDlgExportImage::AddPreview()
{
    preview = new CDlgExportImagePreview(nullptr);
    scrollArea = new QScrollArea;
    scrollArea->setBackgroundRole(QPalette::Dark);
    // The scroll area takes the preview as its child, so the preview is created without a parent.
    scrollArea->setWidget(preview);
    scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    scrollArea->setFrameShape(QFrame::WinPanel);
    scrollArea->setFrameShadow(QFrame::Sunken);
    // The layout on the container makes the scroll area fill it.
    auto* layout = new QVBoxLayout(ui.widgetPreviewContainer);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
}

// Neither key is written by the program: the dialog opens at 100% with PNG unless they are
// set from outside.
void CDlgExportImage::RestoreSettings()
{
    ui.combZoom->setCurrentIndex(SettingsKeys::ExportImageZoom.Read().toInt());
    // The page row is set before the format row, so the format change already finds a current
    // image.
    ui.widgetPages->setCurrentRow(0);
    ui.widgetFormats->setCurrentRow(SettingsKeys::ExportImageFormat.Read().toInt());
}

void CDlgExportImage::BeginProcess()
{
    busy = true;
}

void CDlgExportImage::EndProcess()
{
    busy = false;
}

bool CDlgExportImage::HasCurrentRows() const
{
    return HasCurrentRow(ui.widgetPages) && HasCurrentRow(ui.widgetFormats);
}

// Assumes a current page item, which is null when none is selected; callers check HasCurrentRows
// first.
CDataIconImage* CDlgExportImage::CurrentImage() const
{
    return icon->images.value(ui.widgetPages->currentItem()->data(Qt::UserRole).toInt());
}

CDlgExportImage::_FormatItem const& CDlgExportImage::CurrentFormat() const
{
    // Same precondition as CurrentImage: with no current row the index would be -1.
    return formats[ui.widgetFormats->currentRow()];
}

bool CDlgExportImage::IsJpeg() const
{
    // A format counts as JPEG when its extension list holds "jpg" in any case.
    return CurrentFormat().kind.extensions.contains(QStringLiteral("jpg"), Qt::CaseInsensitive);
}

void CDlgExportImage::on_btnCancel_clicked()
{
    reject();
}

void CDlgExportImage::on_widgetPages_currentRowChanged(int)
{
    BeginProcess();
    Page_Format_Changed();
    EndProcess();
    // After the depth buttons and the options panel are reset, the preview is rebuilt once.
    ProcessImage();
}

void CDlgExportImage::on_widgetFormats_currentRowChanged(int row)
{
    // A format change takes the same path; the row number is not used.
    on_widgetPages_currentRowChanged(row);
}

void CDlgExportImage::on_rbtn32_clicked()
{
    // Each depth button only rebuilds the preview; the depth is read back from which button is
    // checked.
    ProcessImage();
}

void CDlgExportImage::on_rbtn24_clicked()
{
    ProcessImage();
}

void CDlgExportImage::on_rbtn8_clicked()
{
    ProcessImage();
}

void CDlgExportImage::on_rbtn1_clicked()
{
    ProcessImage();
}

// Every change of page or format puts the depth and the JPEG quality back to their rule.
void CDlgExportImage::Page_Format_Changed()
{
    if (!HasCurrentRows())
        return;
    CDataIconImage* const image = CurrentImage();
    if (!image)
        return;
    SetDepthButtons(image->depth, CurrentFormat().kind.bitDepths);
    // The panel is rebuilt on every change. The quality combo is the panel's child and is deleted
    // with it, so its pointer is cleared too.
    delete optionsWidget;
    optionsWidget = nullptr;
    qualityCombo = nullptr;
    if (IsJpeg()) {
        ui.groupbOptions->show();
        AddOptionsPanel();
    } else {
        ui.groupbOptions->hide();
    }
}

// In ascending depth, as the kinds list their depths.
QVector<QRadioButton*> CDlgExportImage::DepthButtons() const
{
    return {ui.rbtn1, ui.rbtn8, ui.rbtn24, ui.rbtn32};
}

// Only the depths the format is written at are offered; the image's own depth is set when it
// is one of them, else the deepest of them.
void CDlgExportImage::SetDepthButtons(int imageDepth, QVector<int> const& depths)
{
    constexpr std::array<int, 4> buttonDepths = {1, 8, 24, 32};
    QVector<QRadioButton*> const buttons = DepthButtons();
    // For example, an image at depth 4 with a format offering {1,8,24,32} gets 32. A format
    // offering no depths gives 0, so no button is checked.
    int const chosen = depths.contains(imageDepth) ? imageDepth : depths.value(depths.size() - 1, 0);
    for (std::size_t i = 0; i < buttonDepths.size(); ++i) {
        QRadioButton* const button = buttons[qsizetype(i)];
        button->setVisible(depths.contains(buttonDepths[i]));
        if (buttonDepths[i] == chosen)
            button->setChecked(true);
    }
}

void CDlgExportImage::AddOptionsPanel()
{
    qualityCombo = new QComboBox;
    qualityCombo->setEditable(false);
    // The entries follow the order of theJpegQualityFlags.
    qualityCombo->addItems({tr("Best"), tr("Good"), tr("Normal"), tr("Average"), tr("Bad")});
    qualityCombo->setCurrentIndex(0);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(tr("Quantity")));
    layout->addWidget(qualityCombo);
    optionsWidget = new QWidget;
    optionsWidget->setLayout(layout);
    // The group box gets its layout the first time a panel is added; later panels reuse it.
    QLayout* box = ui.groupbOptions->layout();
    if (!box) {
        box = new QVBoxLayout(ui.groupbOptions);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    box->addWidget(optionsWidget);
}

void CDlgExportImage::ProcessImage()
{
    // Nothing happens while busy, or without both a page and a format selected.
    if (busy || !HasCurrentRows())
        return;
    CDataIconImage* const image = CurrentImage();
    if (!image)
        return;
    _FormatItem const& format = CurrentFormat();
    // reset frees the previous bitmap.
    bitmap.reset(Convert(image, format.kind));
    // The preview shows what the file will hold.
    if (FIBITMAP* const written = CServicePictureEncoder::WrittenPixels(format.kind.imageFormat, bitmap.get()))
        bitmap.reset(written);
    preview->setImage(bitmap.get());
    // For example, "PNG (RGB / Alpha Channel - 32 bits)".
    ui.lbExportFormat->setText(format.displayName + DepthSuffix());
    ui.lbExportSize->setText(QString());
}

FIBITMAP* CDlgExportImage::Convert(CDataIconImage* image, CServiceIcon::_Ext const& kind) const
{
    CServiceConversion conversion;
    // White is the background passed to the lower depths, together with whether the kind keeps
    // transparency.
    RGBQUAD const back = CServiceConversion::theWhiteColor;
    if (ui.rbtn32->isChecked())
        return conversion.IconImageto32(image);
    if (ui.rbtn24->isChecked())
        return conversion.IconImageto24(image, kind.keepsTransparency, back);
    if (ui.rbtn8->isChecked())
        return conversion.IconImageto8(image, kind.keepsTransparency, back);
    // 1 bit is the fallback when none of the deeper buttons is checked.
    return conversion.IconImageto1(image, kind.keepsTransparency, back);
}

QString CDlgExportImage::DepthSuffix() const
{
    if (ui.rbtn32->isChecked())
        return QStringLiteral(" (RGB / Alpha Channel - 32 bits)");
    if (ui.rbtn24->isChecked())
        return QStringLiteral(" (True Colors - 24 bits)");
    if (ui.rbtn8->isChecked())
        return QStringLiteral(" (256 Indexed Colors - 8 bits)");
    return QStringLiteral(" (Monochrome - 1 bit)");
}

void CDlgExportImage::on_btnExport_clicked()
{
    if (!HasCurrentRow(ui.widgetFormats)) {
        ShowError(tr("Please choose the type of the exported"));
        return;
    }
    // The kind's first extension is the default suffix and selects the save filter.
    QString const extension = CurrentFormat().kind.extensions.value(0);
    QString const filter = theServiceIcon.GetFilter(extension, true);
    qCDebug(lcIo) << "export as" << extension;
    qCDebug(lcIo) << "filter" << filter;

    QString const folder = SettingsKeys::ExportImageLastDir.Read();
    // The dialog adds the format's extension to a name typed without one; so does this, for
    // platforms whose dialog does not.
    QString name = CServicePrompt::GetSaveFileName(this, tr("Export as"), folder, filter, nullptr, extension);
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + extension;

    // The type written is the one the typed name's extension names, not the list's selection.
    FREE_IMAGE_FORMAT const format = FreeImage_GetFIFFromFilename(QFileInfo(name).fileName().toUtf8().constData());
    if (format == FIF_UNKNOWN) {
        ShowError(tr("The file name is error"));
        return;
    }
    QString reason;
    // The bitmap written is the one previewed. A failure shows the native path, followed by the
    // reason when there is one.
    if (!CServiceIcon::SavePicture(format, bitmap.get(), name, SaveFlags(format), &reason)) {
        QString const file = QDir::toNativeSeparators(name);
        ShowError(tr("Save the file Error") + QLatin1Char('\n') + (reason.isEmpty() ? file : file + QStringLiteral(": ") + reason));
        return;
    }
    // Only a folder that took a file is offered again.
    SettingsKeys::ExportImageLastDir.Write(QFileInfo(name).path());
    accept();
}

// The quality flags mean other things to other writers (for PNG, no compression or
// interlacing), so only a JPEG file gets them.
int CDlgExportImage::SaveFlags(FREE_IMAGE_FORMAT format) const
{
    // Flags go out only when the typed name is JPEG and the list's selection is JPEG too;
    // optionsWidget is null for any other selection.
    if (format != FIF_JPEG || !optionsWidget || !IsJpeg())
        return 0;
    int const quality = qualityCombo->currentIndex();
    // A combo without a current entry gives -1 and so no flags.
    if (quality < 0 || quality >= int(theJpegQualityFlags.size()))
        return 0;
    return theJpegQualityFlags[std::size_t(quality)];
}

void CDlgExportImage::ShowError(QString const& message)
{
    CServicePrompt::Ask(CServicePrompt::Critical, this, tr("Error"), message, QMessageBox::Ok);
}

void CDlgExportImage::on_btnZoomIn_clicked()
{
    // Clamped at the last factor: at index 6 the zoom stays at 6400%.
    SetZoomIndex(std::min(zoomIndex + 1, int(zoomFactors.size()) - 1));
}

void CDlgExportImage::on_btnZoomOut_clicked()
{
    SetZoomIndex(std::max(zoomIndex - 1, 0));
}

void CDlgExportImage::SetZoomIndex(int index)
{
    zoomIndex = index;
    preview->setZoom(float(zoomFactors[zoomIndex]));
    // Moving the combo fires its index slot, which sets the same index and zoom again.
    ui.combZoom->setCurrentIndex(zoomIndex);
}

// A stored index outside the list leaves the combo without a current entry; the zoom then
// stays as it was.
void CDlgExportImage::on_combZoom_currentIndexChanged(int index)
{
    // zoomIndex can become -1 here; either zoom button then moves it to 0.
    zoomIndex = index;
    if (index >= 0 && index < zoomFactors.size())
        preview->setZoom(float(zoomFactors[index]));
}
