#pragma once

// DIB images of an icon in the encodings other writers use, each made from a plain reference
// that the codec writes (a BITMAPINFOHEADER, BI_RGB, the whole palette): longer headers, colour
// masks, run-length code, a palette shorter than the depth addresses.

#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceGraph.h"

#include <QBuffer>
#include <QByteArray>
#include <QtEndian>

#include <functional>

namespace DibFixtures {

constexpr quint32 BiRgb = 0;
constexpr quint32 BiRle8 = 1;
constexpr quint32 BiRle4 = 2;
constexpr quint32 BiBitfields = 3;
constexpr quint32 BiJpeg = 4;
constexpr quint32 BiPng = 5;

inline void PutU32(QByteArray& bytes, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + offset);
}

inline QByteArray U32s(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (quint32 const value : values) {
        char word[4];
        qToLittleEndian<quint32>(value, word);
        bytes.append(word, 4);
    }
    return bytes;
}

// The bytes the codec writes for the image.
inline QByteArray PlainDib(CDataIconImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return image.Save(&buffer) ? buffer.data() : QByteArray();
}

// A plain DIB cut into its header, palette, colour rows and mask rows.
struct DibParts {
    QByteArray header;
    QByteArray palette;
    QByteArray colour;
    QByteArray mask;
};

inline DibParts Split(QByteArray const& dib)
{
    int const width = qFromLittleEndian<qint32>(dib.constData() + 4);
    int const height = qFromLittleEndian<qint32>(dib.constData() + 8) / 2;
    int const depth = qFromLittleEndian<quint16>(dib.constData() + 14);
    int const palette = CServiceGraph::BytesForPalette(depth);
    int const colour = CServiceGraph::XorBytes(width, height, depth);
    return {dib.left(40), dib.mid(40, palette), dib.mid(40 + palette, colour), dib.mid(40 + palette + colour)};
}

// An indexed image of 16 x 16 pixels whose indices come from the function, every seventh pixel
// transparent; its palette holds 2^depth distinct colours.
inline CDataIconImage* IndexedImage(int depth, std::function<int(int x, int y)> const& index)
{
    int const side = 16;
    auto* pixel = new CDataPixel(side, side);
    int const colours = CServiceGraph::ColorsForPalette(depth);
    pixel->palette = new CDataPalette;
    pixel->palette->Create(colours, 0);
    for (int i = 0; i < colours; ++i)
        pixel->palette->colors[i] = 0xFF000000u | (unsigned(i * 0x9E3779u + 0x123456u) & 0xFFFFFFu);
    pixel->palette->colors[0] = 0xFF000000u;
    for (int i = 0; i < pixel->count; ++i)
        pixel->pixels[i] = i % 7 == 3 ? 0u : pixel->palette->colors[index(i % side, i / side)];
    return new CDataIconImage(pixel, depth, false);
}

// The indices of runs and single pixels mixed, so that run-length code holds both its forms.
inline int RunsAndSingles(int x, int y, int colours)
{
    return (x < 8 ? x / 4 + y : x * 3 + y * 5) % colours;
}

// The header made longer (a V4 or V5 header of that size), its new fields filled with bytes that
// are no palette: the palette and pixels move behind it.
inline QByteArray LongerHeader(QByteArray const& dib, int size)
{
    QByteArray header = dib.left(40) + QByteArray(size - 40, '\x5A');
    PutU32(header, 0, quint32(size));
    return header + dib.mid(40);
}

// The header of the DIB with another compression, palette count and image size.
inline QByteArray Reheaded(QByteArray header, quint16 bitCount, quint32 compression, quint32 sizeImage = 0,
                           quint32 colours = 0)
{
    qToLittleEndian<quint16>(bitCount, header.data() + 14);
    PutU32(header, 16, compression);
    PutU32(header, 20, sizeImage);
    PutU32(header, 32, colours);
    return header;
}

// The 32-bit words of the reference's pixels, bottom row first, coded under the masks; the AND
// mask of the reference follows when the masks carry no alpha.
inline QByteArray MaskedRows(CDataPixel const& pixel, int bitCount, std::function<quint32(unsigned word)> const& code)
{
    int const stride = CServiceGraph::BytesPerLine(pixel.width, bitCount);
    QByteArray rows(stride * pixel.height, '\0');
    for (int y = 0; y < pixel.height; ++y) {
        for (int x = 0; x < pixel.width; ++x) {
            quint32 const word = code(pixel.pixels[(pixel.height - 1 - y) * pixel.width + x]);
            for (int i = 0; i < bitCount / 8; ++i)
                rows[y * stride + x * bitCount / 8 + i] = char(word >> (8 * i));
        }
    }
    return rows;
}

// The five bits of an 8-bit channel and back, as the decoder widens them.
inline unsigned Widened(unsigned value, int bits)
{
    unsigned const kept = value >> (8 - bits);
    unsigned widened = 0;
    for (int at = 8 - bits; at > -bits; at -= bits)
        widened |= at >= 0 ? kept << at : kept >> -at;
    return widened & 0xFF;
}

// A 24-bit reference whose colours 5-6-5 (or 5-5-5) bits hold exactly.
inline CDataIconImage* FewBitsImage(int redBits, int greenBits, int blueBits)
{
    auto* pixel = new CDataPixel(16, 16);
    for (int i = 0; i < pixel->count; ++i) {
        unsigned const noise = unsigned(i) * 2654435761u;
        unsigned const word = (i % 5 == 2 ? 0u : 0xFF000000u) | Widened(noise >> 16 & 0xFF, redBits) << 16
                            | Widened(noise >> 8 & 0xFF, greenBits) << 8 | Widened(noise & 0xFF, blueBits);
        pixel->pixels[i] = word;
    }
    return new CDataIconImage(pixel, 24, false);
}

// Run-length code of one row of indices: repeats as encoded runs, the rest in absolute runs of
// three or more (single pixels as runs of one), padded to 16 bits; every row ends with its mark.
inline QByteArray RleRows(QList<QList<int>> const& rows, bool four)
{
    QByteArray code;
    auto const pack = [four](QList<int> const& indices) {
        QByteArray bytes;
        for (int i = 0; i < indices.size(); ++i) {
            if (!four)
                bytes += char(indices[i]);
            else if (i % 2 == 0)
                bytes += char(indices[i] << 4);
            else
                bytes[bytes.size() - 1] = char(bytes.back() | indices[i]);
        }
        return bytes;
    };
    for (QList<int> const& row : rows) {
        for (int x = 0; x < row.size();) {
            int run = 1;
            while (x + run < row.size() && row[x + run] == row[x] && run < 255)
                ++run;
            if (run > 1) {
                code += char(run);
                code += char(four ? row[x] << 4 | row[x] : row[x]);
                x += run;
                continue;
            }
            int literal = 1;
            while (x + literal < row.size() && literal < 255
                   && (x + literal + 1 >= row.size() || row[x + literal] != row[x + literal + 1]))
                ++literal;
            if (literal < 3) {
                code += char(1);
                code += char(four ? row[x] << 4 : row[x]);
                ++x;
                continue;
            }
            QByteArray const bytes = pack(row.mid(x, literal));
            code += char(0);
            code += char(literal);
            code += bytes;
            if (bytes.size() % 2)
                code += char(0);
            x += literal;
        }
        code += QByteArray("\0\0", 2);
    }
    return code + QByteArray("\0\1", 2);
}

// The indices of an indexed image, bottom row first, as its palette gives them.
inline QList<QList<int>> IndexRows(CDataIconImage const& image)
{
    CDataPixel const& pixel = *image.pixel;
    QList<QList<int>> rows;
    for (int y = pixel.height - 1; y >= 0; --y) {
        QList<int> row;
        for (int x = 0; x < pixel.width; ++x) {
            unsigned const word = pixel.pixels[y * pixel.width + x];
            row += word < 0x01000000u ? 0 : int(pixel.palette->colors.indexOf(word));
        }
        rows += row;
    }
    return rows;
}

} // namespace DibFixtures
