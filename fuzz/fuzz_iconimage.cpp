/*
 * Fuzzes the single-image reader on the raw bytes; an input longer than an int can count is
 * skipped.
 */
#include "model/CDataIconImage.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    CDataIconImage image;
    image.Load(reinterpret_cast<char const*>(data), int(size));
    return 0;
}
