#pragma once

#include <FreeImage.h>
#include <QVector>

#include <memory>

class CDataIconImage;

// Turns one icon image into a new FreeImage bitmap of 1, 4, 8, 24 or 32 bits per pixel. Every
// bitmap returned belongs to the caller, who releases it with FreeImage_Unload.
class CServiceConversion
{
public:
    // Owns a bitmap, as those the conversion hands out, and releases it with FreeImage_Unload.
    struct BitmapDeleter
    {
        void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
    };
    using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

    static RGBQUAD const theWhiteColor;
    static RGBQUAD const theTranColor;

    FIBITMAP* IconImageto32(CDataIconImage* image);
    FIBITMAP* IconImageto24(CDataIconImage* image, bool keep, RGBQUAD back);
    FIBITMAP* IconImageto1(CDataIconImage* image, bool keep, RGBQUAD back);
    FIBITMAP* IconImageto4(CDataIconImage* image, bool keep, RGBQUAD back);
    FIBITMAP* IconImageto8(CDataIconImage* image, bool keep, RGBQUAD back);
    FIBITMAP* ConvertIconImagetoFreeImage(CDataIconImage* image);
    FIBITMAP* ConvertIconImageToFreeImage(CDataIconImage* image, bool keep, QVector<int> const& depths);

private:
    // The palette entry that takes the transparent pixels of quantized results: their last
    // entry, left out of the colours the quantizer may use.
    static RGBQUAD const theReservedGray;

    FIBITMAP* QuantizedTo4(CDataIconImage* image);
    FIBITMAP* QuantizedTo8(CDataIconImage* image);
    FIBITMAP* Quantized(CDataIconImage* image, int colors);
};
