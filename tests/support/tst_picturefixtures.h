#pragma once

#include <algorithm>

#include <QByteArray>
#include <QVector>
#include <QtEndian>

// Pictures whose headers state what the tests need, byte by byte: real small ones, and the hostile
// ones that claim huge sizes or end too soon.
namespace PictureFixtures {

inline QByteArray BE16(unsigned v) { QByteArray b(2, 0); qToBigEndian<quint16>(quint16(v), b.data()); return b; }
inline QByteArray BE32(quint32 v) { QByteArray b(4, 0); qToBigEndian<quint32>(v, b.data()); return b; }
inline QByteArray LE16(unsigned v) { QByteArray b(2, 0); qToLittleEndian<quint16>(quint16(v), b.data()); return b; }
inline QByteArray LE32(quint32 v) { QByteArray b(4, 0); qToLittleEndian<quint32>(v, b.data()); return b; }

inline QByteArray Gif(unsigned width, unsigned height, int tableBits, unsigned frameWidth, unsigned frameHeight)
{
    QByteArray b = "GIF89a" + LE16(width) + LE16(height) + char(0x80 | (tableBits - 1)) + QByteArray(2, 0);
    b += QByteArray(3 << tableBits, 0);
    b += QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    b += '\x2C' + LE16(0) + LE16(0) + LE16(frameWidth) + LE16(frameHeight) + char(0);
    b += QByteArray("\x02\x02\x4C\x01\x00\x3B", 6);
    return b;
}

inline QByteArray WbmpNumber(quint32 value)
{
    QByteArray b(1, char(value & 0x7F));
    for (value >>= 7; value; value >>= 7)
        b.prepend(char(0x80 | (value & 0x7F)));
    return b;
}

inline QByteArray Wbmp(quint32 width, quint32 height)
{
    return QByteArray(2, 0) + WbmpNumber(width) + WbmpNumber(height);
}

inline QByteArray Dds(quint32 width, quint32 height)
{
    QByteArray b = "DDS " + LE32(124) + LE32(0x1007) + LE32(height) + LE32(width) + QByteArray(56, 0);
    b += LE32(32) + LE32(4) + "DXT1" + QByteArray(40, 0);
    return b + QByteArray(16, 0);
}

inline QByteArray Sgi(unsigned width, unsigned height, unsigned channels)
{
    QByteArray b = BE16(474) + char(0) + char(1) + BE16(3) + BE16(width) + BE16(height) + BE16(channels);
    b += BE32(0) + BE32(255);
    return b + QByteArray(512 - b.size() + 64, 0);
}

inline QByteArray Chunk(char const* type, QByteArray const& data)
{
    return BE32(quint32(data.size())) + type + data + BE32(0);
}

inline QByteArray Iff(unsigned width, unsigned height, int planes)
{
    QByteArray const bmhd = BE16(width) + BE16(height) + BE32(0) + char(planes) + QByteArray(3, 0) + BE16(0)
        + char(1) + char(1) + BE16(width) + BE16(height);
    QByteArray chunks = "BMHD" + BE32(20) + bmhd;
    chunks += "BODY" + BE32(4) + QByteArray(4, 0);
    return "FORM" + BE32(quint32(4 + chunks.size())) + "ILBM" + chunks;
}

inline QByteArray Mng(quint32 frame, quint32 image)
{
    QByteArray b("\x8AMNG\r\n\x1A\n", 8);
    b += Chunk("MHDR", BE32(frame) + BE32(frame) + BE32(1) + QByteArray(16, 0));
    b += Chunk("IHDR", BE32(image) + BE32(image) + QByteArray("\x08\x06\x00\x00\x00", 5));
    b += Chunk("IDAT", QByteArray(1000, 0)) + Chunk("IEND", {}) + Chunk("MEND", {});
    return b;
}

// One directory of a little-endian TIFF file: entries of (tag, type, count, value).
struct TiffEntry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value;
};

inline QByteArray Tiff(QVector<TiffEntry> const& entries, bool bigEndian = false)
{
    auto u16 = [&](unsigned v) { return bigEndian ? BE16(v) : LE16(v); };
    auto u32 = [&](quint32 v) { return bigEndian ? BE32(v) : LE32(v); };
    QByteArray b = (bigEndian ? QByteArray("MM") : QByteArray("II")) + u16(42) + u32(8) + u16(entries.size());
    for (TiffEntry const& e : entries) {
        b += u16(e.tag) + u16(e.type) + u32(e.count);
        b += e.type == 3 && e.count == 1 ? u16(e.value) + u16(0) : u32(e.value);
    }
    return b + u32(0) + QByteArray(1024, 0);
}

// A TIFF of 16 pixels a side whose one directory holds that many StripByteCounts entries of count
// BYTE values each, all lying at the start of the file, padded to that many bytes. With a count of
// 2^32 - 1 no value past the end of the file can be read; with a count that fits, the entries
// together state far more values than the file holds.
inline QByteArray TiffOfRepeatedCounts(int entries, quint32 count, qsizetype bytes)
{
    QVector<TiffEntry> directory = {{256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8}};
    for (int i = 0; i < entries; ++i)
        directory.append({279, 1, count, 8});
    QByteArray b = Tiff(directory);
    return b + QByteArray(std::max<qsizetype>(0, bytes - b.size()), 0);
}

inline QByteArray TiffFloatRgba(quint32 side)
{
    // Four 32-bit samples: their values lie at offset 200, inside the padding.
    QByteArray b = Tiff({{256, 4, 1, side}, {257, 4, 1, side}, {258, 3, 4, 200}, {259, 3, 1, 8}, {262, 3, 1, 2},
                         {277, 3, 1, 4}, {278, 4, 1, 1}, {339, 3, 1, 3}});
    for (int i = 0; i < 4; ++i)
        b.replace(200 + 2 * i, 2, LE16(32));
    return b;
}

inline QByteArray TiffTile(quint32 tile)
{
    return Tiff({{256, 4, 1, 16}, {257, 4, 1, 16}, {258, 3, 1, 8}, {259, 3, 1, 8}, {262, 3, 1, 1}, {277, 3, 1, 1},
                 {322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, 1, 300}, {325, 4, 1, 900}});
}

inline QByteArray JpegSegment(int marker, QByteArray const& data)
{
    return QByteArray(1, char(0xFF)) + char(marker) + BE16(unsigned(data.size() + 2)) + data;
}

// A grey JPEG of that side whose frame is progressive (or baseline) and with that many scans, each
// of a byte of entropy-coded data with a stuffed 0xFF and a restart marker.
inline QByteArray Jpeg(unsigned side, int scans, bool progressive = true)
{
    QByteArray b("\xFF\xD8", 2);
    b += JpegSegment(0xDB, QByteArray(65, 1));
    b += JpegSegment(progressive ? 0xC2 : 0xC0, char(8) + BE16(side) + BE16(side) + char(1) + char(1) + char(0x11) + char(0));
    b += JpegSegment(0xC4, QByteArray(17, 0) + char(0));
    for (int i = 0; i < scans; ++i)
        b += JpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + QByteArray("\x12\xFF\x00\xFF\xD0\x34", 6);
    return b + QByteArray("\xFF\xD9", 2);
}

// A progressive grey JPEG of that side that is decoded once for each of its scans: each codes the
// first bit of every block's DC in a table of one code, with a few bytes of data and the rest
// taken as zeros. Padded with zeros after its end to that many bytes, which raise its budget.
inline QByteArray SlowJpeg(unsigned side, int scans, qsizetype bytes)
{
    QByteArray b("\xFF\xD8", 2);
    b += JpegSegment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
    b += JpegSegment(0xC2, char(8) + BE16(side) + BE16(side) + char(1) + char(1) + char(0x11) + char(0));
    b += JpegSegment(0xC4, QByteArray(1, 0) + char(1) + QByteArray(15, 0) + char(0));
    for (int i = 0; i < scans; ++i)
        b += JpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + QByteArray(8, 0);
    b += QByteArray("\xFF\xD9", 2);
    return b + QByteArray(std::max<qsizetype>(0, bytes - b.size()), 0);
}

inline QByteArray ExrAttribute(char const* name, char const* type, QByteArray const& value)
{
    return QByteArray(name) + '\0' + type + '\0' + LE32(quint32(value.size())) + value;
}

inline QByteArray Exr(qint32 x0, qint32 y0, qint32 x1, qint32 y1)
{
    QByteArray const box = LE32(quint32(x0)) + LE32(quint32(y0)) + LE32(quint32(x1)) + LE32(quint32(y1));
    QByteArray b = LE32(20000630) + LE32(2);
    b += ExrAttribute("channels", "chlist", QByteArray("A\0", 2) + LE32(2) + LE32(0) + LE32(1) + LE32(1) + '\0');
    b += ExrAttribute("compression", "compression", QByteArray(1, 3));
    b += ExrAttribute("dataWindow", "box2i", box) + ExrAttribute("displayWindow", "box2i", box);
    return b + '\0' + QByteArray(64, 0);
}

inline QByteArray Jp2Codestream(quint32 width, quint32 height, int components)
{
    QByteArray siz = BE16(0) + BE32(width) + BE32(height) + BE32(0) + BE32(0) + BE32(width) + BE32(height) + BE32(0)
        + BE32(0) + BE16(unsigned(components));
    for (int i = 0; i < components; ++i)
        siz += QByteArray("\x07\x01\x01", 3);
    return QByteArray("\xFF\x4F", 2) + JpegSegment(0x51, siz) + QByteArray("\xFF\xD9", 2);
}

inline QByteArray Xbm(int width, int height, int values, char const* end = " };\n")
{
    QByteArray b = "#define a_width " + QByteArray::number(width) + "\n#define a_height " + QByteArray::number(height)
        + "\nstatic char a_bits[] = {\n";
    for (int i = 0; i < values; ++i)
        b += "0x" + QByteArray::number(i & 0xFF, 16).rightJustified(2, '0') + (i + 1 < values ? ", " : "");
    return b + end;
}

inline QByteArray Targa(int idLength, int mapType, int type, int mapLength, int mapDepth, unsigned side, int depth)
{
    return char(idLength) + QByteArray(1, char(mapType)) + char(type) + LE16(0) + LE16(unsigned(mapLength))
        + char(mapDepth) + LE16(0) + LE16(0) + LE16(side) + LE16(side) + char(depth) + char(0);
}

} // namespace PictureFixtures
