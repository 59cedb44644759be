#pragma once

#include <png.h>

class CDataPixel;

// The PNG decoder of the 256- and 512-pixel icns elements and of the icon images that icon files
// and libraries store as PNG. Every colour type and bit depth is expanded to 8-bit red, green,
// blue and alpha as it is read, straight into the picture's buffer: a 16-bit picture costs no
// more than an 8-bit one.
class CServiceIcnsPng
{
public:
    // The largest side libpng takes by default; the callers' pixel budgets bound the picture.
    static constexpr int LargestSide = 1000000;

    // A new buffer holding the picture of the PNG file, or null when libpng rejects the data,
    // the data ends early, a side exceeds maxSide or the picture's pixel words would pass 2 GB.
    // Sixteen-bit samples keep their high byte, as icns readers take them, or with rounded set are
    // rounded to the nearest 8-bit value, as the toolkit converts them.
    static CDataPixel* Decode(unsigned char const* data, int length, int maxSide, bool rounded = false);
};

// libpng's read callback: copies from the element data, raising a libpng error past its end.
void icns_png_read_memory(png_structp png, png_bytep out, png_size_t count);
