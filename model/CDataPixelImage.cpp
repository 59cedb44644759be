/*
 * Converts between CDataPixel buffers and QImage. The 32-bit paths copy or wrap the words as they
 * are, since a buffer word and a Format_ARGB32 pixel share the 0xAARRGGBB layout. The 24-bit paths
 * first paint the picture over a background colour, so alpha is flattened away. QImage2DataPixel8b
 * builds a palette for the chosen reduction and maps every pixel to it through a CServiceDither.
 */
#include "model/CDataPixel.h"

#include "model/CDataPalette.h"
#include "model/CServiceColorQuantizer.h"
#include "model/CServiceDitherFloydSteinberg.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>

// The conversions between pixel buffers and QImage, apart from the buffer itself, so that a
// program that handles pixels alone (the icns codec) does not load Qt Gui.

namespace {

constexpr unsigned int AlphaMask = 0xFF000000u;

// Copies a 32-bit image row by row into the buffer, which already has the image's size.
void CopyRows(QImage const& image, CDataPixel& pixel)
{
    // Row y of the buffer starts y * width words in. The image must be 32 bits per pixel and at
    // least as large as the buffer.
    for (int y = 0; y < pixel.height; ++y) {
        std::memcpy(pixel.pixels + qsizetype(y) * pixel.width, image.constScanLine(y),
                    sizeof(unsigned int) * pixel.width);
    }
}

} // namespace

QImage* CDataPixel::DataPixel2QImage32b(CDataPixel& pixel)
{
    // The QImage wraps the buffer's array without copying it, so it is valid only while pixel
    // keeps that array; the caller deletes the QImage.
    return new QImage(reinterpret_cast<uchar*>(pixel.pixels), pixel.width, pixel.height,
                      4 * pixel.width, QImage::Format_ARGB32);
}

QImage* CDataPixel::DataPixel2QImage24b(CDataPixel& pixel, QColor back)
{
    QImage* result = new QImage(pixel.width, pixel.height, QImage::Format_RGB32);
    // A 0 x 0 buffer gives a null image, which is returned as it is.
    if (result->isNull())
        return result;
    result->fill(back);
    QImage* wrapper = DataPixel2QImage32b(pixel);
    {
        // The painter ends with this scope, before the wrapper over the buffer is deleted; each
        // pixel is blended over back.
        QPainter painter(result);
        painter.drawImage(0, 0, *wrapper);
    }
    delete wrapper;
    return result;
}

void CDataPixel::QImage2DataPixel32b(QImage& image, CDataPixel& pixel)
{
    pixel.Create(image.width(), image.height());
    // convertToFormat returns a temporary that lives until CopyRows is done. A null image leaves a
    // 0 x 0 buffer.
    CopyRows(image.convertToFormat(QImage::Format_ARGB32), pixel);
}

void CDataPixel::QImage2DataPixel24b(QImage& image, CDataPixel& pixel, QColor back)
{
    pixel.Clear();
    if (image.isNull())
        return;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(back);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    pixel.Create(flat.width(), flat.height());
    // Every word comes from a Format_RGB32 image, so the buffer is fully opaque.
    CopyRows(flat, pixel);
}

bool CDataPixel::QImage2DataPixel8b(QImage& source, CDataPixel& target, ColorReduction reduction,
                                   DitherMode dither)
{
    // Create clears the target, palette included, before the new palette is made. On a false
    // return the target keeps its size and a palette without colours.
    target.Create(source.width(), source.height());
    QImage flat = CServiceColorQuantizer::FlattenOverWhite(source);
    target.palette = new CDataPalette;
    CDataPalette& palette = *target.palette;
    CDataPalette::ColorLookup mode = CDataPalette::LookupNearest;
    switch (reduction) {
    case ReductionWindowsGray:
        // The weighted channels stay below 160, so only black and 0x808080 can come out.
        palette.CreateWindowsGrayScale();
        mode = CDataPalette::LookupWindowsGray;
        break;
    case ReductionMonochrome:
        palette.CreateMonochrome();
        mode = CDataPalette::LookupMonochrome;
        break;
    case ReductionGrayScale:
        palette.CreateGrayScale();
        mode = CDataPalette::LookupGrayLevel;
        break;
    case ReductionWebSafe:
        palette.CreateWebSafe();
        mode = CDataPalette::LookupWebSafe;
        break;
    case ReductionOctreeCached:
    case ReductionOctree: {
        QImage scratch;
        // Only the palette is kept; the quantized image in scratch is dropped.
        CServiceColorQuantizer::Quantized(CServiceColorQuantizer::QuantizeOctree, flat, scratch,
                                          palette, 256);
        mode = reduction == ReductionOctree ? CDataPalette::LookupNearest
                                            : CDataPalette::LookupCachedNearest;
        break;
    }
    default:
        return false;
    }
    if (palette.colors.isEmpty())
        return false;
    std::unique_ptr<CServiceDither> const ditherer(
        dither == DitherFloydSteinberg
            ? new CServiceDitherFloydSteinberg(target.width, &palette, mode)
            : new CServiceDither(target.width, &palette, mode));
    for (int y = 0; y < target.height; ++y) {
        QRgb const* row = reinterpret_cast<QRgb const*>(flat.constScanLine(y));
        // The ditherer picks the columns. The loop follows ditherer->column until it leaves
        // 0..width-1, so Dither must move it on, and NextLine sets up the next row.
        while (ditherer->column >= 0 && ditherer->column < target.width) {
            int const x = ditherer->column;
            unsigned char r = 0, g = 0, b = 0;
            ditherer->Dither(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), &r, &g, &b);
            // The alpha of the flattened pixel is kept; only the colour channels come from the
            // ditherer.
            target.pixels[y * target.width + x] = (row[x] & AlphaMask) | r << 16 | g << 8 | b;
        }
        ditherer->NextLine();
    }
    return true;
}
