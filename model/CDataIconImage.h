#pragma once

#include <QtGlobal>

class CByteReader;
class CDataPixel;
class QIODevice;

// One image of an icon: a pixel buffer, the depth it is meant to have and whether it is stored as PNG.
// The image itself is defined in model/CDataIconImage.cpp; the forms icon files and libraries store
// it in (the DIB with its palette, colour rows and AND mask, and the PNG stream: Load, LoadPNG,
// Save, StoredBytes, IsPng, StatedPixels, LoadDib, LoadPngBytes) in formats/CDataIconImageDib.cpp.
class CDataIconImage
{
public:
    CDataIconImage();
    CDataIconImage(CDataPixel* pixel, int depth, bool png);
    CDataIconImage(CDataIconImage& other);
    explicit CDataIconImage(CDataPixel& source);
    CDataIconImage(int width, int height, int depth);
    ~CDataIconImage();
    CDataIconImage& operator=(CDataIconImage const&) = delete;

    void Create(int width, int height);
    void Assign(CDataPixel& source, int depth);
    bool operator==(CDataIconImage const& other) const;
    int numBytes() const;

    // formats/CDataIconImageDib.cpp
    bool Load(QIODevice* device);
    bool Load(char const* data, int size);
    bool LoadPNG(QIODevice& device, int size);
    bool Save(QIODevice* device);
    // The first bytes of a stored image that state its size: a DIB header up to the alpha mask
    // that longer headers hold, more than the PNG signature and header.
    static constexpr int HeadBytes = 56;
    // The bytes of the icon image whose first bytes are given (HeadBytes, or all there are), from
    // the PNG size given or the DIB header; 0 when it is neither or a DIB of a form not decoded.
    static qint64 StoredBytes(QByteArray const& head, int size);
    // Whether the bytes begin with the PNG signature.
    static bool IsPng(QByteArray const& head);
    // The pixels the PNG or DIB header at the start of the bytes states, before anything is
    // decoded; 0 when it is neither.
    static qint64 StatedPixels(char const* data, int size);

    int width() const;
    int height() const;

    CDataPixel* pixel;
    int depth;
    bool png;

private:
    // The DIB whose header begins the bytes.
    bool LoadDib(CByteReader const& dib);
    bool LoadPngBytes(char const* data, int size);
};
