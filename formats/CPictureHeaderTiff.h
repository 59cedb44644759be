#pragma once

#include "formats/CPictureHeader.h"

// The first image file directory of a TIFF file, the one the image library loads: the image's
// size and samples as decoded, and the tile or strip buffers the decoder reserves beside it.
class CPictureHeaderTiff
{
public:
    static CPictureHeader::_Cost Examine(CByteReader const& bytes);
};
