#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

// The first byte picks the suffix of one of the file-kind table's picture kinds, so one corpus
// reaches every image library reader through the picture road of the import, helper included.
static QStringList theSuffixes;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::StartImport();
    theSuffixes = FuzzSupport::PictureSuffixes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzSupport::Import(theSuffixes, data, size);
    return 0;
}
