/*
 * Decodes the DIB of an icon image into a CDataPixel of 0xAARRGGBB words, top row first.
 * ReadLayout checks a header's fields and records in a Layout where the palette, colour rows and
 * AND mask lie. Decode then requires bytes that hold that whole extent. Indexed images get their
 * palette and are decoded either from raw rows or from RLE runs expanded to one byte a pixel;
 * direct images are copied or pass through per-channel masks. Unless the image carries alpha, the
 * AND mask then sets each word's alpha; stored rows run bottom up, so each is written to the
 * mirrored pixel row.
 */
#include "formats/CServiceDibDecoder.h"

#include "model/CByteReader.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceGraph.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The biCompression values accepted here; IsKnownForm pairs each with the bit counts it allows.
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t BiRle4 = 2;
constexpr std::uint32_t BiBitfields = 3;
// The colour masks lie at byte 40: behind a 40-byte header, inside a V2 header and any longer
// one; from V3 (56 bytes) on, the header holds an alpha mask beside them.
constexpr std::int64_t MaskFieldsAt = 40;
constexpr std::int64_t MaskFieldsSize = 12;
// A header of 52 bytes or more already holds the three masks, so only a shorter one has them
// stored after it, as 12 extra bytes before the palette.
constexpr std::uint32_t MasksInHeaderSize = 52;
constexpr std::int64_t AlphaMaskAt = 52;
constexpr std::uint32_t AlphaMaskInHeaderSize = 56;
// icotool refuses a palette of more entries than an 8-bit image addresses.
constexpr std::uint32_t MostStoredColours = 256;
// Pixel words are 0xAARRGGBB, as DecodeColourRow builds them: Opaque sets the alpha byte, while
// ColourBits keeps red, green and blue and clears alpha.
constexpr unsigned int Opaque = 0xFF000000u;
constexpr unsigned int ColourBits = 0x00FFFFFFu;

struct HeaderFields {
    std::uint32_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::uint32_t clrUsed = 0;
};

// Reads the fields at their BITMAPINFOHEADER offsets; the last read needs 36 bytes, and the first
// failing read short-circuits the rest.
bool ReadFields(CByteReader const& head, HeaderFields& fields)
{
    return head.U32LE(0, fields.size) && head.U32LE(4, fields.width) && head.U32LE(8, fields.height)
        && head.U16LE(14, fields.bitCount) && head.U32LE(16, fields.compression) && head.U32LE(20, fields.sizeImage)
        && head.U32LE(32, fields.clrUsed);
}

bool IsKnownForm(std::uint32_t compression, int bitCount)
{
    switch (compression) {
    case BiRgb:
        return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
    case BiRle8:
        return bitCount == 8;
    case BiRle4:
        return bitCount == 4;
    case BiBitfields:
        return bitCount == 16 || bitCount == 32;
    default:
        return false;
    }
}

bool IsRle(std::uint32_t compression)
{
    return compression == BiRle8 || compression == BiRle4;
}

// Bytes per stored row, the row's bits rounded up to whole 32-bit words: width 5 at 4 bits gives
// (20 + 31) >> 5 = 1 word, 4 bytes; width 3 at 24 bits gives 103 >> 5 = 3 words, 12 bytes.
std::int64_t RowBytes(std::int64_t width, int bitCount)
{
    return ((width * bitCount + 31) >> 5) << 2;
}

// 1-bit rows put the leftmost pixel in a byte's top bit, and 4-bit rows put an even x in the high
// nibble; any other depth is read as one byte a pixel, as the expanded RLE rows are.
int IndexAt(unsigned char const* line, int x, int depth)
{
    switch (depth) {
    case 1:
        return line[x >> 3] >> (7 - (x & 7)) & 1;
    case 4:
        return line[x >> 1] >> ((x & 1) ? 0 : 4) & 0xF;
    default:
        return line[x];
    }
}

// The AND mask is ordered like a 1-bit colour row.
bool MaskBit(unsigned char const* line, int x)
{
    return line[x >> 3] >> (7 - (x & 7)) & 1;
}

// Each depth has a loop of its own, so that no branch on the depth runs per pixel; a 32-bit row
// is already in the words' byte order on a little-endian machine.
void DecodeColourRow(unsigned char const* line, int width, int depth, unsigned int const* colours,
                     unsigned int* out)
{
    switch (depth) {
    case 1:
        for (int x = 0; x < width; ++x)
            out[x] = colours[line[x >> 3] >> (7 - (x & 7)) & 1];
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            out[x] = colours[line[x >> 1] >> ((x & 1) ? 0 : 4) & 0xF];
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = colours[line[x]];
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            unsigned char const* bgr = line + 3 * x;
            out[x] = Opaque | unsigned(bgr[2]) << 16 | unsigned(bgr[1]) << 8 | bgr[0];
        }
        break;
    default:
        // The 32-bit case: each pixel's bytes are B, G, R, A, so on a little-endian machine the
        // row copies straight into the words, alpha included.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, line, sizeof(unsigned int) * std::size_t(width));
            break;
        }
        for (int x = 0; x < width; ++x) {
            unsigned char const* bgra = line + 4 * x;
            out[x] = unsigned(bgra[3]) << 24 | unsigned(bgra[2]) << 16 | unsigned(bgra[1]) << 8 | bgra[0];
        }
    }
}

// A set mask bit makes a pixel transparent, except a 1-bit pixel of index 1, which would invert
// the screen under Windows and is shown as opaque black instead.
void ApplyMaskRow(unsigned char const* mask, unsigned char const* colour, int width, int depth,
                  unsigned int* out)
{
    // The colour row is read only when depth is 1, so the null row passed for other depths is
    // never touched; a clear mask bit forces full alpha onto the decoded word.
    for (int x = 0; x < width; ++x) {
        if (!MaskBit(mask, x))
            out[x] |= Opaque;
        else if (depth == 1 && IndexAt(colour, x, 1))
            out[x] = Opaque;
        else
            out[x] &= ColourBits;
    }
}

// One channel of a pixel word under BI_BITFIELDS: a run of bits, widened or narrowed to 8.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Fills the channel and says whether the mask is one unbroken run of set bits; a zero mask is
// accepted as a channel of no bits. 0x03E0 gives shift 5 and 5 bits, and 0x03E0 >> 5 = 31 = 2^5 -
// 1, so it passes; 0x0505 gives shift 0, 4 bits and 0x505, which is not 15, so it fails. The check
// is done in 64 bits so that a full 32-bit mask's 2^32 - 1 does not overflow.
bool MakeChannel(std::uint32_t mask, int bitCount, Channel& channel)
{
    channel = Channel{mask, 0, 0};
    if (mask == 0)
        return true;
    // A 16-bit pixel word has no bits above the low 16.
    if (bitCount == 16 && mask > 0xFFFFu)
        return false;
    channel.shift = std::countr_zero(mask);
    channel.bits = std::popcount(mask);
    return std::uint64_t(mask >> channel.shift) == (std::uint64_t(1) << channel.bits) - 1;
}

// Fewer than 8 bits are repeated to fill the byte, so that their largest value becomes 255.
unsigned To8(std::uint32_t word, Channel const& channel)
{
    if (channel.bits == 0)
        return 0;
    std::uint32_t const value = (word & channel.mask) >> channel.shift;
    if (channel.bits >= 8)
        return value >> (channel.bits - 8);
    unsigned widened = 0;
    // Copies of the value are laid from the byte's top down, the last one shifted right to fit:
    // for 5 bits and value 31, at is 3 then -2, giving 248 | 7 = 255; value 16 gives 128 | 4 =
    // 132.
    for (int at = 8 - channel.bits; at > -channel.bits; at -= channel.bits)
        widened |= at >= 0 ? value << at : value >> -at;
    return widened & 0xFF;
}

struct Channels {
    Channel red;
    Channel green;
    Channel blue;
    Channel alpha;
};

// The masks of the image: 5-5-5 for a 16-bit BI_RGB image, else those the file states. They must
// be runs of bits that do not overlap.
bool ReadChannels(CServiceDibDecoder::Layout const& layout, CByteReader const& dib, Channels& channels)
{
    // Masks in red, green, blue, alpha order; the defaults, 5-5-5 with no alpha, serve a 16-bit
    // BI_RGB image.
    std::uint32_t masks[4] = {0x7C00u, 0x03E0u, 0x001Fu, 0};
    if (layout.compression == BiBitfields) {
        // The masks are read at byte 40 whatever the header size: after a 40-byte header they are
        // the 12 bytes Layout counts as maskFieldBytes, and in a longer header they are its own
        // fields.
        if (!dib.U32LE(MaskFieldsAt, masks[0]) || !dib.U32LE(MaskFieldsAt + 4, masks[1])
            || !dib.U32LE(MaskFieldsAt + 8, masks[2]))
            return false;
        if (layout.headerBytes >= AlphaMaskInHeaderSize && !dib.U32LE(AlphaMaskAt, masks[3]))
            return false;
    }
    // No two channels may share a bit.
    if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2])
        || (masks[3] & (masks[0] | masks[1] | masks[2])))
        return false;
    return MakeChannel(masks[0], layout.bitCount, channels.red) && MakeChannel(masks[1], layout.bitCount, channels.green)
        && MakeChannel(masks[2], layout.bitCount, channels.blue)
        && MakeChannel(masks[3], layout.bitCount, channels.alpha);
}

void DecodeMaskedRow(unsigned char const* line, int width, int bitCount, Channels const& channels, unsigned int* out)
{
    // Two bytes a pixel for 16-bit data and four for 32-bit, assembled little-endian into one
    // word.
    int const bytes = bitCount / 8;
    for (int x = 0; x < width; ++x) {
        unsigned char const* at = line + std::size_t(bytes) * std::size_t(x);
        std::uint32_t word = 0;
        for (int i = bytes - 1; i >= 0; --i)
            word = word << 8 | at[i];
        // Without an alpha mask, every pixel is opaque.
        unsigned const alpha = channels.alpha.bits ? To8(word, channels.alpha) : 0xFF;
        out[x] = alpha << 24 | To8(word, channels.red) << 16 | To8(word, channels.green) << 8 | To8(word, channels.blue);
    }
}

void PutRunIndex(unsigned char* row, int x, int i, std::uint8_t value, bool four)
{
    // In four mode, value holds two indices: the i-th pixel of a run takes the high nibble when i
    // is even and the low one when i is odd, so a run alternates them.
    row[x] = four ? (value >> ((i & 1) ? 0 : 4) & 0xF) : value;
}

// BI_RLE8 or BI_RLE4 code into one index byte a pixel, bottom row first. Every run and move must
// stay inside its row and the image, and the code must reach its end mark inside its bytes.
bool DecodeRle(CByteReader const& code, int width, int height, bool four, unsigned char* indices)
{
    // at walks the code; x and y are the pen in the index rows, which stay in file order with one
    // byte a pixel. Pixels the code skips keep the zeros the caller filled in.
    std::int64_t at = 0;
    int x = 0;
    int y = 0;
    for (;;) {
        std::uint8_t count = 0;
        std::uint8_t value = 0;
        if (!code.U8(at, count) || !code.U8(at + 1, value))
            return false;
        at += 2;
        if (count > 0) {
            if (y >= height || count > width - x)
                return false;
            unsigned char* row = indices + std::size_t(y) * std::size_t(width);
            for (int i = 0; i < count; ++i)
                PutRunIndex(row, x++, i, value, four);
            continue;
        }
        // Escape 0 ends the line. y may pass the last row here, and any later run or literal then
        // fails its y check.
        if (value == 0) {
            x = 0;
            ++y;
            continue;
        }
        if (value == 1)
            return true;
        // Escape 2 moves the pen by dx and dy, which must keep it inside the image; y may reach
        // height, but no pixel is written there.
        if (value == 2) {
            std::uint8_t dx = 0;
            std::uint8_t dy = 0;
            if (!code.U8(at, dx) || !code.U8(at + 1, dy) || dx > width - x || dy > height - y)
                return false;
            at += 2;
            x += dx;
            y += dy;
            continue;
        }
        // A literal run of value pixels, its bytes padded to a 16-bit boundary.
        std::int64_t const bytes = four ? (value + 1) / 2 : value;
        unsigned char const* literal = code.Span(at, bytes);
        if (!literal || y >= height || value > width - x)
            return false;
        unsigned char* row = indices + std::size_t(y) * std::size_t(width);
        for (int i = 0; i < value; ++i)
            PutRunIndex(row, x++, i, four ? literal[i >> 1] : literal[i], four);
        // Literal bytes are padded to an even count: a 5-pixel RLE4 literal takes 3 bytes and
        // advances 4, and a 3-pixel RLE8 literal also advances 4.
        at += (bytes + 1) & ~std::int64_t(1);
    }
}

// Whether every index of the rows lies in the palette the file stores (icotool refuses others).
bool IndicesWithin(unsigned char const* rows, std::int64_t stride, int width, int height, int depth, int colours)
{
    // When the file stores as many entries as the depth addresses, no index can miss, so the scan
    // is skipped; otherwise a 4-bit image with 10 stored colours fails on its first index of 10 or
    // more.
    if (colours >= CServiceGraph::ColorsForPalette(depth))
        return true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (IndexAt(rows + stride * y, x, depth) >= colours)
                return false;
    return true;
}

// The palette of 2^depth colours that an indexed image carries: those stored, padded with black.
CDataPalette* ReadPalette(CServiceDibDecoder::Layout const& layout, CByteReader const& dib)
{
    // All storedColours quads must lie in the data, though only as many as the depth addresses are
    // loaded; the remaining entries are 0.
    int const addressed = CServiceGraph::ColorsForPalette(layout.bitCount);
    int const used = std::min(layout.storedColours, addressed);
    unsigned char const* quads = dib.Span(layout.PaletteAt(), 4 * std::int64_t(layout.storedColours));
    if (!quads)
        return nullptr;
    auto* palette = new CDataPalette;
    palette->LoadQuads(quads, used);
    palette->colors.resize(addressed, 0u);
    return palette;
}

// The colour rows of an indexed image, raw or run-length coded, into the pixels; false when the
// data does not hold them.
bool DecodeIndexed(CServiceDibDecoder::Layout const& layout, CByteReader const& colour, CDataPixel& pixel)
{
    // The palette must already be set on the pixels.
    unsigned int const* colours = pixel.palette->colors.constData();
    int const width = layout.width;
    int const height = layout.height;
    std::vector<unsigned char> indices;
    unsigned char const* rows = colour.Span(0, colour.size());
    std::int64_t stride = RowBytes(width, layout.bitCount);
    int rowDepth = layout.bitCount;
    // RLE data is first expanded to one byte a pixel, then decoded as 8-bit rows over the same
    // palette.
    if (IsRle(layout.compression)) {
        indices.assign(std::size_t(width) * std::size_t(height), 0);
        if (!DecodeRle(colour, width, height, layout.compression == BiRle4, indices.data()))
            return false;
        rows = indices.data();
        stride = width;
        rowDepth = 8;
    }
    if (!rows || !IndicesWithin(rows, stride, width, height, rowDepth, layout.storedColours))
        return false;
    // Row 0 of the data is the bottom of the picture: with height 16, it lands in pixel row 15.
    for (int row = 0; row < height; ++row)
        DecodeColourRow(rows + stride * row, width, rowDepth, colours, pixel.pixels + qsizetype(height - 1 - row) * width);
    return true;
}

bool DecodeDirect(CServiceDibDecoder::Layout const& layout, CByteReader const& dib, CByteReader const& colour,
                  CDataPixel& pixel)
{
    int const width = layout.width;
    int const height = layout.height;
    std::int64_t const stride = RowBytes(width, layout.bitCount);
    // Plain data is 24-bit or 32-bit BI_RGB, decoded directly; a 16-bit BI_RGB image and any
    // BI_BITFIELDS image go through the channels.
    bool const plain = layout.compression == BiRgb && layout.bitCount != 16;
    Channels channels;
    if (!plain && !ReadChannels(layout, dib, channels))
        return false;
    for (int row = 0; row < height; ++row) {
        // Decode checks that the bytes hold TotalBytes(), which for raw rows includes stride times
        // height colour bytes, so each row's span lies within them.
        unsigned char const* line = colour.Span(stride * row, stride);
        unsigned int* out = pixel.pixels + qsizetype(height - 1 - row) * width;
        if (plain)
            DecodeColourRow(line, width, layout.bitCount, nullptr, out);
        else
            DecodeMaskedRow(line, width, layout.bitCount, channels, out);
    }
    return true;
}

bool ApplyMask(CServiceDibDecoder::Layout const& layout, CByteReader const& dib, CDataPixel& pixel)
{
    // The AND mask has 1 bit a pixel, with rows padded to 32 bits: width 16 gives 4 bytes a row,
    // and width 48 gives 8.
    std::int64_t const maskStride = RowBytes(layout.width, 1);
    CByteReader const mask = dib.Sub(layout.MaskAt(), maskStride * layout.height);
    // A mask that does not fit in the data fails the decode rather than leaving the pixels without
    // transparency.
    if (!mask.Has(0, maskStride * layout.height))
        return false;
    std::int64_t const stride = RowBytes(layout.width, layout.bitCount);
    CByteReader const colour = dib.Sub(layout.ColourAt(), layout.colourBytes);
    for (int row = 0; row < layout.height; ++row) {
        // Only a raw 1-bit row is looked at, for its inverting pixels.
        unsigned char const* line = layout.bitCount == 1 ? colour.Span(stride * row, stride) : nullptr;
        ApplyMaskRow(mask.Span(maskStride * row, maskStride), line, layout.width, layout.bitCount,
                     pixel.pixels + qsizetype(layout.height - 1 - row) * layout.width);
    }
    return true;
}

} // namespace

std::int64_t CServiceDibDecoder::Layout::TotalBytes() const
{
    // Without alpha, the AND mask's rows follow the colour data and count in the extent. For a 16
    // x 16 4-bit image with a 40-byte header and 16 entries, colours start at 40 + 64 = 104 and
    // take 128 bytes, the mask starts at 232 and takes 64 bytes, making 296 in all.
    return MaskAt() + (alpha ? 0 : RowBytes(width, 1) * height);
}

bool CServiceDibDecoder::ReadLayout(CByteReader const& head, Layout& layout)
{
    HeaderFields fields;
    if (!ReadFields(head, fields))
        return false;
    // Read as signed, so a negative width or height falls under the <= 0 test below. The header
    // height counts colour and mask rows, hence the halving: 32 gives 16 rows.
    int const width = std::int32_t(fields.width);
    int const height = std::int32_t(fields.height) / 2;
    // Width times height must fit an int pixel count, and at most 256 palette entries may be
    // stated.
    if (fields.size < InfoHeaderSize || width <= 0 || height <= 0 || std::int64_t(width) * height > INT_MAX
        || !IsKnownForm(fields.compression, fields.bitCount) || fields.clrUsed > MostStoredColours)
        return false;
    // An RLE image's colour bytes are known only from biSizeImage, so a 0 there leaves the mask
    // unaddressable.
    if (IsRle(fields.compression) && fields.sizeImage == 0)
        return false;
    bool const bitfields = fields.compression == BiBitfields;
    std::uint32_t alphaMask = 0;
    // Only a BI_BITFIELDS header of 56 bytes or more carries an alpha mask, and reading it needs
    // those bytes in head, beyond the first 40.
    if (bitfields && fields.size >= AlphaMaskInHeaderSize && !head.U32LE(AlphaMaskAt, alphaMask))
        return false;
    layout = Layout();
    layout.width = width;
    layout.height = height;
    layout.bitCount = fields.bitCount;
    layout.compression = fields.compression;
    layout.headerBytes = fields.size;
    layout.maskFieldBytes = bitfields && fields.size < MasksInHeaderSize ? MaskFieldsSize : 0;
    // A biClrUsed of 0 means the depth's full palette; the count also places the colour rows, as
    // ColourAt adds 4 bytes per entry.
    layout.storedColours = fields.clrUsed ? int(fields.clrUsed) : CServiceGraph::ColorsForPalette(fields.bitCount);
    layout.colourBytes = IsRle(fields.compression) ? fields.sizeImage : RowBytes(width, fields.bitCount) * height;
    // A 32-bit BI_RGB image or a nonzero alpha mask takes its transparency from alpha; every other
    // image takes it from the AND mask.
    layout.alpha = (fields.compression == BiRgb && fields.bitCount == 32) || alphaMask != 0;
    // Every offset must stay within an int.
    return layout.TotalBytes() <= INT_MAX;
}

std::int64_t CServiceDibDecoder::StatedPixels(CByteReader const& head)
{
    HeaderFields fields;
    if (!ReadFields(head, fields))
        return 0;
    int const width = std::int32_t(fields.width);
    int const height = std::int32_t(fields.height) / 2;
    return width > 0 && height > 0 ? std::int64_t(width) * height : 0;
}

CDataPixel* CServiceDibDecoder::Decode(Layout const& layout, CByteReader const& dib, int& depth)
{
    // The palette goes on the pixels first, because DecodeIndexed reads its colours; the mask
    // comes last, because it edits the alpha of decoded words. The unique_ptr frees the pixels on
    // every failing return.
    if (!dib.Has(0, layout.TotalBytes()))
        return nullptr;
    CByteReader const colour = dib.Sub(layout.ColourAt(), layout.colourBytes);
    auto pixel = std::make_unique<CDataPixel>(layout.width, layout.height);
    bool const indexed = layout.bitCount <= 8;
    if (indexed && !(pixel->palette = ReadPalette(layout, dib)))
        return nullptr;
    if (indexed ? !DecodeIndexed(layout, colour, *pixel) : !DecodeDirect(layout, dib, colour, *pixel))
        return nullptr;
    if (!layout.alpha && !ApplyMask(layout, dib, *pixel))
        return nullptr;
    bool const plain = layout.compression == BiRgb && layout.bitCount != 16;
    // Indexed and plain images keep their bit count; a masked image becomes 32 bits with alpha and
    // 24 without, so a 16-bit 5-5-5 image reports 24.
    depth = indexed || plain ? layout.bitCount : layout.alpha ? 32 : 24;
    return pixel.release();
}
