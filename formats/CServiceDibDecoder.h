#pragma once

#include <cstdint>

class CByteReader;
class CDataPixel;

// The decoder of the DIB images that icon files and libraries store: a BITMAPINFOHEADER or any
// longer header (V4, V5) read by its own size, then the colour masks of BI_BITFIELDS, the palette,
// the colour bits (raw rows, or BI_RLE8 and BI_RLE4 runs) and the AND mask. Any other compression,
// and any data that does not hold what its header states, is not decoded.
class CServiceDibDecoder
{
public:
    // Where the parts of a DIB lie, from the start of its header.
    struct Layout
    {
        int width = 0;
        // The colour rows: half the header's height, which counts the AND mask's rows too.
        int height = 0;
        int bitCount = 0;
        std::uint32_t compression = 0;
        std::int64_t headerBytes = 0;
        // The colour masks that follow a 40-byte header under BI_BITFIELDS.
        std::int64_t maskFieldBytes = 0;
        // The palette entries stored (biClrUsed, or 2^bitCount for an indexed image).
        int storedColours = 0;
        std::int64_t colourBytes = 0;
        // Whether the transparency is the pixels' alpha; without, the AND mask follows.
        bool alpha = false;

        std::int64_t PaletteAt() const { return headerBytes + maskFieldBytes; }
        std::int64_t ColourAt() const { return PaletteAt() + 4 * std::int64_t(storedColours); }
        std::int64_t MaskAt() const { return ColourAt() + colourBytes; }
        std::int64_t TotalBytes() const;
    };

    // The layout of a DIB whose header begins the bytes (the first 40 are enough); false when they
    // hold no header of a form decoded here or its parts could not be addressed.
    static bool ReadLayout(CByteReader const& head, Layout& layout);
    // The pixels the header at the start of the bytes states; 0 when it is none.
    static std::int64_t StatedPixels(CByteReader const& head);
    // The picture of the DIB in the bytes, which hold its layout's TotalBytes(), and the depth the
    // image is to keep; null when its data is not what the header states (a mask that is no run of
    // bits, a run past its row or the data, a palette index past the palette stored).
    static CDataPixel* Decode(Layout const& layout, CByteReader const& dib, int& depth);
};
