#include "model/CDataIconImage.h"

#include "model/CByteReader.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceGraph.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QIODevice>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

constexpr unsigned int Opaque = 0xFF000000u;
constexpr unsigned int ColourBits = 0x00FFFFFFu;
char const PngSignature[] = "\x89PNG\r\n\x1A\n";
constexpr int PngSignatureSize = 8;
constexpr int DibHeaderSize = 40;

bool IsDibDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 32;
}

// What the device still holds behind its position.
qint64 Remaining(QIODevice* device)
{
    return device->isSequential() ? device->bytesAvailable() : device->size() - device->pos();
}

// The palette, colour and mask bytes behind a DIB header of that size and depth, in 64 bits so
// that no header field can wrap the sum.
qint64 DibDataBytes(qint64 width, qint64 height, int depth)
{
    qint64 const colourRow = ((width * depth + 31) >> 5) << 2;
    qint64 const maskRow = depth != 32 ? ((width + 31) >> 5) << 2 : 0;
    return CServiceGraph::BytesForPalette(depth) + (colourRow + maskRow) * height;
}

// Refuses, before anything is allocated, a header whose pixels do not fit an int or whose data
// the device cannot hold.
bool DibFits(int width, int height, int depth, qint64 available)
{
    if (width <= 0 || height <= 0 || !IsDibDepth(depth))
        return false;
    if (qint64(width) * height > INT_MAX)
        return false;
    qint64 const data = DibDataBytes(width, height, depth);
    return data <= available && DibHeaderSize + data <= INT_MAX;
}

struct DibHeaderFields {
    int width = 0;
    int height = 0;
    int depth = 0;
};

// Width, rows (biHeight / 2, colour rows only) and depth of a BITMAPINFOHEADER.
bool ParseDibHeader(QByteArray const& header, DibHeaderFields& fields)
{
    CByteReader const reader(reinterpret_cast<unsigned char const*>(header.constData()), header.size());
    quint32 width = 0;
    quint32 height = 0;
    quint16 bitCount = 0;
    if (header.size() != DibHeaderSize || !reader.U32LE(4, width) || !reader.U32LE(8, height)
        || !reader.U16LE(14, bitCount))
        return false;
    fields.width = qint32(width);
    fields.height = qint32(height) / 2;
    fields.depth = bitCount;
    return true;
}

int IndexAt(unsigned char const* line, int x, int depth)
{
    switch (depth) {
    case 1:
        return line[x >> 3] >> (7 - (x & 7)) & 1;
    case 4:
        return line[x >> 1] >> ((x & 1) ? 0 : 4) & 0xF;
    default:
        return line[x];
    }
}

void PutIndex(unsigned char* line, int x, int depth, int index)
{
    switch (depth) {
    case 1:
        line[x >> 3] |= index << (7 - (x & 7));
        break;
    case 4:
        line[x >> 1] |= index << ((x & 1) ? 0 : 4);
        break;
    default:
        line[x] = index;
    }
}

bool MaskBit(unsigned char const* line, int x)
{
    return line[x >> 3] >> (7 - (x & 7)) & 1;
}

void DecodeColourRow(unsigned char const* line, int width, int depth, CDataPalette const* palette,
                     unsigned int* out)
{
    for (int x = 0; x < width; ++x) {
        if (depth <= 8) {
            out[x] = palette->colors[IndexAt(line, x, depth)];
        } else if (depth == 24) {
            unsigned char const* bgr = line + 3 * x;
            out[x] = Opaque | unsigned(bgr[2]) << 16 | unsigned(bgr[1]) << 8 | bgr[0];
        } else {
            unsigned char const* bgra = line + 4 * x;
            out[x] = unsigned(bgra[3]) << 24 | unsigned(bgra[2]) << 16 | unsigned(bgra[1]) << 8 | bgra[0];
        }
    }
}

// A set mask bit makes a pixel transparent, except a 1-bit pixel of index 1, which would invert
// the screen under Windows and is shown as opaque black instead.
void ApplyMaskRow(unsigned char const* mask, unsigned char const* colour, int width, int depth,
                  unsigned int* out)
{
    for (int x = 0; x < width; ++x) {
        if (!MaskBit(mask, x))
            out[x] |= Opaque;
        else if (depth == 1 && IndexAt(colour, x, 1))
            out[x] = Opaque;
        else
            out[x] &= ColourBits;
    }
}

// The colours a DIB of that depth can address, at most 2^depth, so that the file always holds
// the palette size its header implies.
CDataPalette WrittenPalette(CDataPalette const& palette, int depth)
{
    CDataPalette table;
    table.colors = palette.colors.mid(0, CServiceGraph::ColorsForPalette(depth));
    return table;
}

// Transparent pixels of an indexed image store the index of black; the mask hides them.
void EncodeColourRow(unsigned int const* in, int width, int depth, CDataPalette const& table,
                     int blackIndex, unsigned char* line)
{
    for (int x = 0; x < width; ++x) {
        unsigned int const word = in[x];
        if (depth <= 8) {
            int const index = word < 0x01000000u
                ? blackIndex
                : table.IndexOf(word >> 16 & 0xFF, word >> 8 & 0xFF, word & 0xFF);
            PutIndex(line, x, depth, index);
        } else {
            int const bytes = depth / 8;
            for (int i = 0; i < bytes; ++i)
                line[bytes * x + i] = word >> (8 * i) & 0xFF;
        }
    }
}

void EncodeMaskRow(unsigned int const* in, int width, unsigned char* line)
{
    for (int x = 0; x < width; ++x) {
        if (in[x] < 0x01000000u)
            line[x >> 3] |= 0x80 >> (x & 7);
    }
}

QByteArray DibHeaderBytes(int width, int height, int depth, int sizeImage)
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(DibHeaderSize) << qint32(width) << qint32(2 * height) << quint16(1) << quint16(depth)
        << quint32(0) << quint32(sizeImage) << quint32(0) << quint32(0) << quint32(0) << quint32(0);
    return header;
}

// The colour rows, bottom row first.
QByteArray ColourBitmap(CDataPixel const& pixel, int depth)
{
    CDataPalette const table = depth <= 8 ? WrittenPalette(*pixel.palette, depth) : CDataPalette();
    int const blackIndex = table.IndexOf(0, 0, 0);
    int const stride = CServiceGraph::BytesPerLine(pixel.width, depth);
    QByteArray colour(CServiceGraph::XorBytes(pixel.width, pixel.height, depth), '\0');
    for (int row = 0; row < pixel.height; ++row) {
        EncodeColourRow(pixel.pixels + qsizetype(pixel.height - 1 - row) * pixel.width, pixel.width, depth,
                        table, blackIndex, reinterpret_cast<unsigned char*>(colour.data()) + qsizetype(row) * stride);
    }
    return colour;
}

// The AND mask rows, bottom row first: a set bit for every transparent pixel.
QByteArray MaskBitmap(CDataPixel const& pixel)
{
    int const stride = CServiceGraph::WidthBytes(pixel.width);
    QByteArray mask(CServiceGraph::AndBytes(pixel.width, pixel.height), '\0');
    for (int row = 0; row < pixel.height; ++row) {
        EncodeMaskRow(pixel.pixels + qsizetype(pixel.height - 1 - row) * pixel.width, pixel.width,
                      reinterpret_cast<unsigned char*>(mask.data()) + qsizetype(row) * stride);
    }
    return mask;
}

// Reads exactly count bytes, or gives false.
bool ReadExactly(QIODevice* device, int count, QByteArray& bytes)
{
    bytes = device->read(count);
    return bytes.size() == count;
}

bool WriteAll(QIODevice* device, QByteArray const& bytes)
{
    return device->write(bytes) == bytes.size();
}

} // namespace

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
    if (depth == 0)
        depth = source.palette && !source.palette->colors.isEmpty() ? 8 : 32;
    this->depth = depth;
    delete pixel;
    pixel = new CDataPixel(source);
    int const wanted = CServiceGraph::ColorsForPalette(depth);
    if (pixel->palette && pixel->palette->colors.size() < wanted)
        pixel->palette->colors.resize(wanted, 0u);
}

bool CDataIconImage::operator==(CDataIconImage const& other) const
{
    if (width() != other.width() || height() != other.height() || depth != other.depth)
        return false;
    if (!pixel || !other.pixel || !pixel->pixels || !other.pixel->pixels)
        return width() * height() == 0;
    return std::equal(pixel->pixels, pixel->pixels + pixel->count, other.pixel->pixels);
}

int CDataIconImage::numBytes() const
{
    int const w = width();
    int const h = height();
    return 40 + CServiceGraph::BytesForPalette(depth) + CServiceGraph::XorBytes(w, h, depth)
         + (depth != 32 ? CServiceGraph::AndBytes(w, h) : 0);
}

bool CDataIconImage::Load(QIODevice* device)
{
    png = false;
    delete pixel;
    pixel = nullptr;
    DibHeaderFields header;
    if (!ParseDibHeader(device->read(DibHeaderSize), header)
        || !DibFits(header.width, header.height, header.depth, Remaining(device)))
        return false;
    depth = header.depth;
    pixel = new CDataPixel(header.width, header.height);
    if (depth <= 8) {
        pixel->palette = new CDataPalette;
        if (!pixel->palette->Load(device, CServiceGraph::ColorsForPalette(depth)))
            return false;
    }
    return LoadBitmaps(device);
}

bool CDataIconImage::LoadBitmaps(QIODevice* device)
{
    int const w = pixel->width;
    int const h = pixel->height;
    int const stride = CServiceGraph::BytesPerLine(w, depth);
    QByteArray colour;
    if (!ReadExactly(device, CServiceGraph::XorBytes(w, h, depth), colour))
        return false;
    CByteReader const colourRows(reinterpret_cast<unsigned char const*>(colour.constData()), colour.size());
    for (int row = 0; row < h; ++row) {
        unsigned char const* line = colourRows.Span(qint64(row) * stride, stride);
        if (!line)
            return false;
        DecodeColourRow(line, w, depth, pixel->palette, pixel->pixels + qsizetype(h - 1 - row) * w);
    }
    if (depth == 32)
        return true;
    int const maskStride = CServiceGraph::WidthBytes(w);
    QByteArray mask;
    if (!ReadExactly(device, CServiceGraph::AndBytes(w, h), mask))
        return false;
    CByteReader const maskRows(reinterpret_cast<unsigned char const*>(mask.constData()), mask.size());
    for (int row = 0; row < h; ++row) {
        unsigned char const* line = maskRows.Span(qint64(row) * maskStride, maskStride);
        unsigned char const* colourLine = colourRows.Span(qint64(row) * stride, stride);
        if (!line || !colourLine)
            return false;
        ApplyMaskRow(line, colourLine, w, depth, pixel->pixels + qsizetype(h - 1 - row) * w);
    }
    return true;
}

qint64 CDataIconImage::StoredBytes(QIODevice& device, int size)
{
    if (device.peek(PngSignatureSize) == QByteArray(PngSignature, PngSignatureSize))
        return qMax(size, 0);
    DibHeaderFields header;
    if (!ParseDibHeader(device.peek(DibHeaderSize), header) || header.width <= 0 || header.height <= 0
        || !IsDibDepth(header.depth))
        return 0;
    return DibHeaderSize + DibDataBytes(header.width, header.height, header.depth);
}

bool CDataIconImage::Load(char const* data, int size)
{
    if (!data || size <= 0)
        return false;
    QByteArray bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (bytes.startsWith(QByteArray(PngSignature, PngSignatureSize)))
        return LoadPNG(buffer, size);
    return Load(&buffer);
}

bool CDataIconImage::LoadPNG(QIODevice& device, int size)
{
    if (device.peek(PngSignatureSize) != QByteArray(PngSignature, PngSignatureSize))
        return false;
    // A size beyond what the device holds cannot be read whole; it is not allocated either.
    if (size < PngSignatureSize || size > Remaining(&device))
        return false;
    QByteArray const data = device.read(size);
    QImage image;
    if (data.size() != size || !image.loadFromData(data))
        return false;
    if (!pixel)
        pixel = new CDataPixel;
    CDataPixel::QImage2DataPixel32b(image, *pixel);
    depth = 32;
    png = true;
    return true;
}

bool CDataIconImage::Save(QIODevice* device)
{
    if (!pixel || !pixel->pixels || !IsDibDepth(depth) || (depth <= 8 && !pixel->palette))
        return false;
    int const paletteBytes = CServiceGraph::BytesForPalette(depth);
    QByteArray const colour = ColourBitmap(*pixel, depth);
    QByteArray const mask = depth != 32 ? MaskBitmap(*pixel) : QByteArray();
    if (!WriteAll(device, DibHeaderBytes(pixel->width, pixel->height, depth,
                                         colour.size() + mask.size() + paletteBytes)))
        return false;
    if (depth <= 8) {
        CDataPalette const table = WrittenPalette(*pixel->palette, depth);
        if (!table.Save(device) || !WriteAll(device, QByteArray(paletteBytes - 4 * table.colors.size(), '\0')))
            return false;
    }
    return WriteAll(device, colour) && WriteAll(device, mask);
}
