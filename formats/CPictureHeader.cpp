#include "formats/CPictureHeader.h"

#include "formats/CPictureHeaderStreams.h"
#include "formats/CPictureHeaderTiff.h"
#include "model/CByteReader.h"

#include <FreeImage.h>

#include <QCoreApplication>

#include <cstring>
#include <limits>

namespace {

using Cost = CPictureHeader::_Cost;

constexpr std::int64_t Most = std::numeric_limits<std::int64_t>::max();

bool Begins(CByteReader const& bytes, std::int64_t offset, char const* text)
{
    std::int64_t const length = std::int64_t(std::strlen(text));
    unsigned char const* span = bytes.Span(offset, length);
    return span && std::memcmp(span, text, std::size_t(length)) == 0;
}

// A WBMP number: seven bits a byte, the high bit set on all but the last. Real files need at most
// five bytes for 32 bits; -1 when it runs longer or past the end.
std::int64_t WbmpNumber(CByteReader const& bytes, std::int64_t& offset)
{
    std::int64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t byte = 0;
        if (!bytes.U8(offset++, byte))
            return -1;
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    return -1;
}

// Type 0, a fixed header byte, then width and height; decoded as 1 bit per pixel. Extension
// headers are left to the decoder, which real files never carry.
Cost Wbmp(CByteReader const& bytes)
{
    std::int64_t offset = 0;
    std::uint8_t fixed = 0;
    if (WbmpNumber(bytes, offset) != 0 || !bytes.U8(offset++, fixed) || (fixed & 0x80))
        return Cost();
    std::int64_t const width = WbmpNumber(bytes, offset);
    std::int64_t const height = WbmpNumber(bytes, offset);
    if (width < 0 || height < 0)
        return Cost();
    return CPictureHeader::Bitmap(width, height, 1);
}

// Only the first surface is decoded, as 32-bit pixels except for uncompressed 24-bit ones; a
// compressed one as whole blocks of 4 by 4 pixels, a part block left out.
Cost Dds(CByteReader const& bytes)
{
    std::uint32_t size = 0, height = 0, width = 0, pixelFlags = 0, bitCount = 0;
    if (!Begins(bytes, 0, "DDS ") || !bytes.U32LE(4, size) || size != 124 || !bytes.U32LE(12, height)
        || !bytes.U32LE(16, width) || !bytes.U32LE(80, pixelFlags) || !bytes.U32LE(88, bitCount))
        return Cost();
    bool const fourCc = pixelFlags & 0x4;
    std::uint32_t const blocks = fourCc ? ~3u : ~0u;
    return CPictureHeader::Bitmap(width & blocks, height & blocks, !fourCc && bitCount == 24 ? 24 : 32);
}

// Grey, grey with alpha (made RGBA), RGB or RGBA at 8 bits a channel; run-length files keep two
// tables of 4 bytes per row and channel besides.
Cost Sgi(CByteReader const& bytes)
{
    std::uint16_t magic = 0, dimension = 0, width = 0, height = 0, channels = 0;
    std::uint8_t storage = 0, bytesPerChannel = 0;
    if (!bytes.U16BE(0, magic) || magic != 474 || !bytes.U8(2, storage) || !bytes.U8(3, bytesPerChannel)
        || !bytes.U16BE(4, dimension) || !bytes.U16BE(6, width) || !bytes.U16BE(8, height)
        || !bytes.U16BE(10, channels))
        return Cost();
    std::int64_t const rows = dimension < 2 ? 1 : height;
    std::int64_t const planes = dimension < 3 ? 1 : channels;
    int const bits = planes == 1 ? 8 : planes == 3 ? 24 : 32;
    std::int64_t const tables = storage == 1 ? CPictureHeader::Product(rows, planes * 2) : 0;
    return CPictureHeader::Plus(CPictureHeader::Bitmap(width, rows, bits * (bytesPerChannel > 1 ? 2 : 1)),
                                tables);
}

// FORM ... ILBM (or PBM) with its BMHD chunk before the BODY; up to 8 planes decode to 8 bits,
// more to 24 or 32.
Cost Iff(CByteReader const& bytes)
{
    if (!Begins(bytes, 0, "FORM") || !(Begins(bytes, 8, "ILBM") || Begins(bytes, 8, "PBM ")))
        return Cost();
    for (std::int64_t offset = 12;;) {
        std::uint32_t length = 0;
        if (!bytes.U32BE(offset + 4, length) || Begins(bytes, offset, "BODY"))
            return Cost();
        std::uint16_t width = 0, height = 0;
        std::uint8_t planes = 0;
        if (Begins(bytes, offset, "BMHD")) {
            if (!bytes.U16BE(offset + 8, width) || !bytes.U16BE(offset + 10, height) || !bytes.U8(offset + 16, planes))
                return Cost();
            return CPictureHeader::Bitmap(width, height, planes <= 8 ? 8 : planes <= 24 ? 24 : 32);
        }
        offset += 8 + std::int64_t(length) + (length & 1);
    }
}

// The decoder reserves the bytes between the colour map and the end of the file for run-length
// data: a colour map (or image id) that runs past the end makes that a negative size.
Cost Targa(CByteReader const& bytes)
{
    std::uint8_t idLength = 0, mapType = 0, mapDepth = 0, depth = 0;
    std::uint16_t mapLength = 0, width = 0, height = 0;
    if (!bytes.U8(0, idLength) || !bytes.U8(1, mapType) || !bytes.U16LE(5, mapLength) || !bytes.U8(7, mapDepth)
        || !bytes.U16LE(12, width) || !bytes.U16LE(14, height) || !bytes.U8(16, depth))
        return Cost();
    std::int64_t const map = mapType == 1 ? std::int64_t(mapLength) * ((mapDepth + 7) / 8) : 0;
    if (18 + idLength + map > bytes.size())
        return CPictureHeader::Refuse(CPictureHeader::Damaged());
    int const bits = depth <= 8 ? (mapType == 1 && mapDepth > 8 && mapDepth <= 16 ? 24 : 8) : ((depth + 7) / 8) * 8;
    return CPictureHeader::Bitmap(width, height, bits > 32 ? 32 : bits);
}

// The picture frame after the (optional) 512-byte header, when a version opcode follows it;
// decoded as 32-bit pixels.
Cost Pict(CByteReader const& bytes)
{
    for (std::int64_t const start : {512, 0}) {
        std::uint16_t frame[4] = {};
        std::uint16_t version = 0, second = 0;
        bool const read = bytes.U16BE(start + 2, frame[0]) && bytes.U16BE(start + 4, frame[1])
            && bytes.U16BE(start + 6, frame[2]) && bytes.U16BE(start + 8, frame[3])
            && bytes.U16BE(start + 10, version) && bytes.U16BE(start + 12, second);
        if (!read || !(version == 0x1101 || (version == 0x0011 && second == 0x02FF)))
            continue;
        std::int64_t const width = std::int64_t(std::int16_t(frame[3])) - std::int16_t(frame[1]);
        std::int64_t const height = std::int64_t(std::int16_t(frame[2])) - std::int16_t(frame[0]);
        return width < 0 || height < 0 ? Cost() : CPictureHeader::Bitmap(width, height, 32);
    }
    return Cost();
}

// A Commodore 64 picture is always 320 by 200.
Cost Koala(CByteReader const&)
{
    return CPictureHeader::Bitmap(320, 200, 24);
}

// The attributes of the first header: dataWindow sets the size, decoded as float RGBA (16 bytes
// a pixel); a tiled file reads through a tile buffer of the same pixels besides.
Cost Exr(CByteReader const& bytes)
{
    std::uint32_t magic = 0;
    if (!bytes.U32LE(0, magic) || magic != 20000630)
        return Cost();
    Cost cost;
    std::int64_t tileWords = 0;
    for (std::int64_t offset = 8;;) {
        std::int64_t const room = bytes.size() - offset;
        unsigned char const* rest = bytes.Span(offset, room);
        if (!rest || room == 0 || *rest == 0)
            break;
        auto const* nameEnd = static_cast<unsigned char const*>(std::memchr(rest, 0, std::size_t(room)));
        auto const* typeEnd = nameEnd ? static_cast<unsigned char const*>(
                                  std::memchr(nameEnd + 1, 0, std::size_t(room - (nameEnd + 1 - rest)))) : nullptr;
        std::uint32_t size = 0;
        if (!typeEnd || !bytes.U32LE(offset + (typeEnd + 1 - rest), size))
            return Cost();
        std::int64_t const value = offset + (typeEnd + 1 - rest) + 4;
        std::uint32_t box[4] = {};
        bool const boxed = size >= 16 && bytes.U32LE(value, box[0]) && bytes.U32LE(value + 4, box[1])
            && bytes.U32LE(value + 8, box[2]) && bytes.U32LE(value + 12, box[3]);
        QByteArray const name(reinterpret_cast<char const*>(rest));
        if (name == "dataWindow" && boxed) {
            std::int64_t const width = std::int64_t(std::int32_t(box[2])) - std::int32_t(box[0]) + 1;
            std::int64_t const height = std::int64_t(std::int32_t(box[3])) - std::int32_t(box[1]) + 1;
            if (width <= 0 || height <= 0)
                return Cost();
            cost = CPictureHeader::Bitmap(width, height, 128);
        }
        if (name == "tiles" && size >= 8 && boxed)
            tileWords = CPictureHeader::BitmapWords(box[0], box[1], 128);
        offset = value + size;
    }
    return cost.verdict == Cost::Stated ? CPictureHeader::Plus(cost, tileWords) : cost;
}

// The contiguous codestream box of a JP2 file, or the whole of a raw codestream.
std::int64_t CodestreamStart(CByteReader const& bytes)
{
    std::uint16_t start = 0;
    if (bytes.U16BE(0, start) && start == 0xFF4F)
        return 0;
    for (std::int64_t offset = 0;;) {
        std::uint32_t length = 0, high = 0, low = 0;
        if (!bytes.U32BE(offset, length))
            return -1;
        std::int64_t header = 8;
        std::int64_t box = length;
        if (length == 1) {
            if (!bytes.U32BE(offset + 8, high) || !bytes.U32BE(offset + 12, low) || high > 0x7FFF)
                return -1;
            header = 16;
            box = (std::int64_t(high) << 32) | low;
        }
        if (Begins(bytes, offset + 4, "jp2c"))
            return offset + header;
        if (length == 0 || box < header)
            return -1;
        offset += box;
    }
}

// The image size segment: the decoder keeps every component as 32-bit samples at its own
// resolution, a record per tile and component, and the bitmap it makes of them (8 or 16 bits a
// channel, up to four channels).
Cost Jpeg2000(CByteReader const& bytes)
{
    std::int64_t const start = CodestreamStart(bytes);
    std::uint16_t soc = 0, siz = 0, components = 0;
    std::uint32_t field[8] = {};
    if (start < 0 || !bytes.U16BE(start, soc) || !bytes.U16BE(start + 2, siz) || soc != 0xFF4F || siz != 0xFF51
        || !bytes.U16BE(start + 40, components) || components == 0)
        return Cost();
    for (int i = 0; i < 8; ++i)
        if (!bytes.U32BE(start + 8 + 4 * i, field[i]))
            return Cost();
    auto const [right, bottom, left, top, tileWidth, tileHeight, tileLeft, tileTop] = field;
    if (right < left || bottom < top || tileWidth == 0 || tileHeight == 0 || tileLeft > right || tileTop > bottom)
        return Cost();
    std::int64_t const width = std::int64_t(right) - left;
    std::int64_t const height = std::int64_t(bottom) - top;
    std::int64_t const tiles = CPictureHeader::Product((std::int64_t(right) - tileLeft + tileWidth - 1) / tileWidth,
                                                       (std::int64_t(bottom) - tileTop + tileHeight - 1) / tileHeight);
    std::int64_t samples = CPictureHeader::Product(CPictureHeader::Product(tiles, components), 64);
    int precision = 0;
    for (std::int64_t i = 0; i < components; ++i) {
        std::uint8_t depth = 0, dx = 0, dy = 0;
        if (!bytes.U8(start + 42 + 3 * i, depth) || !bytes.U8(start + 43 + 3 * i, dx) || !bytes.U8(start + 44 + 3 * i, dy)
            || dx == 0 || dy == 0)
            return Cost();
        precision = std::max(precision, (depth & 0x7F) + 1);
        samples = CPictureHeader::Sum(samples, CPictureHeader::Product((width + dx - 1) / dx, (height + dy - 1) / dy));
    }
    int const channels = components == 1 ? 1 : components == 3 ? 3 : 4;
    return CPictureHeader::Plus(CPictureHeader::Bitmap(width, height, channels * (precision > 8 ? 16 : 8)), samples);
}

struct _Reader
{
    int format;
    Cost (*examine)(CByteReader const&);
};

// The kinds whose headers state their size cheaply; the others are measured as they load.
_Reader const readers[] = {
    {FIF_GIF, CPictureHeaderStreams::Gif},
    {FIF_JPEG, CPictureHeaderStreams::Jpeg},
    {FIF_MNG, CPictureHeaderStreams::Mng},
    {FIF_XBM, CPictureHeaderStreams::Xbm},
    {FIF_TIFF, CPictureHeaderTiff::Examine},
    {FIF_WBMP, Wbmp},
    {FIF_DDS, Dds},
    {FIF_SGI, Sgi},
    {FIF_IFF, Iff},
    {FIF_TARGA, Targa},
    {FIF_PICT, Pict},
    {FIF_KOALA, Koala},
    {FIF_EXR, Exr},
    {FIF_JP2, Jpeg2000},
    {FIF_J2K, Jpeg2000},
};

} // namespace

CPictureHeader::_Cost CPictureHeader::Examine(int freeImageFormat, CByteReader const& bytes)
{
    for (_Reader const& reader : readers)
        if (reader.format == freeImageFormat)
            return reader.examine(bytes);
    return _Cost();
}

QList<int> CPictureHeader::Formats()
{
    QList<int> formats;
    for (_Reader const& reader : readers)
        formats += reader.format;
    return formats;
}

CPictureHeader::_Cost CPictureHeader::Bitmap(std::int64_t width, std::int64_t height, int bitsPerPixel)
{
    _Cost cost;
    cost.verdict = _Cost::Stated;
    cost.width = width;
    cost.height = height;
    cost.words = BitmapWords(width, height, bitsPerPixel);
    return cost;
}

std::int64_t CPictureHeader::BitmapWords(std::int64_t width, std::int64_t height, int bitsPerPixel)
{
    std::int64_t const rowBits = Product(width, bitsPerPixel);
    return Product(rowBits / 32 + (rowBits % 32 ? 1 : 0), height);
}

std::int64_t CPictureHeader::Sum(std::int64_t a, std::int64_t b)
{
    return a > Most - b ? Most : a + b;
}

std::int64_t CPictureHeader::Product(std::int64_t a, std::int64_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    return a > Most / b ? Most : a * b;
}

CPictureHeader::_Cost CPictureHeader::Plus(_Cost cost, std::int64_t words)
{
    cost.words = Sum(cost.words, words);
    return cost;
}

CPictureHeader::_Cost CPictureHeader::Dearer(_Cost const& a, _Cost const& b)
{
    if (a.verdict != b.verdict)
        return a.verdict > b.verdict ? a : b;
    return b.words > a.words ? b : a;
}

CPictureHeader::_Cost CPictureHeader::Refuse(QString const& reason)
{
    _Cost cost;
    cost.verdict = _Cost::Refused;
    cost.reason = reason;
    return cost;
}

QString CPictureHeader::Damaged()
{
    return QCoreApplication::translate("CPictureHeader", "its header is damaged");
}
