#pragma once

// Size arithmetic of device-independent bitmaps as stored in icon files.
class CServiceGraph
{
public:
    static int WidthBytes(int bits);
    static int AndBytes(int width, int height);
    static int BytesPerLine(int width, int bpp);
    static int XorBytes(int width, int height, int bpp);
    static int ColorsForPalette(int bpp);
    static int BytesForPalette(int bpp);
};
