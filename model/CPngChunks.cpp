#include "model/CPngChunks.h"

#include "model/CByteReader.h"
#include "model/CPixelBudget.h"

#include <QFile>
#include <QFileInfo>

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace {

constexpr unsigned char Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::int64_t SignatureSize = sizeof Signature;
constexpr unsigned char EndType[] = {'I', 'E', 'N', 'D'};
constexpr unsigned char HeaderType[] = {'I', 'H', 'D', 'R'};
constexpr unsigned char ImageDataType[] = {'I', 'D', 'A', 'T'};
// The header chunk comes first, right behind the signature, and holds 13 bytes.
constexpr std::int64_t HeaderAt = SignatureSize;
constexpr std::uint32_t HeaderLength = 13;
constexpr std::int64_t Unbounded = std::numeric_limits<std::int64_t>::max();
// Deflate turns one byte into at most 1032: a 258-byte match for every two bits.
constexpr std::int64_t LargestInflation = 1032;
constexpr std::size_t ScratchBytes = 16384;
// Encoders leave a little data behind the last row now and then, and decoders read past it; only
// surplus that would cost more than the picture itself is refused.
constexpr std::int64_t SurplusAllowance = 65536;

struct Header
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t colourType = 0;
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    std::uint8_t interlace = 0;
};

// Where a pass of the picture starts and how far apart its pixels lie.
struct Pass
{
    int column;
    int columnStep;
    int row;
    int rowStep;
};

constexpr Pass Whole[] = {{0, 1, 0, 1}};
constexpr Pass Adam7[] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                          {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Where the run of IDAT chunks, which alone a decoder inflates, starts, and the bytes of all of
// them.
struct ImageDataRun
{
    std::int64_t first = -1;
    std::int64_t bytes = 0;
};

enum class Fed { More, Ended, Surplus };

bool HasType(CByteReader const& bytes, std::int64_t chunk, unsigned char const (&type)[4])
{
    unsigned char const* const at = bytes.Span(chunk + 4, 4);
    return at && std::memcmp(at, type, sizeof type) == 0;
}

bool ReadHeader(CByteReader const& bytes, Header& header)
{
    std::uint32_t length = 0;
    std::int64_t const data = HeaderAt + 8;
    return bytes.U32BE(HeaderAt, length) && length == HeaderLength && HasType(bytes, HeaderAt, HeaderType)
        && bytes.U32BE(data, header.width) && bytes.U32BE(data + 4, header.height) && bytes.U8(data + 8, header.depth)
        && bytes.U8(data + 9, header.colourType) && bytes.U8(data + 10, header.compression)
        && bytes.U8(data + 11, header.filter) && bytes.U8(data + 12, header.interlace);
}

// The bits of a pixel of that colour type and sample depth; 0 for a pair PNG does not have.
int BitsPerPixel(int colourType, int depth)
{
    bool const packed = depth == 1 || depth == 2 || depth == 4;
    if (!packed && depth != 8 && depth != 16)
        return 0;
    switch (colourType) {
    case 0:
        return depth;
    case 3:
        return depth <= 8 ? depth : 0;
    case 2:
        return packed ? 0 : 3 * depth;
    case 4:
        return packed ? 0 : 2 * depth;
    case 6:
        return packed ? 0 : 4 * depth;
    default:
        return 0;
    }
}

bool IsValid(Header const& header)
{
    return header.width > 0 && header.height > 0 && header.width <= CPngChunks::LargestLength
        && header.height <= CPngChunks::LargestLength && header.compression == 0 && header.filter == 0
        && header.interlace <= 1 && BitsPerPixel(header.colourType, header.depth) > 0;
}

std::int64_t PassSide(std::int64_t side, int start, int step)
{
    return side > start ? (side - start + step - 1) / step : 0;
}

// A pass without columns or rows has no filter bytes either. A row takes fewer than 2^38 bytes.
std::int64_t PassBytes(std::int64_t columns, std::int64_t rows, int bitsPerPixel)
{
    if (columns == 0 || rows == 0)
        return 0;
    std::int64_t const row = 1 + (columns * bitsPerPixel + 7) / 8;
    return row > Unbounded / rows ? Unbounded : row * rows;
}

// Whether every chunk up to IEND or the end lies within the bytes; notes the run of image data.
bool ChunksAreWhole(CByteReader const& bytes, ImageDataRun& run)
{
    if (!CPngChunks::HasSignature(bytes))
        return false;
    for (std::int64_t at = SignatureSize; at < bytes.size();) {
        std::uint32_t length = 0;
        if (!bytes.U32BE(at, length))
            return false;
        std::int64_t const chunk = CPngChunks::ChunkBytes(length);
        if (chunk < 0 || !bytes.Has(at, chunk))
            return false;
        if (HasType(bytes, at, EndType))
            return true;
        bool const imageData = HasType(bytes, at, ImageDataType);
        run.first = imageData && run.first < 0 ? at : run.first;
        run.bytes += imageData ? length : 0;
        at += chunk;
    }
    return true;
}

// Inflates one chunk's data into a scratch buffer that is dropped as it fills.
Fed Feed(z_stream& stream, unsigned char const* data, std::uint32_t size, std::int64_t limit)
{
    unsigned char scratch[ScratchBytes];
    stream.next_in = data;
    stream.avail_in = size;
    for (;;) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        int const status = inflate(&stream, Z_NO_FLUSH);
        if (std::int64_t(stream.total_out) > limit)
            return Fed::Surplus;
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0))
            return Fed::More;
        // The stream's end, or damage at which the decoder stops as well.
        if (status != Z_OK)
            return Fed::Ended;
    }
}

// Data that even deflate's largest ratio cannot inflate beyond the limit is not inflated.
bool InflatesBeyond(CByteReader const& bytes, ImageDataRun const& run, std::int64_t limit)
{
    if (run.first < 0 || run.bytes <= limit / LargestInflation)
        return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return true;
    // Only the length of the output counts here, not its checksum.
    inflateValidate(&stream, 0);
    Fed fed = Fed::More;
    for (std::int64_t at = run.first; fed == Fed::More && HasType(bytes, at, ImageDataType);) {
        std::uint32_t length = 0;
        bytes.U32BE(at, length);
        fed = Feed(stream, bytes.Span(at + 8, length), length, limit);
        at += CPngChunks::ChunkBytes(length);
    }
    inflateEnd(&stream);
    return fed == Fed::Surplus;
}

} // namespace

bool CPngChunks::HasSignature(CByteReader const& bytes)
{
    unsigned char const* const head = bytes.Span(0, SignatureSize);
    return head && std::memcmp(head, Signature, SignatureSize) == 0;
}

std::int64_t CPngChunks::StatedPixels(CByteReader const& bytes)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!HasSignature(bytes) || !bytes.U32BE(16, width) || !bytes.U32BE(20, height))
        return 0;
    return std::int64_t(std::min(width, LargestLength)) * std::min(height, LargestLength);
}

std::int64_t CPngChunks::StatedImageBytes(CByteReader const& bytes)
{
    Header header;
    if (!HasSignature(bytes) || !ReadHeader(bytes, header) || !IsValid(header))
        return 0;
    int const bits = BitsPerPixel(header.colourType, header.depth);
    std::span<Pass const> const passes = header.interlace ? std::span<Pass const>(Adam7) : std::span<Pass const>(Whole);
    std::int64_t total = 0;
    for (Pass const& pass : passes) {
        std::int64_t const bytesOfPass = PassBytes(PassSide(header.width, pass.column, pass.columnStep),
                                                   PassSide(header.height, pass.row, pass.rowStep), bits);
        total = bytesOfPass > Unbounded - total ? Unbounded : total + bytesOfPass;
    }
    return total;
}

std::int64_t CPngChunks::ChunkBytes(std::uint32_t length)
{
    return length > LargestLength ? -1 : Framing + std::int64_t(length);
}

std::int64_t CPngChunks::ImageBytesAllowed(std::int64_t stated)
{
    if (stated <= 0)
        return 0;
    return stated > (Unbounded - SurplusAllowance) / 2 ? Unbounded : 2 * stated + SurplusAllowance;
}

bool CPngChunks::IsWhole(CByteReader const& bytes)
{
    ImageDataRun run;
    return ChunksAreWhole(bytes, run) && !InflatesBeyond(bytes, run, ImageBytesAllowed(StatedImageBytes(bytes)));
}

bool CPngChunks::IsWholeFile(QString const& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    unsigned char const* const mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    CByteReader const bytes(mapped, file.size());
    ImageDataRun run;
    if (!ChunksAreWhole(bytes, run))
        return false;
    bool const withinBudget = CPixelBudget(file.size()).Take(StatedPixels(bytes));
    return !withinBudget || !InflatesBeyond(bytes, run, ImageBytesAllowed(StatedImageBytes(bytes)));
}
