/*
 * Tests for reading and writing icon images, the DIB and PNG forms of one image and whole ICO and
 * CUR streams with their directories. MakeImage builds pixels the way the DIB codec stores them.
 * DibBytes and IcoBytes write through a QBuffer, and LoadDib and LoadIco read the bytes back, so
 * most tests compare the result with operator==. U16At and U32At read little-endian fields of the
 * written bytes to check their layout, while DibHeader and IcoDirectory build malformed or hostile
 * input by hand. ZeroTail pretends to hold huge input and CountingSink measures huge output
 * without storing it, so size limits can be reached in little memory. The icotool tests run the
 * Debian icoutils tool in both directions against this code.
 */
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceGraph.h"
#include "tst_dibfixtures.h"
#include "tst_pngfixtures.h"
#include "tst_specialfiles.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <memory>
#include <vector>

namespace {

using ImagePtr = std::unique_ptr<CDataIconImage>;

// Pixels as the DIB codec stores them: indexed images use palette colours and transparent
// pixels read back as 0x00000000 (the colour bits of black), 24-bit images keep the colour of
// transparent pixels, 32-bit images hold any alpha.
ImagePtr MakeImage(int width, int height, int depth, bool png = false)
{
    // The new pixel buffer has count = width * height words, which the fill loop below walks.
    auto* pixel = new CDataPixel(width, height);
    // As graphArithmetic checks, this gives 2 at depth 1 and 256 at depth 8, and 0 at depth 24,
    // where no palette is built.
    int const colours = CServiceGraph::ColorsForPalette(depth);
    if (colours > 0) {
        pixel->palette = new CDataPalette;
        pixel->palette->Create(colours, 0);
        pixel->palette->colors[0] = 0xFF000000u;
        for (int i = 1; i < colours; ++i)
            pixel->palette->colors[i] = 0xFF000000u | (unsigned(i * 0x9E3779u + 0x123456u) & 0xFFFFFFu);
        // A 1-bit palette becomes black and white.
        if (depth == 1)
            pixel->palette->colors[1] = 0xFFFFFFFFu;
    }
    for (int i = 0; i < pixel->count; ++i) {
        // A multiplicative hash of the index, offset by width and depth, so that images of
        // different sizes or depths get different pixels.
        unsigned int const noise = unsigned(i) * 2654435761u + unsigned(width * 31 + depth);
        unsigned int word = 0;
        if (colours > 0)
            word = i % 7 == 3 ? 0u : pixel->palette->colors[noise % unsigned(colours)];
        else if (depth == 24)
            word = (i % 5 == 2 ? 0u : 0xFF000000u) | (noise & 0xFFFFFFu);
        else
            word = noise;
        pixel->pixels[i] = word;
    }
    // The png flag is handed on as it is. icoRoundTrip shows that images wider than 255 are
    // written as PNG whatever the flag says.
    return std::make_unique<CDataIconImage>(pixel, depth, png);
}

// An empty result means that Save failed. Callers compare the size with numBytes to tell this
// apart from real output.
QByteArray DibBytes(CDataIconImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.Save(&buffer))
        return QByteArray();
    return buffer.data();
}

// index -1 writes every image, and any other index writes only that image (see
// icoWriterSelection). The hotspot is used for cursors only.
QByteArray IcoBytes(CDataIcon& icon, CDataIcon::ImageType type = CDataIcon::Icon, int index = -1,
                    int hotspotX = 0, int hotspotY = 0)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!icon.Save(&buffer, type, index, hotspotX, hotspotY))
        return QByteArray();
    return buffer.data();
}

// The bytes are taken by value so that the QBuffer can point at a modifiable local copy.
bool LoadIco(QByteArray bytes, CDataIcon& icon)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return icon.Load(&buffer);
}

bool LoadDib(QByteArray bytes, CDataIconImage& image)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return image.Load(&buffer);
}

// A little-endian 32-bit field. offset + 3 must lie inside bytes.
quint32 U32At(QByteArray const& bytes, int offset)
{
    return quint32(quint8(bytes[offset])) | quint32(quint8(bytes[offset + 1])) << 8
         | quint32(quint8(bytes[offset + 2])) << 16 | quint32(quint8(bytes[offset + 3])) << 24;
}

quint16 U16At(QByteArray const& bytes, int offset)
{
    return quint16(quint8(bytes[offset]) | quint8(bytes[offset + 1]) << 8);
}

// A BITMAPINFOHEADER with the given fields, followed by `data` bytes of zeros.
QByteArray DibHeader(qint32 width, qint32 biHeight, quint16 bitCount, int data = 0)
{
    // The header is 40 bytes: size 40, width, biHeight, one plane, bitCount and six zero fields,
    // so compression is 0. biHeight counts the colour rows and the mask rows, so 8 means 4 rows
    // (see dibExactFit).
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(40) << width << biHeight << quint16(1) << bitCount << quint32(0) << quint32(0)
        << quint32(0) << quint32(0) << quint32(0) << quint32(0);
    return bytes + QByteArray(data, '\0');
}

// An ICO header and directory whose entries point at the given offsets and sizes.
QByteArray IcoDirectory(int announced, QList<QPair<quint32, quint32>> const& entries)
{
    // Reserved 0, type 1 (icon), then the count, which may differ from the number of entries
    // passed in. Each entry is 16 bytes: four zero bytes, one plane, 32 bits, size and offset.
    // With one entry, the data that follow the directory start at 6 + 16 = 22.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(announced);
    for (auto const& [size, offset] : entries)
        out << quint32(0) << quint16(1) << quint16(32) << size << offset;
    return bytes;
}

QByteArray PngOf(QImage const& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save is not checked and leaves bytes empty.
    image.save(&buffer, "PNG");
    return bytes;
}

QImage GradientImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgba(x * 7 & 0xFF, y * 5 & 0xFF, (x + y) & 0xFF, (x * y + 40) & 0xFF));
    }
    return image;
}

// A device of the claimed size that holds the given bytes and then zeros, without storing them.
class ZeroTail : public QIODevice
{
public:
    // Only head is kept. size() reports the claimed size, so a reader that checks lengths against
    // the size of the device sees a terabyte of data.
    ZeroTail(QByteArray head, qint64 claimedSize) : head(head), claimed(claimedSize) {}
    qint64 size() const override { return claimed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Reads stop at the claimed size, and every byte past head reads as zero without ever
        // being stored.
        qint64 const count = qMin(maxSize, claimed - pos());
        for (qint64 i = 0; i < count; ++i) {
            qint64 const at = pos() + i;
            data[i] = at < head.size() ? head[at] : '\0';
        }
        return count;
    }
    // Writes are refused with -1.
    qint64 writeData(char const*, qint64) override { return -1; }

private:
    QByteArray head;
    qint64 claimed;
};

// A device that takes every byte and keeps only their count.
class CountingSink : public QIODevice
{
public:
    // The sink opens itself, so Save can write into it at once.
    CountingSink() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Every write is accepted in full and only counted, so expected stream lengths can be compared
    // with written.
    qint64 writeData(char const*, qint64 size) override
    {
        written += size;
        return size;
    }
};

} // namespace

// Each slot covers one rule of the DIB codec, the PNG path or the ICO container. The _data slots
// supply rows for the slot of the same name.
class TestIco : public QObject
{
    Q_OBJECT

private slots:
    void graphArithmetic_data();
    void graphArithmetic();
    void dibRoundTrip_data();
    void dibRoundTrip();
    void dibRowLayout_data();
    void dibRowLayout();
    void dibMonochromeMask();
    void dib24KeepsTransparentColours();
    void dibEncodings_data();
    void dibEncodings();
    void dibRefused_data();
    void dibRefused();
    void dibExactFit();
    void dib32CarriesItsMask_data();
    void dib32CarriesItsMask();
    void dibWriterPaletteSize_data();
    void dibWriterPaletteSize();
    void pngImage_data();
    void pngImage();
    void loadFromMemory();
    void pngFormsAsTheToolkitReadsThem_data();
    void pngFormsAsTheToolkitReadsThem();
    void icoRoundTrip_data();
    void icoRoundTrip();
    void icoWriterSelection_data();
    void icoWriterSelection();
    void icoWriterLimits_data();
    void icoWriterLimits();
    void icoCursorHotspot();
    void icoTruncatedDirectory();
    void icoSkipsUnreadableEntry();
    void icoHostileDirectory_data();
    void icoHostileDirectory();
    void icoDirectoryCannotMultiplyAnImage();
    void icoOverlappingImagesAreBounded();
    void icoEveryTruncation();
    void icoFileSaveKeepsOldFile();
    void icoFileLoad();
    void icotoolReadsOurIco();
    void icotoolWrittenIcoIsRead();
};

void TestIco::graphArithmetic_data()
{
    QTest::addColumn<int>("actual");
    QTest::addColumn<int>("expected");
    // Row bytes are rounded up to whole 32-bit words: 33 bits need two words, 8 bytes.
    QTest::newRow("WidthBytes(1)") << CServiceGraph::WidthBytes(1) << 4;
    QTest::newRow("WidthBytes(32)") << CServiceGraph::WidthBytes(32) << 4;
    QTest::newRow("WidthBytes(33)") << CServiceGraph::WidthBytes(33) << 8;
    QTest::newRow("ColorsForPalette(1)") << CServiceGraph::ColorsForPalette(1) << 2;
    QTest::newRow("ColorsForPalette(8)") << CServiceGraph::ColorsForPalette(8) << 256;
    QTest::newRow("ColorsForPalette(24)") << CServiceGraph::ColorsForPalette(24) << 0;
    // Sixteen four-byte entries make 64 bytes.
    QTest::newRow("BytesForPalette(4)") << CServiceGraph::BytesForPalette(4) << 64;
    // Five pixels at 3 bytes each are 15 bytes, rounded up to 16.
    QTest::newRow("BytesPerLine 24-bit 5 wide") << CServiceGraph::BytesPerLine(5, 24) << 16;
    // Five pixels at 4 bits are 20 bits, which round to 4 bytes per row; three rows make 12.
    QTest::newRow("XorBytes 4-bit 5x3") << CServiceGraph::XorBytes(5, 3, 4) << 12;
    // 36 mask bits round to 8 bytes per row; two rows make 16.
    QTest::newRow("AndBytes 36x2") << CServiceGraph::AndBytes(36, 2) << 16;
}

void TestIco::graphArithmetic()
{
    QFETCH(int, actual);
    QFETCH(int, expected);
    QCOMPARE(actual, expected);
}

void TestIco::dibRoundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::newRow("1-bit 16x16") << 16 << 16 << 1;
    // 37 bits round to two 32-bit words per row, so the padding bits have to be skipped on
    // reading.
    QTest::newRow("1-bit 37x3, rows padded") << 37 << 3 << 1;
    QTest::newRow("4-bit 16x16") << 16 << 16 << 4;
    QTest::newRow("4-bit 5x7, odd width") << 5 << 7 << 4;
    QTest::newRow("8-bit 32x32") << 32 << 32 << 8;
    QTest::newRow("8-bit 3x1") << 3 << 1 << 8;
    QTest::newRow("24-bit 48x48") << 48 << 48 << 24;
    QTest::newRow("24-bit 7x2") << 7 << 2 << 24;
    QTest::newRow("32-bit 64x64") << 64 << 64 << 32;
    QTest::newRow("32-bit 1x1") << 1 << 1 << 32;
}

void TestIco::dibRoundTrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    ImagePtr const image = MakeImage(width, height, depth);
    QByteArray const bytes = DibBytes(*image);
    // Save writes exactly numBytes.
    QCOMPARE(bytes.size(), image->numBytes());
    // The image-size field at offset 20 holds numBytes less the 40-byte header.
    QCOMPARE(U32At(bytes, 20), quint32(image->numBytes() - 40));

    CDataIconImage read;
    QVERIFY(LoadDib(bytes, read));
    QCOMPARE(read.width(), width);
    QCOMPARE(read.height(), height);
    QCOMPARE(read.depth, depth);
    QVERIFY(!read.png);
    QVERIFY(read == *image);
    // operator== is not relied on for the palette, so indexed images compare their palettes
    // separately.
    if (depth <= 8)
        QCOMPARE(read.pixel->palette->colors, image->pixel->palette->colors);
}

void TestIco::dibRowLayout_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("white");
    QTest::addColumn<QByteArray>("colourRow");
    QTest::addColumn<int>("maskRowBytes");
    // A 4-bit white run sets bits 7 to 4 of the first byte. The row is padded to 4 bytes, and so
    // is the mask row.
    QTest::newRow("1-bit 4 wide: bits 7 to 4 of the first byte")
        << 1 << 4 << QList<int>{0, 1, 2, 3} << QByteArray::fromHex("f0000000") << 4;
    QTest::newRow("1-bit 12 wide: pixels 8 to 11 in the second byte")
        << 1 << 12 << QList<int>{8, 9, 10, 11} << QByteArray::fromHex("00f00000") << 4;
    // Pixel 35 falls in byte 4, at bit 7 - 35 % 8 = 4, which gives 0x10.
    QTest::newRow("1-bit 36 wide: 8-byte rows")
        << 1 << 36 << QList<int>{0, 35} << QByteArray::fromHex("8000000010000000") << 8;
    QTest::newRow("4-bit 5 wide: fifth pixel in the high nibble of the third byte")
        << 4 << 5 << QList<int>{4} << QByteArray::fromHex("00001000") << 4;
    QTest::newRow("4-bit 5 wide: second pixel in the low nibble")
        << 4 << 5 << QList<int>{1} << QByteArray::fromHex("01000000") << 4;
}

void TestIco::dibRowLayout()
{
    QFETCH(int, depth);
    QFETCH(int, width);
    QFETCH(QList<int>, white);
    QFETCH(QByteArray, colourRow);
    QFETCH(int, maskRowBytes);
    // The image has one row. Palette entry 0 is black and entry 1 is white, so a white pixel is
    // written as index 1 or as a set bit.
    auto* pixel = new CDataPixel(width, 1);
    pixel->palette = new CDataPalette;
    pixel->palette->Create(CServiceGraph::ColorsForPalette(depth), 0);
    pixel->palette->colors[0] = 0xFF000000u;
    pixel->palette->colors[1] = 0xFFFFFFFFu;
    // Every pixel is opaque, so the mask row that is written must be all zeros.
    std::fill(pixel->pixels, pixel->pixels + width, 0xFF000000u);
    for (int x : white)
        pixel->pixels[x] = 0xFFFFFFFFu;
    CDataIconImage image(pixel, depth, false);

    QByteArray const bytes = DibBytes(image);
    // The colour rows start after the header and the palette: 40 + 8 at 1 bit, 40 + 64 at 4 bits.
    int const colourStart = 40 + CServiceGraph::BytesForPalette(depth);
    QCOMPARE(bytes.mid(colourStart, colourRow.size()), colourRow);
    // Exactly one colour row and one mask row follow the palette, with nothing after them.
    QCOMPARE(bytes.size(), colourStart + int(colourRow.size()) + maskRowBytes);
    QCOMPARE(bytes.mid(colourStart + colourRow.size()), QByteArray(maskRowBytes, '\0'));

    CDataIconImage read;
    QVERIFY(LoadDib(bytes, read));
    QVERIFY(read == image);
}

void TestIco::dibMonochromeMask()
{
    // Palette black, white; pixels left to right: index 0 mask 1, index 1 mask 1, index 1 mask 0.
    QByteArray bytes = DibHeader(3, 2, 1);
    // The palette is black and white, four bytes each.
    bytes += QByteArray::fromHex("00000000ffffff00");
    // The colour row 0x60 is 0110 0000: indices 0, 1, 1.
    bytes += QByteArray::fromHex("60000000");
    // The mask row 0xC0 is 1100 0000: the first two pixels are masked.
    bytes += QByteArray::fromHex("c0000000");
    CDataIconImage image;
    QVERIFY(LoadDib(bytes, image));
    QCOMPARE(image.depth, 1);
    // Index 0 under a set mask bit is transparent.
    QCOMPARE(image.pixel->pixels[0], 0x00000000u);
    // White under a set mask bit is read as opaque black, not as transparent.
    QCOMPARE(image.pixel->pixels[1], 0xFF000000u);
    QCOMPARE(image.pixel->pixels[2], 0xFFFFFFFFu);
}

void TestIco::dib24KeepsTransparentColours()
{
    auto* pixel = new CDataPixel(2, 1);
    // The first pixel has alpha 0 but carries a colour that must survive the round trip.
    pixel->pixels[0] = 0x00123456u;
    pixel->pixels[1] = 0xFF654321u;
    CDataIconImage image(pixel, 24, false);
    QByteArray const bytes = DibBytes(image);
    // The pixels are stored as BGR, 56 34 12 and then 21 43 65, and the 6-byte row is padded to 8.
    QCOMPARE(bytes.mid(40, 8), QByteArray::fromHex("5634122143650000"));
    // Only the transparent first pixel sets its mask bit, bit 7.
    QCOMPARE(bytes.mid(48, 4), QByteArray::fromHex("80000000"));
    CDataIconImage read;
    QVERIFY(LoadDib(bytes, read));
    QCOMPARE(read.pixel->pixels[0], 0x00123456u);
    QCOMPARE(read.pixel->pixels[1], 0xFF654321u);
}

void TestIco::dibRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("claimedSize");
    qint64 const plenty = qint64(1) << 40;
    // The header is 39 bytes, one short of the 40 it needs.
    QTest::newRow("header cut short") << DibHeader(16, 32, 32).left(39) << qint64(0);
    QTest::newRow("bit count 2") << DibHeader(4, 8, 2, 1024) << qint64(0);
    QTest::newRow("bit count 0") << DibHeader(4, 8, 0, 1024) << qint64(0);
    QTest::newRow("width 0") << DibHeader(0, 8, 32, 1024) << qint64(0);
    QTest::newRow("height 0") << DibHeader(4, 0, 32, 1024) << qint64(0);
    // biHeight 1 halves to 0 rows.
    QTest::newRow("height 1 gives no rows") << DibHeader(4, 1, 32, 1024) << qint64(0);
    QTest::newRow("negative width") << DibHeader(-4, 8, 32, 1024) << qint64(0);
    QTest::newRow("negative height") << DibHeader(4, -8, 32, 1024) << qint64(0);
    QTest::newRow("most negative height") << DibHeader(4, INT_MIN, 32, 1024) << qint64(0);
    QTest::newRow("most negative width") << DibHeader(INT_MIN, 8, 32, 1024) << qint64(0);
    // 4 x 4 pixels at 4 bytes need 64 bytes. At 32 bits no mask is needed (see dibExactFit), so 63
    // bytes are too few.
    QTest::newRow("32-bit data one byte short") << DibHeader(4, 8, 32, 4 * 4 * 4 - 1) << qint64(0);
    // The 8-bit case needs 1024 bytes of palette, 4 rows of 4 colour bytes and 4 mask rows of 4
    // bytes. The data are one byte short of that.
    QTest::newRow("8-bit mask one byte short") << DibHeader(4, 8, 8, 1024 + 16 + 16 - 1) << qint64(0);
    // Sixteen palette entries need 64 bytes, and only 40 are there.
    QTest::newRow("4-bit palette cut") << DibHeader(4, 8, 4, 40) << qint64(0);
    // 46340 squared is 2,147,395,600, below INT_MAX, but its 1-bit rows need far more than the
    // 1064 bytes that the buffer holds.
    QTest::newRow("46340 squared fits int, not the stream") << DibHeader(46340, 2 * 46340, 1, 1024) << qint64(0);
    // The device claims to hold a terabyte: only the arithmetic can refuse these.
    QTest::newRow("pixel count 2^31, one past INT_MAX") << DibHeader(65536, 2 * 32768, 1) << plenty;
    // 46341 squared is 2,147,488,281, above INT_MAX.
    QTest::newRow("46341 squared overflows int") << DibHeader(46341, 2 * 46341, 1) << plenty;
    // A row of INT_MAX pixels at 4 bytes each overflows int.
    QTest::newRow("widest row at 32 bits") << DibHeader(INT_MAX, 2, 32) << plenty;
    // biHeight INT_MAX gives 1,073,741,823 rows of 4 bytes, 4,294,967,292 bytes in all.
    QTest::newRow("tallest column at 32 bits") << DibHeader(1, INT_MAX, 32) << plenty;
    // The colour bytes alone come to 2,147,395,600. The 1024-byte palette and 268,586,640 mask
    // bytes push the total past INT_MAX.
    QTest::newRow("data past INT_MAX at 8 bits") << DibHeader(46340, 2 * 46340, 8) << plenty;
}

void TestIco::dibRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, claimedSize);
    QBuffer buffer(&bytes);
    ZeroTail zeros(bytes, claimedSize);
    // A row with a claimed size reads from the ZeroTail, so only the size arithmetic can refuse
    // it. Any other row reads its bytes as they are.
    QIODevice* device = claimedSize > 0 ? static_cast<QIODevice*>(&zeros) : &buffer;
    device->open(QIODevice::ReadOnly);
    CDataIconImage image;
    QVERIFY(!image.Load(device));
    // Refused before the pixel buffer exists.
    QVERIFY(!image.pixel);
}

void TestIco::dibExactFit()
{
    // 4 x 4 at 32 bits: exactly 64 colour bytes and no mask.
    CDataIconImage image;
    // 4 x 4 at 32 bits loads from 64 colour bytes alone, with no mask rows behind them.
    QVERIFY(LoadDib(DibHeader(4, 8, 32, 64), image));
    QCOMPARE(image.width(), 4);
    QCOMPARE(image.height(), 4);
    // Odd biHeight: the rows are biHeight / 2, truncated.
    QVERIFY(LoadDib(DibHeader(4, 9, 32, 64), image));
    QCOMPARE(image.height(), 4);
}

void TestIco::dib32CarriesItsMask_data()
{
    QTest::addColumn<unsigned>("alpha");
    QTest::addColumn<QByteArray>("bottomRow");

    // Pixel 5 is x = 2 of the bottom row, which is stored first, so its bit is 0x20 of that row's
    // first byte.
    QTest::newRow("alpha 0 sets the bit") << 0x00u << QByteArray::fromHex("20000000");
    QTest::newRow("alpha 1 leaves it clear") << 0x01u << QByteArray::fromHex("00000000");
    QTest::newRow("alpha 0x7F leaves it clear") << 0x7Fu << QByteArray::fromHex("00000000");
    QTest::newRow("alpha 0x80 leaves it clear") << 0x80u << QByteArray::fromHex("00000000");
    QTest::newRow("opaque leaves it clear") << 0xFFu << QByteArray::fromHex("00000000");
}

// The mask follows the colour rows, bottom row first, a set bit where alpha is 0 and only there;
// the header's image size counts it.
void TestIco::dib32CarriesItsMask()
{
    QFETCH(unsigned, alpha);
    QFETCH(QByteArray, bottomRow);
    // Three by two pixels, all opaque except pixel 0 and possibly pixel 5.
    auto* pixel = new CDataPixel(3, 2);
    std::fill(pixel->pixels, pixel->pixels + pixel->count, 0xFF102030u);
    pixel->pixels[0] = 0x00102030u;
    pixel->pixels[5] = alpha << 24 | 0x102030u;
    CDataIconImage image(pixel, 32, false);

    QByteArray const bytes = DibBytes(image);
    // 40 header bytes, 2 rows of 12 colour bytes and 2 mask rows of 4 bytes.
    QCOMPARE(bytes.size(), 40 + 24 + 8);
    QCOMPARE(image.numBytes(), bytes.size());
    // biHeight at offset 8 is twice the 2 rows.
    QCOMPARE(U32At(bytes, 8), 4u);
    // The image size of 32 is the 24 colour bytes plus the 8 mask bytes.
    QCOMPARE(U32At(bytes, 20), 32u);
    // The mask starts at 40 + 24. The top row ends the mask, with 0x80 for the transparent pixel
    // 0.
    QCOMPARE(bytes.mid(64), bottomRow + QByteArray::fromHex("80000000"));
    CDataIconImage read;
    QVERIFY(LoadDib(bytes, read));
    QVERIFY(read == image);
}

void TestIco::dibWriterPaletteSize_data()
{
    QTest::addColumn<int>("colours");
    QTest::newRow("palette shorter than 2^depth is padded") << 3;
    QTest::newRow("palette of exactly 2^depth") << 16;
    QTest::newRow("palette longer than 2^depth is cut") << 40;
}

void TestIco::dibWriterPaletteSize()
{
    QFETCH(int, colours);
    // A 4-bit image of eight pixels whose palette is a grey ramp of colours entries, with steps of
    // 0x050505.
    auto* pixel = new CDataPixel(4, 2);
    pixel->palette = new CDataPalette;
    pixel->palette->Create(colours, 0);
    for (int i = 0; i < colours; ++i)
        pixel->palette->colors[i] = 0xFF000000u | unsigned(i) * 0x050505u;
    for (int i = 0; i < pixel->count; ++i)
        pixel->pixels[i] = pixel->palette->colors[i % qMin(colours, 16)];
    // Pixel 7 is grey 39 * 5 = 0xC3: beyond the 3- and 16-entry palettes, and at an entry that the
    // 40-entry palette loses when it is cut to 16.
    pixel->pixels[7] = 0xFF000000u | unsigned(39) * 0x050505u;
    CDataIconImage image(pixel, 4, false);

    QByteArray const bytes = DibBytes(image);
    QCOMPARE(bytes.size(), image.numBytes());
    // The writer always writes 16 entries at 4 bits and fills the missing ones with zero words.
    for (int i = qMin(colours, 16); i < 16; ++i)
        QCOMPARE(U32At(bytes, 40 + 4 * i), 0u);
    CDataIconImage read;
    QVERIFY(LoadDib(bytes, read));
    for (int i = 0; i < 7; ++i)
        QCOMPARE(read.pixel->pixels[i], image.pixel->pixels[i]);
    // A colour past the written palette maps to the nearest colour that was written.
    QCOMPARE(read.pixel->pixels[7], 0xFF000000u | unsigned(qMin(colours, 16) - 1) * 0x050505u);
}

void TestIco::pngImage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<qint64>("consumed");
    QByteArray const png = PngOf(GradientImage(20));
    // A whole PNG is read and the device ends up at its end.
    QTest::newRow("whole PNG") << png << int(png.size()) << true << qint64(png.size());
    // Without the PNG signature the reader must leave the device where it was.
    QTest::newRow("no signature: nothing consumed") << DibHeader(4, 8, 32, 64) << 104 << false << qint64(0);
    // Once the signature matches and the size fits the device, all of the declared bytes are
    // consumed even when decoding fails.
    QTest::newRow("signature, then garbage")
        << QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(200, 'x') << 208 << false << qint64(208);
    // A size beyond the device is refused before anything is read.
    QTest::newRow("size past the end") << png << int(png.size()) + 1 << false << qint64(0);
    QTest::newRow("negative size") << png << -1 << false << qint64(0);
    QTest::newRow("size cuts the stream") << png << int(png.size()) / 2 << false << qint64(png.size() / 2);
}

// size is the byte count that LoadPNG may take from the buffer. The buffer position afterwards
// must equal consumed.
void TestIco::pngImage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, size);
    QFETCH(bool, loads);
    QFETCH(qint64, consumed);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CDataIconImage image;
    QCOMPARE(image.LoadPNG(buffer, size), loads);
    QCOMPARE(buffer.pos(), consumed);
    if (!loads)
        return;
    QImage const source = GradientImage(20);
    QCOMPARE(image.depth, 32);
    QVERIFY(image.png);
    QCOMPARE(image.width(), 20);
    for (int i = 0; i < image.pixel->count; ++i)
        QCOMPARE(image.pixel->pixels[i], unsigned(source.pixel(i % 20, i / 20)));
}

void TestIco::loadFromMemory()
{
    QByteArray const png = PngOf(GradientImage(8));
    CDataIconImage image;
    // The in-memory Load picks PNG or DIB from the bytes themselves.
    QVERIFY(image.Load(png.constData(), png.size()));
    QVERIFY(image.png);
    QCOMPARE(image.width(), 8);

    ImagePtr const dib = MakeImage(9, 9, 4);
    QByteArray const dibBytes = DibBytes(*dib);
    QVERIFY(image.Load(dibBytes.constData(), dibBytes.size()));
    QVERIFY(!image.png);
    QVERIFY(image == *dib);

    // A zero or negative length is refused, and so are 60 bytes, too few for the 40-byte header
    // plus the 64-byte palette of a 4-bit DIB.
    QVERIFY(!image.Load(dibBytes.constData(), 0));
    QVERIFY(!image.Load(dibBytes.constData(), -5));
    QVERIFY(!image.Load(dibBytes.constData(), 60));
}

// PNG streams of every form the toolkit writes give the words its own reader and conversion give,
// whether the decoder writes straight into the image's pixels or converts afterwards.
void TestIco::pngFormsAsTheToolkitReadsThem_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("RGBA, 8 bits") << int(QImage::Format_ARGB32);
    QTest::newRow("RGB, 8 bits") << int(QImage::Format_RGB32);
    QTest::newRow("RGB from 24-bit") << int(QImage::Format_RGB888);
    QTest::newRow("RGBA, 16 bits") << int(QImage::Format_RGBA64);
    QTest::newRow("grey, 8 bits") << int(QImage::Format_Grayscale8);
    QTest::newRow("grey, 16 bits") << int(QImage::Format_Grayscale16);
    QTest::newRow("palette with alpha") << int(QImage::Format_Indexed8);
    QTest::newRow("1 bit") << int(QImage::Format_Mono);
}

void TestIco::pngFormsAsTheToolkitReadsThem()
{
    QFETCH(int, format);
    // The gradient is converted to each form and then saved, so the PNG that is written uses that
    // form's colour type and bit depth.
    QImage const source = GradientImage(17).convertToFormat(QImage::Format(format));
    QByteArray png = PngOf(source);
    // The expected words come from Qt's own reader, not from the source, so precision lost by the
    // form is expected to match.
    QImage const expected = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!expected.isNull());
    CDataIconImage fromMemory;
    // The memory path and the device path must give the same words.
    QVERIFY(fromMemory.Load(png.constData(), int(png.size())));
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    CDataIconImage fromDevice;
    QVERIFY(fromDevice.LoadPNG(buffer, int(png.size())));
    for (CDataIconImage const* image : {&fromMemory, &fromDevice}) {
        QCOMPARE(image->width(), 17);
        QCOMPARE(image->height(), 17);
        QCOMPARE(image->depth, 32);
        QVERIFY(image->png);
        for (int i = 0; i < image->pixel->count; ++i)
            QCOMPARE(image->pixel->pixels[i], unsigned(expected.pixel(i % 17, i / 17)));
    }
}

void TestIco::icoRoundTrip_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("depths");
    QTest::addColumn<QList<bool>>("pngFlags");
    QTest::newRow("one DIB of every depth")
        << QList<int>{16, 16, 16, 16, 16} << QList<int>{1, 4, 8, 24, 32}
        << QList<bool>{false, false, false, false, false};
    // The 256-pixel image is written as PNG even though its flag is false (see the asPng rule
    // below).
    QTest::newRow("PNG of 256 beside DIBs")
        << QList<int>{32, 48, 256} << QList<int>{8, 32, 32} << QList<bool>{false, false, false};
    QTest::newRow("png flag on small images")
        << QList<int>{16, 32} << QList<int>{32, 32} << QList<bool>{true, true};
    QTest::newRow("mixed depths and odd sizes")
        << QList<int>{1, 3, 17, 255} << QList<int>{1, 4, 24, 32} << QList<bool>{false, false, false, false};
}

void TestIco::icoRoundTrip()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, depths);
    QFETCH(QList<bool>, pngFlags);
    CDataIcon icon;
    for (int i = 0; i < sizes.size(); ++i)
        icon.Add(MakeImage(sizes[i], sizes[i], depths[i], pngFlags[i]).release());
    QByteArray const bytes = IcoBytes(icon);
    QVERIFY(!bytes.isEmpty());
    // A successful Save clears the modified flag.
    QVERIFY(!icon.IsModified());
    QCOMPARE(U16At(bytes, 4), quint16(sizes.size()));

    CDataIcon read;
    // Setting the flag first shows that a successful Load clears it.
    read.SetModified(true);
    QVERIFY(LoadIco(bytes, read));
    QVERIFY(!read.IsModified());
    QVERIFY(read == icon);
    for (int i = 0; i < sizes.size(); ++i) {
        // An image is stored as PNG when it is flagged or when its side is above 255.
        bool const asPng = pngFlags[i] || sizes[i] > 255;
        QCOMPARE(read[i]->png, asPng);
        // Entry i starts at 6 + 16 * i. Its size is at +8 and its offset at +12. A PNG starts with
        // 89 50 4E 47.
        quint32 const offset = U32At(bytes, 6 + 16 * i + 12);
        QCOMPARE(bytes.mid(offset, 4) == QByteArray::fromHex("89504e47"), asPng);
        if (!asPng)
            QCOMPARE(U32At(bytes, 6 + 16 * i + 8), quint32(icon[i]->numBytes()));
    }
}

void TestIco::icoWriterSelection_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("written");
    // A side of 256 does not fit the directory's size byte, so it is written as 0 (256 % 256).
    QTest::newRow("256 written with size bytes 0") << QList<int>{256} << -1 << QList<int>{256};
    // Sides above 256 are left out, and the count leaves them out too.
    QTest::newRow("300 left out, count one lower") << QList<int>{16, 300, 32} << -1 << QList<int>{16, 32};
    QTest::newRow("all too large: header alone") << QList<int>{257, 512} << -1 << QList<int>{};
    QTest::newRow("index picks one image") << QList<int>{16, 24, 32} << 1 << QList<int>{24};
    // An index that selects nothing, past the end or too large, gives the 6-byte header with count
    // 0.
    QTest::newRow("index past the end") << QList<int>{16} << 1 << QList<int>{};
    QTest::newRow("index of a too large image") << QList<int>{16, 300} << 1 << QList<int>{};
}

void TestIco::icoWriterSelection()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, index);
    QFETCH(QList<int>, written);
    CDataIcon icon;
    for (int size : sizes)
        icon.Add(MakeImage(size, size, 32).release());
    QByteArray const bytes = IcoBytes(icon, CDataIcon::Icon, index);
    // Reserved 0 and type 1, an icon.
    QCOMPARE(U16At(bytes, 0), quint16(0));
    QCOMPARE(U16At(bytes, 2), quint16(1));
    QCOMPARE(U16At(bytes, 4), quint16(written.size()));
    if (written.isEmpty()) {
        QCOMPARE(bytes.size(), 6);
        return;
    }
    // The first image starts right after the directory.
    quint32 offset = 6 + 16 * written.size();
    for (int i = 0; i < written.size(); ++i) {
        QByteArray const entry = bytes.mid(6 + 16 * i, 16);
        // Width and height bytes, taken modulo 256.
        QCOMPARE(quint8(entry[0]), quint8(written[i] % 256));
        QCOMPARE(quint8(entry[1]), quint8(written[i] % 256));
        QCOMPARE(U16At(entry, 4), quint16(1));
        QCOMPARE(U16At(entry, 6), quint16(32));
        QCOMPARE(U32At(entry, 12), offset);
        bool const dib = written[i] <= 255;
        // A DIB starts with its header size, 40, as 28 00 00 00.
        QCOMPARE(bytes.mid(offset, 4) == QByteArray::fromHex("28000000"), dib);
        // Each image follows the one before it with no gap, so the next offset is this offset plus
        // this size.
        offset += U32At(entry, 8);
    }
    // The stream ends right after the last image.
    QCOMPARE(quint32(bytes.size()), offset);
    CDataIcon read;
    QVERIFY(LoadIco(bytes, read));
    QCOMPARE(read.images.size(), written.size());
}

void TestIco::icoWriterLimits_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("fits");

    QTest::newRow("65535 images") << 65535 << 1 << true;
    QTest::newRow("65536 images do not fit the count") << 65536 << 1 << false;
    // 16600 DIBs of 255 x 255 pixels: the last offsets lie past 4 GiB.
    QTest::newRow("offsets past 4 GiB") << 16600 << 255 << false;
}

// The count is 16 bits and the offsets 32: a stream that outgrows them is refused before
// anything is written, as the library writer refuses a library that does not fit.
void TestIco::icoWriterLimits()
{
    QFETCH(int, images);
    QFETCH(int, side);
    QFETCH(bool, fits);

    // All images show one buffer, so 4 GiB of images need no 4 GiB of memory.
    std::vector<unsigned int> shared(size_t(side) * side, 0xFF336699u);
    CDataIcon icon;
    for (int i = 0; i < images; ++i) {
        // The pixel is filled in by hand so that it points at the shared words instead of
        // allocating its own.
        auto* pixel = new CDataPixel;
        pixel->width = pixel->height = side;
        pixel->count = side * side;
        pixel->pixels = shared.data();
        icon.Add(new CDataIconImage(pixel, 32, false));
    }
    CountingSink sink;
    bool const written = icon.Save(&sink, CDataIcon::Icon, -1, 0, 0);
    // The pointers are cleared before the icon is destroyed, because the words belong to the
    // vector.
    for (CDataIconImage* image : icon.images)
        image->pixel->pixels = nullptr;
    QCOMPARE(written, fits);
    // A refused stream writes nothing. A stream that fits is 6 + 16 bytes per entry + 40 + 4 *
    // side² + mask bytes per image: for side 1 that is 48 bytes each.
    QCOMPARE(sink.written, fits ? 6 + 16LL * images + qint64(images) * (40 + 4 * side * side + CServiceGraph::AndBytes(side, side)) : 0LL);
}

void TestIco::icoCursorHotspot()
{
    CDataIcon icon;
    icon.Add(MakeImage(32, 32, 4).release());
    // The hotspot 5, 27 is passed for a cursor.
    QByteArray const bytes = IcoBytes(icon, CDataIcon::Cursor, -1, 5, 27);
    // Type 2 marks a cursor. Its entries carry the hotspot where an icon has planes and bit count.
    QCOMPARE(U16At(bytes, 2), quint16(2));
    QCOMPARE(U16At(bytes, 6 + 4), quint16(5));
    QCOMPARE(U16At(bytes, 6 + 6), quint16(27));
    CDataIcon read;
    QVERIFY(LoadIco(bytes, read));
    QVERIFY(read == icon);
}

void TestIco::icoTruncatedDirectory()
{
    // The image data lie in front of the icon stream, which announces three images but ends
    // after two directory entries.
    ImagePtr const first = MakeImage(16, 16, 8);
    ImagePtr const second = MakeImage(32, 32, 32);
    QByteArray const firstBytes = DibBytes(*first);
    QByteArray const secondBytes = DibBytes(*second);
    QByteArray bytes = firstBytes + secondBytes;
    qint64 const start = bytes.size();
    bytes += IcoDirectory(3, {{quint32(firstBytes.size()), 0},
                              {quint32(secondBytes.size()), quint32(firstBytes.size())}});
    // Fifteen bytes, one short of the third 16-byte entry.
    bytes += QByteArray(15, '\0');

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Reading starts at the directory. The offsets 0 and firstBytes.size() are taken as positions
    // in the device, so they reach the data in front of start.
    buffer.seek(start);
    CDataIcon icon;
    icon.SetModified(true);
    // A cut directory fails the load but keeps the images that were read. The modified flag stays
    // as it was set.
    QVERIFY(!icon.Load(&buffer));
    QCOMPARE(icon.images.size(), 2);
    QVERIFY(*icon[0] == *first);
    QVERIFY(*icon[1] == *second);
    QVERIFY(icon.IsModified());
}

void TestIco::icoSkipsUnreadableEntry()
{
    ImagePtr const good = MakeImage(16, 16, 24);
    QByteArray const goodBytes = DibBytes(*good);
    QByteArray const broken = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(60, '\x07');
    // The data start after the header and the two 16-byte entries, at 38.
    quint32 const first = 6 + 32;
    QByteArray bytes = IcoDirectory(2, {{quint32(broken.size()), first},
                                        {quint32(goodBytes.size()), first + quint32(broken.size())}});
    bytes += broken + goodBytes;
    CDataIcon icon;
    // An entry that cannot be decoded is dropped without failing the load.
    QVERIFY(LoadIco(bytes, icon));
    QCOMPARE(icon.images.size(), 1);
    QVERIFY(*icon[0] == *good);
}

void TestIco::icoHostileDirectory_data()
{
    ImagePtr const good = MakeImage(8, 8, 32);
    QByteArray const goodBytes = DibBytes(*good);
    quint32 const size = quint32(goodBytes.size());
    QByteArray const pngBytes = PngOf(GradientImage(8));
    quint32 const pngSize = quint32(pngBytes.size());
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("widths");
    QList<int> const none;
    QList<int> const one{8};
    QTest::newRow("empty stream") << QByteArray() << none;
    QTest::newRow("header cut short") << QByteArray::fromHex("00000100") << none;
    QTest::newRow("count 0") << IcoDirectory(0, {}) << none;
    QTest::newRow("count 65535, no entries") << IcoDirectory(65535, {}) << none;
    QTest::newRow("offset past the end")
        << IcoDirectory(2, {{size, 0xFFFFFFF0u}, {size, 6 + 32}}) + goodBytes << one;
    QTest::newRow("offset just past the end")
        << IcoDirectory(2, {{size, 6 + 32 + size}, {size, 6 + 32}}) + goodBytes << one;
    QTest::newRow("size past the end")
        << IcoDirectory(1, {{0xFFFFFFFFu, 6 + 16}}) + goodBytes << one;
    QTest::newRow("offset into the directory")
        << IcoDirectory(2, {{size, 0}, {size, 6 + 32}}) + goodBytes << one;
    QTest::newRow("huge DIB header at the offset")
        << IcoDirectory(2, {{40, 6 + 32}, {size, 6 + 32 + 40}}) + DibHeader(65536, 65536 * 2, 32) + goodBytes << one;
    QTest::newRow("entries share one image: read once")
        << IcoDirectory(3, {{size, 6 + 48}, {size, 6 + 48}, {size, 6 + 48}}) + goodBytes << one;
    QTest::newRow("entry starts inside an image read before")
        << IcoDirectory(2, {{size, 6 + 32}, {size, 6 + 32 + 40}}) + goodBytes + goodBytes << one;
    // The second header claims 16 x 16 pixels, whose data run over the first image: both are read.
    QTest::newRow("entry's data run over an image read before")
        << IcoDirectory(2, {{size, 6 + 32 + 40}, {size, 6 + 32}}) + DibHeader(16, 32, 32) + goodBytes
               + QByteArray(1024, '\0')
        << QList<int>{8, 16};
    // The first inflates to 4 MB for 4,128 bytes of rows; the second holds them exactly.
    QByteArray const surplus = PngFixtures::InflatingPng(4 << 20);
    QByteArray const exact = PngFixtures::InflatingPng(32 * 129);
    // Only the exactly sized PNG, 32 pixels wide, is kept.
    QTest::newRow("PNG whose image data inflates beyond its rows")
        << IcoDirectory(2, {{quint32(surplus.size()), 6 + 32}, {quint32(exact.size()), 6 + 32 + quint32(surplus.size())}})
               + surplus + exact
        << QList<int>{32};
    // The PNG's entry size covers the DIB behind it, yet both are read, each 8 pixels wide.
    QTest::newRow("PNG declared larger than its stream, DIB behind it")
        << IcoDirectory(2, {{pngSize + size, 6 + 32}, {size, 6 + 32 + pngSize}}) + pngBytes + goodBytes
        << QList<int>{8, 8};
}

void TestIco::icoHostileDirectory()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, widths);
    CDataIcon icon;
    // The return value does not matter here: only the images kept, in order, are compared.
    LoadIco(bytes, icon);
    QList<int> read;
    for (CDataIconImage* image : icon.images)
        read << image->width();
    QCOMPARE(read, widths);
}

void TestIco::icoDirectoryCannotMultiplyAnImage()
{
    // Every entry of a full directory points at one 256 x 256 image: decoding it for each
    // entry would cost 65535 times its 256 KiB of pixels.
    ImagePtr const large = MakeImage(256, 256, 32);
    QByteArray const largeBytes = DibBytes(*large);
    // The image follows 65535 entries, at 6 + 1,048,560.
    quint32 const offset = 6 + 16 * 65535;
    QList<QPair<quint32, quint32>> const entries(65535, {quint32(largeBytes.size()), offset});
    CDataIcon icon;
    QVERIFY(LoadIco(IcoDirectory(65535, entries) + largeBytes, icon));
    QCOMPARE(icon.images.size(), 1);
    QVERIFY(*icon[0] == *large);
}

// Headers every 36 bytes (up to the palette size, so that the fields behind them stay those of an
// uncompressed image), each claiming 128 x 128 pixels whose data run over the headers behind it:
// every offset is a DIB of its own, and decoding each would cost the file's size thousands of
// times over.
void TestIco::icoOverlappingImagesAreBounded()
{
    int const side = 128;
    int const period = 36;
    QByteArray const header = DibHeader(side, 2 * side, 32).left(period);
    // 2 * 4 * 128 * 128 / 36 = 3640 copies, 131,040 bytes: twice the 65,576 bytes that one image
    // claims.
    QByteArray images = header.repeated(2 * 4 * side * side / period);
    int const stored = 40 + 4 * side * side;
    // (131,040 - 65,576) / 36 + 1 = 1819 entries, each at an offset whose claimed 65,576 bytes
    // still fit.
    int const count = int(images.size() - stored) / period + 1;
    // The first header starts after the 1819 entries, at 29,110.
    quint32 const first = 6 + 16 * quint32(count);
    QList<QPair<quint32, quint32>> entries;
    for (int i = 0; i < count; ++i)
        entries.append({quint32(stored), first + period * quint32(i)});
    QByteArray const bytes = IcoDirectory(count, entries) + images;

    CDataIcon icon;
    QVERIFY(LoadIco(bytes, icon));
    QVERIFY(icon.images.size() > 1);
    // The stream is 160,150 bytes, so the bound allows at most 39 decoded images of 65,576 bytes
    // out of the 1819 entries.
    QVERIFY2(qint64(icon.images.size()) * stored <= 16 * qint64(bytes.size()),
             qPrintable(QString("%1 images of %2 entries").arg(icon.images.size()).arg(count)));
}

void TestIco::icoEveryTruncation()
{
    CDataIcon icon;
    icon.Add(MakeImage(5, 5, 1).release());
    icon.Add(MakeImage(6, 6, 8).release());
    icon.Add(MakeImage(7, 7, 24).release());
    // The last image is a 4-pixel PNG, so truncations also cut into a PNG stream.
    icon.Add(MakeImage(4, 4, 32, true).release());
    QByteArray const bytes = IcoBytes(icon);
    // Every prefix shorter than the whole stream must lose at least one image, and every image
    // that survives must have pixels.
    for (int length = 0; length < bytes.size(); ++length) {
        CDataIcon read;
        LoadIco(bytes.left(length), read);
        QVERIFY(read.images.size() < icon.images.size());
        for (CDataIconImage* image : read.images)
            QVERIFY(image->pixel && image->pixel->pixels);
    }
    CDataIcon whole;
    QVERIFY(LoadIco(bytes, whole));
    QVERIFY(whole == icon);
}

void TestIco::icoFileSaveKeepsOldFile()
{
    QTemporaryDir dir;
    QString const path = dir.filePath("kept.ico");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    CDataIcon broken;
    // An indexed image without palette cannot be written as a DIB.
    broken.Add(new CDataIconImage(new CDataPixel(16, 16), 8, false));
    QVERIFY(!broken.Save(path, CDataIcon::Icon, -1, 0, 0));
    auto const contents = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QCOMPARE(contents(), QByteArray("old contents"));
    // Hidden files are listed as well, so a leftover temporary file would show up next to
    // kept.ico.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.ico"});

    QVERIFY(!broken.Save(dir.filePath("missing/folder/x.ico"), CDataIcon::Icon, -1, 0, 0));
    CDataIcon noPixels;
    // An image without pixels must also fail the save and leave the old contents in place.
    noPixels.Add(new CDataIconImage(nullptr, 32, true));
    QVERIFY(!noPixels.Save(path, CDataIcon::Icon, -1, 0, 0));
    QCOMPARE(contents(), QByteArray("old contents"));

    CDataIcon good;
    good.Add(MakeImage(16, 16, 4).release());
    QVERIFY(good.Save(path, CDataIcon::Icon, -1, 0, 0));
    CDataIcon read;
    QVERIFY(read.Load(path));
    QVERIFY(read == good);
}

void TestIco::icoFileLoad()
{
    CDataIcon icon;
    QTemporaryDir dir;
    // A missing file fails. An empty file fails too and adds no images.
    QVERIFY(!icon.Load(dir.filePath("ico_missing_file.ico")));
    QString const path = dir.filePath("empty.ico");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!icon.Load(path));
    QVERIFY(icon.images.isEmpty());

    // A pipe is no icon file, and opening it would wait for a writer that never comes.
    QString const fifo = dir.filePath("pipe.ico");
    QVERIFY(specialfiles::MakeFifo(fifo));
    bool loaded = true;
    // EndsWithin must see Load return in time, and it must return false.
    QVERIFY(specialfiles::EndsWithin(fifo, [&] { loaded = icon.Load(fifo); }));
    QVERIFY(!loaded);
}

namespace {

struct ToolRun {
    // ran is true only for a normal exit with code 0 within 60 seconds. output then holds stdout.
    bool ran = false;
    QByteArray output;
};

ToolRun RunTool(QString const& program, QStringList const& arguments)
{
    ToolRun run;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // A failed run is reported with its stderr and leaves ran false.
        qWarning() << program << arguments << process.readAllStandardError();
        return run;
    }
    run.ran = true;
    run.output = process.readAllStandardOutput();
    return run;
}

// Colour bits matter only where a pixel is not fully transparent.
bool SamePixel(unsigned int ours, unsigned int theirs)
{
    // If either pixel has alpha 0, only the alphas are compared: 0x00123456 matches 0x00000000,
    // but 0x01123456 does not.
    if (ours >> 24 == 0 || theirs >> 24 == 0)
        return ours >> 24 == theirs >> 24;
    return ours == theirs;
}

} // namespace

void TestIco::icotoolReadsOurIco()
{
    QString const icotool = QStandardPaths::findExecutable("icotool");
    if (icotool.isEmpty())
        QFAIL("icotool (Debian package icoutils) is not installed");
    QTemporaryDir dir;
    CDataIcon icon;
    // icotool wants an AND mask behind every DIB, 32-bit ones too; the 48-pixel image goes to
    // it as a 32-bit DIB, the 256-pixel one as PNG.
    QList<int> const sizes{16, 16, 16, 32, 48, 256};
    QList<int> const depths{1, 4, 8, 24, 32, 32};
    for (int i = 0; i < sizes.size(); ++i)
        icon.Add(MakeImage(sizes[i], sizes[i], depths[i]).release());
    QString const path = dir.filePath("ours.ico");
    // Saving by path writes the whole icon, all six images.
    QVERIFY(icon.Save(path, CDataIcon::Icon, -1, 0, 0));

    ToolRun const list = RunTool(icotool, {"-l", path});
    QVERIFY(list.ran);
    // icotool -l prints one line per directory entry, in directory order.
    QStringList const lines = QString::fromLatin1(list.output).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), sizes.size());
    // The width, height and bit depth that icotool reports for each entry.
    QRegularExpression const fields("--width=(\\d+) --height=(\\d+) --bit-depth=(\\d+)");
    for (int i = 0; i < sizes.size(); ++i) {
        QRegularExpressionMatch const match = fields.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(match.captured(1).toInt(), sizes[i]);
        QCOMPARE(match.captured(2).toInt(), sizes[i]);
        QCOMPARE(match.captured(3).toInt(), depths[i]);
    }

    QString const out = dir.filePath("extracted");
    QVERIFY(QDir().mkpath(out));
    QVERIFY(RunTool(icotool, {"-x", "-o", out, path}).ran);
    QStringList const files = QDir(out).entryList({"*.png"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), sizes.size());
    for (QString const& name : files) {
        // The extracted files carry the 1-based entry number between underscores, which gives the
        // index into icon.
        int const index = QRegularExpression("_(\\d+)_").match(name).captured(1).toInt() - 1;
        QVERIFY2(index >= 0 && index < sizes.size(), qPrintable(name));
        QImage const extracted(QDir(out).filePath(name));
        CDataPixel const& ours = *icon[index]->pixel;
        QCOMPARE(extracted.width(), ours.width);
        for (int p = 0; p < ours.count; ++p) {
            unsigned int const theirs = extracted.pixel(p % ours.width, p / ours.width);
            QVERIFY2(SamePixel(ours.pixels[p], theirs),
                     qPrintable(QString("%1 pixel %2: %3 against %4").arg(name).arg(p)
                                    .arg(ours.pixels[p], 8, 16).arg(theirs, 8, 16)));
        }
    }
}

void TestIco::icotoolWrittenIcoIsRead()
{
    QString const icotool = QStandardPaths::findExecutable("icotool");
    if (icotool.isEmpty())
        QFAIL("icotool (Debian package icoutils) is not installed");
    QTemporaryDir dir;
    // icotool picks the smallest depth that holds the colours: 1, 4 and 8 bits for the first
    // three, 32 bits for the one with partial alpha, and the last is stored as PNG.
    QList<int> const sizes{16, 16, 32, 48, 256};
    QList<int> const colours{2, 16, 200, 0, 0};
    QString const target = dir.filePath("theirs.ico");
    QStringList arguments{"-c", "-o", target};
    QList<QImage> sources;
    for (int i = 0; i < sizes.size(); ++i) {
        QImage image = GradientImage(sizes[i]);
        // The loop does nothing for colour count 0, so the last two keep the gradient and its
        // partial alpha. The others become greys of colours levels, p * 37 % colours, with every
        // fifth pixel (p % 5 == 1) fully transparent.
        for (int p = 0; p < sizes[i] * sizes[i] && colours[i] > 0; ++p) {
            unsigned int const level = unsigned(p * 37 % colours[i]);
            unsigned int const word = p % 5 == 1 ? 0u : 0xFF000000u | level * 0x010101u;
            image.setPixel(p % sizes[i], p / sizes[i], word);
        }
        QString const file = dir.filePath(QString("in%1.png").arg(i));
        QVERIFY(image.save(file));
        // --raw makes icotool store the 256-pixel image as PNG.
        arguments << (sizes[i] == 256 ? QString("--raw=%1").arg(file) : file);
        sources << image;
    }
    QVERIFY(RunTool(icotool, arguments).ran);
    ToolRun const list = RunTool(icotool, {"-l", target});
    QVERIFY(list.ran);
    QStringList const lines = QString::fromLatin1(list.output).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), sizes.size());

    CDataIcon icon;
    QVERIFY(icon.Load(target));
    QCOMPARE(icon.images.size(), sizes.size());
    QList<int> depths;
    for (int i = 0; i < sizes.size(); ++i) {
        CDataIconImage const& image = *icon[i];
        depths << image.depth;
        // Our depth must be the one that icotool lists for the same entry.
        QVERIFY2(lines[i].contains(QString("--bit-depth=%1 ").arg(image.depth)), qPrintable(lines[i]));
        QCOMPARE(image.width(), sizes[i]);
        QCOMPARE(image.height(), sizes[i]);
        QCOMPARE(image.png, sizes[i] == 256);
        for (int p = 0; p < image.pixel->count; ++p) {
            unsigned int const expected = sources[i].pixel(p % sizes[i], p / sizes[i]);
            QVERIFY2(SamePixel(image.pixel->pixels[p], expected),
                     qPrintable(QString("image %1 pixel %2").arg(i).arg(p)));
        }
    }
    // The depths icotool chose must be those the comment above gives.
    QCOMPARE(depths, (QList<int>{1, 4, 8, 32, 32}));
}

namespace {

// What icotool is asked of a DIB encoding: nothing (it refuses every compression), to give the
// pixels we give, or to refuse it as we do.
enum class Icotool { NotAsked, Same, Refuses };

} // namespace

// Each encoding of a DIB gives the pixels of its plain reference, or is counted as not decoded;
// icotool reads the reference, the longer headers and the short palette to the same pixels as we
// do, and refuses an index past the palette as we do.
void TestIco::dibEncodings_data()
{
    using namespace DibFixtures;
    // An empty reference means the DIB must be refused. icotool holds an Icotool value as an int.
    QTest::addColumn<QByteArray>("dib");
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<int>("icotool");
    ImagePtr const one(IndexedImage(1, [](int x, int y) { return RunsAndSingles(x, y, 2); }));
    ImagePtr const four(IndexedImage(4, [](int x, int y) { return RunsAndSingles(x, y, 16); }));
    ImagePtr const eight(IndexedImage(8, [](int x, int y) { return RunsAndSingles(x, y, 256); }));
    // An 8-bit image that uses only 16 indices, so a 16-entry palette holds all of them. seventeen
    // uses 17.
    ImagePtr const sixteen(IndexedImage(8, [](int x, int y) { return RunsAndSingles(x, y, 16); }));
    ImagePtr const seventeen(IndexedImage(8, [](int x, int y) { return RunsAndSingles(x, y, 17); }));
    ImagePtr const true24 = MakeImage(16, 16, 24);
    ImagePtr const true32 = MakeImage(16, 16, 32);
    ImagePtr const bits565(FewBitsImage(5, 6, 5));
    ImagePtr const bits555(FewBitsImage(5, 5, 5));
    QByteArray const plain1 = PlainDib(*one);
    QByteArray const plain4 = PlainDib(*four);
    QByteArray const plain8 = PlainDib(*eight);
    QByteArray const plain16 = PlainDib(*sixteen);
    QByteArray const plain24 = PlainDib(*true24);
    QByteArray const plain32 = PlainDib(*true32);
    QByteArray const plain565 = PlainDib(*bits565);
    QByteArray const plain555 = PlainDib(*bits555);
    QByteArray const none;

    QTest::newRow("plain 8 bits") << plain8 << plain8 << int(Icotool::Same);
    QTest::newRow("V4 header, 1 bit") << LongerHeader(plain1, 108) << plain1 << int(Icotool::Same);
    QTest::newRow("V5 header, 4 bits") << LongerHeader(plain4, 124) << plain4 << int(Icotool::Same);
    QTest::newRow("V4 header, 8 bits") << LongerHeader(plain8, 108) << plain8 << int(Icotool::Same);
    QTest::newRow("V5 header, 8 bits") << LongerHeader(plain8, 124) << plain8 << int(Icotool::Same);
    QTest::newRow("V5 header, 24 bits") << LongerHeader(plain24, 124) << plain24 << int(Icotool::Same);
    QTest::newRow("V5 header, 32 bits") << LongerHeader(plain32, 124) << plain32 << int(Icotool::Same);

    DibParts const parts16 = Split(plain16);
    // Only 64 palette bytes, 16 entries of 4, follow the 8-bit header.
    QTest::newRow("8 bits, a palette of 16 colours")
        << Reheaded(parts16.header, 8, BiRgb, 0, 16) + parts16.palette.left(64) + parts16.colour + parts16.mask
        << plain16 << int(Icotool::Same);
    DibParts const parts17 = Split(PlainDib(*seventeen));
    // One pixel index is 16, past the 16 entries that are kept.
    QTest::newRow("8 bits, an index past a palette of 16")
        << Reheaded(parts17.header, 8, BiRgb, 0, 16) + parts17.palette.left(64) + parts17.colour + parts17.mask
        << none << int(Icotool::Refuses);

    DibParts const parts24 = Split(plain24);
    DibParts const parts32 = Split(plain32);
    // Masks for red 0xFF0000, green 0xFF00 and blue 0xFF.
    QByteArray const rgbMasks = U32s({0xFF0000u, 0xFF00u, 0xFFu});
    auto const colourBits = [](unsigned word) { return word & 0xFFFFFFu; };
    // Bytes 0 and 2 are swapped, so masks with red and blue exchanged read back the same colours.
    auto const swapped = [](unsigned word) { return (word >> 16 & 0xFFu) | (word & 0xFF00u) | (word & 0xFFu) << 16; };
    QTest::newRow("bitfields, 32 bits, masks behind the header")
        << Reheaded(parts24.header, 32, BiBitfields) + rgbMasks + MaskedRows(*true24->pixel, 32, colourBits)
               + parts24.mask
        << plain24 << int(Icotool::NotAsked);
    QTest::newRow("bitfields, 32 bits, red and blue swapped")
        << Reheaded(parts24.header, 32, BiBitfields) + U32s({0xFFu, 0xFF00u, 0xFF0000u})
               + MaskedRows(*true24->pixel, 32, swapped) + parts24.mask
        << plain24 << int(Icotool::NotAsked);
    // The 40-byte header, three colour masks and an alpha mask make 56 bytes. Filler bytes bring
    // it to 124 and the size field is set to match. No AND mask follows, so transparency comes
    // from the alpha mask.
    QByteArray v5 = Reheaded(parts32.header, 32, BiBitfields) + rgbMasks + U32s({0xFF000000u})
                  + QByteArray(124 - 56, '\x5A');
    DibFixtures::PutU32(v5, 0, 124);
    QTest::newRow("bitfields, 32 bits, V5 header with alpha") << v5 + parts32.colour << plain32 << int(Icotool::NotAsked);
    DibParts const parts565 = Split(plain565);
    // Each channel keeps its top bits: white 0xFFFFFF packs to 0xFFFF.
    QTest::newRow("bitfields, 16 bits, 5-6-5")
        << Reheaded(parts565.header, 16, BiBitfields) + U32s({0xF800u, 0x07E0u, 0x001Fu})
               + MaskedRows(*bits565->pixel, 16,
                            [](unsigned w) { return (w >> 19 & 0x1F) << 11 | (w >> 10 & 0x3F) << 5 | (w >> 3 & 0x1F); })
               + parts565.mask
        << plain565 << int(Icotool::NotAsked);
    DibParts const parts555 = Split(plain555);
    // 16 bits with BI_RGB and no masks are read as 5-5-5.
    QTest::newRow("16 bits, 5-5-5 without masks")
        << Reheaded(parts555.header, 16, BiRgb)
               + MaskedRows(*bits555->pixel, 16,
                            [](unsigned w) { return (w >> 19 & 0x1F) << 10 | (w >> 11 & 0x1F) << 5 | (w >> 3 & 0x1F); })
               + parts555.mask
        << plain555 << int(Icotool::NotAsked);
    // The green mask overlaps the red one.
    QTest::newRow("bitfields of overlapping masks")
        << Reheaded(parts24.header, 32, BiBitfields) + U32s({0xFF0000u, 0xFFFF00u, 0xFFu})
               + MaskedRows(*true24->pixel, 32, colourBits) + parts24.mask
        << none << int(Icotool::NotAsked);
    // The blue mask is not one contiguous run of bits.
    QTest::newRow("bitfields, a mask that is no run of bits")
        << Reheaded(parts24.header, 32, BiBitfields) + U32s({0xFF0000u, 0xFF00u, 0x0F00000Fu})
               + MaskedRows(*true24->pixel, 32, colourBits) + parts24.mask
        << none << int(Icotool::NotAsked);
    // Bitfields are not accepted at 24 bits.
    QTest::newRow("bitfields on 24 bits")
        << Reheaded(parts24.header, 24, BiBitfields) + rgbMasks + parts24.colour + parts24.mask << none << int(Icotool::NotAsked);

    DibParts const parts8 = Split(plain8);
    DibParts const parts4 = Split(plain4);
    QByteArray const rle8 = RleRows(IndexRows(*eight), false);
    QByteArray const rle4 = RleRows(IndexRows(*four), true);
    // Each RLE8 case gets the full palette and the mask of the plain 8-bit DIB around its code.
    auto const rle8Dib = [&parts8](QByteArray const& code) {
        return Reheaded(parts8.header, 8, BiRle8, quint32(code.size())) + parts8.palette + code + parts8.mask;
    };
    QTest::newRow("RLE8") << rle8Dib(rle8) << plain8 << int(Icotool::NotAsked);
    QTest::newRow("RLE4") << Reheaded(parts4.header, 4, BiRle4, quint32(rle4.size())) + parts4.palette + rle4
                                 + parts4.mask
                          << plain4 << int(Icotool::NotAsked);
    // A run of 0x11 pixels of index 1, then the end-of-bitmap mark 0 1.
    QTest::newRow("RLE8 run past its row") << rle8Dib(QByteArray("\x11\x01\0\1", 4)) << none << int(Icotool::NotAsked);
    // A run of 15, then a literal of 3 indices padded to an even length: 18 pixels in one row.
    QTest::newRow("RLE8 literal past its row") << rle8Dib(QByteArray("\x0F\x01\0\x03\1\2\3\0\0\1", 10)) << none
                                               << int(Icotool::NotAsked);
    // A move by 0 columns and 0x11 rows, then the end mark.
    QTest::newRow("RLE8 move past the image") << rle8Dib(QByteArray("\0\2\0\x11\0\1", 6)) << none << int(Icotool::NotAsked);
    // A literal announces 16 indices, but only 4 bytes follow.
    QTest::newRow("RLE8 literal past its code") << rle8Dib(QByteArray("\0\x10\1\2\3\4", 6)) << none << int(Icotool::NotAsked);
    QTest::newRow("RLE8 without its end mark") << rle8Dib(rle8.chopped(2)) << none << int(Icotool::NotAsked);
    // RLE8 code under a 4-bit header is refused.
    QTest::newRow("RLE8 on a 4-bit image") << Reheaded(parts4.header, 4, BiRle8, quint32(rle4.size())) + parts4.palette
                                                  + rle4 + parts4.mask
                                           << none << int(Icotool::NotAsked);
    QTest::newRow("BI_JPEG") << Reheaded(parts24.header, 24, BiJpeg, quint32(parts24.colour.size())) + parts24.colour
                                    + parts24.mask
                             << none << int(Icotool::NotAsked);
    QTest::newRow("BI_PNG") << Reheaded(parts32.header, 32, BiPng, quint32(parts32.colour.size())) + parts32.colour
                            << none << int(Icotool::NotAsked);
}

void TestIco::dibEncodings()
{
    QFETCH(QByteArray, dib);
    QFETCH(QByteArray, reference);
    QFETCH(int, icotool);
    // The DIB goes into a one-entry icon, right after the 22-byte header and directory.
    QByteArray ico = IcoDirectory(1, {{quint32(dib.size()), 22}}) + dib;
    QBuffer buffer(&ico);
    buffer.open(QIODevice::ReadOnly);
    CDataIcon icon;
    // read collects counts of the load, and undecoded is checked below.
    CDataIcon::_FileRead read;
    bool const iconRead = icon.Load(&buffer, &read);
    CDataIconImage fromMemory;
    bool const loaded = fromMemory.Load(dib.constData(), int(dib.size()));
    QTemporaryDir dir;
    ToolRun extraction;
    if (icotool != int(Icotool::NotAsked)) {
        QString const tool = QStandardPaths::findExecutable("icotool");
        if (tool.isEmpty())
            QFAIL("icotool (Debian package icoutils) is not installed");
        QString const path = dir.filePath("variant.ico");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size());
        file.close();
        extraction = RunTool(tool, {"-x", "-o", dir.path(), path});
        // icotool must run exactly when it is expected to read the DIB as we do.
        QCOMPARE(extraction.ran, icotool == int(Icotool::Same));
    }
    if (reference.isEmpty()) {
        QVERIFY(!iconRead);
        QVERIFY(!loaded);
        QCOMPARE(icon.images.size(), 0);
        // A refused DIB fails both loaders and is counted once as not decoded.
        QCOMPARE(read.undecoded, 1);
        return;
    }
    CDataIconImage expected;
    QVERIFY(LoadDib(reference, expected));
    QVERIFY(iconRead);
    QVERIFY(loaded);
    QCOMPARE(icon.images.size(), 1);
    for (CDataIconImage const* image : {icon[0], &fromMemory}) {
        QCOMPARE(image->depth, expected.depth);
        QVERIFY(*image == expected);
        if (image->depth <= 8)
            QCOMPARE(image->pixel->palette->colors.size(), CServiceGraph::ColorsForPalette(image->depth));
    }
    if (!extraction.ran)
        return;
    QStringList const files = QDir(dir.path()).entryList({"*.png"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QImage const extracted(QDir(dir.path()).filePath(files.first()));
    CDataPixel const& ours = *icon[0]->pixel;
    // icotool's extraction must match our pixels in size and, where either pixel has alpha, in
    // every word.
    QCOMPARE(extracted.size(), QSize(ours.width, ours.height));
    for (int p = 0; p < ours.count; ++p) {
        unsigned int const theirs = extracted.pixel(p % ours.width, p / ours.width);
        QVERIFY2(SamePixel(ours.pixels[p], theirs),
                 qPrintable(QString("pixel %1: %2 against %3").arg(p).arg(ours.pixels[p], 8, 16).arg(theirs, 8, 16)));
    }
}

QTEST_GUILESS_MAIN(TestIco)
#include "tst_ico.moc"
