/*
 * Fuzzes the ICNS reader on a file holding the input, loaded into one icon. Messages are silenced
 * once, before any input.
 */
#include "FuzzSupport.h"
#include "formats/CDataIcns.h"
#include "model/CDataIcon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::SilenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CDataIcon icon;
    CDataIcns icns(FuzzSupport::WriteInput("input.icns", data, size));
    icns.Load(&icon);
    return 0;
}
