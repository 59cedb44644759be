#pragma once

#include "model/CDataPalette.h"

// Maps the pixels of an image to a palette, walking the rows alternately left to right and right
// to left; the caller reads the column to fill next.
class CServiceDither
{
public:
    CServiceDither(int width, CDataPalette* palette, CDataPalette::ColorLookup mode);
    CServiceDither(CServiceDither const&) = delete;
    CServiceDither& operator=(CServiceDither const&) = delete;

    void NextColumn();
    virtual unsigned char Dither(unsigned char r, unsigned char g, unsigned char b,
                                 unsigned char* outR, unsigned char* outG, unsigned char* outB);
    virtual void NextLine();
    virtual ~CServiceDither();

    int direction;
    int column;
    CDataPalette* palette;
    CDataPalette::ColorLookup lookupMode;
    int width;
};
