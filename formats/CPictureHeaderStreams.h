#pragma once

#include "formats/CPictureHeader.h"

// The picture kinds whose cost is read by walking their data rather than a fixed header: GIF
// blocks, MNG chunks, XBM text and JPEG markers. Each reads only through the reader's checked
// accessors and stops at the end of the bytes.
class CPictureHeaderStreams
{
public:
    static CPictureHeader::_Cost Gif(CByteReader const& bytes);
    static CPictureHeader::_Cost Mng(CByteReader const& bytes);
    static CPictureHeader::_Cost Xbm(CByteReader const& bytes);
    static CPictureHeader::_Cost Jpeg(CByteReader const& bytes);

    // The decoding work (scans times pixels) a JPEG file may ask for, in multiples of its pixel
    // budget.
    static constexpr std::int64_t ScanWorkPerBudget = 64;
};
