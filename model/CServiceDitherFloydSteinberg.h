#pragma once

#include "model/CServiceDither.h"

#include <QVector>

// Floyd-Steinberg error diffusion along the serpentine walk of the base class. Dither is called
// once for each column of a row, in walking order, then NextLine.
class CServiceDitherFloydSteinberg : public CServiceDither
{
public:
    CServiceDitherFloydSteinberg(int width, CDataPalette* palette, CDataPalette::ColorLookup mode);

    unsigned char Dither(unsigned char r, unsigned char g, unsigned char b,
                         unsigned char* outR, unsigned char* outG, unsigned char* outB) override;
    void NextLine() override;

private:
    void Spread(int channel, int error);

    // Error sums in sixteenths waiting for the next row, one spare entry beyond each edge.
    QVector<int> rowErrors[3];
    // The entry of the pixel dithered last; the next pixel's entry is one step further.
    int position;
    // Per channel: the error carried to the next pixel of the row, the previous pixel's error,
    // and the sum waiting for the cell below the previous pixel.
    int carried[3];
    int previousError[3];
    int belowPrevious[3];
};
