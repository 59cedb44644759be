/*
 * Paints each list row either as one thumbnail at a fixed icon size or, in the raw style, as a
 * strip of all of an icon's images side by side, with optional name and info texts. paint builds
 * any missing thumbnail through Item2Cache, then looks it up in a byte-bounded cache keyed by the
 * icon address that IconRole carries. Changing the view style recomputes the item size and empties
 * that cache. OnBackColorChanged derives the frame, fill and text colours from the background and
 * passes them to the four text renderers. The view style, special size and depth, and the info
 * flag are read from settings and written back to them.
 */
#include "ui/CWidgetIconListDelegate.h"

#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QHelpEvent>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <memory>

namespace {

// Each image in the raw strip gets a slot at least this wide, and its caption is drawn across the
// whole slot: a 16-pixel image sits 14 pixels in from the left of a 44-pixel slot.
constexpr int kMinSlotWidth = 44;
// The gap goes only between neighbouring slots, so StripWidth takes one gap back off the end.
constexpr int kSlotGap = 5;
// The strip stands this far in from the row's left edge, and as much room is left at its right.
constexpr int kStripInset = 5;

// The image must have a pixel buffer with a positive width and height before CopyInto reads its
// rows or MakeThumbnail wraps it.
bool HasPixels(CDataIconImage const* image)
{
    return image && image->pixel && image->pixel->pixels && image->pixel->width > 0
           && image->pixel->height > 0;
}

// Thumbnails of their own are kept premultiplied: the painter would otherwise convert them in
// full on every paint, and the converted pixels are what it draws either way.
constexpr QImage::Format kThumbnailFormat = QImage::Format_ARGB32_Premultiplied;

// Copies an image's pixel rows into the strip; the strip is transparent there, so this is
// what drawing it over would give.
void CopyInto(QImage& strip, CDataPixel const& pixel, int left, int top)
{
    for (int y = 0; y < pixel.height; ++y) {
        // left and top come from MakeStrip, which sized the strip from the same images' slot
        // widths and the tallest height; the row is addressed as QRgb words because the strip is
        // 32-bit ARGB.
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(top + y)) + left;
        unsigned int const* source = pixel.pixels + qsizetype(y) * pixel.width;
        std::transform(source, source + pixel.width, line, [](unsigned int word) {
            // Source words are read as non-premultiplied ARGB and premultiplied to match
            // kThumbnailFormat.
            return qPremultiply(word);
        });
    }
}

// The corners are inclusive, as QRect(QPoint, QPoint) takes them, so Corners(3, 2, 10, 15) is 8
// wide and 14 high.
QRect Corners(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

CWidgetIconListDelegate::CWidgetIconListDelegate()
    : QAbstractItemDelegate(nullptr)
{
    // This keeps the settings fallback the same as the style this constructor uses for an
    // out-of-range stored value.
    static_assert(SettingsKeys::IconListViewStyle.fallback == ViewStyleRaw);
    showInfo = SettingsKeys::IconListShowInfo.Read().toBool();
    int stored = SettingsKeys::IconListViewStyle.Read().toInt();
    // A stored value outside 0..4 becomes the raw style. Because style starts at -1, SetViewStyle
    // never returns early here, so the sizes are always set and the settings are written back.
    if (stored < ViewStyle16 || stored > ViewStyleSpecial)
        stored = ViewStyleRaw;
    SetViewStyle(stored, SettingsKeys::IconListSpecialSize.Read().toSize(),
                 SettingsKeys::IconListSpecialDepth.Read().toInt());
}

CWidgetIconListDelegate::~CWidgetIconListDelegate()
{
    ClearCached();
}

// Returns false and changes nothing when the request matches the current state. For the special
// style, style, size and depth must all match; for the others, only the style. The raw style
// leaves iconSize as it was, because strips are sized from each icon's images.
bool CWidgetIconListDelegate::SetViewStyle(int newStyle, QSize size, int depth)
{
    if (newStyle == ViewStyleSpecial) {
        if (style == ViewStyleSpecial && specialSize == size && specialDepth == depth)
            return false;
        specialSize = size;
        specialDepth = depth;
        // The special style draws thumbnails at exactly the requested size.
        iconSize = size;
    } else {
        if (newStyle == style)
            return false;
        if (newStyle == ViewStyle16)
            iconSize = QSize(16, 16);
        else if (newStyle == ViewStyle32)
            iconSize = QSize(32, 32);
        else if (newStyle == ViewStyle48)
            iconSize = QSize(48, 48);
    }
    style = newStyle;

    SettingsKeys::IconListViewStyle.Write(style);
    if (style == ViewStyleSpecial) {
        // The special size and depth are saved only while that style is active, so the values
        // saved earlier stay otherwise.
        SettingsKeys::IconListSpecialSize.Write(specialSize);
        SettingsKeys::IconListSpecialDepth.Write(specialDepth);
    }
    // The thumbnails were made for the old style or size, so every one is dropped.
    ItemSizeChanged();
    ClearCached();
    return true;
}

// sizeHint uses itemSize for every style except raw. With info shown, a row is at least 64 wide
// and 32 taller than the icon, so a 32x32 icon gives 64x64 and a 96x96 icon gives 100x128. Without
// info, a row is 4 wider and 8 taller, so 32x32 gives 36x40.
void CWidgetIconListDelegate::ItemSizeChanged()
{
    int const w = iconSize.width();
    int const h = iconSize.height();
    if (showInfo)
        itemSize = QSize(w <= 60 ? 64 : w + 4, h + 32);
    else
        itemSize = QSize(w + 4, h + 8);
}

// The cache is kept, because neither strips nor thumbnails depend on showInfo.
void CWidgetIconListDelegate::OnShowInfoChanged(bool on)
{
    showInfo = on;
    ItemSizeChanged();
    SettingsKeys::IconListShowInfo.Write(showInfo);
}

void CWidgetIconListDelegate::OnBackColorChanged(QColor color)
{
    backColor = color.rgb();
    int const r = qRed(backColor);
    int const g = qGreen(backColor);
    int const b = qBlue(backColor);
    // A near-white background (every channel above 229) gets a fixed green frame and fill with
    // black and grey text.
    if (r > 229 && g > 229 && b > 229) {
        frameColor = QColor(Qt::darkGreen);
        frameColor.setAlpha(150);
        fillColor = QColor(217, 255, 217, 150);
        textColor = QColor(Qt::black);
        infoColor = QColor(Qt::darkGray);
        ApplyTextColors();
        return;
    }
    // Any other background gets its inverse: a background of (30, 40, 50) gives a frame of (225,
    // 215, 205), a fill of the same colour at alpha 50, and info text at alpha 150.
    frameColor = QColor(255 - r, 255 - g, 255 - b);
    fillColor = frameColor;
    fillColor.setAlpha(50);
    textColor = frameColor;
    infoColor = textColor;
    infoColor.setAlpha(150);
    ApplyTextColors();
}

// A renderer drops its rendered pictures only when its colour actually changes.
void CWidgetIconListDelegate::ApplyTextColors()
{
    nameFont.SetColor(textColor);
    rawNameFont.SetColor(textColor);
    countFont.SetColor(infoColor);
    captionFont.SetColor(infoColor);
}

// Returns the tallest image's height, and 0 for a null icon or one with no images.
int CWidgetIconListDelegate::GetIconHeight(CDataIcon* icon) const
{
    int height = 0;
    if (!icon)
        return height;
    for (CDataIconImage const* image : std::as_const(icon->images))
        height = qMax(height, image->height());
    return height;
}

int CWidgetIconListDelegate::SlotWidth(int imageWidth)
{
    return qMax(imageWidth, kMinSlotWidth);
}

// The role holds the icon's address as an integer, so missing data reads as 0 and gives null.
CDataIcon* CWidgetIconListDelegate::IndexIcon(QModelIndex const& index)
{
    return reinterpret_cast<CDataIcon*>(index.data(IconRole).toLongLong());
}

// For images 16, 32 and 64 wide, the slots are 44, 44 and 64, plus two gaps of 5, which makes 162.
// With no images the result is clamped to 0 instead of -5.
int CWidgetIconListDelegate::StripWidth(CDataIcon const* icon)
{
    int width = 0;
    if (!icon)
        return width;
    for (CDataIconImage const* image : std::as_const(icon->images))
        width += SlotWidth(image->width()) + kSlotGap;
    return qMax(0, width - kSlotGap);
}

// The caller owns the returned image, and icon must be non-null. Images are bottom-aligned and
// centred in their slots, and an image without pixels leaves its slot transparent.
QImage* CWidgetIconListDelegate::MakeStrip(CDataIcon* icon) const
{
    int const width = StripWidth(icon);
    int const height = GetIconHeight(icon);
    auto* strip = new QImage(width, height, kThumbnailFormat);
    strip->fill(0);
    int x = 0;
    for (CDataIconImage const* image : std::as_const(icon->images)) {
        int const slot = SlotWidth(image->width());
        if (HasPixels(image))
            CopyInto(*strip, *image->pixel, x + (slot - image->width()) / 2, height - image->height());
        x += slot + kSlotGap;
    }
    return strip;
}

// A dotted pattern in the frame colour over transparency, at iconSize.
QImage* CWidgetIconListDelegate::MakePlaceholder() const
{
    auto* placeholder = new QImage(iconSize, kThumbnailFormat);
    placeholder->fill(0);
    QPainter painter(placeholder);
    painter.fillRect(placeholder->rect(), QBrush(frameColor, Qt::Dense5Pattern));
    return placeholder;
}

// ImageToDraw picks the source for iconSize, at depth 32 unless the style is special. An
// exact-size image with pixels is returned as the wrapper from DataPixel2QImage32b, with
// ownsPixels set to false, so only the entry overhead counts against the cache. Returns null only
// when there is no source image.
QImage* CWidgetIconListDelegate::MakeThumbnail(CDataIcon* icon, bool& ownsPixels) const
{
    ownsPixels = true;
    int const depth = style == ViewStyleSpecial ? specialDepth : 32;
    CDataIconImage* source = icon->ImageToDraw(iconSize.width(), iconSize.height(), depth);
    if (!source)
        return nullptr;
    bool const special = style == ViewStyleSpecial;
    if (QSize(source->width(), source->height()) == iconSize) {
        // In the special style, an exact-size image of another depth shows the placeholder
        // instead.
        if (special && source->depth != specialDepth)
            return MakePlaceholder();
        if (HasPixels(source)) {
            ownsPixels = false;
            return CDataPixel::DataPixel2QImage32b(*source->pixel);
        }
    }
    // The special style never scales: any size mismatch gives the placeholder.
    if (special)
        return MakePlaceholder();
    auto* thumbnail = new QImage(iconSize, kThumbnailFormat);
    thumbnail->fill(0);
    if (HasPixels(source)) {
        std::unique_ptr<QImage> const wrapper(CDataPixel::DataPixel2QImage32b(*source->pixel));
        QPainter painter(thumbnail);
        // Drawing into the target rectangle stretches the source to iconSize without keeping its
        // aspect ratio.
        painter.drawImage(thumbnail->rect(), *wrapper);
    }
    return thumbnail;
}

// An entry that already exists is kept, so an icon whose images change shows the old picture until
// RemoveItemCache drops its entry.
void CWidgetIconListDelegate::Item2Cache(QModelIndex const& index) const
{
    CDataIcon* icon = IndexIcon(index);
    if (!icon)
        return;
    auto const key = reinterpret_cast<long long>(icon);
    if (cache.Contains(key))
        return;
    bool ownsPixels = true;
    // ownsPixels stays true for strips, because MakeStrip always allocates its own image.
    QImage* thumbnail = style == ViewStyleRaw ? MakeStrip(icon) : MakeThumbnail(icon, ownsPixels);
    if (!thumbnail)
        return;
    cache.Insert(key, thumbnail, CWidgetIconListDelegateCache::Cost(*thumbnail, ownsPixels));
}

QImage const* CWidgetIconListDelegate::CachedImage(CDataIcon* icon) const
{
    return cache.Find(reinterpret_cast<long long>(icon));
}

void CWidgetIconListDelegate::RemoveItemCache(CDataIcon* icon)
{
    cache.Remove(reinterpret_cast<long long>(icon));
}

void CWidgetIconListDelegate::ClearCached()
{
    cache.Clear();
}

// A hidden row returns an invalid size.
QSize CWidgetIconListDelegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const& index) const
{
    auto const* view = qobject_cast<QListView const*>(parent());
    if (view && view->isRowHidden(index.row()))
        return QSize(-1, -1);
    // As wide as the strip, so that the view scrolls sideways to a strip wider than itself; the
    // view widens narrower rows to its own width.
    if (style == ViewStyleRaw) {
        CDataIcon* icon = IndexIcon(index);
        return QSize(kStripInset + StripWidth(icon) + kStripInset,
                     GetIconHeight(icon) + (showInfo ? 40 : 8));
    }
    return itemSize;
}

void CWidgetIconListDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                                    QModelIndex const& index) const
{
    QRect const& rect = option.rect;
    int const l = rect.left();
    int const t = rect.top();
    int const r = rect.right();
    int const b = rect.bottom();

    // save and restore keep the pen, the antialiasing hint and any clip from reaching the view's
    // other painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (option.state & QStyle::State_Selected) {
        // The fill stands 2 pixels in from each inclusive edge of the row.
        painter->fillRect(Corners(l + 2, t + 2, r - 2, b - 2), fillColor);
        QPen pen(frameColor);
        pen.setWidthF(1.0);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // An outline through (l + 1, t + 1) and (r - 1, b - 1): the stroke covers right and bottom edges.
        painter->drawRect(QRect(l + 1, t + 1, r - l - 2, b - t - 2));
    }
    // An unselected row's outline is in the background colour over the view's background of that
    // colour: it would change no pixel, so it is not stroked.

    if (index.data(DropTargetRole).toBool()) {
        // A drop target is marked by a 2-pixel line on the row's left edge.
        painter->setPen(QPen(frameColor, 2));
        painter->drawLine(l, t, l, b);
    }
    if (style == ViewStyleRaw) {
        QColor separator = frameColor;
        separator.setAlpha(150);
        painter->setPen(QPen(separator, 1, Qt::DashDotDotLine));
        painter->drawLine(l, b, r, b);
    }

    // Building before looking up lets the row find its thumbnail even when it is larger than the
    // cache bound, because the cache holds its newest entry in that case.
    Item2Cache(index);
    CDataIcon* icon = IndexIcon(index);
    QImage const* thumbnail = icon ? CachedImage(icon) : nullptr;
    if (style == ViewStyleRaw)
        PaintRaw(painter, rect, icon, thumbnail);
    else
        PaintIcon(painter, rect, icon, thumbnail);
    painter->restore();
}

void CWidgetIconListDelegate::PaintRaw(QPainter* painter, QRect const& rect, CDataIcon* icon,
                                       QImage const* thumbnail) const
{
    int const l = rect.left();
    int const t = rect.top();
    int const r = rect.right();
    if (thumbnail)
        painter->drawImage(QPoint(l + kStripInset, t + (showInfo ? 18 : 4)), *thumbnail);
    if (!showInfo || !icon)
        return;
    rawNameFont.Draw(painter, Corners(l + 3, t + 2, r - 3, t + 15), Qt::AlignLeft, icon->name());

    painter->setPen(QPen(infoColor, 1, Qt::SolidLine));
    int const h = GetIconHeight(icon);
    int x = l + kStripInset;
    for (CDataIconImage const* image : std::as_const(icon->images)) {
        int const slot = SlotWidth(image->width());
        // The strip spans t + 18 to t + 18 + h, so each slot's rule falls 4 pixels below its
        // bottom, with the caption bottom-aligned in the 13 pixels under the rule.
        painter->drawLine(x, t + h + 22, x + slot - 1, t + h + 22);
        QString const caption = QString("%1x%2 %3").arg(image->width()).arg(image->height())
                                    .arg(image->depth);
        captionFont.Draw(painter, Corners(x, t + h + 22, x + slot - 1, t + h + 35),
                         Qt::AlignHCenter | Qt::AlignBottom, caption);
        x += slot + kSlotGap;
    }
}

void CWidgetIconListDelegate::PaintIcon(QPainter* painter, QRect const& rect, CDataIcon* icon,
                                        QImage const* thumbnail) const
{
    int const l = rect.left();
    int const t = rect.top();
    int const r = rect.right();
    // With no thumbnail, th is 0 and the name and count move up to just below the top.
    int const th = thumbnail ? thumbnail->height() : 0;
    if (thumbnail)
        painter->drawImage(QPoint(l + (rect.width() - iconSize.width()) / 2, t + 4), *thumbnail);
    if (!showInfo || !icon)
        return;
    nameFont.DrawElided(painter, Corners(l + 3, t + th + 4, r - 3, t + th + 15), Qt::AlignCenter,
                        icon->name());
    countFont.Draw(painter, Corners(l + 3, t + th + 15, r - 3, t + th + 26), Qt::AlignCenter,
                   tr("%1 Formats").arg(icon->images.size()));
}

// Only tooltip events are handled; anything else, or a row without an icon, returns false.
bool CWidgetIconListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        QStyleOptionViewItem const&, QModelIndex const& index)
{
    if (!event || event->type() != QEvent::ToolTip)
        return false;
    CDataIcon* icon = IndexIcon(index);
    if (!icon)
        return false;
    // A tip that looks like markup is shown as markup: the name goes in as plain text, every blank
    // kept, and the line break as one.
    QString text = tr("%1\r\n%2 Formats").arg(icon->name(), QString::number(icon->images.size()));
    text.remove(QLatin1Char('\r'));
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpacePre), view);
    return true;
}
