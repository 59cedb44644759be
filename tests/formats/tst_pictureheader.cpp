/*
 * Tests CPictureHeader, which examines only a picture's header through a CByteReader and returns a
 * _Cost: a verdict, a width, a height, a count of 4-byte words of memory, and a reason when it
 * refuses. The arithmetic rows check row padding and saturation in Bitmap and Plus. The file rows
 * write real pictures with FreeImage or with python3 (Pillow) and ImageMagick's convert, then
 * require the stated size to cover what FreeImage actually decodes while staying within
 * CPixelBudget::ForFile. The hostile, truncated and readsOnlyTheHeader rows feed crafted headers
 * from PictureFixtures. initTestCase must run first, since it initialises FreeImage and checks the
 * shared temporary directory that the writing rows use.
 */
#include "formats/CPictureHeader.h"
#include "model/CByteReader.h"
#include "model/CPixelBudget.h"
#include "tst_picturefixtures.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace {

using namespace PictureFixtures;
using Cost = CPictureHeader::_Cost;

// The saturated word count: sums and products too large for qint64 are expected to stop here
// rather than wrap.
constexpr qint64 Most = std::numeric_limits<qint64>::max();

// Builds the reader over the array's own data pointer and size, so the array must stay alive while
// the reader is in use.
CByteReader ReaderOf(QByteArray const& bytes)
{
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
}

// The reader is a temporary over bytes, which the caller keeps alive for the whole call.
Cost Examine(int format, QByteArray const& bytes)
{
    return CPictureHeader::Examine(format, ReaderOf(bytes));
}

// A file that cannot be opened yields an empty array, so CheckReal's non-empty check also catches
// a picture that was never written.
QByteArray FileBytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The memory of the bitmap FreeImage decodes from the file, in 4-byte words; -1 when it fails.
std::int64_t DecodedWords(int format, QString const& path, std::int64_t& width, std::int64_t& height)
{
    // The format number is passed straight through as FreeImage's own format enum, and the path as
    // UTF-8.
    FIBITMAP* bitmap = FreeImage_Load(FREE_IMAGE_FORMAT(format), path.toUtf8().constData(), 0);
    if (!bitmap)
        return -1;
    // width and height are written only when the load succeeds, so callers must not read them
    // after a -1.
    width = FreeImage_GetWidth(bitmap);
    height = FreeImage_GetHeight(bitmap);
    // The pitch is cast to 64 bits before multiplying, so large pictures cannot overflow int. For
    // example, 67 pixels at 24 bits is 201 bytes, padded to a pitch of 204; 204 × 45 / 4 = 2295
    // words.
    std::int64_t const words = std::int64_t(FreeImage_GetPitch(bitmap)) * height / 4;
    // Freed only after the pitch and sides have been read, since none of them can be read from a
    // freed bitmap.
    FreeImage_Unload(bitmap);
    return words;
}

} // namespace

// Each data-driven slot runs once per row of its _data twin, and every row shares the one
// temporary directory.
class TestPictureHeader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void arithmetic_data();
    void arithmetic();
    void freeImageWritten_data();
    void freeImageWritten();
    void toolWritten_data();
    void toolWritten();
    void hostile_data();
    void hostile();
    void truncated_data();
    void truncated();
    void readsOnlyTheHeader_data();
    void readsOnlyTheHeader();

private:
    // Compares the header's cost for a written file with FreeImage's own decoding of the same
    // file.
    void CheckReal(int format, QString const& path);

    // Holds every written picture; QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir dir;
};

void TestPictureHeader::initTestCase()
{
    // Must precede any FreeImage call in the slots below; cleanupTestCase undoes it after the last
    // row.
    FreeImage_Initialise(FALSE);
    // Every writing row puts its file in dir, so a failure here would otherwise surface as
    // confusing save failures.
    QVERIFY(dir.isValid());
}

void TestPictureHeader::cleanupTestCase()
{
    FreeImage_DeInitialise();
}

void TestPictureHeader::arithmetic_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qint64>("words");
    // The largest side a 32-bit field can hold, 2^32 − 1.
    qint64 const side = 0xFFFFFFFFll;
    // 33 one-bit pixels need 2 words per row once padded, and 2 rows make 4 words.
    QTest::newRow("one bit, row padded to a word") << qint64(33) << qint64(2) << 1 << qint64(4);
    // 5 × 24 = 120 bits is padded to 4 words per row; 3 rows make 12 words.
    QTest::newRow("24 bits, row padded") << qint64(5) << qint64(3) << 24 << qint64(12);
    // 2^32 − 1 bits round up to 2^32 bits, which is 2^27 = 134217728 words.
    QTest::newRow("largest side, one row of one bit") << side << qint64(1) << 1 << qint64(134217728);
    // 2^27 × (2^32 − 1) is about 5.8 × 10^17, which still fits in qint64.
    QTest::newRow("largest sides at 1 bit") << side << side << 1 << qint64(134217728) * side;
    // About (2^32)^2 words would exceed qint64's roughly 9.2 × 10^18, so the result must clamp to
    // Most.
    QTest::newRow("largest sides at 32 bits saturate") << side << side << 32 << Most;
    QTest::newRow("largest sides at 128 bits saturate") << side << side << 128 << Most;
    QTest::newRow("largest sides at 64 bits saturate") << side << side << 64 << Most;
    // A zero width costs nothing, whatever the height.
    QTest::newRow("empty") << qint64(0) << side << 32 << qint64(0);
}

void TestPictureHeader::arithmetic()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(int, bits);
    QFETCH(qint64, words);
    Cost const cost = CPictureHeader::Bitmap(width, height, bits);
    // Bitmap always states a cost, even when it saturates or is empty.
    QCOMPARE(cost.verdict, Cost::Stated);
    QCOMPARE(cost.words, words);
    // Adding Most to any cost must clamp instead of overflowing; this also holds when the cost is
    // already Most.
    QCOMPARE(CPictureHeader::Plus(cost, Most).words, Most);
}

void TestPictureHeader::CheckReal(int format, QString const& path)
{
    QByteArray const bytes = FileBytes(path);
    QVERIFY2(!bytes.isEmpty(), qPrintable(path));
    std::int64_t width = 0, height = 0;
    std::int64_t const decoded = DecodedWords(format, path, width, height);
    // Rows are only meaningful when FreeImage itself can decode the file, which gives the
    // reference sides and memory.
    QVERIFY2(decoded > 0, "FreeImage reads the picture");
    Cost const cost = Examine(format, bytes);
    QCOMPARE(cost.verdict, Cost::Stated);
    // The header must report the same sides that the decoder produces.
    QCOMPARE(cost.width, width);
    QCOMPARE(cost.height, height);
    // The stated cost may overestimate the decoded bitmap but never underestimate it.
    QVERIFY2(cost.words >= decoded, qPrintable(QString("%1 words stated, %2 decoded").arg(cost.words).arg(decoded)));
    // The stated cost must still fit the budget that CPixelBudget allows for a file of this size.
    QVERIFY(cost.words <= CPixelBudget::ForFile(bytes.size()));
}

void TestPictureHeader::freeImageWritten_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("flags");
    QTest::newRow("GIF 8-bit") << int(FIF_GIF) << int(FIT_BITMAP) << 8 << 0;
    QTest::newRow("GIF 4-bit") << int(FIF_GIF) << int(FIT_BITMAP) << 4 << 0;
    QTest::newRow("GIF 1-bit") << int(FIF_GIF) << int(FIT_BITMAP) << 1 << 0;
    QTest::newRow("JPEG baseline colour") << int(FIF_JPEG) << int(FIT_BITMAP) << 24 << 0;
    QTest::newRow("JPEG progressive colour") << int(FIF_JPEG) << int(FIT_BITMAP) << 24 << int(JPEG_PROGRESSIVE);
    QTest::newRow("JPEG progressive grey") << int(FIF_JPEG) << int(FIT_BITMAP) << 8 << int(JPEG_PROGRESSIVE);
    QTest::newRow("TIFF 1-bit") << int(FIF_TIFF) << int(FIT_BITMAP) << 1 << 0;
    QTest::newRow("TIFF 8-bit") << int(FIF_TIFF) << int(FIT_BITMAP) << 8 << 0;
    QTest::newRow("TIFF 24-bit LZW") << int(FIF_TIFF) << int(FIT_BITMAP) << 24 << int(TIFF_LZW);
    QTest::newRow("TIFF 32-bit") << int(FIF_TIFF) << int(FIT_BITMAP) << 32 << 0;
    QTest::newRow("TIFF 16-bit grey") << int(FIF_TIFF) << int(FIT_UINT16) << 16 << 0;
    QTest::newRow("TIFF 16-bit RGBA") << int(FIF_TIFF) << int(FIT_RGBA16) << 64 << 0;
    QTest::newRow("TIFF float") << int(FIF_TIFF) << int(FIT_FLOAT) << 32 << 0;
    QTest::newRow("TIFF float RGB") << int(FIF_TIFF) << int(FIT_RGBF) << 96 << 0;
    QTest::newRow("TIFF float RGBA") << int(FIF_TIFF) << int(FIT_RGBAF) << 128 << 0;
    QTest::newRow("TIFF double") << int(FIF_TIFF) << int(FIT_DOUBLE) << 64 << 0;
    QTest::newRow("TGA 24-bit") << int(FIF_TARGA) << int(FIT_BITMAP) << 24 << 0;
    QTest::newRow("TGA 32-bit RLE") << int(FIF_TARGA) << int(FIT_BITMAP) << 32 << int(TARGA_SAVE_RLE);
    QTest::newRow("TGA 8-bit RLE") << int(FIF_TARGA) << int(FIT_BITMAP) << 8 << int(TARGA_SAVE_RLE);
    QTest::newRow("WBMP") << int(FIF_WBMP) << int(FIT_BITMAP) << 1 << 0;
    QTest::newRow("EXR float RGBA") << int(FIF_EXR) << int(FIT_RGBAF) << 128 << 0;
    QTest::newRow("EXR float RGB") << int(FIF_EXR) << int(FIT_RGBF) << 96 << 0;
    QTest::newRow("EXR float grey") << int(FIF_EXR) << int(FIT_FLOAT) << 32 << 0;
    QTest::newRow("JPEG 2000 file") << int(FIF_JP2) << int(FIT_BITMAP) << 24 << 0;
    QTest::newRow("JPEG 2000 file with alpha") << int(FIF_JP2) << int(FIT_BITMAP) << 32 << 0;
    QTest::newRow("JPEG 2000 codestream") << int(FIF_J2K) << int(FIT_BITMAP) << 24 << 0;
    QTest::newRow("JPEG 2000 16-bit") << int(FIF_JP2) << int(FIT_RGB16) << 48 << 0;
}

void TestPictureHeader::freeImageWritten()
{
    QFETCH(int, format);
    QFETCH(int, type);
    QFETCH(int, bits);
    QFETCH(int, flags);
    // All rows use an odd 67 × 45 size, so rows never end on a word boundary without padding.
    FIBITMAP* bitmap = FreeImage_AllocateT(FREE_IMAGE_TYPE(type), 67, 45, bits);
    QVERIFY(bitmap);
    // For 8 bits or fewer, all 2^bits palette entries are filled with distinct colours; 8 bits
    // gives 256 entries.
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            FreeImage_GetPalette(bitmap)[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    // The data tag names the file, with spaces turned into dashes.
    QString const path = dir.filePath(QString("written-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    bool const saved = FreeImage_Save(FREE_IMAGE_FORMAT(format), bitmap, path.toUtf8().constData(), flags);
    // Unloaded before checking whether the save succeeded, so a failed save still frees the bitmap
    // before QVERIFY returns.
    FreeImage_Unload(bitmap);
    QVERIFY(saved);
    CheckReal(format, path);
}

void TestPictureHeader::toolWritten_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // Every Pillow row starts from a 40 × 30 half-transparent RGBA image, and %1 receives the
    // saving code.
    QString const pillow = "from PIL import Image; import sys; im = Image.new('RGBA', (40, 30), (200, 10, 20, 128)); %1";
    // With python3 -c, the path appended in toolWritten becomes sys.argv[1], where the saving code
    // writes.
    auto python = [&](QString const& code) { return QStringList{"-c", pillow.arg(code)}; };
    // Every ImageMagick row renders a 40 × 30 red-to-blue gradient, followed by the row's own
    // options.
    auto magick = [](QStringList options) { return QStringList{"-size", "40x30", "gradient:red-blue"} + options; };
    QTest::newRow("Pillow GIF animation") << int(FIF_GIF) << "gif" << "/usr/bin/python3"
        << python("im.save(sys.argv[1], save_all=True, append_images=[im.rotate(90), im.rotate(180)])");
    QTest::newRow("Pillow progressive JPEG") << int(FIF_JPEG) << "jpg" << "/usr/bin/python3"
        << python("im.convert('RGB').save(sys.argv[1], progressive=True)");
    QTest::newRow("Pillow grey JPEG") << int(FIF_JPEG) << "jpg" << "/usr/bin/python3"
        << python("im.convert('L').save(sys.argv[1])");
    QTest::newRow("Pillow CMYK JPEG") << int(FIF_JPEG) << "jpg" << "/usr/bin/python3"
        << python("im.convert('CMYK').save(sys.argv[1])");
    QTest::newRow("Pillow TIFF deflate") << int(FIF_TIFF) << "tif" << "/usr/bin/python3"
        << python("im.save(sys.argv[1], compression='tiff_adobe_deflate')");
    QTest::newRow("Pillow SGI") << int(FIF_SGI) << "sgi" << "/usr/bin/python3" << python("im.save(sys.argv[1])");
    QTest::newRow("Pillow SGI grey") << int(FIF_SGI) << "sgi" << "/usr/bin/python3"
        << python("im.convert('L').save(sys.argv[1])");
    QTest::newRow("Pillow DDS") << int(FIF_DDS) << "dds" << "/usr/bin/python3" << python("im.save(sys.argv[1])");
    QTest::newRow("Pillow XBM") << int(FIF_XBM) << "xbm" << "/usr/bin/python3"
        << python("im.convert('1').save(sys.argv[1])");
    QTest::newRow("Pillow TGA RLE") << int(FIF_TARGA) << "tga" << "/usr/bin/python3"
        << python("im.save(sys.argv[1], compression='tga_rle')");
    QTest::newRow("Pillow TGA palette") << int(FIF_TARGA) << "tga" << "/usr/bin/python3"
        << python("im.convert('P').save(sys.argv[1])");
    QTest::newRow("ImageMagick MNG") << int(FIF_MNG) << "mng" << "convert" << magick({});
    QTest::newRow("ImageMagick tiled TIFF") << int(FIF_TIFF) << "tif" << "convert"
        << magick({"-define", "tiff:tile-geometry=16x16", "-compress", "zip", "-depth", "8"});
    QTest::newRow("ImageMagick big-endian TIFF") << int(FIF_TIFF) << "tif" << "convert"
        << magick({"-endian", "MSB", "-depth", "8"});
    QTest::newRow("ImageMagick 16-bit TIFF") << int(FIF_TIFF) << "tif" << "convert" << magick({"-depth", "16"});
    QTest::newRow("ImageMagick DXT1 DDS") << int(FIF_DDS) << "dds" << "convert"
        << magick({"-define", "dds:compression=dxt1"});
    QTest::newRow("ImageMagick SGI") << int(FIF_SGI) << "sgi" << "convert" << magick({"-depth", "8"});
    QTest::newRow("ImageMagick PICT") << int(FIF_PICT) << "pict" << "convert" << magick({});
    QTest::newRow("ImageMagick XBM") << int(FIF_XBM) << "xbm" << "convert" << magick({});
    QTest::newRow("ImageMagick WBMP") << int(FIF_WBMP) << "wbmp" << "convert" << magick({});
    QTest::newRow("ImageMagick JPEG 2000") << int(FIF_JP2) << "jp2" << "convert" << magick({"-depth", "8"});
    QTest::newRow("ImageMagick progressive JPEG") << int(FIF_JPEG) << "jpg" << "convert"
        << magick({"-interlace", "plane"});
    QTest::newRow("ImageMagick GIF") << int(FIF_GIF) << "gif" << "convert" << magick({});
}

void TestPictureHeader::toolWritten()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QString const path = dir.filePath(QString("tool-%1.%2").arg(QTest::currentDataTag(), suffix).replace(' ', '-'));
    QProcess process;
    // For convert, the output path is prefixed with "suffix:" so the output format is set
    // explicitly; the Python rows get the bare path.
    process.start(program, arguments + QStringList{(program == "convert" ? suffix + ":" : QString()) + path});
    // Allows each tool 60 seconds to finish.
    QVERIFY(process.waitForFinished(60000));
    // A non-zero exit fails the row and shows the tool's stderr.
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    CheckReal(format, path);
}

void TestPictureHeader::hostile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<qint64>("words");
    // Verdicts are stored in int columns, so they are converted once here.
    int const stated = Cost::Stated;
    int const refused = Cost::Refused;
    // 65535 pixels at 4 bits is 262140 bits, which rounds up to 8192 words per row.
    QTest::newRow("GIF 65535 square, 16 colours") << int(FIF_GIF) << Gif(65535, 65535, 4, 65535, 65535) << stated
        << qint64(65535) << qint64(65535) << qint64(8192) * 65535;
    // The cost follows the 40000 × 30000 frame, not the 16 × 16 screen: 40000 bytes per row is
    // 10000 words.
    QTest::newRow("GIF small screen, huge frame") << int(FIF_GIF) << Gif(16, 16, 8, 40000, 30000) << stated
        << qint64(40000) << qint64(30000) << qint64(10000) * 30000;
    QTest::newRow("WBMP 65535 square") << int(FIF_WBMP) << Wbmp(65535, 65535) << stated << qint64(65535)
        << qint64(65535) << qint64(2048) * 65535;
    QTest::newRow("WBMP largest sides") << int(FIF_WBMP) << Wbmp(0xFFFFFFFFu, 0xFFFFFFFFu) << stated
        << qint64(0xFFFFFFFFll) << qint64(0xFFFFFFFFll) << qint64(134217728) * 0xFFFFFFFFll;
    // 16384 × 16384 words, one word per pixel.
    QTest::newRow("DDS 16384 square") << int(FIF_DDS) << Dds(16384, 16384) << stated << qint64(16384) << qint64(16384)
        << qint64(16384) * 16384;
    // The sides are rounded down to whole 4-pixel blocks: 4003 × 3002 becomes 4000 × 3000.
    QTest::newRow("DDS compressed, part blocks left out") << int(FIF_DDS) << Dds(4003, 3002) << stated << qint64(4000)
        << qint64(3000) << qint64(4000) * 3000;
    // Rounding down gives 0xFFFFFFFC on each side, and the product saturates to Most.
    QTest::newRow("DDS largest sides") << int(FIF_DDS) << Dds(0xFFFFFFFFu, 0xFFFFFFFFu) << stated
        << qint64(0xFFFFFFFCll) << qint64(0xFFFFFFFCll) << Most;
    QTest::newRow("SGI 16000 square, 4 channels") << int(FIF_SGI) << Sgi(16000, 16000, 4) << stated << qint64(16000)
        << qint64(16000) << qint64(16000) * 16000;
    // 20000 pixels at 24 planes is 60000 bytes, or 15000 words per row.
    QTest::newRow("IFF 20000 square, 24 planes") << int(FIF_IFF) << Iff(20000, 20000, 24) << stated << qint64(20000)
        << qint64(20000) << qint64(15000) * 20000;
    // These two MNG rows require the larger of the frame's and the image's sides, whichever field
    // holds it.
    QTest::newRow("MNG whose image states 30000 square") << int(FIF_MNG) << Mng(16, 30000) << stated << qint64(30000)
        << qint64(30000) << qint64(30000) * 30000;
    QTest::newRow("MNG whose frame states 30000 square") << int(FIF_MNG) << Mng(30000, 16) << stated << qint64(30000)
        << qint64(30000) << qint64(30000) * 30000;
    QTest::newRow("MNG chunk longer than the file") << int(FIF_MNG) << Mng(16, 16).left(60) << refused << qint64(0)
        << qint64(0) << qint64(0);
    // The 32768-square tile costs 8192 words per row over 32768 rows, on top of the 64 words of
    // the 16 × 16 image itself.
    QTest::newRow("TIFF 16 square with a 32768-square tile") << int(FIF_TIFF) << TiffTile(32768) << stated
        << qint64(16) << qint64(16) << qint64(4) * 16 + qint64(8192) * 32768 + 225;
    QTest::newRow("TIFF 4096 square float RGBA") << int(FIF_TIFF) << TiffFloatRgba(4096) << stated << qint64(4096)
        << qint64(4096) << qint64(4) * 4096 * 4096 + 4 * 4096;
    QTest::newRow("EXR 4096 square float RGBA") << int(FIF_EXR) << Exr(0, 0, 4095, 4095) << stated << qint64(4096)
        << qint64(4096) << qint64(4) * 4096 * 4096;
    // The window from the smallest to the largest int32 spans 2^31 − 1 − (−2^31) + 1 = 2^32
    // columns, which must be computed without 32-bit overflow; at 4 words per pixel, that is 4 ×
    // 2^32.
    QTest::newRow("EXR widest data window") << int(FIF_EXR)
        << Exr(std::numeric_limits<qint32>::min(), 0, std::numeric_limits<qint32>::max(), 0) << stated
        << (qint64(1) << 32) << qint64(1) << (qint64(4) << 32);
    QTest::newRow("JPEG 2000 60000 square") << int(FIF_J2K) << Jp2Codestream(60000, 60000, 3) << stated
        << qint64(60000) << qint64(60000) << qint64(15000) * 3 * 60000 + qint64(3) * 60000 * 60000 + 3 * 64;
    // These rows bound progressive scans: 10000 and 1000 scans are refused, while 64 scans pass.
    QTest::newRow("progressive JPEG of 10,000 scans") << int(FIF_JPEG) << Jpeg(4096, 10000) << refused << qint64(0)
        << qint64(0) << qint64(0);
    QTest::newRow("progressive JPEG of 1,000 scans") << int(FIF_JPEG) << Jpeg(4096, 1000) << refused << qint64(0)
        << qint64(0) << qint64(0);
    // The 64 progressive scans cost 4096 × 4096 / 2 words more than the baseline row below.
    QTest::newRow("progressive JPEG of 64 scans passes") << int(FIF_JPEG) << Jpeg(4096, 64) << stated << qint64(4096)
        << qint64(4096) << qint64(4096) * 1024 + qint64(4096) * 4096 / 2;
    QTest::newRow("baseline JPEG of one scan") << int(FIF_JPEG) << Jpeg(4096, 1, false) << stated << qint64(4096)
        << qint64(4096) << qint64(4096) * 1024;
    // 64 × 64 at one bit needs 8 bytes per row, or 512 bytes in all; any fewer listed bytes is
    // refused.
    QTest::newRow("XBM 64 square, data stops after two bytes") << int(FIF_XBM) << Xbm(64, 64, 2, ",\n") << refused
        << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("XBM one byte short, closed") << int(FIF_XBM) << Xbm(64, 64, 511) << refused << qint64(0)
        << qint64(0) << qint64(0);
    QTest::newRow("XBM huge defines") << int(FIF_XBM) << Xbm(2000000000, 2000000000, 4) << refused << qint64(0)
        << qint64(0) << qint64(0);
    // 512 bytes / 4 gives 128 words.
    QTest::newRow("XBM whole") << int(FIF_XBM) << Xbm(64, 64, 512) << stated << qint64(64) << qint64(64)
        << qint64(128);
    // 20 bits per row needs 2 shorts, so 2 rows need 4 numbers; each row is padded to 1 word,
    // giving 2 words.
    QTest::newRow("XBM of shorts, two bytes a number") << int(FIF_XBM)
        << Xbm(20, 2, 4).replace("static char", "static short") << stated << qint64(20) << qint64(2) << qint64(2);
    QTest::newRow("XBM of shorts, one number short") << int(FIF_XBM)
        << Xbm(20, 2, 3).replace("static char", "static short") << refused << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("XBM without defines") << int(FIF_XBM) << Xbm(8, 1, 1).mid(37) << int(Cost::Unknown) << qint64(0)
        << qint64(0) << qint64(0);
    QTest::newRow("WBMP with extension headers") << int(FIF_WBMP) << QByteArray("\x00\x80\x01\x10\x10", 5)
        << int(Cost::Unknown) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("WBMP of another type") << int(FIF_WBMP) << QByteArray("\x01\x00\x10\x10", 4)
        << int(Cost::Unknown) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("JPEG without a frame header") << int(FIF_JPEG) << QByteArray("\xFF\xD8\xFF\xD9", 4)
        << int(Cost::Unknown) << qint64(0) << qint64(0) << qint64(0);
    // The entries are TIFF tags: ImageWidth, ImageLength, BitsPerSample, TileWidth and TileLength.
    // A big-endian file must cost the same 64 image words plus tile as the little-endian fixture.
    QTest::newRow("TIFF big-endian with a 32768-square tile") << int(FIF_TIFF)
        << Tiff({{256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8}, {322, 4, 1, 32768}, {323, 4, 1, 32768}}, true)
        << stated << qint64(16) << qint64(16) << qint64(4) * 16 + qint64(8192) * 32768;
    // 4000 counts of a megabyte each lie far beyond a 1 MB file, so both rows are refused, whereas
    // two counts of 2^19 add up to 2^20, which fits inside the file.
    QTest::newRow("TIFF of 4,000 byte counts of 2^32 - 1 values, 4 MB") << int(FIF_TIFF)
        << TiffOfRepeatedCounts(4000, 0xFFFFFFFFu, 4 << 20) << refused << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("TIFF of 4,000 byte counts of a megabyte each, 1 MB") << int(FIF_TIFF)
        << TiffOfRepeatedCounts(4000, 1 << 20, (1 << 20) + 64) << refused << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("TIFF of 2 byte counts of half the file each") << int(FIF_TIFF)
        << TiffOfRepeatedCounts(2, 1 << 19, (1 << 20) + 64) << stated << qint64(16) << qint64(16)
        << qint64(64 + 64 + 0x17 / 4);
    QTest::newRow("TIFF of another magic") << int(FIF_TIFF) << QByteArray("II\x2B\x00\x08\x00\x00\x00", 8)
        << int(Cost::Unknown) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("TGA run-length with a colour map past the end") << int(FIF_TARGA)
        << Targa(0, 1, 10, 256, 24, 1, 16) + QByteArray(4, 1) << refused << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("TGA image id past the end") << int(FIF_TARGA) << Targa(200, 0, 10, 0, 0, 1, 32) << refused
        << qint64(0) << qint64(0) << qint64(0);
    // 65535 × 65535 at 32 bits is one word per pixel.
    QTest::newRow("TGA 65535 square") << int(FIF_TARGA) << Targa(0, 0, 10, 0, 0, 65535, 32) + QByteArray(4, 1)
        << stated << qint64(65535) << qint64(65535) << qint64(65535) * 65535;
}

void TestPictureHeader::hostile()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    QFETCH(int, verdict);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(qint64, words);
    Cost const cost = Examine(format, bytes);
    // Compared as int because the column holds ints.
    QCOMPARE(int(cost.verdict), verdict);
    // A refusal carries no sides or cost to check, only a non-empty reason.
    if (verdict == Cost::Refused) {
        QVERIFY(!cost.reason.isEmpty());
        return;
    }
    // Unknown rows reach here too, so an unknown verdict must leave width, height and words at
    // zero.
    QCOMPARE(cost.width, width);
    QCOMPARE(cost.height, height);
    QCOMPARE(cost.words, words);
}

void TestPictureHeader::truncated_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("GIF") << int(FIF_GIF) << Gif(40, 30, 4, 40, 30);
    QTest::newRow("WBMP") << int(FIF_WBMP) << Wbmp(300, 200);
    QTest::newRow("DDS") << int(FIF_DDS) << Dds(40, 30);
    QTest::newRow("SGI") << int(FIF_SGI) << Sgi(40, 30, 3);
    QTest::newRow("IFF") << int(FIF_IFF) << Iff(40, 30, 8);
    QTest::newRow("MNG") << int(FIF_MNG) << Mng(40, 30);
    QTest::newRow("TIFF little-endian") << int(FIF_TIFF) << TiffFloatRgba(40);
    QTest::newRow("TIFF big-endian") << int(FIF_TIFF)
        << Tiff({{256, 3, 1, 40}, {257, 3, 1, 30}, {258, 3, 1, 8}, {277, 3, 1, 1}}, true);
    QTest::newRow("JPEG") << int(FIF_JPEG) << Jpeg(40, 3);
    QTest::newRow("EXR") << int(FIF_EXR) << Exr(0, 0, 39, 29);
    QTest::newRow("JPEG 2000 codestream") << int(FIF_J2K) << Jp2Codestream(40, 30, 3);
    QTest::newRow("TGA") << int(FIF_TARGA) << Targa(0, 0, 2, 0, 0, 40, 24) + QByteArray(40 * 40 * 3, 0);
    QTest::newRow("XBM") << int(FIF_XBM) << Xbm(16, 2, 4);
}

// Every shorter prefix of a header is examined within its bytes (the sanitizers see any read
// outside) and never costs more than the whole: a cut file states no more than it held.
void TestPictureHeader::truncated()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    Cost const whole = Examine(format, bytes);
    QCOMPARE(whole.verdict, Cost::Stated);
    // Lengths run from 0 to one byte short of the whole. Each prefix is copied into its own array,
    // so reads past its end leave that allocation.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        QByteArray const prefix(bytes.constData(), length);
        Cost const cost = Examine(format, prefix);
        // Refused or Unknown is accepted for any prefix; only a Stated cost is bounded by the
        // whole.
        if (cost.verdict == Cost::Stated)
            QVERIFY2(cost.words <= whole.words, qPrintable(QString("prefix of %1 bytes").arg(length)));
    }
}

void TestPictureHeader::readsOnlyTheHeader_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("width");
    QTest::newRow("TIFF") << int(FIF_TIFF) << TiffTile(64) << qint64(16);
    QTest::newRow("DDS") << int(FIF_DDS) << Dds(4000, 3000) << qint64(4000);
    QTest::newRow("SGI") << int(FIF_SGI) << Sgi(4000, 3000, 3) << qint64(4000);
    QTest::newRow("WBMP") << int(FIF_WBMP) << Wbmp(4000, 3000) << qint64(4000);
    QTest::newRow("IFF") << int(FIF_IFF) << Iff(4000, 3000, 8).chopped(12) << qint64(4000);
    QTest::newRow("TGA") << int(FIF_TARGA) << Targa(0, 0, 2, 0, 0, 4000, 24) << qint64(4000);
    QTest::newRow("EXR") << int(FIF_EXR) << Exr(0, 0, 3999, 3999).chopped(64) << qint64(4000);
    QTest::newRow("JPEG 2000") << int(FIF_J2K) << Jp2Codestream(4000, 3000, 3).chopped(2) << qint64(4000);
    // A chunk length of 2^28 − 4 keeps the chunk's data within the 256 MB guarded region, so only
    // skipping by length keeps the reader out of it.
    QTest::newRow("MNG with one long chunk")
        << int(FIF_MNG) << Mng(4000, 4000).left(8 + 40 + 25) + BE32((256u << 20) - 4) + "IDAT" << qint64(4000);
}

// The header lies in readable memory, followed by 256 MB that any read faults on: the kinds with a
// fixed header, and MNG whose chunks are skipped by their lengths, never touch the pixel data.
void TestPictureHeader::readsOnlyTheHeader()
{
    QFETCH(int, format);
    QFETCH(QByteArray, header);
    QFETCH(qint64, width);
    std::int64_t const page = sysconf(_SC_PAGESIZE);
    // Rounds the header up to whole pages; a 100-byte header with 4096-byte pages gives head =
    // 4096.
    std::int64_t const head = (header.size() + page - 1) / page * page;
    std::int64_t const total = head + (std::int64_t(256) << 20);
    // Reserves the whole span with no access; MAP_NORESERVE avoids committing 256 MB of memory.
    void* memory = mmap(nullptr, std::size_t(total), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    QVERIFY(memory != MAP_FAILED);
    // Only the leading pages become readable; everything after them still faults on any access.
    QVERIFY(mprotect(memory, std::size_t(head), PROT_READ | PROT_WRITE) == 0);
    // Places the header so it ends exactly at the first guarded byte; in the example above, it
    // starts at offset 3996.
    auto* start = static_cast<unsigned char*>(memory) + head - header.size();
    std::memcpy(start, header.constData(), std::size_t(header.size()));
    // The reader is told the data runs through the guarded region, so only the code's own
    // restraint stops it from reading pixel bytes.
    Cost const cost = CPictureHeader::Examine(format, CByteReader(start, total - (head - header.size())));
    // Unmapped before the comparisons, so a failing QCOMPARE does not leak the mapping.
    munmap(memory, std::size_t(total));
    QCOMPARE(cost.verdict, Cost::Stated);
    QCOMPARE(cost.width, width);
}

QTEST_GUILESS_MAIN(TestPictureHeader)
#include "tst_pictureheader.moc"
