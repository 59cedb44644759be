#include "formats/CServicePictureEncoder.h"

#include "formats/CDataIcns.h"
#include "formats/CServiceConversion.h"
#include "formats/CServiceIcnsJp2.h"
#include "model/CByteReader.h"
#include "model/CDataPixel.h"

#include <QtEndian>

#include <cstdint>

namespace {

using Bitmap = CServiceConversion::Bitmap;
using Memory = CServicePictureEncoder::Memory;

// FreeImage's WBMP writer stores the palette indices as they are, and WBMP reads bit 1 as
// white: a bitmap whose index 0 is white goes out with its bits inverted, so black stays black.
FIBITMAP* WbmpBits(FIBITMAP* bitmap, Bitmap& inverted)
{
    if (FreeImage_GetColorType(bitmap) != FIC_MINISWHITE)
        return bitmap;
    inverted.reset(FreeImage_Clone(bitmap));
    if (!inverted || !FreeImage_Invert(inverted.get()))
        return nullptr;
    return inverted.get();
}

bool IsPnm(FREE_IMAGE_FORMAT format)
{
    return format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW
        || format == FIF_PPM || format == FIF_PPMRAW;
}

bool EncodeWithFreeImage(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, int flags, QByteArray& bytes)
{
    Memory const memory(FreeImage_OpenMemory(nullptr, 0));
    if (!memory || !FreeImage_SaveToMemory(format, bitmap, memory.get(), flags))
        return false;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &length))
        return false;
    bytes = QByteArray(reinterpret_cast<char const*>(data), qsizetype(length));
    return true;
}

// FreeImage's JPEG 2000 writer codes at 16:1 and refuses pictures under 32 pixels, so the
// picture goes through the lossless encoder of the icns elements instead. In a JP2 file a
// picture with alpha gets the channel definitions that tell readers the fourth component is its
// opacity; a bare codestream has no room for them.
bool EncodeJpeg2000(FIBITMAP* bitmap, bool codestream, QByteArray& bytes)
{
    Bitmap const rgba(FreeImage_ConvertTo32Bits(bitmap));
    if (!rgba)
        return false;
    bool const withAlpha = FreeImage_GetBPP(bitmap) == 32 || FreeImage_IsTransparent(bitmap);
    int const width = int(FreeImage_GetWidth(rgba.get()));
    int const height = int(FreeImage_GetHeight(rgba.get()));
    CDataPixel pixel(width, height);
    for (int y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        BYTE const* line = FreeImage_GetScanLine(rgba.get(), height - 1 - y);
        for (int x = 0; x < width; ++x, line += 4) {
            pixel.pixels[qsizetype(y) * width + x] = unsigned(line[FI_RGBA_ALPHA]) << 24
                | unsigned(line[FI_RGBA_RED]) << 16 | unsigned(line[FI_RGBA_GREEN]) << 8 | line[FI_RGBA_BLUE];
        }
    }
    if (codestream)
        return CServiceIcnsJp2::Encode(pixel, bytes, withAlpha, true);
    return CDataIcns::Jp2File(pixel, withAlpha, bytes);
}

// The fields of a TIFF file in its own byte order ("II" little-endian, "MM" big-endian).
struct TiffFields
{
    CByteReader reader;
    bool little;

    bool U16(qint64 offset, std::uint16_t& value) const
    {
        return little ? reader.U16LE(offset, value) : reader.U16BE(offset, value);
    }
    bool U32(qint64 offset, std::uint32_t& value) const
    {
        return little ? reader.U32LE(offset, value) : reader.U32BE(offset, value);
    }
    void Put16(QByteArray& bytes, qint64 offset, std::uint16_t value) const
    {
        little ? qToLittleEndian(value, bytes.data() + offset) : qToBigEndian(value, bytes.data() + offset);
    }
    void Put32(QByteArray& bytes, qint64 offset, std::uint32_t value) const
    {
        little ? qToLittleEndian(value, bytes.data() + offset) : qToBigEndian(value, bytes.data() + offset);
    }
};

constexpr std::uint16_t TiffPhotometric = 262;
constexpr std::uint16_t TiffSamplesPerPixel = 277;
constexpr std::uint16_t TiffExtraSamples = 338;
constexpr std::uint16_t TiffPalette = 3;
constexpr std::uint16_t TiffShort = 3;
constexpr std::uint16_t TiffUnassociatedAlpha = 2;
constexpr int TiffEntrySize = 12;

// FreeImage writes an 8-bit bitmap with transparency as palette indices with an alpha sample
// beside each, but leaves out the tag that says what the second sample is; libtiff then
// guesses and other readers refuse the file. The first directory is copied to the end of the
// file with that tag added (the alpha is unassociated), and the header points at the copy.
void MarkTiffAlpha(QByteArray& bytes)
{
    TiffFields const tiff{CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size()),
                          bytes.startsWith("II")};
    std::uint32_t directory = 0;
    std::uint16_t count = 0;
    if (!(bytes.startsWith("II") || bytes.startsWith("MM")) || !tiff.U32(4, directory)
        || !tiff.U16(directory, count) || !tiff.reader.Has(directory + 2, qint64(count) * TiffEntrySize + 4))
        return;
    std::uint16_t photometric = 0;
    std::uint16_t samples = 0;
    qint64 insertAt = count;
    for (int i = 0; i < count; ++i) {
        qint64 const entry = directory + 2 + qint64(i) * TiffEntrySize;
        std::uint16_t tag = 0;
        tiff.U16(entry, tag);
        if (tag == TiffExtraSamples)
            return;
        if (tag == TiffPhotometric)
            tiff.U16(entry + 8, photometric);
        if (tag == TiffSamplesPerPixel)
            tiff.U16(entry + 8, samples);
        if (tag > TiffExtraSamples && insertAt == count)
            insertAt = i;
    }
    if (photometric != TiffPalette || samples != 2 || bytes.size() + 2 + (count + 1) * TiffEntrySize + 4 > UINT32_MAX)
        return;
    QByteArray const entries = bytes.mid(directory + 2, qsizetype(count) * TiffEntrySize);
    QByteArray const next = bytes.mid(directory + 2 + qsizetype(count) * TiffEntrySize, 4);
    QByteArray added(TiffEntrySize, '\0');
    tiff.Put16(added, 0, TiffExtraSamples);
    tiff.Put16(added, 2, TiffShort);
    tiff.Put32(added, 4, 1);
    tiff.Put16(added, 8, TiffUnassociatedAlpha);
    // Directories start on a word boundary.
    if (bytes.size() % 2)
        bytes.append('\0');
    auto const copy = std::uint32_t(bytes.size());
    QByteArray head(2, '\0');
    tiff.Put16(head, 0, std::uint16_t(count + 1));
    bytes += head + entries.left(insertAt * TiffEntrySize) + added + entries.mid(insertAt * TiffEntrySize) + next;
    tiff.Put32(bytes, 4, copy);
}

} // namespace

FIBITMAP* CServicePictureEncoder::WrittenPixels(int format, FIBITMAP* bitmap)
{
    if (!bitmap || !IsPnm(static_cast<FREE_IMAGE_FORMAT>(format)) || FreeImage_GetBPP(bitmap) != 8
        || FreeImage_GetColorType(bitmap) == FIC_MINISBLACK)
        return nullptr;
    return FreeImage_ConvertToGreyscale(bitmap);
}

bool CServicePictureEncoder::Encode(int format, FIBITMAP* bitmap, int flags, QByteArray& bytes)
{
    auto const fif = static_cast<FREE_IMAGE_FORMAT>(format);
    if (!bitmap || !FreeImage_HasPixels(bitmap) || !FreeImage_FIFSupportsWriting(fif)
        || !FreeImage_FIFSupportsExportBPP(fif, static_cast<int>(FreeImage_GetBPP(bitmap))))
        return false;
    Bitmap inverted;
    Bitmap const greys(WrittenPixels(format, bitmap));
    FIBITMAP* const picture = fif == FIF_WBMP ? WbmpBits(bitmap, inverted) : greys ? greys.get() : bitmap;
    bool const jpeg2000 = fif == FIF_JP2 || fif == FIF_J2K;
    if (!picture
        || !(jpeg2000 ? EncodeJpeg2000(picture, fif == FIF_J2K, bytes) : EncodeWithFreeImage(fif, picture, flags, bytes)))
        return false;
    if (fif == FIF_TIFF)
        MarkTiffAlpha(bytes);
    return true;
}
