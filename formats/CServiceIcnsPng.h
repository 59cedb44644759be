#pragma once

#include <png.h>

class CDataPixel;

// The PNG decoder of the 256- and 512-pixel icns elements. Every colour type and bit depth is
// expanded to 8-bit red, green, blue and alpha.
class CServiceIcnsPng
{
public:
    // A new buffer holding the picture of the PNG file, or null when libpng rejects the data,
    // the data ends early or a side exceeds maxSide.
    static CDataPixel* Decode(unsigned char const* data, int length, int maxSide);
};

// libpng's read callback: copies from the element data, raising a libpng error past its end.
void icns_png_read_memory(png_structp png, png_bytep out, png_size_t count);
