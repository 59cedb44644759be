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

// A whole, valid black picture of one bit a pixel: its zlib stream of zero rows takes a few
// kilobytes however many pixels it holds.
inline QByteArray BlackPng(quint32 width, quint32 height)
{
    QByteArray const header = BigEndian(width) + BigEndian(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    QByteArray const rows(qsizetype(1 + (width + 7) / 8) * height, '\0');
    // The toolkit's compressed form is a zlib stream behind four bytes of length.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", qCompress(rows, 9).mid(4))
         + Chunk("IEND", QByteArray());
}

} // namespace PngFixtures
