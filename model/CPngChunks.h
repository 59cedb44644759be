#pragma once

#include <QString>

#include <cstdint>

class CByteReader;

// The chunk list of PNG data, walked before any decoder sees the bytes. A decoder reserves what
// a chunk's length field claims before it finds that the data ends sooner, so a few hundred
// bytes could otherwise cost gigabytes. Likewise libpng inflates whatever image data follows the
// last row, so a small picture whose data inflates far beyond its rows would cost all of it; a
// little surplus, which decoders read past with a warning, is let through.
class CPngChunks
{
public:
    // The largest length field a chunk may carry (2^31 - 1).
    static constexpr std::uint32_t LargestLength = 0x7FFFFFFFu;
    // Length field, type and CRC around a chunk's data.
    static constexpr std::int64_t Framing = 12;

    static bool HasSignature(CByteReader const& bytes);
    // The bytes a chunk with that length field takes, framing included; -1 for a length above
    // LargestLength.
    static std::int64_t ChunkBytes(std::uint32_t length);
    // Whether the bytes begin with the PNG signature, every chunk up to IEND or the end of the
    // bytes, with its framing, lies within them, and the image data (the run of IDAT chunks)
    // inflates to no more than ImageBytesAllowed of StatedImageBytes. Bytes after IEND are not looked at; image data
    // that zlib finds damaged is left to the decoder, which stops there too.
    static bool IsWhole(CByteReader const& bytes);
    // As IsWhole for the contents of a regular file, read through a mapping of it. The image data
    // of a file whose header states more pixels than its CPixelBudget is not inflated: its road
    // refuses it by that header, and inflating first would cost what refusing saves.
    static bool IsWholeFile(QString const& path);
    // The pixels the header of PNG data states, a side beyond LargestLength counting as that so
    // that the product stays in range; 0 when the bytes are no PNG data or too short for a header.
    static std::int64_t StatedPixels(CByteReader const& bytes);
    // The bytes the image data inflates to as the header states them: per row a filter byte and
    // the packed samples, over the seven passes of an interlaced picture. 0 when the bytes do not
    // begin with a valid header (no decoder reads their image data), the largest int64 when the
    // product passes it.
    static std::int64_t StatedImageBytes(CByteReader const& bytes);
    // The most the image data may inflate to for that many stated bytes: those bytes, as many
    // again of surplus and 64 KiB more, the largest int64 when that passes it. 0 for no stated
    // bytes, as then no decoder reads the image data and any of it is surplus.
    static std::int64_t ImageBytesAllowed(std::int64_t stated);
};
