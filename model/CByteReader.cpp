/*
 * Bounds-checked reads of integers and byte ranges from a buffer. Every read calls Has first and
 * fails, returning false, null or an empty reader, without touching memory. A reader from Sub
 * counts its offsets from the start of its slice.
 */
#include "model/CByteReader.h"

// A null buffer or a negative size gives length 0, where only Has(0, 0) holds.
CByteReader::CByteReader(unsigned char const* data, std::int64_t size)
    : data(data), length(data && size > 0 ? size : 0)
{
}

bool CByteReader::Has(std::int64_t offset, std::int64_t count) const
{
    // Offset is checked first, so length - offset cannot be negative; comparing count against it
    // avoids the sum offset + count. For example, length 10, offset 8 and count 3 fail because 3 >
    // 2.
    return offset >= 0 && count >= 0 && offset <= length && count <= length - offset;
}

bool CByteReader::U8(std::int64_t offset, std::uint8_t& value) const
{
    if (!Has(offset, 1))
        return false;
    value = data[offset];
    return true;
}

bool CByteReader::U16LE(std::int64_t offset, std::uint16_t& value) const
{
    if (!Has(offset, 2))
        return false;
    // Bytes 0x34 then 0x12 give 0x1234.
    value = std::uint16_t(data[offset] | data[offset + 1] << 8);
    return true;
}

bool CByteReader::U32LE(std::int64_t offset, std::uint32_t& value) const
{
    if (!Has(offset, 4))
        return false;
    // Each byte is widened before shifting, so the shift by 24 cannot overflow a signed int.
    value = std::uint32_t(data[offset]) | std::uint32_t(data[offset + 1]) << 8
          | std::uint32_t(data[offset + 2]) << 16 | std::uint32_t(data[offset + 3]) << 24;
    return true;
}

bool CByteReader::U16BE(std::int64_t offset, std::uint16_t& value) const
{
    if (!Has(offset, 2))
        return false;
    // Bytes 0x12 then 0x34 give 0x1234.
    value = std::uint16_t(data[offset] << 8 | data[offset + 1]);
    return true;
}

bool CByteReader::U32BE(std::int64_t offset, std::uint32_t& value) const
{
    if (!Has(offset, 4))
        return false;
    value = std::uint32_t(data[offset]) << 24 | std::uint32_t(data[offset + 1]) << 16
          | std::uint32_t(data[offset + 2]) << 8 | std::uint32_t(data[offset + 3]);
    return true;
}

unsigned char const* CByteReader::Span(std::int64_t offset, std::int64_t count) const
{
    // A zero count at offset == length still returns data + length, a pointer one past the last
    // byte.
    return Has(offset, count) ? data + offset : nullptr;
}

CByteReader CByteReader::Sub(std::int64_t offset, std::int64_t count) const
{
    return Has(offset, count) ? CByteReader(data + offset, count) : CByteReader(nullptr, 0);
}
