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

} // namespace PngFixtures
