#include "formats/CPictureHeaderTiff.h"

#include "model/CByteReader.h"

#include <algorithm>

namespace {

using Cost = CPictureHeader::_Cost;

enum Tag : std::uint16_t {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    TileWidth = 322,
    TileLength = 323,
    TileByteCounts = 325,
    SampleFormat = 339,
};

// The fields of one directory that decide what the decoder allocates, with TIFF's defaults.
struct _Fields
{
    std::int64_t width = -1;
    std::int64_t length = -1;
    std::int64_t bitsPerSample = 1;
    std::int64_t samples = 1;
    std::int64_t rowsPerStrip = -1;
    std::int64_t tileWidth = 0;
    std::int64_t tileLength = 0;
    std::int64_t compression = 1;
    std::int64_t photometric = -1;
    std::int64_t sampleFormat = 1;
    std::int64_t largestByteCount = 0;
};

class _Directory
{
public:
    _Directory(CByteReader const& bytes, bool bigEndian) : bytes(bytes), bigEndian(bigEndian) {}

    bool U16(std::int64_t offset, std::uint16_t& value) const
    {
        return bigEndian ? bytes.U16BE(offset, value) : bytes.U16LE(offset, value);
    }
    bool U32(std::int64_t offset, std::uint32_t& value) const
    {
        return bigEndian ? bytes.U32BE(offset, value) : bytes.U32LE(offset, value);
    }

    // Value index of the entry at offset, for BYTE, SHORT and LONG entries; inline when the
    // values fit in four bytes.
    bool Value(std::int64_t entry, std::uint32_t index, std::int64_t& value) const
    {
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        if (!U16(entry + 2, type) || !U32(entry + 4, count) || index >= count)
            return false;
        int const size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
        std::uint32_t at = 0;
        if (size == 0 || (std::int64_t(count) * size > 4 && !U32(entry + 8, at)))
            return false;
        std::int64_t const offset = (std::int64_t(count) * size > 4 ? std::int64_t(at) : entry + 8) + std::int64_t(index) * size;
        std::uint8_t u8 = 0;
        std::uint16_t u16 = 0;
        std::uint32_t u32 = 0;
        bool const read = size == 1 ? bytes.U8(offset, u8) : size == 2 ? U16(offset, u16) : U32(offset, u32);
        value = size == 1 ? u8 : size == 2 ? u16 : u32;
        return read;
    }

    // The largest of an entry's values, read up to the end of the bytes.
    std::int64_t Largest(std::int64_t entry) const
    {
        std::int64_t largest = 0;
        std::int64_t value = 0;
        for (std::uint32_t i = 0; Value(entry, i, value); ++i)
            largest = std::max(largest, value);
        return largest;
    }

    void Read(std::int64_t entry, std::uint16_t tag, _Fields& fields) const
    {
        std::int64_t value = 0;
        if (tag == StripByteCounts || tag == TileByteCounts) {
            fields.largestByteCount = std::max(fields.largestByteCount, Largest(entry));
            return;
        }
        if (tag == BitsPerSample) {
            fields.bitsPerSample = Largest(entry);
            return;
        }
        if (!Value(entry, 0, value))
            return;
        switch (tag) {
        case ImageWidth: fields.width = value; break;
        case ImageLength: fields.length = value; break;
        case Compression: fields.compression = value; break;
        case Photometric: fields.photometric = value; break;
        case SamplesPerPixel: fields.samples = value; break;
        case RowsPerStrip: fields.rowsPerStrip = value; break;
        case TileWidth: fields.tileWidth = value; break;
        case TileLength: fields.tileLength = value; break;
        case SampleFormat: fields.sampleFormat = value; break;
        default: break;
        }
    }

private:
    CByteReader const& bytes;
    bool bigEndian;
};

// The bits of a decoded pixel: up to 8 bits of one sample stay 1, 4 or 8 bits; 8-bit RGB is
// 24 bits; all else at least 32, with 16-bit samples kept 16-bit, half floats made 32-bit
// floats, and LogLuv decoded to float RGB.
int DecodedBits(_Fields const& fields)
{
    std::int64_t const bits = std::clamp<std::int64_t>(fields.bitsPerSample, 1, 64);
    std::int64_t const samples = std::clamp<std::int64_t>(fields.samples, 1, 16);
    if (fields.compression == 34676 || fields.compression == 34677)
        return 96;
    if (samples == 1 && bits <= 8)
        return bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    if (samples == 3 && bits == 8)
        return 24;
    std::int64_t const sample = fields.sampleFormat == 3 && bits == 16 ? 32 : (bits + 7) / 8 * 8;
    return int(std::max<std::int64_t>(32, samples * sample));
}

// The raw bits of a stored pixel, which the strip and tile buffers hold.
int StoredBits(_Fields const& fields)
{
    return int(std::clamp<std::int64_t>(fields.bitsPerSample, 1, 64) * std::clamp<std::int64_t>(fields.samples, 1, 16));
}

Cost CostOf(_Fields const& fields, std::int64_t fileBytes)
{
    Cost cost = CPictureHeader::Bitmap(fields.width, fields.length, DecodedBits(fields));
    // YCbCr pictures go through an RGBA raster of the whole image besides the bitmap.
    if (fields.photometric == 6)
        cost = CPictureHeader::Plus(cost, CPictureHeader::BitmapWords(fields.width, fields.length, 32));
    std::int64_t const rows = fields.rowsPerStrip < 0 ? fields.length : std::min(fields.rowsPerStrip, fields.length);
    std::int64_t const buffer = fields.tileWidth > 0 || fields.tileLength > 0
        ? CPictureHeader::BitmapWords(fields.tileWidth, fields.tileLength, StoredBits(fields))
        : CPictureHeader::BitmapWords(fields.width, rows, StoredBits(fields));
    std::int64_t const raw = std::min(fields.largestByteCount, fileBytes) / 4;
    return CPictureHeader::Plus(cost, CPictureHeader::Sum(buffer, raw));
}

} // namespace

// Classic TIFF of either byte order; the entries of the first directory up to the end of the
// bytes. BigTIFF and directories without a size are left to be measured as they load.
CPictureHeader::_Cost CPictureHeaderTiff::Examine(CByteReader const& bytes)
{
    std::uint16_t order = 0, magic = 0, count = 0;
    std::uint32_t first = 0;
    if (!bytes.U16LE(0, order) || (order != 0x4949 && order != 0x4D4D))
        return Cost();
    _Directory const directory(bytes, order == 0x4D4D);
    if (!directory.U16(2, magic) || magic != 42 || !directory.U32(4, first) || !directory.U16(first, count))
        return Cost();
    _Fields fields;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t const entry = std::int64_t(first) + 2 + 12 * i;
        std::uint16_t tag = 0;
        if (!directory.U16(entry, tag))
            break;
        directory.Read(entry, tag, fields);
    }
    if (fields.width < 0 || fields.length < 0)
        return Cost();
    return CostOf(fields, bytes.size());
}
