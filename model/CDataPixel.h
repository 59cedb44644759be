#pragma once

#include <QColor>

class CDataPalette;
class QImage;

// A pixel buffer: width x height words 0xAARRGGBB, top row first, with an optional palette.
// CDataPixel.cpp holds the buffer, CDataPixelImage.cpp its conversions to and from QImage.
class CDataPixel
{
public:
    enum ColorReduction {
        ReductionUnknown = 0,
        ReductionWindowsGray = 3,
        ReductionMonochrome = 4,
        ReductionGrayScale = 5,
        ReductionWebSafe = 6,
        ReductionOctreeCached = 7,
        ReductionOctree = 8
    };
    enum DitherMode {
        DitherFloydSteinberg = 0,
        DitherNone = 1
    };

    CDataPixel();
    CDataPixel(int width, int height);
    CDataPixel(CDataPixel const& other);
    ~CDataPixel();
    CDataPixel& operator=(CDataPixel const&) = delete;

    void Clear();
    void Create(int width, int height);
    void AutoTransparent(int x, int y);
    void SetBackColor(unsigned int word);

    static QImage* DataPixel2QImage32b(CDataPixel& pixel);
    static QImage* DataPixel2QImage24b(CDataPixel& pixel, QColor back);
    static void QImage2DataPixel32b(QImage& image, CDataPixel& pixel);
    static void QImage2DataPixel24b(QImage& image, CDataPixel& pixel, QColor back);
    static bool QImage2DataPixel8b(QImage& source, CDataPixel& target,
                                   ColorReduction reduction, DitherMode dither);

    int width;
    int height;
    int count;
    unsigned int* pixels;
    CDataPalette* palette;
};
