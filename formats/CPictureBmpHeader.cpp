/*
 * Turns a BMP whose info header is one of the longer ones into the same picture with a 40-byte
 * info header, or says why it will not. ToInfoHeader checks the signature and header size, reads
 * the pixel offset, depth, compression and masks, then picks BI_BITFIELDS, BI_RGB or a refusal.
 * The copy is the 14-byte file header, the first 40 header bytes, any 12 mask bytes, and every
 * byte after the long header; the pixel offset, header size and compression are then patched.
 */
#include "formats/CPictureBmpHeader.h"

#include "model/CByteReader.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace {

// The info header, and so its size field, starts right after the 14-byte file header.
constexpr std::int64_t theFileHeader = 14;
constexpr std::uint32_t theInfoHeader = 40;
constexpr std::uint32_t theRgb = 0;
constexpr std::uint32_t theBitFields = 3;
constexpr std::uint32_t theAlphaBitFields = 6;

struct Masks
{
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;
};

bool IsLongerHeader(std::uint32_t size)
{
    // The four longer header sizes; a 40-byte header is left as it is.
    return size == 52 || size == 56 || size == 108 || size == 124;
}

bool HasMasks(Masks const& masks, std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return masks.red == red && masks.green == green && masks.blue == blue;
}

void PutU32(QByteArray& bytes, qsizetype offset, std::uint32_t value)
{
    qToLittleEndian<std::uint32_t>(value, bytes.data() + offset);
}

QByteArray MaskBytes(Masks const& masks)
{
    QByteArray bytes(12, 0);
    PutU32(bytes, 0, masks.red);
    PutU32(bytes, 4, masks.green);
    PutU32(bytes, 8, masks.blue);
    return bytes;
}

// A picture of 32 bits whose fourth byte has no alpha mask holds nothing there: it is opaque.
// Its rows need no padding.
void MakeOpaque(QByteArray& copy, std::int64_t pixels, CByteReader const& bytes)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bytes.U32LE(18, width);
    bytes.U32LE(22, height);
    // A negative height marks top-down rows; its magnitude is the row count, taken in 64 bits so
    // that INT_MIN negates.
    std::int64_t const rows = std::int64_t(std::int32_t(height)) < 0 ? -std::int64_t(std::int32_t(height)) : height;
    // Each factor is held to the copy's size, so that no stated size can wrap the product.
    std::int64_t const rowBytes = std::min<std::int64_t>(std::int64_t(width) * 4, copy.size());
    std::int64_t const end = std::min<std::int64_t>(copy.size(), pixels + rowBytes * std::min<std::int64_t>(rows, copy.size()));
    // Offset 3 of each 4-byte pixel is its fourth byte, which is set to 0xFF.
    for (std::int64_t offset = pixels + 3; offset < end; offset += 4)
        copy[qsizetype(offset)] = char(0xFF);
}

} // namespace

CPictureBmpHeader::Outcome CPictureBmpHeader::ToInfoHeader(CByteReader const& bytes, QByteArray& copy, QString& reason)
{
    std::uint16_t signature = 0;
    std::uint32_t size = 0;
    std::uint32_t pixels = 0;
    if (!bytes.U16LE(0, signature) || signature != 0x4D42 || !bytes.U32LE(theFileHeader, size) || !IsLongerHeader(size))
        return Outcome::AsIs;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
    Masks masks;
    std::int64_t const rest = theFileHeader + size;
    // The pixels must start at or after the long header's end, so that moving them back by the
    // shift keeps them behind the new header; the masks sit at header offsets 40, 44 and 48.
    if (!bytes.U32LE(10, pixels) || pixels < rest || !bytes.U16LE(28, bits) || !bytes.U32LE(30, compression)
        || !bytes.U32LE(54, masks.red) || !bytes.U32LE(58, masks.green) || !bytes.U32LE(62, masks.blue)
        || !bytes.Has(0, rest))
        return Outcome::AsIs;
    // An alpha mask is read only from headers of 56 bytes or more.
    if (size >= 56)
        bytes.U32LE(66, masks.alpha);
    QByteArray fields;
    bool opaque = false;
    if (compression == theBitFields || compression == theAlphaBitFields) {
        bool const rgb565 = HasMasks(masks, 0xF800, 0x07E0, 0x001F);
        bool const rgb555 = HasMasks(masks, 0x7C00, 0x03E0, 0x001F);
        bool const bgra = HasMasks(masks, 0xFF0000, 0xFF00, 0xFF) && (masks.alpha == 0 || masks.alpha == 0xFF000000u);
        if (bits == 16 && (rgb565 || rgb555)) {
            fields = MaskBytes(masks);
            compression = theBitFields;
        } else if (bits == 32 && bgra) {
            // A zero alpha mask leaves the fourth byte unused, so it is made opaque.
            opaque = masks.alpha == 0;
            compression = theRgb;
        } else {
            reason = tr("its colour masks are of a layout that is not read here");
            return Outcome::Refused;
        }
    }
    // For example, a 124-byte header on a 32-bit BI_RGB picture gives 124 - 40 - 0 = 84, moving a
    // pixel offset of 138 to 54; a 108-byte header with 16-bit masks gives 108 - 40 - 12 = 56.
    std::int64_t const shift = std::int64_t(size) - theInfoHeader - fields.size();
    char const* const start = reinterpret_cast<char const*>(bytes.Span(0, bytes.size()));
    copy = QByteArray(start, theFileHeader + theInfoHeader) + fields;
    copy += QByteArray(start + rest, qsizetype(bytes.size() - rest));
    PutU32(copy, 10, std::uint32_t(pixels - shift));
    PutU32(copy, theFileHeader, theInfoHeader);
    PutU32(copy, 30, compression);
    if (opaque)
        MakeOpaque(copy, pixels - shift, bytes);
    return Outcome::Rewritten;
}
