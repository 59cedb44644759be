#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the icon-container suffix, so one corpus covers every road that reads
// container files; pictures go through the image library and are its own business.
static QStringList const theSuffixes = { "ico", "icl", "dll", "exe", "icns" };

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::StartImport();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzSupport::Import(theSuffixes, data, size);
    return 0;
}
