// Writes the seed corpus of every fuzz target with the program's own writers, and the pictures
// of the picture target with the image library's:
//   make_corpus <corpus folder>
// Hand-made edge files live beside the generated ones and are kept as they are.
#include "FuzzSupport.h"
#include "formats/CDataIcl.h"
#include "formats/CPictureHeader.h"
#include "io/CServiceIcon.h"
#include "formats/CDataIcns.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "tst_picturefixtures.h"

#include <FreeImage.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include <cstdio>
#include <iterator>

// A square test image of ARGB words. Red steps in eight bands across and green in eight bands
// down, each band 36 apart: with side 16, x=15 gives 15*8/16=7, so red is 252. The top-left
// quarter square is fully transparent; with side 16 that is a 4×4 corner.
static CDataIconImage* MakeImage(int side, int depth, bool png)
{
    CDataPixel* pixel = new CDataPixel(side, side);
    // Banded gradients with a transparent corner: small when run-length or wavelet coded.
    for (int i = 0; i < pixel->count; ++i) {
        int const x = i % side;
        int const y = i / side;
        unsigned int const alpha = (x < side / 4 && y < side / 4) ? 0u : 0xFFu;
        unsigned int const red = (x * 8 / side) * 36;
        unsigned int const green = (y * 8 / side) * 36;
        pixel->pixels[i] = alpha << 24 | red << 16 | green << 8 | 0x40;
    }
    // At depths 1, 4 and 8 the colours are snapped to a palette: monochrome for 1, the 16-colour
    // one for 4, and for 8 the 256-colour one replaces the 16-colour one made first.
    if (depth <= 8) {
        pixel->palette = new CDataPalette;
        if (depth == 1)
            pixel->palette->CreateMonochrome();
        else
            pixel->palette->CreateMacIcns16();
        if (depth == 8)
            pixel->palette->CreateMacIcns256();
        for (int i = 0; i < pixel->count; ++i) {
            unsigned int const word = pixel->pixels[i];
            int const index = pixel->palette->IndexOf(word >> 16, word >> 8, word);
            // Each pixel keeps its own alpha and takes only the RGB of the palette entry that
            // IndexOf returns.
            pixel->pixels[i] = (word & 0xFF000000u) | (pixel->palette->colors[index] & 0xFFFFFFu);
        }
    }
    if (depth == 24) {
        for (int i = 0; i < pixel->count; ++i)
            pixel->pixels[i] |= (pixel->pixels[i] >= 0x01000000u) ? 0xFF000000u : 0;
    }
    return new CDataIconImage(pixel, depth, png);
}

// One image per index of the two lists, so sides and depths must be the same length. When png is
// set, only images of 64 pixels or more are stored as PNG; in the mixed icon that is just the
// 64-pixel image.
static CDataIcon* MakeIcon(QList<int> const& sides, QList<int> const& depths, bool png)
{
    CDataIcon* icon = new CDataIcon;
    for (int i = 0; i < sides.size(); ++i)
        icon->Add(MakeImage(sides[i], depths[i], png && sides[i] >= 64));
    // The name carries the image count, for example "Seed 5".
    icon->SetName(QString("Seed %1").arg(sides.size()));
    return icon;
}

// False when the file cannot be opened or takes fewer bytes than given; the callers here do not
// check it.
static bool WriteBytes(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The icon as ICO file bytes, written to a memory buffer instead of a file.
static QByteArray IcoBytes(CDataIcon& icon)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    icon.Save(&buffer, CDataIcon::Icon, -1, 0, 0);
    return buffer.data();
}

static QByteArray ImageBytes(CDataIconImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.Save(&buffer);
    return buffer.data();
}

// A side×side PNG whose pixels at (x+y)%5 == 0 are fully transparent, for example (0,0), (1,4) and
// (2,3).
static QByteArray PngBytes(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 4, 128, (x + y) % 5 ? 255 : 0));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The picture in the format at the first depth or sample type its writer takes, as a file's
// bytes; empty when it takes none.
static QByteArray Encoded(FREE_IMAGE_FORMAT format, FIBITMAP* rgba)
{
    // Tried in this order: the picture as it is, 24 bits, Wu-quantized 8 bits, float RGBA, float
    // RGB, then a 1-bit threshold. The first one whose writer yields bytes wins.
    FIBITMAP* (*const conversions[])(FIBITMAP*) = {
        [](FIBITMAP* b) { return FreeImage_Clone(b); },
        [](FIBITMAP* b) { return FreeImage_ConvertTo24Bits(b); },
        [](FIBITMAP* b) { return FreeImage_ColorQuantize(b, FIQ_WUQUANT); },
        [](FIBITMAP* b) { return FreeImage_ConvertToRGBAF(b); },
        [](FIBITMAP* b) { return FreeImage_ConvertToRGBF(b); },
        [](FIBITMAP* b) { return FreeImage_Threshold(b, 128); },
    };
    QByteArray bytes;
    for (auto convert : conversions) {
        FIBITMAP* picture = convert(rgba);
        FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
        BYTE* data = nullptr;
        DWORD length = 0;
        if (picture && FreeImage_SaveToMemory(format, picture, memory, 0) && FreeImage_AcquireMemory(memory, &data, &length))
            bytes = QByteArray(reinterpret_cast<char const*>(data), qsizetype(length));
        FreeImage_CloseMemory(memory);
        FreeImage_Unload(picture);
        if (!bytes.isEmpty())
            break;
    }
    return bytes;
}

// A small picture of each picture kind whose format the image library writes; the byte before
// it is the picture target's choice of suffix. The JPEG 2000 writer takes 32 pixels at least.
static void WritePictures(QDir const& root)
{
    constexpr int side = 32;
    FIBITMAP* rgba = FreeImage_Allocate(side, side, 32);
    for (int y = 0; y < side; ++y) {
        BYTE* line = FreeImage_GetScanLine(rgba, y);
        for (int x = 0; x < side; ++x, line += 4) {
            // Red and green rise by 8 per pixel, reaching 248 at index 31.
            line[FI_RGBA_RED] = BYTE(x * 8);
            line[FI_RGBA_GREEN] = BYTE(y * 8);
            line[FI_RGBA_BLUE] = 0x40;
            line[FI_RGBA_ALPHA] = (x + y) % 5 ? 0xFF : 0;
        }
    }
    // Several suffixes can name one format, such as two spellings of JPEG. The set keeps one seed
    // per format, under the first such suffix in table order.
    QStringList const suffixes = FuzzSupport::PictureSuffixes();
    QSet<FREE_IMAGE_FORMAT> written;
    for (int k = 0; k < suffixes.size(); ++k) {
        FREE_IMAGE_FORMAT const format = FreeImage_GetFIFFromFilename(("x." + suffixes[k]).toUtf8().constData());
        if (format == FIF_UNKNOWN || written.contains(format))
            continue;
        QByteArray const bytes = Encoded(format, rgba);
        if (bytes.isEmpty())
            continue;
        // The leading byte is k, the suffix's index. The picture target takes its byte modulo the
        // same list's size, and since k is below that size it reopens the seed under exactly this
        // suffix.
        WriteBytes(root.filePath(QString("picture/%1.bin").arg(suffixes[k])), QByteArray(1, char(k)) + bytes);
        written.insert(format);
    }
    FreeImage_Unload(rgba);
}

static QByteArray FileBytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 4-byte type, then a big-endian length that counts the 8 header bytes: one data byte gives a
// length of 9, bytes 00 00 00 09.
static QByteArray IcnsElement(char const* type, QByteArray const& data)
{
    QByteArray element(type, 4);
    quint32 const length = quint32(data.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        element += char(length >> shift);
    return element + data;
}

// Thousands of small classic elements, those of one size with their mask last and the others
// without one: a file whose cost grows with its element count unless each is walked once.
static QByteArray ManyClassicElements()
{
    // 2000 + 1500 + 500 elements plus one mask, 4001 in all, wrapped in one outer icns element
    // whose length covers them all.
    QByteArray body = IcnsElement("is32", QByteArray(1, '\0')).repeated(2000);
    body += IcnsElement("ih32", QByteArray(3, '\x81')).repeated(1500);
    body += IcnsElement("icm4", QByteArray(96, '\x12')).repeated(500);
    body += IcnsElement("h8mk", QByteArray(48 * 48, '\x7F'));
    return IcnsElement("icns", body);
}

// The header checks' seeds: the picture seeds of the kinds they know, as the image library wrote
// them, and the tests' hand-made headers of every kind, the byte before each the check's choice
// of kind. After WritePictures.
static void WriteHeaderSeeds(QDir const& root)
{
    using namespace PictureFixtures;
    root.mkpath("pictureheader");
    // The seed's first byte is the format's index in this list, which the header target takes
    // modulo the list size.
    QList<int> const formats = CPictureHeader::Formats();
    auto const write = [&](QString const& name, int format, QByteArray const& bytes) {
        WriteBytes(root.filePath("pictureheader/" + name + ".bin"), char(formats.indexOf(format)) + bytes);
    };
    // Picture seeds are named "<suffix>.bin"; the section before the first dot is the suffix. The
    // picture target's leading byte is then dropped by mid(1).
    for (QString const& seed : QDir(root.filePath("picture")).entryList(QDir::Files)) {
        QString const suffix = seed.section('.', 0, 0);
        int const format = FreeImage_GetFIFFromFilename(("x." + suffix).toUtf8().constData());
        if (formats.contains(format))
            write("written_" + suffix, format, FileBytes(root.filePath("picture/" + seed)).mid(1));
    }
    QByteArray const codestream = Jp2Codestream(40, 30, 4);
    QByteArray const pict = QByteArray(512, 0) + BE16(10) + BE16(0) + BE16(0) + BE16(30) + BE16(40) + "\x00\x11\x02\xFF";
    QList<QPair<int, QByteArray>> const headers = {
        {FIF_GIF, Gif(40, 30, 4, 40, 30)}, {FIF_JPEG, Jpeg(40, 3)}, {FIF_MNG, Mng(40, 30)}, {FIF_XBM, Xbm(16, 2, 4)},
        {FIF_TIFF, TiffFloatRgba(40)}, {FIF_TIFF, TiffTile(64)}, {FIF_TIFF, TiffOfRepeatedCounts(4, 16, 2048)},
        {FIF_WBMP, Wbmp(300, 200)}, {FIF_DDS, Dds(40, 30)}, {FIF_SGI, Sgi(40, 30, 3)}, {FIF_IFF, Iff(40, 30, 8)},
        {FIF_TARGA, Targa(0, 1, 10, 16, 24, 40, 8) + QByteArray(64, 1)}, {FIF_PICT, pict}, {FIF_KOALA, QByteArray(64, 0)},
        {FIF_EXR, Exr(0, 0, 39, 29)}, {FIF_J2K, Jp2Codestream(40, 30, 3)},
        {FIF_JP2, BE32(12) + "jP  \r\n\x87\n" + BE32(quint32(8 + codestream.size())) + "jp2c" + codestream},
    };
    for (qsizetype i = 0; i < headers.size(); ++i)
        write(QString("made_%1").arg(i), headers[i].first, headers[i].second);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus <corpus folder>\n");
        // A wrong argument count exits with status 2 after the usage line.
        return 2;
    }
    QDir root(QString::fromLocal8Bit(argv[1]));
    // One folder per fuzz target; mkpath leaves existing folders and their hand-made files in
    // place.
    for (char const* name : { "iconimage", "ico", "icl", "icns", "import", "picture" })
        root.mkpath(name);

    // Five 16-pixel images, one at each depth 1, 4, 8, 24 and 32. Each also becomes a single-image
    // seed named by its depth.
    CDataIcon* small = MakeIcon({ 16, 16, 16, 16, 16 }, { 1, 4, 8, 24, 32 }, false);
    CDataIcon* mixed = MakeIcon({ 16, 32, 48, 64 }, { 32, 8, 4, 32 }, true);
    for (CDataIconImage* image : small->images)
        WriteBytes(root.filePath(QString("iconimage/dib_%1.bin").arg(image->depth)), ImageBytes(*image));
    WriteBytes(root.filePath("iconimage/png_64.bin"), PngBytes(64));
    WriteBytes(root.filePath("ico/depths.ico"), IcoBytes(*small));
    WriteBytes(root.filePath("ico/mixed_png.ico"), IcoBytes(*mixed));

    CDataIconList list(nullptr);
    list.Add(small);
    list.Add(MakeIcon({ 16, 32 }, { 4, 32 }, false));
    CDataIcl(root.filePath("icl/two_icons.icl")).Save(list.icons);
    // An empty list gives an ICL file with no icons.
    CDataIconList empty(nullptr);
    CDataIcl(root.filePath("icl/empty.icl")).Save(empty.icons);

    CDataIcon* mac = MakeIcon({ 16, 16, 16, 32, 32, 48, 128 }, { 1, 4, 8, 32, 8, 32, 32 }, false);
    CDataIcns(root.filePath("icns/classic.icns")).Save(mac);
    CDataIcon* jp2 = MakeIcon({ 256 }, { 32 }, false);
    CDataIcns(root.filePath("icns/jp2_256.icns")).Save(jp2);
    QByteArray const manyElements = ManyClassicElements();
    WriteBytes(root.filePath("icns/many_classic.icns"), manyElements);

    // The leading byte is the suffix index in the import target's list: 0 for ico, 1 for icl, 4
    // for icns.
    WriteBytes(root.filePath("import/ico.bin"), QByteArray(1, 0) + IcoBytes(*mixed));
    WriteBytes(root.filePath("import/icl.bin"), QByteArray(1, 1) + FileBytes(root.filePath("icl/two_icons.icl")));
    WriteBytes(root.filePath("import/icns.bin"), QByteArray(1, 4) + FileBytes(root.filePath("icns/classic.icns")));
    WriteBytes(root.filePath("import/icns_many.bin"), QByteArray(1, 4) + manyElements);
    // The image library and the file-kind table are started only here, because the picture seeds
    // need the table's suffixes. The header seeds must come after, since they reread the picture
    // folder.
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
    WritePictures(root);
    WriteHeaderSeeds(root);
    FreeImage_DeInitialise();
    delete mixed;
    delete mac;
    delete jp2;
    return 0;
}
