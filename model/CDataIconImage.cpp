/*
 * Holds one icon image as an owned CDataPixel, the depth it is meant to have and a PNG flag. pixel
 * is deleted on destruction and whenever Create or Assign replaces it, so each image needs a
 * buffer of its own. Assign is the way pixels come in: it deep-copies the source, settles the
 * depth and pads the palette to that depth.
 */
#include "model/CDataIconImage.h"

#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceGraph.h"

#include <algorithm>

CDataIconImage::CDataIconImage()
    : pixel(nullptr), depth(0), png(false)
{
}

CDataIconImage::CDataIconImage(CDataPixel* pixel, int depth, bool png)
    : pixel(pixel), depth(depth), png(png)
{
}

CDataIconImage::CDataIconImage(CDataIconImage& other)
    : CDataIconImage()
{
    if (other.pixel)
        Assign(*other.pixel, other.depth);
    // Assign turns a depth of 0 into 8 or 32, so the source's depth is set again here. It is
    // copied even when the source has no pixels.
    depth = other.depth;
}

CDataIconImage::CDataIconImage(CDataPixel& source)
    : CDataIconImage()
{
    Assign(source, 0);
}

CDataIconImage::CDataIconImage(int width, int height, int depth)
    : pixel(new CDataPixel(width, height)), depth(depth), png(false)
{
}

CDataIconImage::~CDataIconImage()
{
    delete pixel;
}

int CDataIconImage::width() const
{
    return pixel ? pixel->width : 0;
}

int CDataIconImage::height() const
{
    return pixel ? pixel->height : 0;
}

void CDataIconImage::Create(int width, int height)
{
    delete pixel;
    pixel = new CDataPixel(width, height);
}

void CDataIconImage::Assign(CDataPixel& source, int depth)
{
    // A depth of 0 is inferred: 8 when the source has a non-empty palette, 32 otherwise.
    if (depth == 0)
        depth = source.palette && !source.palette->colors.isEmpty() ? 8 : 32;
    this->depth = depth;
    delete pixel;
    pixel = new CDataPixel(source);
    int const wanted = CServiceGraph::ColorsForPalette(depth);
    // A short palette is padded with zero words up to CServiceGraph::ColorsForPalette(depth)
    // entries; a longer one stays as it is.
    if (pixel->palette && pixel->palette->colors.size() < wanted)
        pixel->palette->colors.resize(wanted, 0u);
}

bool CDataIconImage::operator==(CDataIconImage const& other) const
{
    if (width() != other.width() || height() != other.height() || depth != other.depth)
        return false;
    // With a buffer or its array missing, same-sized images are equal only when their area is 0,
    // such as two empty images.
    if (!pixel || !other.pixel || !pixel->pixels || !other.pixel->pixels)
        return width() * height() == 0;
    return std::equal(pixel->pixels, pixel->pixels + pixel->count, other.pixel->pixels);
}

int CDataIconImage::numBytes() const
{
    int const w = width();
    int const h = height();
    return 40 + CServiceGraph::BytesForPalette(depth) + CServiceGraph::XorBytes(w, h, depth)
         + CServiceGraph::AndBytes(w, h);
}
