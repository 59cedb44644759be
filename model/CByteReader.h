#pragma once

#include <cstdint>

// A read-only view of file bytes. Every read widens the offset to 64 bits and checks it against
// the size before touching memory, so no sum of file fields can wrap past the end of the buffer.
class CByteReader
{
public:
    CByteReader(unsigned char const* data, std::int64_t size);

    std::int64_t size() const { return length; }
    bool Has(std::int64_t offset, std::int64_t count) const;

    // Each returns false, leaving the output alone, when the field does not lie wholly inside.
    bool U8(std::int64_t offset, std::uint8_t& value) const;
    bool U16LE(std::int64_t offset, std::uint16_t& value) const;
    bool U32LE(std::int64_t offset, std::uint32_t& value) const;
    bool U16BE(std::int64_t offset, std::uint16_t& value) const;
    bool U32BE(std::int64_t offset, std::uint32_t& value) const;

    // A pointer to count bytes at offset, or null when they do not lie wholly inside.
    unsigned char const* Span(std::int64_t offset, std::int64_t count) const;
    // The bytes from offset to offset + count as a reader of their own, empty when outside.
    CByteReader Sub(std::int64_t offset, std::int64_t count) const;

private:
    unsigned char const* data;
    std::int64_t length;
};
