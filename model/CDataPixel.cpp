/*
 * Owns a width x height array of pixel words and an optional palette. Clear frees both and resets
 * the sizes, and Create and the destructor run it first. A copy duplicates both arrays.
 */
#include "model/CDataPixel.h"

#include "model/CDataPalette.h"

#include <algorithm>

namespace {

constexpr unsigned int AlphaMask = 0xFF000000u;

} // namespace

CDataPixel::CDataPixel()
    : width(0), height(0), count(0), pixels(nullptr), palette(nullptr)
{
}

CDataPixel::CDataPixel(int width, int height)
    : CDataPixel()
{
    Create(width, height);
}

CDataPixel::CDataPixel(CDataPixel const& other)
    : width(other.width), height(other.height), count(other.count), pixels(nullptr), palette(nullptr)
{
    if (count > 0 && other.pixels) {
        pixels = new unsigned int[count];
        std::copy(other.pixels, other.pixels + count, pixels);
    }
    if (other.palette)
        palette = new CDataPalette(*other.palette);
}

CDataPixel::~CDataPixel()
{
    Clear();
}

void CDataPixel::Clear()
{
    delete[] pixels;
    delete palette;
    pixels = nullptr;
    palette = nullptr;
    // A buffer without pixels reads as 0 x 0, so no loop over count can touch the freed array.
    width = height = count = 0;
}

void CDataPixel::Create(int width, int height)
{
    Clear();
    // A side of 0 or less leaves the buffer empty; for example, Create(16, 0) gives 0 x 0.
    if (width <= 0 || height <= 0)
        return;
    this->width = width;
    this->height = height;
    count = width * height;
    // The new words are left uninitialised for the caller to fill.
    pixels = new unsigned int[count];
}

void CDataPixel::AutoTransparent(int x, int y)
{
    if (x < 0 || y < 0 || x >= width || y >= height || !pixels)
        return;
    unsigned int const background = pixels[y * width + x];
    // A background that is already fully transparent changes nothing. Otherwise every word exactly
    // equal to it loses its alpha; for example, each 0xFF00FF00 becomes 0x0000FF00.
    if (background < 0x01000000u)
        return;
    std::replace(pixels, pixels + count, background, background & ~AlphaMask);
}

void CDataPixel::SetBackColor(unsigned int word)
{
    if (!pixels)
        return;
    // Every fully transparent word, alpha 0, becomes word, whatever its colour bits.
    std::replace_if(pixels, pixels + count, [](unsigned int w) { return w < 0x01000000u; }, word);
}
