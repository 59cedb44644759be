/*
 * Adds the diffused error, kept in sixteenths, to each pixel before the base class looks it up,
 * then spreads that pixel's own error. One buffer per channel serves both rows: each pixel reads
 * its own entry, left by the row before, and writes the entry one step behind, which this row has
 * already read.
 */
#include "model/CServiceDitherFloydSteinberg.h"

#include <algorithm>

CServiceDitherFloydSteinberg::CServiceDitherFloydSteinberg(int width, CDataPalette* palette,
                                                           CDataPalette::ColorLookup mode)
    : CServiceDither(width, palette, mode),
      rowErrors{QVector<int>(width + 2, 0), QVector<int>(width + 2, 0), QVector<int>(width + 2, 0)},
      position(0), carried{0, 0, 0}, previousError{0, 0, 0}, belowPrevious{0, 0, 0}
{
}

unsigned char CServiceDitherFloydSteinberg::Dither(unsigned char r, unsigned char g, unsigned char b,
                                                   unsigned char* outR, unsigned char* outG,
                                                   unsigned char* outB)
{
    int const input[3] = {r, g, b};
    int corrected[3];
    for (int channel = 0; channel < 3; ++channel) {
        int const sum = carried[channel] + rowErrors[channel][position + direction];
        // (sum + 8) / 16 turns sixteenths into whole steps: a sum of 24 adds 2.
        corrected[channel] = std::clamp(input[channel] + (sum + 8) / 16, 0, 255);
    }
    *outR = (unsigned char)corrected[0];
    *outG = (unsigned char)corrected[1];
    *outB = (unsigned char)corrected[2];
    unsigned char const index = CServiceDither::Dither(*outR, *outG, *outB, outR, outG, outB);
    int const output[3] = {*outR, *outG, *outB};
    for (int channel = 0; channel < 3; ++channel)
        Spread(channel, corrected[channel] - output[channel]);
    position += direction;
    return index;
}

// 7/16 goes ahead in the row; 3/16, 5/16 and 1/16 to the cells below behind, below and ahead.
void CServiceDitherFloydSteinberg::Spread(int channel, int error)
{
    // The entry behind now holds all three of its shares: 1/16 of the error from two pixels back,
    // 5/16 from the last pixel and 3/16 from this one. At a row's first pixel this writes the
    // spare entry outside the image, which no row reads.
    rowErrors[channel][position] = belowPrevious[channel] + 3 * error;
    belowPrevious[channel] = previousError[channel] + 5 * error;
    previousError[channel] = error;
    carried[channel] = 7 * error;
}

void CServiceDitherFloydSteinberg::NextLine()
{
    for (int channel = 0; channel < 3; ++channel) {
        // Stores the sum below the row's last pixel, which no further pixel completes, and clears
        // the carries so that no error crosses into the next row's start.
        rowErrors[channel][position] = belowPrevious[channel];
        carried[channel] = 0;
        previousError[channel] = 0;
        belowPrevious[channel] = 0;
    }
    CServiceDither::NextLine();
    // Starts on the spare entry before the first pixel, so the first read is entry 1, or entry
    // width when walking back.
    position = direction == 1 ? 0 : width + 1;
}
