/*
 * Tests the PNG checks of CPngChunks and the pixel budget of CPixelBudget. Each *_data slot builds
 * named rows from the PngFixtures helpers or from pictures written through FreeImage. The matching
 * slot runs one CPngChunks or CPixelBudget call per row, reading the bytes through a CByteReader.
 * decodersReadTheStatedRows also decodes pictures with QImage while a message handler gathers
 * libpng's messages into a global list, so that StatedImageBytes is checked against what the
 * decoder accepts.
 */
#include "tst_pngfixtures.h"

#include "model/CByteReader.h"
#include "model/CPixelBudget.h"
#include "model/CPngChunks.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

using namespace PngFixtures;

QByteArray RealPng()
{
    // A 20 x 12 picture, so the "real picture" rows of statedPixels expect 20 * 12 pixels.
    return PngFixtures::RealPng(20, 12, QColor(1, 2, 3, 4));
}

CByteReader ReaderOf(QByteArray const& bytes)
{
    // The reader points into the array's own buffer, so the array must outlive it. Temporaries
    // passed straight in, as in ReaderOf(PngHeader(...)) inside a call, live until the end of that
    // full expression.
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
}

bool WriteFile(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    // Fails on a short write as well as on a failed open, so a partly written fixture file is
    // never taken as ready.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A picture written by libpng through the image library, Adam7-interlaced when asked.
QByteArray LibpngWritten(int width, int height, int bits, bool interlaced)
{
    // Asking for 8 bits gives a paletted bitmap, 24 gives RGB and 32 gives RGBA, which the
    // imageData rows name.
    FIBITMAP* const bitmap = FreeImage_Allocate(width, height, bits);
    for (int y = 0; y < height; ++y) {
        BYTE* const line = FreeImage_GetScanLine(bitmap, y);
        // FreeImage_GetLine is the line's width in bytes, so the pattern fills every byte of each
        // scan line at any depth.
        for (unsigned x = 0; x < FreeImage_GetLine(bitmap); ++x)
            line[x] = BYTE(x * 7 + y * 13);
    }
    FIMEMORY* const memory = FreeImage_OpenMemory(nullptr, 0);
    BYTE* data = nullptr;
    DWORD length = 0;
    QByteArray bytes;
    // If saving or acquiring fails, bytes stays empty, and imageData rejects empty rows before
    // checking them.
    if (FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, interlaced ? PNG_INTERLACED : 0)
        && FreeImage_AcquireMemory(memory, &data, &length))
        bytes = QByteArray(reinterpret_cast<char const*>(data), qsizetype(length));
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
}

// The messages libpng gives through the toolkit's reader, such as one about image data beyond
// the rows.
QStringList theLibpngMessages;

} // namespace

// Qt Test runs each slot once per row that its *_data slot of the same name adds.
class TestPngChunks : public QObject
{
    Q_OBJECT
private slots:
    void chunkBytes_data();
    void chunkBytes();
    void walk_data();
    void walk();
    void wholeFile();
    void statedPixels_data();
    void statedPixels();
    void statedImageBytes_data();
    void statedImageBytes();
    void imageBytesAllowed_data();
    void imageBytesAllowed();
    void imageData_data();
    void imageData();
    void decodersReadTheStatedRows_data();
    void decodersReadTheStatedRows();
    void wholeFileImageData();
    void pixelBudget_data();
    void pixelBudget();
};

void TestPngChunks::chunkBytes_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<qint64>("bytes");
    // A chunk takes its length plus 12 bytes of framing: 4 of length, 4 of type and 4 of CRC. So 0
    // gives 12 and 0x7FFFFFFF gives 0x8000000B. Any length above 2^31 - 1 gives -1, including
    // 0xFFFFFFF4, whose 32-bit sum with 12 would wrap to 0.
    QTest::newRow("empty chunk") << 0u << qint64(12);
    QTest::newRow("largest length") << 0x7FFFFFFFu << qint64(0x8000000B);
    QTest::newRow("largest length less framing") << 0x7FFFFFF3u << qint64(0x7FFFFFFF);
    QTest::newRow("one above the largest") << 0x80000000u << qint64(-1);
    QTest::newRow("wraps 32 bits with framing") << 0xFFFFFFF4u << qint64(-1);
    QTest::newRow("all ones") << 0xFFFFFFFFu << qint64(-1);
}

void TestPngChunks::chunkBytes()
{
    QFETCH(quint32, length);
    QFETCH(qint64, bytes);
    QCOMPARE(CPngChunks::ChunkBytes(length), bytes);
}

void TestPngChunks::walk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QByteArray const real = RealPng();
    // IsWhole accepts bytes after IEND, and stopping on a chunk boundary before any IEND, but not
    // a chunk cut short.
    QTest::newRow("real picture") << real << true;
    QTest::newRow("bytes after IEND") << real + "trailing" << true;
    QTest::newRow("ends on a chunk boundary before IEND") << real.left(SignatureAndHeader) << true;
    QTest::newRow("no signature") << real.mid(1) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("IEND cut short") << real.chopped(1) << false;
    QTest::newRow("chunk header cut short") << real.left(SignatureAndHeader + 5) << false;
    // Only 400 bytes follow a length of about 1.6 GB, so the walk must check the length against
    // the bytes present instead of trusting it.
    QTest::newRow("claims 1.6 GB") << Claiming(0x64000019u, 400) << false;
    // With a length of 8, eleven bytes after the chunk header fall short of the data and CRC, and
    // twelve are enough.
    QTest::newRow("claims one byte more than there is") << Claiming(8, 7 + 4) << false;
    QTest::newRow("claims what there is") << Claiming(8, 8 + 4) << true;
    QTest::newRow("largest length") << Claiming(0x7FFFFFFFu, 64) << false;
    QTest::newRow("largest length less framing") << Claiming(0x7FFFFFF3u, 64) << false;
    QTest::newRow("one above the largest") << Claiming(0x80000000u, 64) << false;
    QTest::newRow("wraps 32 bits with framing") << Claiming(0xFFFFFFF4u, 64) << false;
    QTest::newRow("all ones") << Claiming(0xFFFFFFFFu, 64) << false;
}

void TestPngChunks::walk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(CPngChunks::IsWhole(ReaderOf(bytes)), whole);
}

void TestPngChunks::wholeFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString const real = dir.filePath("real.png");
    QString const claims = dir.filePath("claims.png");
    QFile realFile(real);
    QVERIFY(realFile.open(QIODevice::WriteOnly) && realFile.write(RealPng()) > 0);
    realFile.close();
    QFile claimsFile(claims);
    QVERIFY(claimsFile.open(QIODevice::WriteOnly) && claimsFile.write(Claiming(0x64000019u, 400)) > 0);
    claimsFile.close();
    // The file checks agree with the in-memory ones, and a missing path or a directory counts as
    // not whole.
    QVERIFY(CPngChunks::IsWholeFile(real));
    QVERIFY(!CPngChunks::IsWholeFile(claims));
    QVERIFY(!CPngChunks::IsWholeFile(dir.filePath("missing.png")));
    QVERIFY(!CPngChunks::IsWholeFile(dir.path()));
}

void TestPngChunks::statedPixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("pixels");
    QByteArray const real = RealPng();
    // The signature, the header chunk's length and type, then width and height.
    auto const sides = [&real](quint32 width, quint32 height) {
        return real.left(16) + BigEndian(width) + BigEndian(height);
    };
    // Only the signature, the header's length and type, and the two sides are needed; the rest of
    // the header may be missing.
    QTest::newRow("real picture") << real << qint64(20 * 12);
    QTest::newRow("header only") << sides(512, 256) << qint64(512 * 256);
    QTest::newRow("no signature") << real.mid(1) << qint64(0);
    QTest::newRow("height cut short") << sides(512, 256).chopped(1) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    // A zero side gives no pixels.
    QTest::newRow("no columns") << sides(0, 256) << qint64(0);
    QTest::newRow("largest sides") << sides(0x7FFFFFFFu, 0x7FFFFFFFu) << qint64(0x7FFFFFFF) * 0x7FFFFFFF;
    // Unlike StatedImageBytes, a side above 2^31 - 1 is counted as 2^31 - 1 here, not refused. The
    // largest product, about 4.6e18, still fits in qint64.
    QTest::newRow("width one above the largest") << sides(0x80000000u, 2) << qint64(0x7FFFFFFF) * 2;
    QTest::newRow("all ones") << sides(0xFFFFFFFFu, 0xFFFFFFFFu) << qint64(0x7FFFFFFF) * 0x7FFFFFFF;
}

void TestPngChunks::statedPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, pixels);
    QCOMPARE(CPngChunks::StatedPixels(ReaderOf(bytes)), pixels);
}

// Headers of every colour type and depth, interlaced or not, and the edges of the arithmetic; the
// byte counts are worked out by hand: rows times a filter byte and the packed samples, per pass.
void TestPngChunks::statedImageBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("stated");
    qint64 const largest = 0x7FFFFFFF;
    // Each row is one filter byte plus 32 * 4 sample bytes, 129 in all, times 32 rows.
    QTest::newRow("32 x 32 RGBA") << PngHeader(32, 32, 8, 6) << qint64(32 * 129);
    // 12 pixels of 1 bit fill 2 bytes, plus the filter byte makes 3, times 3 rows.
    QTest::newRow("grey, 1 bit, 12 wide: rows of 2 bytes") << PngHeader(12, 3, 1, 0) << qint64(3 * 3);
    QTest::newRow("grey, 2 bits, 5 wide") << PngHeader(5, 2, 2, 0) << qint64(2 * 3);
    QTest::newRow("grey, 16 bits") << PngHeader(3, 2, 16, 0) << qint64(2 * 7);
    QTest::newRow("palette, 4 bits, 3 wide") << PngHeader(3, 3, 4, 3) << qint64(3 * 3);
    QTest::newRow("palette, 8 bits") << PngHeader(4, 1, 8, 3) << qint64(5);
    // 2 pixels * 3 samples * 2 bytes = 12, plus 1 gives 13, times 2 rows.
    QTest::newRow("RGB, 16 bits") << PngHeader(2, 2, 16, 2) << qint64(2 * 13);
    QTest::newRow("grey and alpha, 8 bits") << PngHeader(3, 1, 8, 4) << qint64(7);
    QTest::newRow("RGBA, 16 bits") << PngHeader(1, 1, 16, 6) << qint64(9);
    QTest::newRow("interlaced 1 x 1: the first pass alone") << PngHeader(1, 1, 8, 6, true) << qint64(5);
    // The seven Adam7 passes of 8 x 8 are 1x1, 1x1, 2x1, 2x2, 4x2, 4x4 and 8x4. Each pass counts
    // (width + 1) * rows, giving 79 in all; imageData uses that 79 too.
    QTest::newRow("interlaced 8 x 8 grey: seven passes") << PngHeader(8, 8, 8, 0, true)
                                                         << qint64(2 + 2 + 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9);
    // At 3 x 2, passes 2, 3 and 5 hold no pixels and add no filter bytes. Passes 1, 4, 6 and 7
    // each hold one row of 1 to 3 bits, so each takes 2 bytes.
    QTest::newRow("interlaced 3 x 2 grey 1 bit: four passes empty") << PngHeader(3, 2, 1, 0, true) << qint64(8);
    // Each 16-bit RGBA pixel takes 8 bytes, and the single row adds one filter byte.
    QTest::newRow("largest width, one row") << PngHeader(0x7FFFFFFF, 1, 16, 6) << 1 + largest * 8;
    QTest::newRow("largest sides, 1 bit") << PngHeader(0x7FFFFFFF, 0x7FFFFFFF, 1, 0)
                                          << (1 + (largest + 7) / 8) * largest;
    // A count beyond qint64 is clamped to its largest value instead of wrapping.
    QTest::newRow("largest sides, 64 bits: beyond int64")
        << PngHeader(0x7FFFFFFF, 0x7FFFFFFF, 16, 6) << std::numeric_limits<qint64>::max();
    QTest::newRow("largest sides interlaced, 64 bits: beyond int64")
        << PngHeader(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, true) << std::numeric_limits<qint64>::max();
    // In this count a width above 2^31 - 1 makes the header invalid and gives 0.
    QTest::newRow("width one above the largest") << PngHeader(0x80000000u, 1, 8, 0) << qint64(0);
    QTest::newRow("no rows") << PngHeader(4, 0, 8, 0) << qint64(0);
    // Depth and colour type combinations the PNG standard does not allow, and colour type 5, give
    // 0.
    QTest::newRow("RGB of 4 bits") << PngHeader(4, 4, 4, 2) << qint64(0);
    QTest::newRow("palette of 16 bits") << PngHeader(4, 4, 16, 3) << qint64(0);
    QTest::newRow("depth 3") << PngHeader(4, 4, 3, 0) << qint64(0);
    QTest::newRow("colour type 5") << PngHeader(4, 4, 8, 5) << qint64(0);
    // The header's data starts at 8 + 8, the signature plus the chunk's length and type. In it,
    // compression sits at 10, filter at 11 and interlace at 12, after 4 bytes each of width and
    // height and one each of depth and colour type.
    QTest::newRow("interlace method 2") << PngHeader(4, 4, 8, 0).replace(8 + 8 + 12, 1, "\x02", 1) << qint64(0);
    QTest::newRow("compression method 1") << PngHeader(4, 4, 8, 0).replace(8 + 8 + 10, 1, "\x01", 1) << qint64(0);
    QTest::newRow("filter method 64") << PngHeader(4, 4, 8, 0).replace(8 + 8 + 11, 1, "\x40", 1) << qint64(0);
    // Cutting at 8 + 8 + 12 drops the interlace byte, so the header is incomplete.
    QTest::newRow("header cut short") << PngHeader(4, 4, 8, 0).left(8 + 8 + 12) << qint64(0);
    // The header counts only as the first chunk after the signature.
    QTest::newRow("header not first") << QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("tEXt", "a")
                                             + PngHeader(4, 4, 8, 0).mid(8) << qint64(0);
    QTest::newRow("no signature") << PngHeader(4, 4, 8, 0).mid(1) << qint64(0);
}

void TestPngChunks::statedImageBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, stated);
    QCOMPARE(CPngChunks::StatedImageBytes(ReaderOf(bytes)), stated);
}

void TestPngChunks::imageBytesAllowed_data()
{
    QTest::addColumn<qint64>("stated");
    QTest::addColumn<qint64>("allowed");
    qint64 const largest = std::numeric_limits<qint64>::max();
    // Zero or negative stated bytes allow no image data at all.
    QTest::newRow("no rows stated: no image data") << qint64(0) << qint64(0);
    QTest::newRow("nonsense below zero") << qint64(-1) << qint64(0);
    // The allowance is twice the stated bytes plus 65536; here 2 * 1 + 65536.
    QTest::newRow("one byte") << qint64(1) << qint64(2 + 65536);
    QTest::newRow("32 x 32 RGBA") << qint64(32 * 129) << qint64(2 * 32 * 129 + 65536);
    // The int64 maximum is odd, so (max - 65536) / 2 doubles to max - 65537, and adding 65536
    // gives max - 1.
    QTest::newRow("the largest that doubles in range") << (largest - 65536) / 2 << largest - 1;
    // One more would pass the maximum, so the result is clamped to it.
    QTest::newRow("one above it") << (largest - 65536) / 2 + 1 << largest;
    QTest::newRow("the largest int64") << largest << largest;
}

void TestPngChunks::imageBytesAllowed()
{
    QFETCH(qint64, stated);
    QFETCH(qint64, allowed);
    QCOMPARE(CPngChunks::ImageBytesAllowed(stated), allowed);
}

void TestPngChunks::imageData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    qsizetype const rows = 32 * 129;
    // The most surplus let through: the rows again and 64 KiB.
    qsizetype const allowed = 2 * rows + 65536;
    QTest::newRow("exactly the rows") << InflatingPng(rows) << true;
    QTest::newRow("one byte beyond the rows") << InflatingPng(rows + 1) << true;
    QTest::newRow("100 bytes beyond the rows") << InflatingPng(rows + 100) << true;
    QTest::newRow("the most surplus allowed") << InflatingPng(allowed) << true;
    QTest::newRow("one byte beyond the surplus allowed") << InflatingPng(allowed + 1) << false;
    // Too little image data is not refused here; the decoder refuses it, as
    // decodersReadTheStatedRows shows.
    QTest::newRow("fewer than the rows: left to the decoder") << InflatingPng(rows - 100) << true;
    QTest::newRow("4 MB beyond 4 KB of rows") << InflatingPng(4 << 20) << false;
    // The inflated bytes are counted across all five IDAT chunks together, not per chunk.
    QTest::newRow("exactly the rows over five chunks") << ZeroRowsPng(32, 32, 8, 6, false, rows, 5) << true;
    QTest::newRow("the most surplus allowed over five chunks") << ZeroRowsPng(32, 32, 8, 6, false, allowed, 5)
                                                               << true;
    QTest::newRow("one byte beyond it over five chunks") << ZeroRowsPng(32, 32, 8, 6, false, allowed + 1, 5)
                                                         << false;
    QTest::newRow("beyond the rows over five chunks") << ZeroRowsPng(32, 32, 8, 6, false, 4 << 20, 5) << false;
    // 79 is the seven-pass count of an interlaced 8 x 8 grey picture from statedImageBytes.
    QTest::newRow("interlaced, exactly the rows") << ZeroRowsPng(8, 8, 8, 0, true, 79) << true;
    QTest::newRow("interlaced, the most surplus allowed") << ZeroRowsPng(8, 8, 8, 0, true, 2 * 79 + 65536) << true;
    QTest::newRow("interlaced, one byte beyond it") << ZeroRowsPng(8, 8, 8, 0, true, 2 * 79 + 65537) << false;
    // Zeros compress about as far as deflate goes, so a bound looser than deflate's largest
    // ratio would pass this one over.
    qsizetype const largeRows = 4096 * 1024;
    // A 4095-pixel grey row takes 4096 bytes with its filter byte, so 1024 rows make largeRows.
    QTest::newRow("the most allowed, at deflate's largest ratio")
        << ZeroRowsPng(4095, 1024, 8, 0, false, 2 * largeRows + 65536) << true;
    QTest::newRow("one byte beyond, at deflate's largest ratio")
        << ZeroRowsPng(4095, 1024, 8, 0, false, 2 * largeRows + 65537) << false;
    QByteArray const surplus = InflatingPng(4 << 20);
    QByteArray const header = surplus.left(SignatureAndHeader);
    QTest::newRow("image data without a header") << QByteArray("\x89PNG\r\n\x1a\n", 8) + surplus.mid(SignatureAndHeader)
                                                << false;
    // The walk ends at IEND, so the surplus data behind it is never inflated.
    QTest::newRow("surplus behind IEND is not read") << header + Chunk("IEND", QByteArray()) + surplus.mid(SignatureAndHeader)
                                                    << true;
    // A stream that cannot be inflated is passed as whole, and the decoder gets to refuse it.
    QTest::newRow("damaged stream: left to the decoder") << header + Chunk("IDAT", QByteArray(64, '\x07'))
                                                        << true;
    // A decoder inflates the first run of IDAT chunks alone: here the zlib header, then a tEXt chunk.
    QByteArray const stream = qCompress(QByteArray(4 << 20, '\0'), 9).mid(4);
    QTest::newRow("a second run of image data is not the decoder's")
        << header + Chunk("IDAT", stream.left(2)) + Chunk("tEXt", "a") + Chunk("IDAT", stream.mid(2))
               + Chunk("IEND", QByteArray())
        << true;
    QTest::newRow("real picture") << RealPng() << true;
    QTest::newRow("libpng's, 8 bits of palette") << LibpngWritten(37, 19, 8, false) << true;
    QTest::newRow("libpng's, interlaced RGB") << LibpngWritten(37, 19, 24, true) << true;
    QTest::newRow("libpng's, interlaced RGBA, 1 x 1") << LibpngWritten(1, 1, 32, true) << true;
    QTest::newRow("libpng's, interlaced 1 bit") << LibpngWritten(9, 3, 1, true) << true;
}

void TestPngChunks::imageData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(CPngChunks::IsWhole(ReaderOf(bytes)), whole);
}

// The stated rows are those libpng reads: it decodes them without a word, says so when there is
// one byte more but still decodes them, and refuses one byte fewer.
void TestPngChunks::decodersReadTheStatedRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("colourType");
    QTest::addColumn<bool>("interlaced");
    // Every depth each colour type allows is covered, both plain and interlaced.
    for (bool const interlaced : {false, true}) {
        char const* const form = interlaced ? "interlaced" : "plain";
        for (int const depth : {1, 2, 4, 8, 16})
            QTest::addRow("%s grey %d", form, depth) << 13 << 7 << depth << 0 << interlaced;
        for (int const depth : {1, 2, 4, 8})
            QTest::addRow("%s palette %d", form, depth) << 5 << 11 << depth << 3 << interlaced;
        for (int const type : {2, 4, 6})
            for (int const depth : {8, 16})
                QTest::addRow("%s type %d, %d", form, type, depth) << 3 << 9 << depth << type << interlaced;
    }
}

void TestPngChunks::decodersReadTheStatedRows()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(int, colourType);
    QFETCH(bool, interlaced);
    // The rows' sides keep every count small and positive, so stated - 1 below is at least zero.
    qint64 const stated = CPngChunks::StatedImageBytes(ReaderOf(PngHeader(width, height, depth, colourType, interlaced)));
    QVERIFY(stated > 0);
    // A message handler cannot capture state, so it appends to the global list instead.
    QtMessageHandler const previous = qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const& text) {
        theLibpngMessages << text;
    });
    theLibpngMessages.clear();
    QImage const exact = QImage::fromData(ZeroRowsPng(width, height, depth, colourType, interlaced, stated));
    QStringList const exactMessages = theLibpngMessages;
    QImage const beyond = QImage::fromData(ZeroRowsPng(width, height, depth, colourType, interlaced, stated + 1));
    // Only the messages added by the second decode are kept.
    QStringList const beyondMessages = theLibpngMessages.mid(exactMessages.size());
    QImage const fewer = QImage::fromData(ZeroRowsPng(width, height, depth, colourType, interlaced, stated - 1));
    // The old handler is restored before any comparison, because a failing QCOMPARE returns at
    // once and would leave this handler installed.
    qInstallMessageHandler(previous);
    QCOMPARE(exact.size(), QSize(width, height));
    QCOMPARE(exactMessages, QStringList());
    QVERIFY(!beyondMessages.isEmpty());
    QCOMPARE(beyond.size(), QSize(width, height));
    QVERIFY(fewer.isNull());
}

void TestPngChunks::wholeFileImageData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString const exact = dir.filePath("exact.png");
    QString const surplus = dir.filePath("surplus.png");
    QString const little = dir.filePath("little-surplus.png");
    QString const beyondBudget = dir.filePath("beyond-budget.png");
    QVERIFY(WriteFile(exact, InflatingPng(32 * 129)));
    QVERIFY(WriteFile(surplus, InflatingPng(4 << 20)));
    // 100 bytes of surplus are within the allowance, so this file passes and the 4 MB one does
    // not.
    QVERIFY(WriteFile(little, InflatingPng(32 * 129 + 100)));
    // A header of colour type 5 states no rows, so any image data is surplus; its 30,000 x 30,000
    // pixels are beyond the file's budget, which its road refuses by the header before decoding.
    QByteArray const refusedByItsHeader = ZeroRowsPng(30000, 30000, 8, 5, false, 64);
    QVERIFY(!CPngChunks::IsWhole(ReaderOf(refusedByItsHeader)));
    QVERIFY(WriteFile(beyondBudget, refusedByItsHeader));
    QVERIFY(CPngChunks::IsWholeFile(exact));
    QVERIFY(!CPngChunks::IsWholeFile(surplus));
    QVERIFY(CPngChunks::IsWholeFile(little));
    // Here the file check passes the same bytes that IsWhole refuses in memory.
    QVERIFY(CPngChunks::IsWholeFile(beyondBudget));
}

// The budget's edges in plain numbers: 2^24 pixels for any file, 64 more a byte, 64 for each image.
void TestPngChunks::pixelBudget_data()
{
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<QList<qint64>>("images");
    QTest::addColumn<QList<bool>>("taken");
    QTest::addColumn<qint64>("left");
    // 2^24, the budget of any file before its bytes add to it.
    qint64 const floor = 16777216;
    // An image costs its pixels plus 64, so floor - 64 pixels take the whole budget and leave 0.
    QTest::newRow("empty file: the floor exactly") << qint64(0) << QList<qint64>{floor - 64} << QList<bool>{true} << qint64(0);
    // A refused image leaves the budget untouched, so the full floor is still left.
    QTest::newRow("empty file: one pixel beyond") << qint64(0) << QList<qint64>{floor - 63} << QList<bool>{false} << floor;
    QTest::newRow("negative size counts as empty") << qint64(-5) << QList<qint64>{floor - 63} << QList<bool>{false} << floor;
    // Three bytes raise the budget by 3 * 64, and the image then takes it exactly.
    QTest::newRow("each byte adds 64") << qint64(3) << QList<qint64>{floor + 3 * 64 - 64} << QList<bool>{true} << qint64(0);
    // The two halves use up the budget, so even an image of no pixels is then refused for its cost
    // of 64.
    QTest::newRow("each image costs 64 more") << qint64(0) << QList<qint64>{floor / 2 - 64, floor / 2 - 64, 0}
                                             << QList<bool>{true, true, false} << qint64(0);
    // One byte gives floor + 64; negative pixels count as none, so each image still takes 64.
    QTest::newRow("an image without pixels costs 64") << qint64(1) << QList<qint64>{0, -7} << QList<bool>{true, true}
                                                     << floor + 64 - 128;
    // floor pixels plus 64 exceed the budget and are refused; the next image takes 100 + 64.
    QTest::newRow("a refused image takes nothing") << qint64(0) << QList<qint64>{floor, 100}
                                                  << QList<bool>{false, true} << floor - 164;
    // Adding the cost of 64 to this many pixels must not overflow into an accepted amount.
    QTest::newRow("pixels near the int64 edge") << qint64(1) << QList<qint64>{std::numeric_limits<qint64>::max() / 2}
                                  << QList<bool>{false} << floor + 64;
}

void TestPngChunks::pixelBudget()
{
    QFETCH(qint64, fileBytes);
    QFETCH(QList<qint64>, images);
    QFETCH(QList<bool>, taken);
    QFETCH(qint64, left);
    CPixelBudget budget(fileBytes);
    // ForFile gives the same starting amount as a new budget built from the same size.
    QCOMPARE(CPixelBudget::ForFile(fileBytes), budget.left());
    QList<bool> results;
    for (qint64 const pixels : images)
        results << budget.Take(pixels);
    QCOMPARE(results, taken);
    QCOMPARE(budget.left(), left);
}

QTEST_MAIN(TestPngChunks)
#include "tst_pngchunks.moc"
