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

// Where the values of one entry lie, how many there are and how wide each is; a width of 0 for a
// type the walk does not read or an entry that ends with the bytes.
struct _Values
{
    std::int64_t offset = 0;
    std::int64_t count = 0;
    int size = 0;
};

class _Directory
{
public:
    _Directory(CByteReader const& bytes, bool bigEndian) : bytes(bytes), bigEndian(bigEndian), unread(bytes.size()) {}

    bool U16(std::int64_t offset, std::uint16_t& value) const
    {
        return bigEndian ? bytes.U16BE(offset, value) : bytes.U16LE(offset, value);
    }
    bool U32(std::int64_t offset, std::uint32_t& value) const
    {
        return bigEndian ? bytes.U32BE(offset, value) : bytes.U32LE(offset, value);
    }

    // The values of a BYTE, SHORT or LONG entry, inline when they fit in four bytes. False when
    // they take more bytes than the whole file, which no real file states: a count of 2^32 - 1
    // would otherwise be walked up to the end of the bytes.
    bool Locate(std::int64_t entry, _Values& values) const
    {
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        if (!U16(entry + 2, type) || !U32(entry + 4, count))
            return true;
        int const size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
        std::int64_t const length = std::int64_t(count) * size;
        if (length > bytes.size())
            return false;
        std::uint32_t at = 0;
        if (size == 0 || (length > 4 && !U32(entry + 8, at)))
            return true;
        values = {length > 4 ? std::int64_t(at) : entry + 8, count, size};
        return true;
    }

    bool Value(_Values const& values, std::int64_t index, std::int64_t& value) const
    {
        if (values.size == 0 || index >= values.count)
            return false;
        std::int64_t const offset = values.offset + index * values.size;
        std::uint8_t u8 = 0;
        std::uint16_t u16 = 0;
        std::uint32_t u32 = 0;
        bool const read = values.size == 1 ? bytes.U8(offset, u8) : values.size == 2 ? U16(offset, u16) : U32(offset, u32);
        value = values.size == 1 ? u8 : values.size == 2 ? u16 : u32;
        return read;
    }

    // The largest of an entry's values, read up to the end of the bytes. All the arrays of a
    // directory together may take no more bytes than the file holds: entries that repeat one
    // long array would otherwise have it read again for each of them. False when they would.
    bool Largest(_Values const& values, std::int64_t& largest)
    {
        std::int64_t const length = values.count * values.size;
        if (length > unread)
            return false;
        unread -= length;
        largest = 0;
        std::int64_t value = 0;
        for (std::int64_t i = 0; Value(values, i, value); ++i)
            largest = std::max(largest, value);
        return true;
    }

    // False when the entry is refused.
    bool Read(std::int64_t entry, std::uint16_t tag, _Fields& fields)
    {
        _Values values;
        if (!Locate(entry, values))
            return false;
        std::int64_t value = 0;
        if (tag == StripByteCounts || tag == TileByteCounts) {
            if (!Largest(values, value))
                return false;
            fields.largestByteCount = std::max(fields.largestByteCount, value);
            return true;
        }
        if (tag == BitsPerSample)
            return Largest(values, fields.bitsPerSample);
        if (!Value(values, 0, value))
            return true;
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
        return true;
    }

private:
    CByteReader const& bytes;
    bool bigEndian;
    // The bytes the arrays read so far leave of the file's size.
    std::int64_t unread;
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
// bytes, in time linear in the file's size. BigTIFF and directories without a size are left to be measured as they load.
CPictureHeader::_Cost CPictureHeaderTiff::Examine(CByteReader const& bytes)
{
    std::uint16_t order = 0, magic = 0, count = 0;
    std::uint32_t first = 0;
    if (!bytes.U16LE(0, order) || (order != 0x4949 && order != 0x4D4D))
        return Cost();
    _Directory directory(bytes, order == 0x4D4D);
    if (!directory.U16(2, magic) || magic != 42 || !directory.U32(4, first) || !directory.U16(first, count))
        return Cost();
    _Fields fields;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t const entry = std::int64_t(first) + 2 + 12 * i;
        std::uint16_t tag = 0;
        if (!directory.U16(entry, tag))
            break;
        if (!directory.Read(entry, tag, fields))
            return CPictureHeader::Refuse(CPictureHeader::Damaged());
    }
    if (fields.width < 0 || fields.length < 0)
        return Cost();
    return CostOf(fields, bytes.size());
}
