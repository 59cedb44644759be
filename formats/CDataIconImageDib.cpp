#include "model/CDataIconImage.h"

#include "formats/WriteAll.h"
#include "model/CByteReader.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CPngChunks.h"
#include "model/CServiceGraph.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cstring>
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
// that no header field can wrap the sum. A 32-bit image takes its transparency from its alpha:
// its mask is not read, so that files written without one still load.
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
bool ParseDibHeader(CByteReader const& reader, DibHeaderFields& fields)
{
    quint32 width = 0;
    quint32 height = 0;
    quint16 bitCount = 0;
    if (!reader.Has(0, DibHeaderSize) || !reader.U32LE(4, width) || !reader.U32LE(8, height)
        || !reader.U16LE(14, bitCount))
        return false;
    fields.width = qint32(width);
    fields.height = qint32(height) / 2;
    fields.depth = bitCount;
    return true;
}

// A header whose data the given bytes can hold.
bool ReadDibHeader(CByteReader const& header, qint64 available, DibHeaderFields& fields)
{
    return ParseDibHeader(header, fields) && DibFits(fields.width, fields.height, fields.depth, available);
}

CByteReader ReaderOf(QByteArray const& bytes)
{
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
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

// Each depth has a loop of its own, so that no branch on the depth runs per pixel; a 32-bit row
// is already in the words' byte order on a little-endian machine.
void DecodeColourRow(unsigned char const* line, int width, int depth, unsigned int const* colours,
                     unsigned int* out)
{
    switch (depth) {
    case 1:
        for (int x = 0; x < width; ++x)
            out[x] = colours[line[x >> 3] >> (7 - (x & 7)) & 1];
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            out[x] = colours[line[x >> 1] >> ((x & 1) ? 0 : 4) & 0xF];
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = colours[line[x]];
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            unsigned char const* bgr = line + 3 * x;
            out[x] = Opaque | unsigned(bgr[2]) << 16 | unsigned(bgr[1]) << 8 | bgr[0];
        }
        break;
    default:
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, line, sizeof(unsigned int) * std::size_t(width));
            break;
        }
        for (int x = 0; x < width; ++x) {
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

// The pixels of a PNG stream in 32-bit words. Where the toolkit's decoder gives 32-bit pixels, it
// writes them straight into the image's own buffer; any other form is converted afterwards.
CDataPixel* DecodePng(QIODevice& device)
{
    QImageReader reader(&device, "png");
    QSize const size = reader.size();
    QImage::Format const format = reader.imageFormat();
    qint64 const limit = qint64(reader.allocationLimit()) << 20;
    bool const direct = (format == QImage::Format_ARGB32 || format == QImage::Format_RGB32) && !size.isEmpty()
                     && qint64(size.width()) * size.height() * 4 <= limit;
    auto pixel = std::make_unique<CDataPixel>(direct ? size.width() : 0, direct ? size.height() : 0);
    QImage image;
    if (direct)
        image = QImage(reinterpret_cast<uchar*>(pixel->pixels), size.width(), size.height(), 4 * size.width(), format);
    if (!reader.read(&image))
        return nullptr;
    if (image.constBits() != reinterpret_cast<uchar const*>(pixel->pixels)) {
        CDataPixel::QImage2DataPixel32b(image, *pixel);
        return pixel.release();
    }
    if (format == QImage::Format_RGB32)
        std::for_each(pixel->pixels, pixel->pixels + pixel->count, [](unsigned int& word) { word |= Opaque; });
    return pixel.release();
}

} // namespace

bool CDataIconImage::Load(QIODevice* device)
{
    png = false;
    delete pixel;
    pixel = nullptr;
    QByteArray const head = device->read(DibHeaderSize);
    DibHeaderFields header;
    if (!ReadDibHeader(ReaderOf(head), Remaining(device), header))
        return false;
    QByteArray const data = device->read(DibDataBytes(header.width, header.height, header.depth));
    return LoadDib(header.width, header.height, header.depth, ReaderOf(data));
}

bool CDataIconImage::LoadDib(int width, int height, int depth, CByteReader const& data)
{
    int const stride = CServiceGraph::BytesPerLine(width, depth);
    int const paletteBytes = CServiceGraph::BytesForPalette(depth);
    CByteReader const colourRows = data.Sub(paletteBytes, CServiceGraph::XorBytes(width, height, depth));
    CByteReader const maskRows = data.Sub(paletteBytes + colourRows.size(),
                                          depth != 32 ? CServiceGraph::AndBytes(width, height) : 0);
    if (!data.Has(0, paletteBytes) || !colourRows.Has(0, qint64(stride) * height)
        || (depth != 32 && !maskRows.Has(0, qint64(CServiceGraph::WidthBytes(width)) * height)))
        return false;
    auto decoded = std::make_unique<CDataPixel>(width, height);
    if (depth <= 8) {
        decoded->palette = new CDataPalette;
        decoded->palette->LoadQuads(data.Span(0, paletteBytes), CServiceGraph::ColorsForPalette(depth));
    }
    unsigned int const* colours = depth <= 8 ? decoded->palette->colors.constData() : nullptr;
    for (int row = 0; row < height; ++row) {
        DecodeColourRow(colourRows.Span(qint64(row) * stride, stride), width, depth, colours,
                        decoded->pixels + qsizetype(height - 1 - row) * width);
    }
    if (depth != 32) {
        int const maskStride = CServiceGraph::WidthBytes(width);
        for (int row = 0; row < height; ++row) {
            ApplyMaskRow(maskRows.Span(qint64(row) * maskStride, maskStride),
                         colourRows.Span(qint64(row) * stride, stride), width, depth,
                         decoded->pixels + qsizetype(height - 1 - row) * width);
        }
    }
    this->depth = depth;
    pixel = decoded.release();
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
    DibHeaderFields header;
    if (!ParseDibHeader(ReaderOf(head), header) || header.width <= 0 || header.height <= 0
        || !IsDibDepth(header.depth))
        return 0;
    return DibHeaderSize + DibDataBytes(header.width, header.height, header.depth);
}

qint64 CDataIconImage::StatedPixels(char const* data, int size)
{
    CByteReader const bytes(reinterpret_cast<unsigned char const*>(data), data ? size : 0);
    if (CPngChunks::HasSignature(bytes))
        return CPngChunks::StatedPixels(bytes);
    DibHeaderFields header;
    if (!ParseDibHeader(bytes, header) || header.width <= 0 || header.height <= 0)
        return 0;
    return qint64(header.width) * header.height;
}

// Decodes straight from the caller's bytes, which for a library are the file's mapping.
bool CDataIconImage::Load(char const* data, int size)
{
    if (!data || size <= 0)
        return false;
    CByteReader const bytes(reinterpret_cast<unsigned char const*>(data), size);
    if (CPngChunks::HasSignature(bytes))
        return LoadPngBytes(data, size);
    png = false;
    delete pixel;
    pixel = nullptr;
    DibHeaderFields header;
    if (!ReadDibHeader(bytes, size - DibHeaderSize, header))
        return false;
    return LoadDib(header.width, header.height, header.depth, bytes.Sub(DibHeaderSize, size - DibHeaderSize));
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

bool CDataIconImage::LoadPngBytes(char const* data, int size)
{
    if (!CPngChunks::IsWhole(CByteReader(reinterpret_cast<unsigned char const*>(data), size)))
        return false;
    QByteArray raw = QByteArray::fromRawData(data, size);
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    CDataPixel* const decoded = DecodePng(buffer);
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
