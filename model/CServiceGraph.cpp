/*
 * Computes byte sizes of bitmap rows, masks, pixel data and palettes, with every row padded to
 * whole 32-bit words.
 */
#include "model/CServiceGraph.h"

int CServiceGraph::WidthBytes(int bits)
{
    // Rounds bits up to a multiple of 32: 20 bits give 51 >> 5 = 1 word, which is 4 bytes.
    return ((bits + 31) >> 5) << 2;
}

int CServiceGraph::AndBytes(int width, int height)
{
    return height * WidthBytes(width);
}

int CServiceGraph::BytesPerLine(int width, int bpp)
{
    return WidthBytes(width * bpp);
}

int CServiceGraph::XorBytes(int width, int height, int bpp)
{
    return height * BytesPerLine(width, bpp);
}

int CServiceGraph::ColorsForPalette(int bpp)
{
    return bpp >= 1 && bpp <= 8 ? 1 << bpp : 0;
}

int CServiceGraph::BytesForPalette(int bpp)
{
    return 4 * ColorsForPalette(bpp);
}
