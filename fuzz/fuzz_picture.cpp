#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

// The first byte picks the picture suffix, so one corpus reaches the image library's readers
// through the picture road of the import.
static char const* const theSuffixes[] = { "png", "bmp", "gif", "tga", "tif", "jp2" };

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::StartImport();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzSupport::Import(theSuffixes, std::size(theSuffixes), data, size);
    return 0;
}
