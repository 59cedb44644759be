#pragma once

// Valid icon libraries of PNG icons that the reader's budgets cut short, shared by the tests of
// the reader, the import and the main window.

#include "formats/CDataIcl.h"
#include "model/CDataIconList.h"
#include "model/CPixelBudget.h"
#include "tst_icl_fixtures.h"
#include "tst_pngfixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace IclCutFixtures {

// Where the writer lays out a library of that many images and icons, as file offsets.
constexpr qsizetype kSection = 352;

inline qsizetype DataEntry(int images, int icons, int j)
{
    return kSection + 120 + 32 * images + 32 * icons + 16 * j;
}

inline qsizetype ResourceData(int images, int icons)
{
    return kSection + 136 + 48 * images + 48 * icons;
}

// A 256-pixel PNG of exactly the given size, different for every seed: one colour, of the seed,
// in a palette PNG whose rows of zeros compress to little, padded by a comment. Empty when the
// picture alone is larger.
inline QByteArray SparsePng(unsigned seed, int bytes)
{
    using PngFixtures::BigEndian;
    using PngFixtures::Chunk;
    // The toolkit's compressed form is a zlib stream behind four bytes of length.
    static QByteArray const rows = qCompress(QByteArray(256 * 257, '\0'), 9).mid(4);
    // An odd factor gives every seed below 2^24 a colour of its own.
    quint32 const colour = seed * 2654435761u & 0xFFFFFFu;
    QByteArray palette(3, '\0');
    palette[0] = char(colour >> 16);
    palette[1] = char(colour >> 8 & 0xFF);
    palette[2] = char(colour & 0xFF);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8)
                   + Chunk("IHDR", BigEndian(256) + BigEndian(256) + QByteArray("\x08\x03\x00\x00\x00", 5))
                   + Chunk("PLTE", palette) + Chunk("IDAT", rows);
    QByteArray const keyword("Comment", 8);    // with its terminating zero
    qsizetype const padding = bytes - png.size() - 12 - (12 + keyword.size());
    if (padding < 0)
        return QByteArray();
    return png + Chunk("tEXt", keyword + QByteArray(padding, 'x')) + Chunk("IEND", QByteArray());
}

// A group resource of records that all list the image of the ID, a 256-pixel, 32-bit PNG of the
// given size.
inline QByteArray PngGroup(int id, int records, int bytes)
{
    QByteArray group(6 + 14 * qsizetype(records), '\0');
    IclFixtures::PutU16At(group, 2, 1);
    IclFixtures::PutU16At(group, 4, quint32(records));
    for (int k = 0; k < records; ++k) {
        qsizetype const record = 6 + 14 * qsizetype(k);
        IclFixtures::PutU16At(group, record + 4, 1);
        IclFixtures::PutU16At(group, record + 6, 32);
        IclFixtures::PutU32At(group, record + 8, quint32(bytes));
        IclFixtures::PutU16At(group, record + 12, quint32(id));
    }
    return group;
}

// The library the writer made of that many images and icons, with the data of its first resources
// replaced, in the writer's order (the images, the groups, the names): the data entries and the
// section's sizes follow.
inline QByteArray WithResourceData(QByteArray bytes, int images, int icons, QList<QByteArray> const& data)
{
    qsizetype const start = ResourceData(images, icons);
    QByteArray content;
    for (int j = 0; j < images + icons + 1; ++j) {
        qsizetype const entry = DataEntry(images, icons, j);
        QByteArray const blob = j < data.size() ? data[j]
                                                : bytes.mid(IclFixtures::U32At(bytes, entry), IclFixtures::U32At(bytes, entry + 4));
        IclFixtures::PutU32At(bytes, entry, quint32(start + content.size()));
        IclFixtures::PutU32At(bytes, entry + 4, quint32(blob.size()));
        content += blob;
    }
    QByteArray result = bytes.left(start) + content;
    qsizetype const contentSize = result.size() - kSection;
    qsizetype const rawSize = (contentSize + 15) / 16 * 16;
    result.append(rawSize - contentSize, '\0');
    IclFixtures::PutU32At(result, 96, quint32(rawSize));
    IclFixtures::PutU32At(result, 144, quint32(kSection + rawSize));
    IclFixtures::PutU32At(result, 204, quint32(contentSize));
    IclFixtures::PutU32At(result, 320, quint32(contentSize));
    IclFixtures::PutU32At(result, 328, quint32(rawSize));
    return result;
}

// Writes at the path a library of that many icons "P1", "P2", ..., each one PNG of its own of 256
// pixels and the given size; false when it cannot.
inline bool WriteDistinctPngIcons(QString const& path, int icons, int bytes)
{
    CDataIconList list(nullptr);
    QList<QByteArray> data;
    for (int i = 0; i < icons; ++i) {
        list.Add(IclFixtures::MakeIcon(QString("P%1").arg(i + 1), {IclFixtures::MakeImage(1, 1, 32, unsigned(i))}));
        data += SparsePng(unsigned(i), bytes);
        if (data.last().size() != bytes)
            return false;
    }
    for (int i = 0; i < icons; ++i)
        data += PngGroup(i + 1, 1, bytes);
    if (CDataIcl(path).Save(list.icons) != CDataIcl::NoError)
        return false;
    return IclFixtures::WriteAll(path, WithResourceData(IclFixtures::ReadAll(path), icons, icons, data));
}

// Writes at the path a library of one group that lists its one image, a 256-pixel PNG of the
// given size, that many times; false when it cannot.
inline bool WriteOnePngListed(QString const& path, int records, int bytes)
{
    CDataIconList list(nullptr);
    list.Add(IclFixtures::MakeIcon("Many", {IclFixtures::MakeImage(1, 1, 32, 1)}));
    QByteArray const png = SparsePng(1, bytes);
    if (png.size() != bytes || CDataIcl(path).Save(list.icons) != CDataIcl::NoError)
        return false;
    return IclFixtures::WriteAll(path, WithResourceData(IclFixtures::ReadAll(path), 1, 1,
                                                        {png, PngGroup(1, records, bytes)}));
}

// Writes at the path a library of that many icons "S1", "S2", ..., each one black PNG of one bit
// a pixel and the given side, whose rows compress to a few kilobytes however many pixels it
// states; false when it cannot.
inline bool WriteBlackPngIcons(QString const& path, int icons, quint32 side)
{
    CDataIconList list(nullptr);
    for (int i = 0; i < icons; ++i)
        list.Add(IclFixtures::MakeIcon(QString("S%1").arg(i + 1), {IclFixtures::MakeImage(1, 1, 32, unsigned(i))}));
    if (CDataIcl(path).Save(list.icons) != CDataIcl::NoError)
        return false;
    QList<QByteArray> const pictures(icons, PngFixtures::BlackPng(side, side));
    return IclFixtures::WriteAll(path, WithResourceData(IclFixtures::ReadAll(path), icons, icons, pictures));
}

// The two libraries that the budgets cut, as big as a user would meet them: 2,000 icons of 659
// bytes (1.5 MB) of which the pixel budget takes fewer, and a group listing one image 65,535
// times (918 KB), of which no icon is left.
constexpr int kDistinctIcons = 2000;
constexpr int kPngBytes = 659;
constexpr int kListings = 65535;

// The icons that a library of that many 256-pixel icons of one image each gives within the pixel
// budget of its file's size.
inline int IconsWithinBudget(qint64 fileSize, int icons)
{
    return int(qMin<qint64>(icons, CPixelBudget::ForFile(fileSize) / (256 * 256 + CPixelBudget::ImageOverhead)));
}

} // namespace IclCutFixtures
