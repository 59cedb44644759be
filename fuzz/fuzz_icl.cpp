/*
 * Fuzzes the ICL reader: each input is written as input.icl and loaded into an icon list.
 */
#include "FuzzSupport.h"
#include "formats/CDataIcl.h"
#include "model/CDataIconList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    CDataIconList list(nullptr);
    CDataIcl icl(FuzzSupport::WriteInput("input.icl", data, size));
    icl.Load(&list);
    return 0;
}
