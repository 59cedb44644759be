#pragma once

// PNG data for the tests of the chunk walk and of the readers that rely on it.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace PngFixtures {

// The signature and IHDR chunk of a picture written by the toolkit.
constexpr int SignatureAndHeader = 8 + 25;

inline QByteArray RealPng(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

inline QByteArray BigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i) & 0xFF);
    return bytes;
}

// The signature and IHDR of a real picture, then a tEXt chunk with the given length field
// followed by as many bytes as are given.
inline QByteArray Claiming(quint32 length, int present)
{
    return RealPng(32, 32, Qt::white).left(SignatureAndHeader) + BigEndian(length) + "tEXt"
         + QByteArray(present, 'x');
}

// The CRC that closes a chunk, over its type and data.
inline quint32 ChunkCrc(QByteArray const& typeAndData)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char const byte : typeAndData) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

inline QByteArray Chunk(QByteArray const& type, QByteArray const& data)
{
    return BigEndian(quint32(data.size())) + type + data + BigEndian(ChunkCrc(type + data));
}

// The signature and IHDR chunk of PNG data with those fields.
inline QByteArray PngHeader(quint32 width, quint32 height, int depth, int colourType, bool interlaced = false)
{
    char const rest[] = {char(depth), char(colourType), '\0', '\0', char(interlaced)};
    QByteArray const fields = BigEndian(width) + BigEndian(height) + QByteArray(rest, sizeof rest);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", fields);
}

// Whole PNG data whose image data is that many zero bytes, in one IDAT chunk or split over
// several: exactly its rows when that is what the header states, surplus when more. A palette
// picture gets a palette of black.
inline QByteArray ZeroRowsPng(quint32 width, quint32 height, int depth, int colourType, bool interlaced,
                              qsizetype inflated, int imageChunks = 1)
{
    QByteArray png = PngHeader(width, height, depth, colourType, interlaced);
    if (colourType == 3)
        png += Chunk("PLTE", QByteArray(3 << depth, '\0'));
    // The toolkit's compressed form is a zlib stream behind four bytes of length.
    QByteArray const stream = qCompress(QByteArray(inflated, '\0'), 9).mid(4);
    qsizetype const piece = (stream.size() + imageChunks - 1) / imageChunks;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        png += Chunk("IDAT", stream.mid(at, piece));
    return png + Chunk("IEND", QByteArray());
}

// A 32 x 32 RGBA picture, 4,128 bytes of rows, whose image data inflates to that many bytes.
inline QByteArray InflatingPng(qsizetype inflated)
{
    return ZeroRowsPng(32, 32, 8, 6, false, inflated);
}

// A whole, valid black picture of one bit a pixel: its zlib stream of zero rows takes a few
// kilobytes however many pixels it holds.
inline QByteArray BlackPng(quint32 width, quint32 height)
{
    return ZeroRowsPng(width, height, 1, 0, false, qsizetype(1 + (width + 7) / 8) * height);
}

} // namespace PngFixtures
