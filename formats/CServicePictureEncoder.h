#pragma once

#include <FreeImage.h>
#include <QByteArray>

#include <memory>

// The bytes of picture files, as FreeImage's writers make them where they write what readers
// expect, and by the program's own means where they do not (WBMP bits, JPEG 2000, the alpha of
// palette TIFF files).
class CServicePictureEncoder
{
public:
    // Owns a memory stream of FreeImage's and closes it.
    struct MemoryDeleter
    {
        void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
    };
    using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

    // A new bitmap of the pixels that the writer of the FreeImage format stores where they
    // differ from the bitmap's own (an 8-bit colour bitmap goes into PNM files as its greys);
    // null where the writer stores the bitmap as it is.
    static FIBITMAP* WrittenPixels(int format, FIBITMAP* bitmap);
    // The file that the FreeImage format's writer makes of the bitmap with the writer's flags;
    // false when the format cannot take the bitmap or encoding fails.
    static bool Encode(int format, FIBITMAP* bitmap, int flags, QByteArray& bytes);
};
