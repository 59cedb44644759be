#pragma once

#include <QString>

#include <cstdint>

class CByteReader;

// The chunk list of PNG data, walked before any decoder sees the bytes. A decoder reserves what
// a chunk's length field claims before it finds that the data ends sooner, so a few hundred
// bytes could otherwise cost gigabytes.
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
    // Whether the bytes begin with the PNG signature and every chunk up to IEND or the end of the
    // bytes, with its framing, lies within them. Bytes after IEND are not looked at.
    static bool IsWhole(CByteReader const& bytes);
    // As IsWhole for the contents of a regular file, read through a mapping of it.
    static bool IsWholeFile(QString const& path);
    // The pixels the header of PNG data states, a side beyond LargestLength counting as that so
    // that the product stays in range; 0 when the bytes are no PNG data or too short for a header.
    static std::int64_t StatedPixels(CByteReader const& bytes);
};
