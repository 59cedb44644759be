/*
 * Looks each pixel up in the palette with the chosen mode and tracks the serpentine column. The
 * virtual Dither and NextLine let a subclass wrap error diffusion around both.
 */
#include "model/CServiceDither.h"

CServiceDither::CServiceDither(int width, CDataPalette* palette, CDataPalette::ColorLookup mode)
    : direction(1), column(0), palette(palette), lookupMode(mode), width(width)
{
}

CServiceDither::~CServiceDither() = default;

void CServiceDither::NextColumn()
{
    column += direction;
}

unsigned char CServiceDither::Dither(unsigned char r, unsigned char g, unsigned char b,
                                     unsigned char* outR, unsigned char* outG, unsigned char* outB)
{
    unsigned char const index = palette->Lookup(lookupMode, r, g, b, outR, outG, outB);
    NextColumn();
    return index;
}

void CServiceDither::NextLine()
{
    direction = -direction;
    // Width 5: after a left-to-right row column is 5, so the flip starts the next row at 4.
    column = direction == 1 ? 0 : width - 1;
}
