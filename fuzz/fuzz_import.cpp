#include "FuzzSupport.h"
#include "io/CServiceIcon.h"
#include "model/CDataIconList.h"

#include <FreeImage.h>

#include <QSize>

#include <cstddef>
#include <cstdint>
#include <iterator>

// The first byte picks the icon-container suffix, so one corpus covers every road that reads
// container files; pictures go through the image library and are its own business.
static char const* const theSuffixes[] = { "ico", "icl", "dll", "exe", "icns" };

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::SilenceMessages();
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    QString const name = QString("input.%1").arg(theSuffixes[data[0] % std::size(theSuffixes)]);
    QString const path = FuzzSupport::WriteInput(name, data + 1, size - 1);
    CDataIconList list(nullptr);
    int count = 0;
    theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count);
    return 0;
}
