#include "FuzzSupport.h"
#include "formats/CPictureHeader.h"
#include "model/CByteReader.h"

#include <cstddef>
#include <cstdint>

// The picture header checks in this process, where the fuzzer sees their faults: the first byte
// picks one of the kinds they know, the rest is the file. The bytes are read where the fuzzer put
// them, so any read past the end is seen.
static QList<int> theFormats;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::SilenceMessages();
    theFormats = CPictureHeader::Formats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    CPictureHeader::Examine(theFormats[data[0] % theFormats.size()], CByteReader(data + 1, std::int64_t(size - 1)));
    return 0;
}
