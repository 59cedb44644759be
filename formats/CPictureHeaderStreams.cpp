#include "formats/CPictureHeaderStreams.h"

#include "model/CByteReader.h"
#include "model/CPixelBudget.h"

#include <QCoreApplication>

#include <cstring>

namespace {

using Cost = CPictureHeader::_Cost;

bool Begins(CByteReader const& bytes, std::int64_t offset, char const* text, std::int64_t length)
{
    unsigned char const* span = bytes.Span(offset, length);
    return span && std::memcmp(span, text, std::size_t(length)) == 0;
}

// A colour table of 2^(n + 1) entries is decoded to 1, 4 or 8 bits per pixel.
int GifBits(std::uint8_t packed)
{
    int const bits = (packed & 0x07) + 1;
    return bits == 1 ? 1 : bits <= 4 ? 4 : 8;
}

std::int64_t GifTableBytes(std::uint8_t packed)
{
    return (packed & 0x80) ? 3 * (std::int64_t(2) << (packed & 0x07)) : 0;
}

// The offset after a run of data sub-blocks and its terminator, or -1 when the bytes end first.
std::int64_t SkipSubBlocks(CByteReader const& bytes, std::int64_t offset)
{
    for (std::uint8_t length = 0; bytes.U8(offset, length); offset += 1 + length)
        if (length == 0)
            return offset + 1;
    return -1;
}

// The bits per pixel of an embedded PNG as the image library decodes it: palette and grey
// images of up to 8 bits stay at 1, 4 or 8, grey with alpha becomes RGBA, 16-bit samples stay
// 16-bit.
int PngBits(std::uint8_t depth, std::uint8_t colourType)
{
    int const channels = colourType == 2 ? 3 : colourType == 4 || colourType == 6 ? 4 : 1;
    if (depth < 8)
        return channels == 1 ? (depth == 1 ? 1 : depth <= 4 ? 4 : 8) : channels * 8;
    return channels * (depth > 8 ? 16 : 8);
}

std::int64_t Digits(char const* text, std::int64_t length, std::int64_t& offset)
{
    std::int64_t value = 0;
    bool any = false;
    for (; offset < length && text[offset] >= '0' && text[offset] <= '9'; ++offset, any = true)
        value = value > (std::int64_t(1) << 40) ? value : value * 10 + (text[offset] - '0');
    return any ? value : -1;
}

bool IsWordCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The value of the first "#define NAME_suffix N" line of the text before end.
std::int64_t XbmDefine(char const* text, std::int64_t end, char const* suffix)
{
    std::int64_t const suffixLength = std::int64_t(std::strlen(suffix));
    for (std::int64_t at = 0; at + 7 < end; ++at) {
        if (std::memcmp(text + at, "#define", 7) != 0)
            continue;
        std::int64_t offset = at + 7;
        while (offset < end && (text[offset] == ' ' || text[offset] == '\t'))
            ++offset;
        std::int64_t const name = offset;
        while (offset < end && IsWordCharacter(text[offset]))
            ++offset;
        if (offset - name < suffixLength || std::memcmp(text + offset - suffixLength, suffix, std::size_t(suffixLength)) != 0)
            continue;
        while (offset < end && (text[offset] == ' ' || text[offset] == '\t'))
            ++offset;
        return Digits(text, end, offset);
    }
    return -1;
}

// The numbers between the brace and the closing one (or the end), counted up to needed.
std::int64_t XbmValues(char const* text, std::int64_t length, std::int64_t offset, std::int64_t needed)
{
    std::int64_t count = 0;
    while (offset < length && text[offset] != '}' && count < needed) {
        if (text[offset] >= '0' && text[offset] <= '9' && (offset == 0 || !IsWordCharacter(text[offset - 1])))
            ++count;
        ++offset;
    }
    return count;
}

bool IsFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The offset of the marker that ends entropy-coded data: a 0xFF followed by anything but a
// stuffed zero, a restart marker or another 0xFF (fill). The end of the bytes when none comes.
std::int64_t SkipEntropyData(CByteReader const& bytes, std::int64_t offset)
{
    std::int64_t const size = bytes.size();
    for (;;) {
        unsigned char const* rest = bytes.Span(offset, size - offset);
        auto const* found = rest ? static_cast<unsigned char const*>(std::memchr(rest, 0xFF, std::size_t(size - offset)))
                                 : nullptr;
        if (!found)
            return size;
        offset += found - rest;
        std::uint8_t next = 0;
        if (!bytes.U8(offset + 1, next))
            return size;
        if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
            return offset;
        offset += next == 0xFF ? 1 : 2;
    }
}

struct _JpegFrame
{
    std::uint8_t marker = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t components = 0;
    std::int64_t scans = 0;
};

// Walks the markers up to the end of the image, reading the first frame header and counting the
// scans; false when no frame header came.
bool WalkJpeg(CByteReader const& bytes, _JpegFrame& frame)
{
    for (std::int64_t offset = 2;;) {
        std::uint8_t prefix = 0, marker = 0;
        if (!bytes.U8(offset, prefix) || prefix != 0xFF || !bytes.U8(offset + 1, marker))
            break;
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            offset += marker == 0xFF ? 1 : 2;
            continue;
        }
        std::uint16_t length = 0;
        if (marker == 0xD9 || !bytes.U16BE(offset + 2, length) || length < 2)
            break;
        if (IsFrameMarker(marker) && frame.marker == 0) {
            if (!bytes.U16BE(offset + 5, frame.height) || !bytes.U16BE(offset + 7, frame.width)
                || !bytes.U8(offset + 9, frame.components))
                break;
            frame.marker = marker;
        }
        offset += 2 + length;
        if (marker == 0xDA) {
            ++frame.scans;
            offset = SkipEntropyData(bytes, offset);
        }
    }
    return frame.marker != 0;
}

} // namespace

// The logical screen and every frame's image descriptor, each at the bits of its colour table;
// the blocks are walked to the trailer or the end of the data.
CPictureHeader::_Cost CPictureHeaderStreams::Gif(CByteReader const& bytes)
{
    std::uint16_t width = 0, height = 0;
    std::uint8_t packed = 0;
    if (!(Begins(bytes, 0, "GIF87a", 6) || Begins(bytes, 0, "GIF89a", 6)) || !bytes.U16LE(6, width)
        || !bytes.U16LE(8, height) || !bytes.U8(10, packed))
        return Cost();
    int const globalBits = (packed & 0x80) ? GifBits(packed) : 8;
    Cost cost = CPictureHeader::Bitmap(width, height, globalBits);
    std::int64_t offset = 13 + GifTableBytes(packed);
    for (std::uint8_t block = 0; offset >= 0 && bytes.U8(offset, block) && block != 0x3B;) {
        if (block == 0x21) {
            offset = SkipSubBlocks(bytes, offset + 2);
            continue;
        }
        std::uint8_t local = 0;
        if (block != 0x2C || !bytes.U16LE(offset + 5, width) || !bytes.U16LE(offset + 7, height)
            || !bytes.U8(offset + 9, local))
            break;
        cost = CPictureHeader::Dearer(cost, CPictureHeader::Bitmap(width, height, (local & 0x80) ? GifBits(local) : globalBits));
        offset = SkipSubBlocks(bytes, offset + 10 + GifTableBytes(local) + 1);
    }
    return cost;
}

// The frame of the MHDR chunk (32-bit) and every embedded PNG (IHDR) or JNG (JHDR) image. A
// chunk that claims more bytes than the file holds is refused: the decoder reserves its length.
CPictureHeader::_Cost CPictureHeaderStreams::Mng(CByteReader const& bytes)
{
    if (!Begins(bytes, 0, "\x8AMNG\r\n\x1A\n", 8))
        return Cost();
    Cost cost;
    for (std::int64_t offset = 8;;) {
        std::uint32_t length = 0, width = 0, height = 0;
        if (!bytes.U32BE(offset, length) || Begins(bytes, offset + 4, "MEND", 4))
            return cost;
        if (!bytes.Has(offset, 12 + std::int64_t(length)))
            return CPictureHeader::Refuse(CPictureHeader::Damaged());
        bool const frame = Begins(bytes, offset + 4, "MHDR", 4) || Begins(bytes, offset + 4, "JHDR", 4);
        bool const image = Begins(bytes, offset + 4, "IHDR", 4);
        std::uint8_t depth = 0, colourType = 0;
        bool const sized = (frame || image) && bytes.U32BE(offset + 8, width) && bytes.U32BE(offset + 12, height);
        if (sized && frame)
            cost = CPictureHeader::Dearer(cost, CPictureHeader::Bitmap(width, height, 32));
        if (sized && image && bytes.U8(offset + 16, depth) && bytes.U8(offset + 17, colourType))
            cost = CPictureHeader::Dearer(cost, CPictureHeader::Bitmap(width, height, PngBits(depth, colourType)));
        offset += 12 + std::int64_t(length);
    }
}

// The defines of width and height and the numbers of the data array: the decoder waits for ever
// for numbers that a file ending too soon does not hold, so such a file is refused. Arrays of
// short hold two bytes a number, rows padded to 16 bits.
CPictureHeader::_Cost CPictureHeaderStreams::Xbm(CByteReader const& bytes)
{
    auto const* text = reinterpret_cast<char const*>(bytes.Span(0, bytes.size()));
    if (!text)
        return Cost();
    auto const* brace = static_cast<char const*>(std::memchr(text, '{', std::size_t(bytes.size())));
    std::int64_t const start = brace ? brace - text : bytes.size();
    std::int64_t const width = XbmDefine(text, start, "width");
    std::int64_t const height = XbmDefine(text, start, "height");
    if (width < 0 || height < 0)
        return Cost();
    QByteArray const declaration = QByteArray::fromRawData(text, qsizetype(start));
    int const unit = declaration.lastIndexOf("short") > declaration.lastIndexOf("#define") ? 16 : 8;
    std::int64_t const needed = CPictureHeader::Product((width + unit - 1) / unit, height);
    if (XbmValues(text, bytes.size(), start, needed) < needed)
        return CPictureHeader::Refuse(
            QCoreApplication::translate("CPictureHeader", "its pixel data ends before the picture does"));
    return CPictureHeader::Bitmap(width, height, 1);
}

// The first frame header sets the size: 8-bit grey, 24-bit colour or 32-bit CMYK, and a file of
// several scans (progressive or not) is decoded through a buffer of every component's 16-bit
// coefficients. Each scan passes over the coefficients of the whole image, so the decoder's work
// grows as scans times pixels: real progressive files have about ten scans and seldom more than
// a few dozen, while a small file of thousands of scans keeps the decoder busy for many seconds.
// The work is bounded by a multiple of the file's pixel budget, which any real file keeps far
// below (a 4096-pixel-square picture of 64 scans in a file of a few kilobytes still fits).
CPictureHeader::_Cost CPictureHeaderStreams::Jpeg(CByteReader const& bytes)
{
    _JpegFrame frame;
    if (!Begins(bytes, 0, "\xFF\xD8", 2) || !WalkJpeg(bytes, frame))
        return Cost();
    std::int64_t const pixels = std::int64_t(frame.width) * frame.height;
    if (frame.scans > 1
        && CPictureHeader::Product(frame.scans, pixels) > ScanWorkPerBudget * CPixelBudget::ForFile(bytes.size()))
        return CPictureHeader::Refuse(
            QCoreApplication::translate("CPictureHeader", "it has too many scans for a picture of its size"));
    bool const buffered = frame.scans > 1 || (frame.marker & 0x03) == 0x02;
    std::int64_t const padded = std::int64_t((frame.width + 15) / 16 * 16) * ((frame.height + 15) / 16 * 16);
    std::int64_t const coefficients = buffered ? padded * frame.components / 2 : 0;
    int const bits = frame.components == 1 ? 8 : frame.components == 3 ? 24 : 32;
    return CPictureHeader::Plus(CPictureHeader::Bitmap(frame.width, frame.height, bits), coefficients);
}
