/*
 * Converts a FreeImage bitmap into a 32-bit QImage copy that it owns, then paints that copy scaled
 * by the zoom factor over a tiled transparency pattern. setImage picks the copy routine by bit
 * depth and then reapplies the current zoom, which resizes the widget so an enclosing scroll area
 * can scroll it. Because the copy is kept, the caller's bitmap is never read after setImage
 * returns. Mouse press, move and release form a drag that scrolls the parent widget.
 */
#include "io/CDlgExportImagePreview.h"

#include <QBrush>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

CDlgExportImagePreview::CDlgExportImagePreview(QWidget* parent)
    : QWidget(parent),
      dragging(false),
      image(nullptr),
      zoom(1.0f)
{
}

CDlgExportImagePreview::~CDlgExportImagePreview()
{
    delete image;
}

void CDlgExportImagePreview::setImage(FIBITMAP* bitmap)
{
    delete image;
    image = nullptr;
    if (!bitmap) {
        // The old picture must not stay on screen once its bitmap is gone.
        update();
        return;
    }
    int const width = static_cast<int>(FreeImage_GetWidth(bitmap));
    int const height = static_cast<int>(FreeImage_GetHeight(bitmap));
    // Every source depth becomes ARGB32, so painting never depends on the bitmap's format.
    image = new QImage(width, height, QImage::Format_ARGB32);
    // Depths above 8 bits per pixel are read as colours; 8 bits and below are read through the
    // palette.
    if (FreeImage_GetBPP(bitmap) > 8)
        CopyTrueColor(bitmap, *image);
    else
        CopyIndexed(bitmap, *image);
    // Reapplying the stored zoom sizes the widget for the new picture, e.g. a 48x48 bitmap at zoom
    // 4 gives a 192x192 widget.
    setZoom(zoom);
}

// FreeImage stores the bottom row first; the copy is top row first, so the picture is upright.
void CDlgExportImagePreview::CopyTrueColor(FIBITMAP* bitmap, QImage& copy)
{
    // Only 32-bit sources carry alpha in rgbReserved; other true-colour depths are drawn fully
    // opaque.
    bool const hasAlpha = FreeImage_GetBPP(bitmap) == 32;
    int const height = copy.height();
    for (int y = 0; y < height; ++y) {
        auto* const row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            RGBQUAD colour = {0, 0, 0, 0};
            // Copy row y reads source row height-1-y, e.g. with height 16, copy row 0 comes from
            // source row 15.
            FreeImage_GetPixelColor(bitmap, static_cast<unsigned>(x), static_cast<unsigned>(height - 1 - y), &colour);
            int const alpha = hasAlpha ? colour.rgbReserved : 255;
            row[x] = qRgba(colour.rgbRed, colour.rgbGreen, colour.rgbBlue, alpha);
        }
    }
}

void CDlgExportImagePreview::CopyIndexed(FIBITMAP* bitmap, QImage& copy)
{
    // Pre-filling with transparent means skipped pixels stay transparent, and a bitmap without a
    // palette shows as fully transparent.
    copy.fill(Qt::transparent);
    RGBQUAD const* const palette = FreeImage_GetPalette(bitmap);
    if (!palette)
        return;
    bool const transparent = FreeImage_IsTransparent(bitmap);
    BYTE const transparentIndex = static_cast<BYTE>(FreeImage_GetTransparentIndex(bitmap) & 0xFF);
    int const height = copy.height();
    for (int y = 0; y < height; ++y) {
        auto* const row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            BYTE index = 0;
            FreeImage_GetPixelIndex(bitmap, static_cast<unsigned>(x), static_cast<unsigned>(height - 1 - y), &index);
            // Pixels using the transparent palette entry are skipped, so they keep the transparent
            // fill.
            if (transparent && index == transparentIndex)
                continue;
            RGBQUAD const& colour = palette[index];
            row[x] = qRgb(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
        }
    }
}

void CDlgExportImagePreview::setZoom(float factor)
{
    zoom = factor;
    if (image) {
        // Truncation toward zero: a 33-pixel side at zoom 0.5 gives 16.
        resize(static_cast<int>(static_cast<float>(image->width()) * factor),
               static_cast<int>(static_cast<float>(image->height()) * factor));
    }
    update();
}

void CDlgExportImagePreview::paintEvent(QPaintEvent*)
{
    if (!image)
        return;
    QPainter painter(this);
    // The pattern is filled before the picture so it shows through transparent and
    // half-transparent pixels.
    painter.fillRect(rect(), QBrush(QImage(QStringLiteral(":/images/trans.png"))));
    painter.drawImage(rect(), *image, image->rect());
}

void CDlgExportImagePreview::mousePressEvent(QMouseEvent* event)
{
    // Positions are kept in parent coordinates because scrolling moves this widget; its own
    // coordinates would shift under the pointer during a drag.
    dragStart = mapToParent(event->position().toPoint());
    dragging = true;
}

void CDlgExportImagePreview::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    dragging = false;
}

// Scrolling the parent (the scroll area's viewport) moves the picture with the pointer; the
// scroll bars stay where they are.
void CDlgExportImagePreview::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging || !parentWidget())
        return;
    QPoint const position = mapToParent(event->position().toPoint());
    // Scrolls by the pointer's movement since the last event, e.g. 5 pixels right moves the
    // picture 5 pixels right.
    parentWidget()->scroll(position.x() - dragStart.x(), position.y() - dragStart.y());
    // The new position becomes the base, so each move only applies its own delta.
    dragStart = position;
}
