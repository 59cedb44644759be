#include "model/CDataIconImage.h"

#include "formats/CServiceDibDecoder.h"
#include "formats/CServiceIcnsPng.h"
#include "formats/WriteAll.h"
#include "model/CByteReader.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CPngChunks.h"
#include "model/CServiceGraph.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <cstring>

namespace {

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

CByteReader ReaderOf(QByteArray const& bytes)
{
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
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

} // namespace

bool CDataIconImage::Load(QIODevice* device)
{
    png = false;
    delete pixel;
    pixel = nullptr;
    CServiceDibDecoder::Layout layout;
    if (!CServiceDibDecoder::ReadLayout(ReaderOf(device->peek(HeadBytes)), layout)
        || layout.TotalBytes() > Remaining(device))
        return false;
    QByteArray const dib = device->read(layout.TotalBytes());
    return LoadDib(ReaderOf(dib));
}

bool CDataIconImage::LoadDib(CByteReader const& dib)
{
    png = false;
    delete pixel;
    pixel = nullptr;
    CServiceDibDecoder::Layout layout;
    int decodedDepth = 0;
    CDataPixel* const decoded =
        CServiceDibDecoder::ReadLayout(dib, layout) ? CServiceDibDecoder::Decode(layout, dib, decodedDepth) : nullptr;
    if (!decoded)
        return false;
    depth = decodedDepth;
    pixel = decoded;
    return true;
}

bool CDataIconImage::IsPng(QByteArray const& head)
{
    return CPngChunks::HasSignature(ReaderOf(head));
}

qint64 CDataIconImage::StoredBytes(QByteArray const& head, int size)
{
    if (IsPng(head))
        return qMax(size, 0);
    CServiceDibDecoder::Layout layout;
    return CServiceDibDecoder::ReadLayout(ReaderOf(head), layout) ? layout.TotalBytes() : 0;
}

qint64 CDataIconImage::StatedPixels(char const* data, int size)
{
    CByteReader const bytes(reinterpret_cast<unsigned char const*>(data), data ? size : 0);
    if (CPngChunks::HasSignature(bytes))
        return CPngChunks::StatedPixels(bytes);
    return CServiceDibDecoder::StatedPixels(bytes);
}

// Decodes straight from the caller's bytes, which for a library are the file's mapping.
bool CDataIconImage::Load(char const* data, int size)
{
    if (!data || size <= 0)
        return false;
    CByteReader const bytes(reinterpret_cast<unsigned char const*>(data), size);
    if (CPngChunks::HasSignature(bytes))
        return LoadPngBytes(data, size);
    return LoadDib(bytes);
}

bool CDataIconImage::LoadPNG(QIODevice& device, int size)
{
    char signature[PngSignatureSize];
    if (device.peek(signature, PngSignatureSize) != PngSignatureSize
        || std::memcmp(signature, PngSignature, PngSignatureSize) != 0)
        return false;
    // A size beyond what the device holds cannot be read whole; it is not allocated either.
    if (size < PngSignatureSize || size > Remaining(&device))
        return false;
    QByteArray const data = device.read(size);
    return data.size() == size && LoadPngBytes(data.constData(), size);
}

// libpng writes the pixel words straight into the image's buffer, 16-bit channels rounded to 8
// as it reads them, so that no picture costs more than its 4 bytes a pixel.
bool CDataIconImage::LoadPngBytes(char const* data, int size)
{
    CDataPixel* const decoded =
        CServiceIcnsPng::Decode(reinterpret_cast<unsigned char const*>(data), size, CServiceIcnsPng::LargestSide, true);
    if (!decoded)
        return false;
    delete pixel;
    pixel = decoded;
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
    // A 32-bit image carries the mask too: the header's doubled height promises it, Windows
    // writes it, and readers such as icotool refuse an entry without it.
    QByteArray const mask = MaskBitmap(*pixel);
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
