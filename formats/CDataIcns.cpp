/*
 * Reads and writes Macintosh icns files, a big-endian list of typed elements that each start with
 * an 8-byte header. Load reads the whole file into data, checks the header, then walks the
 * elements once into index and firstIndexOfType, so every later look-up, a mask's included, goes
 * through them. ReadIndexedElements then plans each element's fate against one pixel budget,
 * decodes the embedded pictures in parallel batches, and adds images to icon in file order, while
 * the counters it keeps feed CutReason. Save maps each image to an element type, encodes the JPEG
 * 2000 pictures in parallel first, and builds the elements in a map keyed by type. WriteElements
 * then writes them in the table's order through a QSaveFile.
 */
#include "formats/CDataIcns.h"

#include "formats/CServiceIcnsJp2.h"
#include "formats/CServiceIcnsPng.h"
#include "formats/LogFormats.h"
#include "model/CByteReader.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CPixelBudget.h"
#include "model/CPngChunks.h"
#include "model/CServiceParallel.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

// Packs four characters into a type code, the first in the high byte, as they stand in the file;
// being constexpr it can build the tables below.
constexpr unsigned Code(char const (&name)[5])
{
    return unsigned(static_cast<unsigned char>(name[0])) << 24 | unsigned(static_cast<unsigned char>(name[1])) << 16
         | unsigned(static_cast<unsigned char>(name[2])) << 8 | unsigned(static_cast<unsigned char>(name[3]));
}

// One known element type: whether it carries image and mask data, its size, its channels times
// pixelDepth, and the bitDepth of its stored data.
struct ElementRow
{
    unsigned type;
    bool hasImage;
    bool hasMask;
    unsigned width;
    unsigned height;
    unsigned channels;
    unsigned pixelDepth;
    unsigned bitDepth;
    // The element holding this type's mask. It is 0 for the masks themselves, for the rows without
    // images and for ic08/ic09, and IsEmbeddedPicture relies on that 0.
    unsigned maskType;
    // The sort key WriteElements uses; icnV sorts after every image row, and types missing from
    // the table get UnknownOrder.
    int order;
};

// rawDataSize is derived from these columns as width*height*bitDepth/8. For example il32 gives
// 32*32*32/8 = 4096 bytes and ics# gives 16*16*1/8 = 32, the image half of an element whose mask
// bits follow.
constexpr ElementRow theElementRows[] = {
    {Code("icm#"), true, true, 16, 12, 1, 1, 1, Code("icm#"), 1},
    {Code("icm4"), true, false, 16, 12, 1, 4, 4, Code("icm#"), 2},
    {Code("icm8"), true, false, 16, 12, 1, 8, 8, Code("icm#"), 3},
    {Code("ics#"), true, true, 16, 16, 1, 1, 1, Code("ics#"), 4},
    {Code("ics4"), true, false, 16, 16, 1, 4, 4, Code("ics#"), 5},
    {Code("ics8"), true, false, 16, 16, 1, 8, 8, Code("ics#"), 6},
    {Code("is32"), true, false, 16, 16, 4, 8, 32, Code("s8mk"), 7},
    {Code("s8mk"), false, true, 16, 16, 1, 8, 8, 0, 8},
    {Code("ICN#"), true, true, 32, 32, 1, 1, 1, Code("ICN#"), 9},
    {Code("icl4"), true, false, 32, 32, 1, 4, 4, Code("ICN#"), 10},
    {Code("icl8"), true, false, 32, 32, 1, 8, 8, Code("ICN#"), 11},
    {Code("il32"), true, false, 32, 32, 4, 8, 32, Code("l8mk"), 12},
    {Code("l8mk"), false, true, 32, 32, 1, 8, 8, 0, 13},
    {Code("ich#"), true, true, 48, 48, 1, 1, 1, Code("ich#"), 14},
    {Code("ich4"), true, false, 48, 48, 1, 4, 4, Code("ich#"), 15},
    {Code("ich8"), true, false, 48, 48, 1, 8, 8, Code("ich#"), 16},
    {Code("ih32"), true, false, 48, 48, 4, 8, 32, Code("h8mk"), 17},
    {Code("h8mk"), false, true, 48, 48, 1, 8, 8, 0, 18},
    {Code("it32"), true, false, 128, 128, 4, 8, 32, Code("t8mk"), 19},
    {Code("t8mk"), false, true, 128, 128, 1, 8, 8, 0, 20},
    {Code("ic08"), true, false, 256, 256, 4, 8, 32, 0, 21},
    {Code("ic09"), true, false, 512, 512, 4, 8, 32, 0, 22},
    {Code("TOC "), false, false, 0, 0, 0, 0, 0, 0, 0},
    {Code("icnV"), false, false, 0, 0, 0, 0, 0, 0, 100},
};

// The element types of the square sizes that have every classic depth.
struct SquareTypes
{
    unsigned side;
    unsigned oneBit;
    unsigned fourBit;
    unsigned eightBit;
    unsigned eightBitMask;
    unsigned trueColor;
};

// GetIconTypeFromIconInfo searches these rows by side. Sides of 128 and larger are handled apart,
// as they have no classic depths.
constexpr SquareTypes theSquareTypes[] = {
    {16, Code("ics#"), Code("ics4"), Code("ics8"), Code("s8mk"), Code("is32")},
    {32, Code("ICN#"), Code("icl4"), Code("icl8"), Code("l8mk"), Code("il32")},
    {48, Code("ich#"), Code("ich4"), Code("ich8"), Code("h8mk"), Code("ih32")},
};

// Image elements of newer systems that the reader does not decode: their ARGB, PNG and JPEG 2000
// pictures of 16 to 1024 pixels, the Retina sizes among them.
constexpr unsigned theUnreadImageTypes[] = {
    Code("ic04"), Code("ic05"), Code("ic07"), Code("ic10"), Code("ic11"), Code("ic12"), Code("ic13"),
    Code("ic14"), Code("icp4"), Code("icp5"), Code("icp6"), Code("icsb"), Code("icsB"), Code("sb24"),
    Code("SB24"),
};

// Larger than any order in the table, so unknown types sort last.
constexpr int UnknownOrder = 1000;
// A four-byte type followed by a four-byte length; the length counts these 8 bytes too.
constexpr int HeaderSize = 8;
constexpr int CdefSize = CDataIcns::jp2CdefSize;
// The width and height of a PNG file, in its IHDR chunk behind the signature.
constexpr std::int64_t PngWidthAt = 16;
// DecodeEmbedded compares an element's first bytes against this to choose the PNG decoder over
// JPEG 2000.
constexpr unsigned char thePngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Channels 0 to 2 are the colours red, green, blue; channel 3 is the opacity of the whole image.
constexpr unsigned char theCdefBox[CdefSize] = {
    0x00, 0x00, 0x00, 0x22, 'c', 'd', 'e', 'f', 0x00, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x03, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x03,
};

// A linear search of the table. It returns nullptr for an unknown type, which callers turn into a
// zeroed info, mask type 0 or UnknownOrder.
ElementRow const* FindRow(unsigned type)
{
    auto const row = std::find_if(std::begin(theElementRows), std::end(theElementRows),
                                  [type](ElementRow const& candidate) { return candidate.type == type; });
    return row == std::end(theElementRows) ? nullptr : row;
}

bool BitAt(unsigned char const* bits, int index)
{
    // Most significant bit first. For example index 10 is in byte 1 at shift 7 - 2 = 5.
    return (bits[index >> 3] >> (7 - (index & 7)) & 1) != 0;
}

// Pixel words are laid out as 0xAARRGGBB; these helpers take one channel out of a word.
unsigned AlphaOf(unsigned word)
{
    return word >> 24;
}

unsigned RedOf(unsigned word)
{
    return word >> 16 & 0xFF;
}

unsigned GreenOf(unsigned word)
{
    return word >> 8 & 0xFF;
}

unsigned BlueOf(unsigned word)
{
    return word & 0xFF;
}

void SetAlpha(unsigned& word, unsigned alpha)
{
    // Keeps red, green and blue and replaces the top byte; alpha must be at most 0xFF.
    word = (word & 0x00FFFFFFU) | alpha << 24;
}

// The palette position of pixel index of a one-, four- or eight-bit image.
int PaletteIndexAt(unsigned char const* bits, int index, unsigned depth)
{
    // A set bit gives palette position 0 and a clear bit position 1.
    if (depth == 1)
        return BitAt(bits, index) ? 0 : 1;
    // Two pixels share a byte, the even pixel in the high nibble; pixel 3, for example, is the low
    // nibble of byte 1.
    if (depth == 4)
        return bits[index >> 1] >> ((index & 1) ? 0 : 4) & 0x0F;
    return bits[index];
}

// Any depth other than 1 and 4 gets the 256-colour palette.
void CreatePalette(CDataPalette& palette, unsigned depth)
{
    if (depth == 1)
        palette.CreateMonochrome();
    else if (depth == 4)
        palette.CreateMacIcns16();
    else
        palette.CreateMacIcns256();
}

// A box of a JP2 file between from and end, stepping over the boxes before it; false when a box
// length cannot be followed (0, the extended form, or past end).
bool FindBox(CByteReader const& bytes, std::int64_t from, std::int64_t end, unsigned type, std::int64_t& at,
             std::int64_t& length)
{
    // The loop needs a whole 8-byte box header before end. For example a box at 12 with length 20
    // steps the search to 32.
    for (std::int64_t position = from; position + HeaderSize <= end;) {
        std::uint32_t boxLength = 0;
        std::uint32_t boxType = 0;
        // A length below 8 fails, which covers both the 0 of a box running to the file's end and
        // the 1 of the extended form. A box reaching past end also fails.
        if (!bytes.U32BE(position, boxLength) || !bytes.U32BE(position + 4, boxType) || boxLength < HeaderSize
            || boxLength > end - position)
            return false;
        if (boxType == type) {
            at = position;
            length = boxLength;
            return true;
        }
        position += boxLength;
    }
    return false;
}

// Repeat runs of 3 to 130 are coded as 128 to 255, and literal runs of 1 to 128 as 0 to 127.
// DecodeChannel inverts both mappings.
void EmitRun(std::vector<unsigned char>& code, unsigned char const* run, int count, bool repeat)
{
    if (repeat) {
        code.push_back(static_cast<unsigned char>(count + 125));
        code.push_back(run[0]);
        return;
    }
    code.push_back(static_cast<unsigned char>(count - 1));
    code.insert(code.end(), run, run + count);
}

// One colour channel as literal runs of 1 to 128 bytes and repeat runs of 3 to 130.
void EncodeChannel(unsigned char const* data, int pixelCount, int channel, std::vector<unsigned char>& code)
{
    // Pixels are RGBA bytes, four per pixel, and channel picks one byte of each. run holds the
    // pending bytes, and repeat marks a run of at least three equal bytes. Tracing A A A A B: a
    // repeat of 4 is written as 129 A, then a literal B as 0 B.
    if (pixelCount <= 0)
        return;
    // 130 is the longest repeat run, which is longer than the longest literal run of 128.
    unsigned char run[130];
    int count = 0;
    bool repeat = false;
    run[count++] = data[channel];
    for (int i = 1; i < pixelCount; ++i) {
        unsigned char const x = data[std::size_t(i) * 4 + std::size_t(channel)];
        // The third byte decides whether the run becomes a repeat: all three must be equal.
        if (count == 2) {
            run[count++] = x;
            repeat = run[0] == x && run[1] == x;
        } else if (count < 2) {
            run[count++] = x;
        } else if (!repeat && count == 128) {
            EmitRun(code, run, count, false);
            count = 0;
            run[count++] = x;
        } else if (!repeat && x == run[count - 1] && x == run[count - 2]) {
            EmitRun(code, run, count - 2, false);
            run[0] = run[1] = run[2] = x;
            count = 3;
            repeat = true;
        } else if (repeat && (count == 130 || x != run[0])) {
            EmitRun(code, run, count, true);
            count = 0;
            run[count++] = x;
            repeat = false;
        } else {
            run[count++] = x;
        }
    }
    // Flushes the last run. A run of one or two bytes is never a repeat, so it goes out as a
    // literal.
    EmitRun(code, run, count, repeat);
}

// One channel of run-length code into every fourth byte of out; false when the data ended.
bool DecodeChannel(CByteReader const& code, std::int64_t& position, int pixelCount, unsigned char* out)
{
    // out points at the channel's byte of the first pixel; each value goes four bytes further on.
    // Any read past the code's end returns false.
    int i = 0;
    while (i < pixelCount) {
        std::uint8_t runByte = 0;
        if (!code.U8(position++, runByte))
            return false;
        if (runByte < 128) {
            // A run byte below 128 means runByte + 1 literal bytes follow; the writing stops at
            // pixelCount.
            for (int run = runByte + 1; run > 0 && i < pixelCount; --run) {
                std::uint8_t value = 0;
                if (!code.U8(position++, value))
                    return false;
                out[std::size_t(i++) * 4] = value;
            }
            continue;
        }
        std::uint8_t value = 0;
        if (!code.U8(position++, value))
            return false;
        // A run byte of 128 or more repeats the next byte runByte - 125 times, 3 to 130.
        for (int run = runByte - 125; run > 0 && i < pixelCount; --run)
            out[std::size_t(i++) * 4] = value;
    }
    return true;
}

// prefix starts at 1, so code shorter than four bytes does not count as a zero prefix.
bool HasZeroPrefix(CByteReader const& code)
{
    std::uint32_t prefix = 1;
    return code.U32BE(0, prefix) && prefix == 0;
}

// The type, then the length, both big-endian; WriteBE takes them from native 32-bit values.
QByteArray Header(std::uint32_t type, std::uint32_t length)
{
    QByteArray header(HeaderSize, '\0');
    CDataIcns::WriteBE(header.data(), &type, 4);
    CDataIcns::WriteBE(header.data() + 4, &length, 4);
    return header;
}

// A zeroed element of dataSize bytes behind its header.
QByteArray NewElement(unsigned type, qsizetype dataSize)
{
    // The length field counts the header. resize fills the data with zeros, which PutIndexed's
    // nibble packing and PutMaskBits rely on.
    QByteArray element = Header(type, std::uint32_t(HeaderSize + dataSize));
    element.resize(HeaderSize + dataSize, '\0');
    return element;
}

// One bit per pixel, most significant first, set where test holds. Every table size has a pixel
// count divisible by 8; 16×12 = 192 pixels, for example, gives 24 bytes.
template <class Test>
QByteArray Bitmap(CDataPixel const& pixel, Test test)
{
    QByteArray bits(pixel.count / 8, '\0');
    for (int i = 0; i < pixel.count; ++i)
        if (test(pixel.pixels[i]))
            bits[i >> 3] = char(bits[i >> 3] | 0x80 >> (i & 7));
    return bits;
}

// Only red is tested, so a pixel with no red is set as black whatever its green and blue. On
// reading, a set bit maps to palette position 0.
bool IsBlack(unsigned word)
{
    return RedOf(word) == 0;
}

// Any nonzero alpha sets the mask bit.
bool IsOpaque(unsigned word)
{
    return AlphaOf(word) != 0;
}

// Writes 1, 2 or 4 bytes in native order through memcpy, so out may be unaligned; any n other than
// 1 or 2 is treated as 4.
void StoreValue(void* out, std::uint32_t value, int n)
{
    if (n == 1) {
        auto const byte = std::uint8_t(value);
        std::memcpy(out, &byte, 1);
    } else if (n == 2) {
        auto const half = std::uint16_t(value);
        std::memcpy(out, &half, 2);
    } else {
        std::memcpy(out, &value, 4);
    }
}

// The reading counterpart of StoreValue, with the same treatment of n.
std::uint32_t LoadValue(void const* in, int n)
{
    if (n == 1) {
        std::uint8_t byte = 0;
        std::memcpy(&byte, in, 1);
        return byte;
    }
    if (n == 2) {
        std::uint16_t half = 0;
        std::memcpy(&half, in, 2);
        return half;
    }
    std::uint32_t word = 0;
    std::memcpy(&word, in, 4);
    return word;
}

// The pixels an embedded picture may decode: what a PNG header states, and for JPEG 2000 a
// picture of the largest side accepted; never more than that.
std::int64_t EmbeddedPixels(CByteReader const& element)
{
    // A JPEG 2000 header is not inspected here, so such a picture is charged the largest square
    // accepted.
    std::int64_t const largest = std::int64_t(CDataIcns::maxEmbeddedSide) * CDataIcns::maxEmbeddedSide;
    // A PNG is charged the pixels its header states, capped at that largest square.
    if (!CPngChunks::HasSignature(element))
        return largest;
    return std::min(CPngChunks::StatedPixels(element), largest);
}

// Whether the PNG or JPEG 2000 picture of an element states a side beyond the largest read.
bool IsLargerThanRead(CByteReader const& element)
{
    // Anything without a PNG signature goes to the JPEG 2000 check.
    if (!CPngChunks::HasSignature(element))
        return CServiceIcnsJp2::IsLargerThan(element.Span(0, element.size()), int(element.size()),
                                             CDataIcns::maxEmbeddedSide);
    // The IHDR width lies at byte 16 and the height at 20, both big-endian. If they cannot be read
    // the picture does not count as too large, and its decoding decides instead.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    return element.U32BE(PngWidthAt, width) && element.U32BE(PngWidthAt + 4, height)
        && std::max(width, height) > std::uint32_t(CDataIcns::maxEmbeddedSide);
}

} // namespace

// Writes the four characters high byte first, then a terminator, so buffer must hold 5 bytes. A
// null buffer gives null.
char* icns_type_str(unsigned type, char* buffer)
{
    if (!buffer)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        buffer[i] = char(type >> (24 - 8 * i) & 0xFF);
    buffer[4] = '\0';
    return buffer;
}

// icon stays null until Load or Save hands one in.
CDataIcns::CDataIcns(QString path)
    : path(std::move(path)), icon(nullptr)
{
}

CDataIcns::~CDataIcns() = default;

// An unknown type gives an all-zero info, so hasImage and hasMask are false.
CDataIcns::icns_icon_info_t CDataIcns::GetImageInfoForType(unsigned type)
{
    icns_icon_info_t info{};
    ElementRow const* row = FindRow(type);
    if (!row)
        return info;
    info.type = row->type;
    info.hasImage = row->hasImage;
    info.hasMask = row->hasMask;
    info.width = row->width;
    info.height = row->height;
    info.channels = std::uint8_t(row->channels);
    info.pixelDepth = std::uint16_t(row->pixelDepth);
    info.bitDepth = std::uint16_t(row->bitDepth);
    // Counted in 64 bits, so the product of width, height and depth cannot overflow.
    info.rawDataSize = std::uint64_t(row->width) * row->height * row->bitDepth / 8;
    return info;
}

unsigned CDataIcns::GetMaskTypeForIconType(unsigned type)
{
    ElementRow const* row = FindRow(type);
    return row ? row->maskType : 0;
}

int CDataIcns::GetElementOrder(unsigned type)
{
    ElementRow const* row = FindRow(type);
    return row ? row->order : UnknownOrder;
}

unsigned CDataIcns::GetIconTypeFromIconInfo(icns_icon_info_t info)
{
    // The inverse of the table: it finds the type that stores an image of the requested size and
    // depth, or 0 when none does.
    if (!info.hasImage && !info.hasMask)
        return 0;
    // Without a size, only the one-bit rows can be recognised, by their rawDataSize of 24 or 32
    // bytes.
    if (info.width == 0 || info.height == 0) {
        if (info.hasImage && info.hasMask)
            return 0;
        return info.rawDataSize == 24 ? Code("icm#") : info.rawDataSize == 32 ? Code("ics#") : 0;
    }
    // When bitDepth is missing it is derived as channels times pixelDepth, except for sides of 128
    // and more, whose types do not depend on depth.
    unsigned depth = info.bitDepth;
    if (depth == 0 && !(info.width >= 128 && info.height >= 128)) {
        if (info.channels == 0 || info.pixelDepth == 0)
            return 0;
        depth = unsigned(info.channels) * info.pixelDepth;
    }
    // 16×12 maps to the icm family, which only has depths 1, 4 and 8.
    if (info.width == 16 && info.height == 12)
        return depth == 1 ? Code("icm#") : depth == 4 ? Code("icm4") : depth == 8 ? Code("icm8") : 0;
    if (info.width != info.height)
        return 0;
    // For example a 32×32 request of depth 32 gives il32, and one of depth 8 without an image
    // gives l8mk.
    for (SquareTypes const& square : theSquareTypes) {
        if (square.side != info.width)
            continue;
        if (depth == 8)
            return info.hasImage ? square.eightBit : info.hasMask ? square.eightBitMask : 0;
        return depth == 1 ? square.oneBit : depth == 4 ? square.fourBit : depth == 32 ? square.trueColor : 0;
    }
    // At 128 an image or depth 32 gives it32, and a mask or depth 8 gives t8mk.
    if (info.width == 128) {
        if (info.hasImage || depth == 32)
            return Code("it32");
        return info.hasMask || depth == 8 ? Code("t8mk") : 0;
    }
    // 256 and 512 choose ic08 and ic09 whatever the depth; every other size gives 0.
    return info.width == 256 ? Code("ic08") : info.width == 512 ? Code("ic09") : 0;
}

bool CDataIcns::IconImage2IconInfo(CDataIconImage const& image, icns_icon_info_t* info, unsigned* type, unsigned* maskType)
{
    // An image without a pixel buffer is asked for at width 0. With no mask and a rawDataSize of 0
    // that yields type 0, so the image is rejected.
    bool const hasBuffer = image.pixel && image.pixel->pixels;
    icns_icon_info_t request{};
    request.hasImage = true;
    request.width = hasBuffer ? std::uint32_t(std::max(image.pixel->width, 0)) : 0;
    request.height = hasBuffer ? std::uint32_t(std::max(image.pixel->height, 0)) : 0;
    // A 24-bit image goes into the 32-bit element: its pixel words, alpha included, lose nothing.
    int const depth = image.depth == 24 ? 32 : image.depth;
    // Depth 32 is four 8-bit channels; any other depth is one channel of that depth.
    request.channels = depth == 32 ? 4 : 1;
    request.pixelDepth = std::uint16_t(depth / request.channels);
    request.bitDepth = std::uint16_t(depth);
    // The outputs are written only on success. For example 48×48 at depth 4 gives ich4 with mask
    // ich#.
    unsigned const found = GetIconTypeFromIconInfo(request);
    if (!found)
        return false;
    if (info)
        *info = request;
    if (type)
        *type = found;
    if (maskType)
        *maskType = GetMaskTypeForIconType(found);
    return true;
}

// A bounds-checked view of the whole file as ReadFile read it; its pointers depend on data staying
// unchanged.
CByteReader CDataIcns::Bytes() const
{
    return CByteReader(reinterpret_cast<unsigned char const*>(data.constData()), data.size());
}

// The test of HeaderFits, without its messages: the signature matches and the stated length equals
// the data size.
bool CDataIcns::IsIcnsDataOk() const
{
    CByteReader const bytes = Bytes();
    std::uint32_t signature = 0;
    std::uint32_t length = 0;
    return bytes.U32BE(0, signature) && bytes.U32BE(4, length) && signature == Code("icns")
        && std::int64_t(length) == bytes.size();
}

// The element's data, without its header, since index offsets point past it.
CByteReader CDataIcns::DataOf(IndexedElement const& element) const
{
    return Bytes().Sub(element.offset, element.size);
}

// The first element of that type in file order, so later duplicates are never used as masks.
CDataIcns::IndexedElement const* CDataIcns::FirstOfType(unsigned type) const
{
    auto const found = firstIndexOfType.constFind(type);
    return found == firstIndexOfType.cend() ? nullptr : &index[*found];
}

unsigned char const* CDataIcns::FindDataPointerByElementType(unsigned type) const
{
    IndexedElement const* element = FirstOfType(type);
    // This points at the element's header, 8 bytes before its data, not at the data.
    return element ? Bytes().Span(element->offset - HeaderSize, HeaderSize) : nullptr;
}

int CDataIcns::Load(CDataIcon* icon)
{
    this->icon = icon;
    // Every counter and the index are reset, so a second Load on the same object starts clean.
    imageElements = imagesRead = leftByBudget = leftOfType = leftDamaged = leftTooLarge = leftWithoutMask = 0;
    elementVisits = 0;
    unreadTypes.clear();
    fault.clear();
    index.clear();
    firstIndexOfType.clear();
    // A read failure leaves its message in fault; the code returned is FileOpenFailed only when
    // the file could not be opened.
    int const opened = ReadFile();
    if (!fault.isEmpty() || !HeaderFits())
        return opened;
    // A damaged element list still returns its code, but the elements indexed before the damage
    // are read all the same.
    int const result = IndexElements();
    ReadIndexedElements();
    // "holds no images" is set only when no other fault explains the result.
    if (fault.isEmpty() && imageElements == 0)
        fault = QObject::tr("it holds no images");
    return result;
}

int CDataIcns::ReadFile()
{
    // Only a regular file can be icns data: opening a pipe would block, and a device would be
    // read without end.
    QFileInfo const info(path);
    // A name that does not exist falls through to the open and fails there as FileOpenFailed.
    if (info.exists() && !info.isFile() && !info.isDir()) {
        fault = QObject::tr("it is not a regular file");
        return NoError;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fault = QObject::tr("it could not be opened: %1").arg(file.errorString());
        return FileOpenFailed;
    }
    // The header length is 32 bits, so a larger file is not icns data and is not read into memory.
    if (file.size() > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        fault = QObject::tr("it is larger than a Macintosh icon file can be");
        return NoError;
    }
    // Read in full; every later step works on this one buffer.
    data = file.readAll();
    return NoError;
}

// Sets fault and returns false unless the file starts with the icns signature and its stated
// length equals the file size.
bool CDataIcns::HeaderFits()
{
    CByteReader const bytes = Bytes();
    std::uint32_t signature = 0;
    std::uint32_t length = 0;
    if (!bytes.U32BE(0, signature) || !bytes.U32BE(4, length) || signature != Code("icns"))
        fault = QObject::tr("it is not a Macintosh icon file");
    else if (std::int64_t(length) != bytes.size())
        fault = QObject::tr("its length does not match its header: the header states %1 bytes, the file holds %2")
                    .arg(QString::number(length), QString::number(bytes.size()));
    else if (bytes.size() <= 2 * HeaderSize)
        fault = QObject::tr("it holds no images");
    // A file of at most 16 bytes can hold at most one element with no data, so it is rejected
    // before indexing.
    return fault.isEmpty();
}

// The elements are walked once; every later look-up, a mask's among them, goes through the index,
// so a file of many elements costs no more than their number.
int CDataIcns::IndexElements()
{
    // Appends {type, data offset, data size} per element and records each type's first position.
    CByteReader const bytes = Bytes();
    std::int64_t position = HeaderSize;
    do {
        ++elementVisits;
        std::uint32_t type = 0;
        std::uint32_t length = 0;
        // The length is read as signed, so one of 2^31 or more becomes negative and fails the test
        // below. An unreadable header gives 0 and fails as well.
        auto const signedLength = std::int32_t(bytes.U32BE(position, type) && bytes.U32BE(position + 4, length) ? length : 0);
        if (signedLength < HeaderSize || !bytes.Has(position, signedLength)) {
            fault = QObject::tr("it is damaged: the element at byte %1 states a length of %2 bytes, which the file "
                                "does not hold")
                        .arg(QString::number(position), QString::number(length));
            return DamagedElementList;
        }
        // Only the first element of a type is recorded.
        if (!firstIndexOfType.contains(type))
            firstIndexOfType.insert(type, index.size());
        index.push_back({type, position + HeaderSize, signedLength - HeaderSize});
        position += signedLength;
    } while (position + HeaderSize <= bytes.size());
    // The loop stops once fewer than 8 bytes remain, so a trailing 1 to 7 bytes are ignored. For
    // example a 28-byte file with one 20-byte element indexes {type, 16, 12}.
    return NoError;
}

void CDataIcns::ReadIndexedElements()
{
    // Without an icon to add to, nothing is planned or decoded.
    if (!icon)
        return;
    // Planning comes first, so that only elements that will be read are decoded.
    std::vector<Fate> fates = PlanElements();
    // The embedded pictures are decoded before the walk; the walk then adds them in file order
    // among the classic images.
    std::vector<std::unique_ptr<CDataPixel>> pictures = DecodeEmbeddedPictures(fates);
    for (std::size_t i = 0; i < index.size(); ++i) {
        TraceElement(index[i].type);
        if (fates[i] == Fate::Decode)
            fates[i] = Read(index[i], pictures[i]);
        Count(index[i].type, fates[i]);
    }
}

namespace {

bool IsUnreadImageType(unsigned type)
{
    return std::find(std::begin(theUnreadImageTypes), std::end(theUnreadImageTypes), type)
        != std::end(theUnreadImageTypes);
}

} // namespace

// Every image, classic or embedded, takes its pixels from the one budget of the file, in file
// order, before anything is decoded; a classic element whose mask element is missing would make
// no image and takes nothing.
std::vector<CDataIcns::Fate> CDataIcns::PlanElements() const
{
    // The budget grows with the file's size in bytes. Whatever budget.Take refuses is left
    // ByBudget without being decoded.
    CPixelBudget budget(data.size());
    std::vector<Fate> fates;
    fates.reserve(index.size());
    for (IndexedElement const& element : index) {
        icns_icon_info_t const info = GetImageInfoForType(element.type);
        bool const embedded = IsEmbeddedPicture(element.type);
        // A classic element costs width times height; an embedded one costs what EmbeddedPixels
        // states.
        std::int64_t const pixels = embedded ? EmbeddedPixels(DataOf(element)) : std::int64_t(info.width) * info.height;
        // The checks run in order: unread types, elements without an image (masks, TOC and unknown
        // types), classic images lacking their mask element, and oversized pictures. None of these
        // takes from the budget.
        if (IsUnreadImageType(element.type))
            fates.push_back(Fate::OfType);
        else if (!info.hasImage)
            fates.push_back(Fate::NoImage);
        else if (!embedded && !FirstOfType(GetMaskTypeForIconType(element.type)))
            fates.push_back(Fate::WithoutMask);
        else if (embedded && IsLargerThanRead(DataOf(element)))
            fates.push_back(Fate::TooLarge);
        else
            fates.push_back(budget.Take(pixels) ? Fate::Decode : Fate::ByBudget);
    }
    return fates;
}

// A classic element is decoded here; an embedded one arrives already decoded, and a null picture
// counts as Damaged.
CDataIcns::Fate CDataIcns::Read(IndexedElement const& element, std::unique_ptr<CDataPixel>& picture)
{
    if (!IsEmbeddedPicture(element.type))
        return ReadClassic(element.type, DataOf(element));
    return AddEmbedded(std::move(picture)) ? Fate::Added : Fate::Damaged;
}

void CDataIcns::Count(unsigned type, Fate fate)
{
    // Elements without an image, masks among them, are not counted as images.
    if (fate == Fate::NoImage)
        return;
    ++imageElements;
    if (fate == Fate::Added)
        ++imagesRead;
    else if (fate == Fate::ByBudget)
        ++leftByBudget;
    else if (fate == Fate::WithoutMask)
        ++leftWithoutMask;
    else if (fate == Fate::Damaged)
        ++leftDamaged;
    else if (fate == Fate::TooLarge)
        ++leftTooLarge;
    // An unread type is also listed, once each, in the order first met, for UnreadTypesCause.
    if (fate != Fate::OfType)
        return;
    ++leftOfType;
    if (!unreadTypes.contains(type))
        unreadTypes.append(type);
}

namespace {

// The elements of image types not read here, with the codes of those types.
QString UnreadTypesCause(int elements, QList<unsigned> const& types)
{
    // Each type appears as its four characters in quotes.
    QStringList codes;
    char name[5];
    for (unsigned const type : types)
        codes += QStringLiteral("'%1'").arg(QString::fromLatin1(icns_type_str(type, name)));
    QString const listed = codes.join(QStringLiteral(", "));
    // There are three phrasings: one element, several of one type, and several of more types.
    if (elements == 1)
        return QObject::tr("1 is of a type not read here (%1)").arg(listed);
    if (types.size() == 1)
        return QObject::tr("%1 are of a type not read here (%2)").arg(QString::number(elements), listed);
    return QObject::tr("%1 are of types not read here (%2)").arg(QString::number(elements), listed);
}

} // namespace

QString CDataIcns::CutReason() const
{
    // A fault that stopped the reading outranks the per-image counts.
    if (!fault.isEmpty())
        return fault;
    QStringList causes;
    if (leftDamaged > 0)
        causes += leftDamaged == 1 ? QObject::tr("1 is damaged") : QObject::tr("%1 are damaged").arg(leftDamaged);
    if (leftTooLarge > 0)
        causes += leftTooLarge == 1
                    ? QObject::tr("1 is larger than the largest read here (%1 pixels a side)").arg(maxEmbeddedSide)
                    : QObject::tr("%1 are larger than the largest read here (%2 pixels a side)")
                          .arg(QString::number(leftTooLarge), QString::number(maxEmbeddedSide));
    if (leftWithoutMask > 0)
        causes += leftWithoutMask == 1 ? QObject::tr("1 lacks its mask")
                                       : QObject::tr("%1 lack their masks").arg(leftWithoutMask);
    if (leftOfType > 0)
        causes += UnreadTypesCause(leftOfType, unreadTypes);
    if (leftByBudget > 0)
        causes += QObject::tr("%1 would take more memory than a file of this size may").arg(leftByBudget);
    // Empty when every image element was read.
    if (causes.isEmpty())
        return QString();
    // For example "3 of 5 images: 1 is damaged; 1 lacks its mask".
    QString const joined = causes.join(QStringLiteral("; "));
    if (imageElements == 1)
        return QObject::tr("%1 of 1 image: %2").arg(QString::number(imagesRead), joined);
    return QObject::tr("%1 of %2 images: %3").arg(QString::number(imagesRead), QString::number(imageElements), joined);
}

// Rows with an image but no mask element; in the table these are ic08 and ic09.
bool CDataIcns::IsEmbeddedPicture(unsigned type)
{
    return GetImageInfoForType(type).hasImage && GetMaskTypeForIconType(type) == 0;
}

namespace {

// What OpenJPEG may hold at once over the decodings that run side by side: two pictures of the
// largest side accepted, or many small ones, as real files hold.
constexpr std::int64_t MaxWorkingBytes = std::int64_t(48) << 20;

} // namespace

// The embedded pictures are independent of each other and of the other elements, so they are
// decoded at once, in batches whose working memory stays within what one large picture needs;
// the walk that follows adds them in their turn.
std::vector<std::unique_ptr<CDataPixel>> CDataIcns::DecodeEmbeddedPictures(std::vector<Fate> const& fates) const
{
    // One entry per index entry, null unless that element is decoded here.
    std::vector<std::unique_ptr<CDataPixel>> pictures(index.size());
    std::vector<std::size_t> jobs;
    for (std::size_t i = 0; i < index.size(); ++i)
        if (fates[i] == Fate::Decode && IsEmbeddedPicture(index[i].type))
            jobs.push_back(i);
    // The working bytes the JPEG 2000 service states for one job. It is asked again when a job
    // joins a batch.
    auto const working = [this, &jobs](std::size_t job) {
        CByteReader const element = DataOf(index[jobs[job]]);
        return CServiceIcnsJp2::WorkingBytes(element.Span(0, element.size()), int(element.size()), maxEmbeddedSide);
    };
    // Batches form greedily: the first job always goes in, even past MaxWorkingBytes, and later
    // jobs join while the sum stays within it. Working sizes of 30, 10 and 10 MiB make batches of
    // 40 and 10 against the 48 MiB cap.
    for (std::size_t first = 0; first < jobs.size();) {
        std::size_t last = first + 1;
        for (std::int64_t held = working(first); last < jobs.size() && held + working(last) <= MaxWorkingBytes; ++last)
            held += working(last);
        // Each job writes only its own entry of pictures, so the parallel writes never overlap.
        CServiceParallel::For(int(last - first), [&](int job) {
            std::size_t const at = jobs[first + std::size_t(job)];
            CByteReader const element = DataOf(index[at]);
            pictures[at].reset(DecodeEmbedded(int(element.size()), element.Span(0, element.size())));
        });
        first = last;
    }
    return pictures;
}

bool CDataIcns::AddEmbedded(std::unique_ptr<CDataPixel> pixel)
{
    if (!icon || !pixel)
        return false;
    // release hands the pixels to the image, and icon takes the image.
    icon->Add(new CDataIconImage(pixel.release(), 32, true));
    return true;
}

// Logs the element's type, size, depth and flags to the formats debug category.
void CDataIcns::TraceElement(unsigned type)
{
    char name[5];
    icns_icon_info_t const info = GetImageInfoForType(type);
    qCDebug(lcFormats) << icns_type_str(type, name);
    qCDebug(lcFormats) << QString("%1x%2 %3 %4 %5")
                    .arg(info.width)
                    .arg(info.height)
                    .arg(info.bitDepth)
                    .arg(info.hasMask ? "[mask]" : "")
                    .arg(info.hasImage ? "[image]" : "");
    qCDebug(lcFormats) << "====";
}

// Rows of 32 bits are true colour; the rest are palette indexes.
CDataIcns::Fate CDataIcns::ReadClassic(unsigned type, CByteReader const& element)
{
    return GetImageInfoForType(type).bitDepth == 32 ? ReadTrueColour(type, element) : ReadIndexed(type, element);
}

CDataIcns::Fate CDataIcns::AddMasked(std::unique_ptr<CDataPixel> pixel, unsigned type, int depth)
{
    // A mask whose size does not match the image, or whose data is too short, drops the image
    // here, even though planning saw that the mask element exists.
    if (!ReadMask(type, pixel.get()))
        return Fate::WithoutMask;
    icon->Add(new CDataIconImage(pixel.release(), depth, false));
    return Fate::Added;
}

// Reads an indexed element from a raw pointer and length, outside the walk.
bool CDataIcns::ReadIconImage48_12(unsigned type, int dataLength, unsigned char const* data)
{
    return ReadIndexed(type, CByteReader(data, dataLength)) == Fate::Added;
}

CDataIcns::Fate CDataIcns::ReadIndexed(unsigned type, CByteReader const& element)
{
    icns_icon_info_t const info = GetImageInfoForType(type);
    if (!icon || !info.hasImage || info.bitDepth == 0 || info.bitDepth > 8)
        return Fate::Damaged;
    // The whole raw size must be present, for example 1024 bytes for icl8. For a '#' type this is
    // the image half.
    unsigned char const* bits = element.Span(0, std::int64_t(info.rawDataSize));
    if (!bits)
        return Fate::Damaged;
    auto pixel = std::make_unique<CDataPixel>(int(info.width), int(info.height));
    pixel->palette = new CDataPalette;
    CreatePalette(*pixel->palette, info.bitDepth);
    // Each pixel takes its colour from the palette, and its alpha stays as the palette gives it
    // until ReadMask sets it.
    for (int i = 0; i < pixel->count; ++i)
        pixel->pixels[i] = pixel->palette->colors.value(PaletteIndexAt(bits, i, info.bitDepth));
    return AddMasked(std::move(pixel), type, info.bitDepth);
}

bool CDataIcns::ReadMask(unsigned type, CDataPixel* pixel) const
{
    // The mask element comes from the table, and its first occurrence in the file is used.
    unsigned const maskType = GetMaskTypeForIconType(type);
    icns_icon_info_t const mask = GetImageInfoForType(maskType);
    IndexedElement const* found = maskType ? FirstOfType(maskType) : nullptr;
    if (!pixel || !pixel->pixels || !found)
        return false;
    // The mask's size must equal the image's.
    if (pixel->width != int(mask.width) || pixel->height != int(mask.height))
        return false;
    CByteReader const element = DataOf(*found);
    if (mask.bitDepth == 1) {
        std::int64_t const n = pixel->count / 8;
        // A '#' element exactly twice the bitmap size has its mask in the second half; otherwise
        // the mask is read from the start. For ics#, n is 32 and a 64-byte element gives the mask
        // at 32.
        unsigned char const* bits = element.Span(element.size() == 2 * n ? n : 0, n);
        if (!bits)
            return false;
        for (int i = 0; i < pixel->count; ++i)
            SetAlpha(pixel->pixels[i], BitAt(bits, i) ? 0xFF : 0);
        return true;
    }
    // An 8-bit mask holds one alpha byte per pixel.
    unsigned char const* alpha = element.Span(0, pixel->count);
    if (!alpha)
        return false;
    for (int i = 0; i < pixel->count; ++i)
        SetAlpha(pixel->pixels[i], alpha[i]);
    return true;
}

// Reads a true-colour element from a raw pointer and length, outside the walk.
bool CDataIcns::ReadIconImage128_16_32Bits(unsigned type, int dataLength, unsigned char const* data)
{
    return ReadTrueColour(type, CByteReader(data, dataLength)) == Fate::Added;
}

CDataIcns::Fate CDataIcns::ReadTrueColour(unsigned type, CByteReader const& element)
{
    icns_icon_info_t const info = GetImageInfoForType(type);
    // Only 32-bit rows with a mask element are read here; embedded pictures take another path.
    if (!icon || info.bitDepth != 32 || GetMaskTypeForIconType(type) == 0)
        return Fate::Damaged;
    auto pixel = std::make_unique<CDataPixel>(int(info.width), int(info.height));
    // Data shorter than the raw size is run-length coded. il32, for example, holds 4096 raw bytes,
    // and anything shorter is decoded as RLE.
    if (element.size() < std::int64_t(info.rawDataSize)) {
        // The decoder fills the pixel buffer itself, three bytes of each word.
        auto* rgb = reinterpret_cast<unsigned char*>(pixel->pixels);
        int size = pixel->count * 4;
        // The buffer's size equals what the decoder needs, so it reuses the buffer instead of
        // allocating one.
        if (!DecodeRLE24(int(element.size()), element.Span(0, element.size()), pixel->count, &size, &rgb))
            return Fate::Damaged;
        // Works in place: byte i*4 is read before word i is written over it. Alpha starts opaque,
        // and the mask sets it after.
        for (int i = 0; i < pixel->count; ++i) {
            unsigned char const* bytes = rgb + std::size_t(i) * 4;
            unsigned const word = 0xFF000000U | unsigned(bytes[0]) << 16 | unsigned(bytes[1]) << 8 | bytes[2];
            pixel->pixels[i] = word;
        }
    } else {
        // Raw data is four bytes per pixel in the order alpha, red, green, blue.
        unsigned char const* argb = element.Span(0, std::int64_t(info.rawDataSize));
        for (int i = 0; i < pixel->count; ++i) {
            unsigned char const* bytes = argb + std::size_t(i) * 4;
            pixel->pixels[i] = unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 | bytes[3];
        }
    }
    return AddMasked(std::move(pixel), type, 32);
}

// Accepts only ic08 and ic09, and decodes at once on the calling thread.
bool CDataIcns::ReadIconImage512_256_32Bits(unsigned type, int dataLength, unsigned char const* data)
{
    if (!icon || (type != Code("ic08") && type != Code("ic09")))
        return false;
    return AddEmbedded(std::unique_ptr<CDataPixel>(DecodeEmbedded(dataLength, data)));
}

CDataPixel* CDataIcns::DecodeEmbedded(int dataLength, unsigned char const* data)
{
    // Data shorter than the 8-byte signature gives null.
    unsigned char const* signature = CByteReader(data, dataLength).Span(0, sizeof thePngSignature);
    if (!signature)
        return nullptr;
    // Both decoders are given maxEmbeddedSide as their limit.
    bool const isPng = std::memcmp(signature, thePngSignature, sizeof thePngSignature) == 0;
    return isPng ? CServiceIcnsPng::Decode(data, dataLength, maxEmbeddedSide)
                 : CServiceIcnsJp2::Decode(data, dataLength, maxEmbeddedSide);
}

// Reads n bytes, first most significant, into an integer of n bytes. An n of 3 is stored as 4
// bytes, and an n outside 1 to 4 writes nothing. For example 01 02 gives 0x0102.
void CDataIcns::ReadBE(void* out, void const* in, int n)
{
    if (!out || !in || n < 1 || n > 4)
        return;
    auto const* bytes = static_cast<unsigned char const*>(in);
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 8 | bytes[i];
    StoreValue(out, value, n);
}

// As ReadBE, except that the last byte is the most significant.
void CDataIcns::ReadLE(void* out, void const* in, int n)
{
    if (!out || !in || n < 1 || n > 4)
        return;
    auto const* bytes = static_cast<unsigned char const*>(in);
    std::uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    StoreValue(out, value, n);
}

// Only 1, 2 or 4 bytes are written. The value is read at that width in native order and written
// most significant byte first, so 0x0102 with n 2 gives 01 02.
void CDataIcns::WriteBE(void* out, void const* value, int n)
{
    if (!out || !value || (n != 1 && n != 2 && n != 4))
        return;
    std::uint32_t const word = LoadValue(value, n);
    auto* bytes = static_cast<unsigned char*>(out);
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(word >> (8 * (n - 1 - i)));
}

// Decodes red, green and blue, each a whole channel of pixelCount values, into RGBA bytes, leaving
// the fourth byte 0.
bool CDataIcns::DecodeRLE24(int dataLength, unsigned char const* data, int pixelCount, int* bufferSize,
                            unsigned char** buffer)
{
    // The guard keeps pixelCount * 4 within int.
    if (!data || !bufferSize || !buffer || pixelCount < 0 || pixelCount > std::numeric_limits<int>::max() / 4)
        return false;
    int const needed = pixelCount * 4;
    // A buffer handed in is reused only when its size is exactly right.
    if (*buffer && *bufferSize == needed) {
        // Bytes that the code does not reach stay 0, also in a buffer handed in.
        std::memset(*buffer, 0, std::size_t(needed));
    } else {
        // Otherwise a zeroed buffer is made with calloc, at least 1 byte even for no pixels, and
        // it replaces the caller's pointer and size.
        auto* fresh = static_cast<unsigned char*>(std::calloc(std::size_t(std::max(needed, 1)), 1));
        if (!fresh)
            return false;
        *buffer = fresh;
        *bufferSize = needed;
    }
    CByteReader const code(data, dataLength);
    // it32 data starts with four zero bytes, which are skipped.
    std::int64_t position = HasZeroPrefix(code) ? 4 : 0;
    // Channels follow each other, and position carries from one to the next.
    for (int channel = 0; channel < 3; ++channel)
        if (!DecodeChannel(code, position, pixelCount, *buffer + channel))
            return false;
    return true;
}

bool CDataIcns::EncodeRLE24(int length, unsigned char const* data, int* codeSize, unsigned char** code)
{
    if (!data || !codeSize || !code || length < 0)
        return false;
    // Input is RGBA bytes; a trailing part pixel is ignored.
    int const pixelCount = length / 4;
    std::vector<unsigned char> out;
    try {
        // Worst case all literals: per channel, one header byte for each 128 bytes, plus one more.
        out.reserve(4 + 3 * (std::size_t(pixelCount) + std::size_t(pixelCount) / 128 + 1));
        // 65536 bytes is 128×128 pixels of four bytes, it32's size, which takes the four zero
        // bytes DecodeRLE24 skips.
        if (length >= 65536)
            out.insert(out.end(), 4, 0);
        for (int channel = 0; channel < 3; ++channel)
            EncodeChannel(data, pixelCount, channel, out);
    } catch (std::bad_alloc const&) {
        return false;
    }
    *codeSize = int(out.size());
    *code = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(out.size(), 1)));
    // A failed malloc still returns true, with *code null, so callers test the pointer as PutRle
    // does. The caller frees the code with free.
    if (*code)
        std::memcpy(*code, out.data(), out.size());
    return true;
}

// buffer holds a JP2 file followed by CdefSize spare bytes. The cdef box goes into the jp2h header
// box after its colr box, or first in jp2h when there is no colr.
void CDataIcns::PlaceJp2Cdef(unsigned char* buffer, int length)
{
    if (!buffer || length < CdefSize)
        return;
    // Only the file part is searched, so the spare bytes at the end are never taken for boxes.
    std::int64_t const fileEnd = length - CdefSize;
    CByteReader const bytes(buffer, fileEnd);
    std::int64_t jp2h = 0;
    std::int64_t jp2hLength = 0;
    // The top-level search starts at 12, past the 12-byte JP2 signature box. Without a jp2h box
    // the buffer is left unchanged.
    if (!FindBox(bytes, 12, fileEnd, Code("jp2h"), jp2h, jp2hLength))
        return;
    std::int64_t colr = 0;
    std::int64_t colrLength = 0;
    std::int64_t const insertAt = FindBox(bytes, jp2h + HeaderSize, jp2h + jp2hLength, Code("colr"), colr, colrLength)
                                    ? colr + colrLength
                                    : jp2h + HeaderSize;
    // jp2h grows by the inserted box, and its length field is rewritten.
    auto const grown = std::uint32_t(jp2hLength + CdefSize);
    WriteBE(buffer + jp2h, &grown, 4);
    // Everything from the insertion point to the file's end moves up into the spare bytes, opening
    // the gap the box is copied into.
    std::memmove(buffer + insertAt + CdefSize, buffer + insertAt, std::size_t(fileEnd - insertAt));
    std::memcpy(buffer + insertAt, theCdefBox, CdefSize);
}

// Returns NothingWritten with a null icon, when no element results, or when an element cannot be
// made. leftOut gets the indexes of images not written.
int CDataIcns::Save(CDataIcon* icon)
{
    this->icon = icon;
    leftOut.clear();
    errorString.clear();
    if (!icon)
        return NothingWritten;
    // The JPEG 2000 elements are encoded for every image up front, before the replacement rules
    // below, so an encoding can go unused.
    std::vector<QByteArray> const coded = EncodeEmbeddedPictures(icon->images);
    Elements elements;
    // The image each element was made from: a later image of the same element type replaces it,
    // except that a 24-bit image does not replace one of 32 bits, whose alpha it lacks.
    QHash<unsigned, qsizetype> madeFrom;
    for (qsizetype i = 0; i < icon->images.size(); ++i) {
        CDataIconImage* image = icon->images[i];
        unsigned type = 0;
        unsigned maskType = 0;
        // Images of no icns type are logged to stderr and left out.
        if (!IconImage2IconInfo(*image, nullptr, &type, &maskType)) {
            std::fprintf(stderr, "icon image not supported by icns. %dx%d %d", image->pixel ? image->pixel->width : 0,
                         image->pixel ? image->pixel->height : 0, image->depth);
            leftOut += i;
            continue;
        }
        auto const earlier = madeFrom.constFind(type);
        // With images 0 at depth 32 and 1 at depth 24, both il32, image 1 is left out. In the
        // reverse order image 1 replaces image 0 and image 0 is left out.
        if (image->depth == 24 && earlier != madeFrom.cend() && icon->images[*earlier]->depth == 32) {
            leftOut += i;
            continue;
        }
        // One failed element abandons the whole save.
        if (!PutElement(elements, *image->pixel, type, maskType, coded[std::size_t(i)]))
            return NothingWritten;
        // The replaced earlier image joins leftOut; the sort below puts the indexes in order.
        if (earlier != madeFrom.cend())
            leftOut += *earlier;
        madeFrom.insert(type, i);
    }
    std::sort(leftOut.begin(), leftOut.end());
    return elements.isEmpty() ? NothingWritten : WriteElements(elements);
}

// The JPEG 2000 elements, the bulk of the work, are coded at once before the images are put in
// their order; an entry stays empty for an image of another element or a failed encoding.
// The largest picture is started first, so the smaller ones run beside it instead of after it; it
// is the calling thread's, whose heap the program's start prepared.
std::vector<QByteArray> CDataIcns::EncodeEmbeddedPictures(QList<CDataIconImage*> const& images)
{
    // An empty entry marks an image of another type or a failed encoding.
    std::vector<QByteArray> coded(std::size_t(images.size()));
    std::vector<std::pair<qsizetype, unsigned>> jobs;
    for (qsizetype i = 0; i < images.size(); ++i) {
        unsigned type = 0;
        if (IconImage2IconInfo(*images[i], nullptr, &type, nullptr) && IsEmbeddedPicture(type))
            jobs.emplace_back(i, type);
    }
    // Sorted by pixel count, largest first; the stable sort keeps image order among equal sizes.
    std::stable_sort(jobs.begin(), jobs.end(), [&images](auto const& a, auto const& b) {
        return images[a.first]->pixel->count > images[b.first]->pixel->count;
    });
    // Each job writes only its own image's entry.
    CServiceParallel::For(int(jobs.size()), [&](int job) {
        auto const [index, type] = jobs[std::size_t(job)];
        coded[std::size_t(index)] = Jp2Element(*images[index]->pixel, type);
    });
    return coded;
}

// Returns false only when an embedded picture has no encoding or the RLE coding fails.
bool CDataIcns::PutElement(Elements& elements, CDataPixel const& pixel, unsigned type, unsigned maskType,
                           QByteArray const& coded)
{
    icns_icon_info_t const info = GetImageInfoForType(type);
    // One-bit types carry their own mask in the same element.
    if (info.bitDepth == 1) {
        PutOneBit(elements, pixel, type);
        return true;
    }
    if (info.bitDepth == 4 || info.bitDepth == 8) {
        PutIndexed(elements, pixel, type, info.bitDepth);
        PutMaskBits(elements, pixel, maskType);
        return true;
    }
    // With no mask element the type is an embedded picture, already encoded.
    if (maskType == 0) {
        if (coded.isEmpty())
            return false;
        elements.insert(type, coded);
        return true;
    }
    // The remaining 32-bit types are RLE colour plus a separate 8-bit alpha mask element.
    if (!PutRle(elements, pixel, type))
        return false;
    PutAlphaMask(elements, pixel, maskType);
    return true;
}

// The element is header, image bits, then mask bits; for ICN# that is 8 + 128 + 128 = 264 bytes.
// The element's map entry is replaced whole, so a mask half stored earlier by PutMaskBits is
// overwritten.
void CDataIcns::PutOneBit(Elements& elements, CDataPixel const& pixel, unsigned type)
{
    QByteArray const image = Bitmap(pixel, IsBlack);
    QByteArray const mask = Bitmap(pixel, IsOpaque);
    elements.insert(type, Header(type, std::uint32_t(HeaderSize + image.size() + mask.size())) + image + mask);
}

void CDataIcns::PutIndexed(Elements& elements, CDataPixel const& pixel, unsigned type, int depth)
{
    CDataPalette palette;
    CreatePalette(palette, unsigned(depth));
    // For example icl4 holds 1024 * 4 / 8 = 512 bytes. The zeroed data lets nibbles be ORed in.
    QByteArray element = NewElement(type, qsizetype(pixel.count) * depth / 8);
    char* indices = element.data() + HeaderSize;
    for (int i = 0; i < pixel.count; ++i) {
        unsigned const word = pixel.pixels[i];
        // Each pixel takes the position palette.IndexOf returns for its colour; alpha is ignored
        // here, as it goes into the mask.
        int const index = palette.IndexOf(RedOf(word), GreenOf(word), BlueOf(word));
        // Eight-bit indexes take a byte each; four-bit ones share a byte, the even pixel in the
        // high nibble.
        if (depth == 8)
            indices[i] = char(index);
        else
            indices[i >> 1] = char(indices[i >> 1] | (index & 0x0F) << ((i & 1) ? 0 : 4));
    }
    elements.insert(type, element);
}

// Writes only the mask half of a '#' element. An existing element, such as one PutOneBit made,
// keeps its image bits.
void CDataIcns::PutMaskBits(Elements& elements, CDataPixel const& pixel, unsigned maskType)
{
    QByteArray const bits = Bitmap(pixel, IsOpaque);
    auto element = elements.find(maskType);
    // Without one, an element twice the bitmap size is made, and its image half stays zero.
    if (element == elements.end())
        element = elements.insert(maskType, NewElement(maskType, 2 * bits.size()));
    element->replace(HeaderSize + bits.size(), bits.size(), bits);
}

// Converts the pixel words to R, G, B, A bytes for EncodeRLE24, which codes only the first three;
// alpha goes to PutAlphaMask.
bool CDataIcns::PutRle(Elements& elements, CDataPixel const& pixel, unsigned type)
{
    std::vector<unsigned char> rgba(std::size_t(pixel.count) * 4);
    for (int i = 0; i < pixel.count; ++i) {
        unsigned const word = pixel.pixels[i];
        unsigned char* bytes = rgba.data() + std::size_t(i) * 4;
        bytes[0] = static_cast<unsigned char>(RedOf(word));
        bytes[1] = static_cast<unsigned char>(GreenOf(word));
        bytes[2] = static_cast<unsigned char>(BlueOf(word));
        bytes[3] = static_cast<unsigned char>(AlphaOf(word));
    }
    int size = 0;
    unsigned char* code = nullptr;
    // A failed encoding or a null code from malloc fails the element.
    if (!EncodeRLE24(int(rgba.size()), rgba.data(), &size, &code) || !code)
        return false;
    elements.insert(type, Header(type, std::uint32_t(HeaderSize + size)) + QByteArray(reinterpret_cast<char*>(code), size));
    // The code came from malloc in EncodeRLE24, so it is freed with free once copied.
    std::free(code);
    return true;
}

// One alpha byte per pixel; l8mk, for example, is 8 + 1024 bytes.
void CDataIcns::PutAlphaMask(Elements& elements, CDataPixel const& pixel, unsigned maskType)
{
    QByteArray element = NewElement(maskType, pixel.count);
    for (int i = 0; i < pixel.count; ++i)
        element[HeaderSize + i] = char(AlphaOf(pixel.pixels[i]));
    elements.insert(maskType, element);
}

bool CDataIcns::Jp2File(CDataPixel const& pixel, bool withAlpha, QByteArray& file)
{
    QByteArray jp2;
    // The size check keeps the appended cdef box within int.
    if (!CServiceIcnsJp2::Encode(pixel, jp2, withAlpha) || jp2.size() > std::numeric_limits<int>::max() - CdefSize)
        return false;
    if (!withAlpha) {
        file = jp2;
        return true;
    }
    // Zero bytes are appended for PlaceJp2Cdef to fill.
    file = jp2 + QByteArray(CdefSize, '\0');
    PlaceJp2Cdef(reinterpret_cast<unsigned char*>(file.data()), int(file.size()));
    return true;
}

// Always encodes with alpha. An empty result means failure, which PutElement reports.
QByteArray CDataIcns::Jp2Element(CDataPixel const& pixel, unsigned type)
{
    QByteArray file;
    if (!Jp2File(pixel, true, file) || file.size() > std::numeric_limits<int>::max() - HeaderSize)
        return {};
    QByteArray element = NewElement(type, file.size());
    std::memcpy(element.data() + HeaderSize, file.constData(), std::size_t(file.size()));
    return element;
}

// total counts the file header and every element with its own header; it must fit the 32-bit
// length field.
int CDataIcns::WriteElements(Elements const& elements)
{
    std::vector<std::pair<unsigned, QByteArray const*>> ordered;
    std::int64_t total = HeaderSize;
    for (auto element = elements.begin(); element != elements.end(); ++element) {
        ordered.emplace_back(element.key(), &element.value());
        total += element.value().size();
    }
    // A file over 4 GiB - 1 bytes cannot state its own length, so nothing is written.
    if (total > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return NothingWritten;
    // Stable, so elements of equal order stay in the map's order; every type Save writes has its
    // own order in the table.
    std::stable_sort(ordered.begin(), ordered.end(), [](auto const& left, auto const& right) {
        return GetElementOrder(left.first) < GetElementOrder(right.first);
    });
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    // Keeps the system's reason for ErrorMessage before reporting WriteFailed.
    auto const failed = [&] {
        errorString = file.errorString();
        return WriteFailed;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    QByteArray const header = Header(Code("icns"), std::uint32_t(total));
    if (file.write(header) != header.size())
        return failed();
    for (auto const& [type, element] : ordered)
        if (file.write(*element) != element->size())
            return failed();
    // commit() does not see a failure of the final flush of the write buffer, so flush first.
    return file.flush() && file.commit() ? int(NoError) : failed();
}
