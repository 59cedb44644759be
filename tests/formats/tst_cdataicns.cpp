/*
 * Exercises the icns reader and writer CDataIcns with Qt Test: its type table, byte-order helpers,
 * 24-bit run-length codec, loading of built and malformed files, saving, and save-then-load round
 * trips. Most files are assembled in memory by fixture helpers, written to a temporary file and
 * loaded. Each load's counts of elements read and left out, and the sentence CutReason builds from
 * them, are checked against what the file holds. MakePng produces PNGs of every colour type to
 * compare with QImage's own decoding. Peak memory is measured in a child process: main runs
 * WritePeakOfLoad instead of the tests when given PeakOfLoadOption, and PeakOfLoad spawns that
 * child and reads back its result file.
 */
#include "formats/CDataIcns.h"
#include "formats/CPictureHelperProtocol.h"
#include "formats/CServiceIcnsJp2.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CPixelBudget.h"
#include "tst_icns_fixtures.h"
#include "tst_pngfixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <openjpeg.h>

#include <png.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace IcnsFixtures;

namespace {

// Standard error of the calls made while it lives.
class StderrCapture
{
public:
    // Points descriptor 2 at an anonymous temporary file and keeps a duplicate of the old
    // descriptor in saved, so that Finish can put it back.
    StderrCapture()
        : file(std::tmpfile()), saved(dup(2))
    {
        // Output still buffered in stderr goes to the old target first, so it does not land in the
        // captured text.
        std::fflush(stderr);
        dup2(fileno(file), 2);
    }
    // If the caller never called Finish, the destructor restores standard error; the captured text
    // is then dropped with the object.
    ~StderrCapture() { Finish(); }
    StderrCapture(StderrCapture const&) = delete;
    StderrCapture& operator=(StderrCapture const&) = delete;

    // Ends the capture once: restores descriptor 2, reads the whole temporary file into text and
    // closes the file. Later calls find saved at -1 and return the same text, so calling it before
    // the destructor runs does no harm.
    QByteArray Finish()
    {
        if (saved < 0)
            return text;
        // Flushed before restoring, so text still in stderr's buffer reaches the file and is read
        // below.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        // After the writes the position is at the end of the file; rewinding lets fread return
        // everything from the first byte.
        std::rewind(file);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, qsizetype(n));
        std::fclose(file);
        return text;
    }

private:
    // Receives descriptor 2's output while the capture lasts; Finish closes it.
    std::FILE* file;
    // Duplicate of the original descriptor 2, or -1 once restored; the -1 also marks the capture
    // as ended.
    int saved;
    // Everything read back from the file, kept so that repeated Finish calls return it.
    QByteArray text;
};

// libpng write callbacks that collect the encoded stream in the QByteArray registered as the io
// pointer through png_set_write_fn.
struct PngWriter
{
    static void Write(png_structp png, png_bytep data, png_size_t size)
    {
        // Appends each chunk libpng emits to the output array that MakePng registered.
        static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<char const*>(data), qsizetype(size));
    }
    // Nothing is buffered here, so flushing has nothing to do.
    static void Flush(png_structp) {}
};

// A PNG file of random samples in the given colour type and bit depth. Sixteen-bit samples have
// equal halves, so that stripping and rounding to 8 bits agree.
QByteArray MakePng(int width, int height, int colorType, int bitDepth, bool transparency, bool interlaced)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Routes the encoded bytes into out instead of a FILE.
    png_set_write_fn(png, &out, PngWriter::Write, PngWriter::Flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Seeded from colour type and depth, so each row of pngColourTypes gets the same picture on
    // every run; RGBA (type 6) at 16 bits seeds 616.
    QRandomGenerator random(quint32(colorType * 100 + bitDepth));
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // One palette entry for every possible index: a 4-bit palette has 1 << 4 = 16 entries, so
        // any random sample is a valid index.
        int const count = 1 << bitDepth;
        QVector<png_color> palette(count);
        QVector<png_byte> alpha(count);
        for (int i = 0; i < count; ++i) {
            palette[i] = {png_byte(random.bounded(256)), png_byte(random.bounded(256)), png_byte(random.bounded(256))};
            alpha[i] = png_byte(random.bounded(256));
        }
        png_set_PLTE(png, info, palette.data(), count);
        // With transparency, every palette entry gets its random alpha through a tRNS chunk of the
        // same count.
        if (transparency)
            png_set_tRNS(png, info, alpha.data(), count, nullptr);
    } else if (transparency) {
        // For grey and RGB types, transparency is a key colour, here a zero-initialised one; the
        // zeroed bytes at the start of the first row give it samples to match.
        png_color_16 key{};
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Row length in bytes for the width, depth and channels chosen, e.g. 19 pixels of 16-bit RGBA
    // give 19 × 8 = 152 bytes.
    png_size_t const rowBytes = png_get_rowbytes(png, info);
    QVector<QByteArray> rows(height);
    QVector<png_bytep> pointers(height);
    for (int y = 0; y < height; ++y) {
        rows[y] = QByteArray(qsizetype(rowBytes), '\0');
        for (qsizetype i = 0; i < rows[y].size(); ++i) {
            // In 16-bit images each odd byte copies the one before, making samples such as 0xABAB
            // = 0xAB × 257, which both stripping and rounding reduce to 0xAB.
            bool const high = bitDepth == 16 && i % 2 == 1;
            rows[y][i] = high ? rows[y][i - 1] : char(random.bounded(256));
        }
        // Zeroes up to eight bytes at the start of the first row, so that keyed transparency has
        // matching samples to act on.
        if (y == 0)
            std::memset(rows[y].data(), 0, qMin<size_t>(rowBytes, 8));
        pointers[y] = reinterpret_cast<png_bytep>(rows[y].data());
    }
    // png_write_image writes every row and runs the Adam7 passes itself when the image is
    // interlaced.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}



// The option by which the test program, started as a child of itself, loads one file and writes
// the growth of its peak resident memory and the images read into another.
char const* const PeakOfLoadOption = "--peak-of-load";

// Child-side work: resets the peak resident size, loads one file and writes "growth images" to the
// result path. The exit code tells where it stopped: 2 when the peak cannot be reset, 3 when Load
// reports an error, 4 when the result cannot be written, 0 otherwise. PeakOfLoad takes any nonzero
// code as failure.
int WritePeakOfLoad(char const* path, char const* result)
{
    // The peak is set back to what the process holds now, so that its start-up does not count.
    QFile refs("/proc/self/clear_refs");
    // Writing 5 to clear_refs is Linux's way to reset the process's peak resident size (VmHWM) to
    // its current value.
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        return 2;
    refs.close();
    // Resident size right after the reset; the rise of VmHWM above it is what the load alone
    // added.
    std::int64_t const before = CPictureHelperProtocol::OwnStatusKiB("VmRSS:");
    CDataIcon icon;
    CDataIcns icns(QString::fromLocal8Bit(path));
    QuietDebug quiet;
    if (icns.Load(&icon) != 0)
        return 3;
    // Both values are in KiB, as /proc/self/status states them.
    std::int64_t const grown = CPictureHelperProtocol::OwnStatusKiB("VmHWM:") - before;
    QFile out(QString::fromLocal8Bit(result));
    bool const written = out.open(QIODevice::WriteOnly)
                      && out.write(QByteArray::number(qint64(grown)) + ' ' + QByteArray::number(icns.imagesRead)) > 0;
    return written ? 0 : 4;
}

// The growth of the peak memory of a load of the file in a process of its own, in KiB, and the
// images it read; {-1, -1} when the child failed. AddressSanitizer's quarantine, which would keep
// every freed block, is off there. The child is spawned, not forked through the toolkit, whose
// clone of this process ThreadSanitizer would take for a fork of it.
QPair<qint64, int> PeakOfLoad(QString const& path)
{
    // The test program spawns itself as the child.
    QByteArray const program = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray const file = QFile::encodeName(path);
    // The child writes its result beside the icns file, inside the caller's temporary directory.
    QByteArray const result = file + ".peak";
    QByteArray options = qgetenv("ASAN_OPTIONS");
    // Inherited sanitizer options are kept, and the quarantine option is joined after a colon:
    // "detect_leaks=0" becomes "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0".
    options = "ASAN_OPTIONS=" + options + (options.isEmpty() ? "" : ":") + "quarantine_size_mb=0";
    // The new ASAN_OPTIONS entry goes first and the inherited one is skipped below, so the child
    // sees a single definition. The vector points into options and the environment strings, which
    // must outlive the spawn.
    std::vector<char*> environment{options.data()};
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0)
            environment.push_back(*variable);
    // posix_spawn needs the environment array to end with a null pointer.
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(PeakOfLoadOption),
                         const_cast<char*>(file.constData()), const_cast<char*>(result.constData()), nullptr};
    pid_t child = 0;
    int status = 0;
    // A failed spawn, a wait that does not return this child, death by a signal or any nonzero
    // exit all give {-1, -1}.
    if (posix_spawn(&child, program.constData(), nullptr, nullptr, arguments, environment.data()) != 0
        || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, -1};
    // The result holds two numbers separated by one space; any other shape counts as failure.
    QList<QByteArray> const fields = ReadAll(QFile::decodeName(result)).split(' ');
    return fields.size() == 2 ? QPair<qint64, int>(fields[0].toLongLong(), fields[1].toInt()) : QPair<qint64, int>(-1, -1);
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows of the slot of
// the same name.
class TestCDataIcns : public QObject
{
    Q_OBJECT

private slots:
    void elementTable_data();
    void elementTable();
    void typeFromInfo_data();
    void typeFromInfo();
    void imageToInfo();
    void byteOrder();
    void typeString();

    void decodeRle_data();
    void decodeRle();
    void decodeRleReusesBuffer();
    void encodeRle_data();
    void encodeRle();
    void rleRoundTrip_data();
    void rleRoundTrip();

    void loadErrors_data();
    void loadErrors();
    void damagedElementKeepsEarlierImages();
    void loadSpecialFiles();
    void traceLines();
    void findElement();
    void indexedMasks_data();
    void indexedMasks();
    void oneBitImage();
    void twoElementsTwoImages();
    void elementsLeftAreCounted_data();
    void elementsLeftAreCounted();
    void craftedFilesAreCountedAndTold_data();
    void craftedFilesAreCountedAndTold();
    void trueColourRawAndCompressed_data();
    void trueColourRawAndCompressed();
    void trueColourWithoutMask();
    void trueColourCodeCutShort_data();
    void trueColourCodeCutShort();
    void it32Prefix();
    void pngColourTypes_data();
    void pngColourTypes();
    void picturesTooLarge_data();
    void picturesTooLarge();
    void pngImageDataBeyondItsRows();
    void embeddedPicturesShareOneBudget_data();
    void embeddedPicturesShareOneBudget();
    void peakMemoryOfLoads_data();
    void peakMemoryOfLoads();
    void jp2Samples_data();
    void jp2Samples();
    void jp2ThreeComponents_data();
    void jp2ThreeComponents();
    void pureRedPngAndJp2();

    void hostileTruncation_data();
    void hostileTruncation();
    void hostileJp2Size();
    void jp2TileGrid();
    void hostileMutations();

    void saveOneColour32();
    void saveUnsupported();
    void saveTrueColour_data();
    void saveTrueColour();
    void saveTrueColourBesideAlpha_data();
    void saveTrueColourBesideAlpha();
    void saveOrder();
    void saveIt32From8Bit();
    void saveIc08Lossless();
    void saveSharedOneBitMask();
    void saveIndexedWithoutOneBit();
    void saveLaterReplacesEarlier();
    void roundTripEverySize();
    void roundTripOneImage_data();
    void roundTripOneImage();
    void placeCdef_data();
    void placeCdef();
    void saveOpenError();
    void saveWriteError();

};

// Rows for the fixed table of element types. Raw sizes follow from the dimensions: 'icm#' is 16 ×
// 12 at one bit, 192 / 8 = 24 bytes; 'ich8' 48 × 48 = 2304; 'is32' 16 × 16 × 4 = 1024; 'ic09' 512
// × 512 × 4 = 1048576. The order column is GetElementOrder's rank, 1000 for codes the table does
// not know.
void TestCDataIcns::elementTable_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("hasImage");
    QTest::addColumn<bool>("hasMask");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<qulonglong>("rawSize");
    QTest::addColumn<QByteArray>("maskType");
    QTest::addColumn<int>("order");

    QTest::newRow("one-bit 16x12") << QByteArray("icm#") << true << true << 16 << 12 << 1 << 24ULL << QByteArray("icm#") << 1;
    QTest::newRow("eight-bit 48") << QByteArray("ich8") << true << false << 48 << 48 << 8 << 2304ULL << QByteArray("ich#") << 16;
    QTest::newRow("32-bit 16") << QByteArray("is32") << true << false << 16 << 16 << 32 << 1024ULL << QByteArray("s8mk") << 7;
    QTest::newRow("mask 128") << QByteArray("t8mk") << false << true << 128 << 128 << 8 << 16384ULL << QByteArray() << 20;
    QTest::newRow("512") << QByteArray("ic09") << true << false << 512 << 512 << 32 << 1048576ULL << QByteArray() << 22;
    // Marker elements have no image or mask, yet they get ranks of their own, unlike unknown
    // codes.
    QTest::newRow("table of contents") << QByteArray("TOC ") << false << false << 0 << 0 << 0 << 0ULL << QByteArray() << 0;
    QTest::newRow("version") << QByteArray("icnV") << false << false << 0 << 0 << 0 << 0ULL << QByteArray() << 100;
    QTest::newRow("unknown") << QByteArray("ic10") << false << false << 0 << 0 << 0 << 0ULL << QByteArray() << 1000;
    QTest::newRow("zero") << QByteArray(4, '\0') << false << false << 0 << 0 << 0 << 0ULL << QByteArray() << 1000;
}

void TestCDataIcns::elementTable()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, hasImage);
    QFETCH(bool, hasMask);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bitDepth);
    QFETCH(qulonglong, rawSize);
    QFETCH(QByteArray, maskType);
    QFETCH(int, order);

    unsigned const code = TypeCode(type.constData());
    CDataIcns::icns_icon_info_t const info = CDataIcns::GetImageInfoForType(code);
    // Unknown codes come back with type 0, which is why the expected type depends on the rank of
    // 1000.
    QCOMPARE(info.type, order == 1000 ? 0U : code);
    QCOMPARE(info.hasImage, hasImage);
    QCOMPARE(info.hasMask, hasMask);
    QCOMPARE(int(info.width), width);
    QCOMPARE(int(info.height), height);
    QCOMPARE(int(info.bitDepth), bitDepth);
    QCOMPARE(qulonglong(info.rawDataSize), rawSize);
    // Types without a mask partner (masks, embedded pictures, markers, unknown codes) give 0.
    QCOMPARE(CDataIcns::GetMaskTypeForIconType(code), maskType.isEmpty() ? 0U : TypeCode(maskType.constData()));
    QCOMPARE(CDataIcns::GetElementOrder(code), order);
}

// Rows for the reverse lookup. A bitDepth of 0 is taken as channels × pixelDepth, so 4 × 8 gives
// 32 and 'il32'; from 128 pixels a side the depth stops mattering; with no size at all, the raw
// data size picks among the small one-bit types; whatever the table lacks gives 0.
void TestCDataIcns::typeFromInfo_data()
{
    QTest::addColumn<bool>("hasImage");
    QTest::addColumn<bool>("hasMask");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("pixelDepth");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<int>("rawSize");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("neither image nor mask") << false << false << 32 << 32 << 1 << 8 << 8 << 0 << QByteArray();
    QTest::newRow("16x12 one bit") << true << false << 16 << 12 << 1 << 1 << 1 << 0 << QByteArray("icm#");
    QTest::newRow("16x12 four bits") << true << false << 16 << 12 << 1 << 4 << 4 << 0 << QByteArray("icm4");
    QTest::newRow("16x12 32 bits") << true << false << 16 << 12 << 4 << 8 << 32 << 0 << QByteArray();
    QTest::newRow("16 x 24 bits") << true << false << 16 << 16 << 1 << 24 << 24 << 0 << QByteArray();
    QTest::newRow("16 mask of 8 bits") << false << true << 16 << 16 << 1 << 8 << 8 << 0 << QByteArray("s8mk");
    QTest::newRow("48 image of 8 bits") << true << true << 48 << 48 << 1 << 8 << 8 << 0 << QByteArray("ich8");
    QTest::newRow("32 depth from channels") << true << false << 32 << 32 << 4 << 8 << 0 << 0 << QByteArray("il32");
    QTest::newRow("depth 0 without channels") << true << false << 32 << 32 << 0 << 8 << 0 << 0 << QByteArray();
    // 128 × 128 with depth 0 and no channels still gives 'it32', while 32 × 32 in the same case
    // gives 0.
    QTest::newRow("128 depth 0 keeps 0") << true << false << 128 << 128 << 0 << 0 << 0 << 0 << QByteArray("it32");
    QTest::newRow("128 any depth image") << true << false << 128 << 128 << 1 << 1 << 1 << 0 << QByteArray("it32");
    QTest::newRow("128 mask") << false << true << 128 << 128 << 1 << 8 << 8 << 0 << QByteArray("t8mk");
    QTest::newRow("256 one bit") << true << false << 256 << 256 << 1 << 1 << 1 << 0 << QByteArray("ic08");
    QTest::newRow("512 mask") << false << true << 512 << 512 << 1 << 8 << 8 << 0 << QByteArray("ic09");
    QTest::newRow("64 square") << true << false << 64 << 64 << 4 << 8 << 32 << 0 << QByteArray();
    QTest::newRow("not square") << true << false << 32 << 16 << 4 << 8 << 32 << 0 << QByteArray();
    // Without a size, 24 bytes fits the 16 × 12 one-bit image (16 × 12 / 8); 32 bytes with only
    // the mask flag fits 'ics#'; both flags together match nothing.
    QTest::newRow("no size, raw 24") << true << false << 0 << 0 << 0 << 0 << 0 << 24 << QByteArray("icm#");
    QTest::newRow("no size, raw 32") << false << true << 0 << 0 << 0 << 0 << 0 << 32 << QByteArray("ics#");
    QTest::newRow("no size, both flags") << true << true << 0 << 0 << 0 << 0 << 0 << 32 << QByteArray();
    QTest::newRow("no size, raw 100") << true << false << 0 << 0 << 0 << 0 << 0 << 100 << QByteArray();
}

void TestCDataIcns::typeFromInfo()
{
    QFETCH(bool, hasImage);
    QFETCH(bool, hasMask);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QFETCH(int, pixelDepth);
    QFETCH(int, bitDepth);
    QFETCH(int, rawSize);
    QFETCH(QByteArray, expected);

    // Value-initialised, so fields the row does not set, such as type, are zero for the lookup.
    CDataIcns::icns_icon_info_t info{};
    info.hasImage = hasImage;
    info.hasMask = hasMask;
    info.width = quint32(width);
    info.height = quint32(height);
    info.channels = quint8(channels);
    info.pixelDepth = quint16(pixelDepth);
    info.bitDepth = quint16(bitDepth);
    info.rawDataSize = quint64(rawSize);
    QCOMPARE(CDataIcns::GetIconTypeFromIconInfo(info), expected.isEmpty() ? 0U : TypeCode(expected.constData()));
}

// A 32 × 32 32-bit image maps to 'il32' and its mask 'l8mk'; a 16 × 16 24-bit image shares the
// 32-bit element 'is32'. Null out-pointers are accepted, and a size without an element type
// returns false.
void TestCDataIcns::imageToInfo()
{
    std::unique_ptr<CDataIconImage> image(NewImage(32, 32, 32, Solid(0xFF000000)));
    CDataIcns::icns_icon_info_t info{};
    unsigned type = 0;
    unsigned maskType = 0;
    QVERIFY(CDataIcns::IconImage2IconInfo(*image, &info, &type, &maskType));
    QCOMPARE(type, TypeCode("il32"));
    QCOMPARE(maskType, TypeCode("l8mk"));
    QCOMPARE(int(info.channels), 4);
    QCOMPARE(int(info.pixelDepth), 8);
    QCOMPARE(int(info.bitDepth), 32);
    QVERIFY(info.hasImage && !info.hasMask);
    // IconImage2IconInfo leaves info.type at 0; the element type comes back only through the
    // separate out-parameter.
    QCOMPARE(info.type, 0U);
    QVERIFY(CDataIcns::IconImage2IconInfo(*image, nullptr, nullptr, nullptr));

    std::unique_ptr<CDataIconImage> trueColour(NewImage(16, 16, 24, Solid(0xFF000000)));
    QVERIFY(CDataIcns::IconImage2IconInfo(*trueColour, &info, &type, &maskType));
    QCOMPARE(type, TypeCode("is32"));
    QCOMPARE(maskType, TypeCode("s8mk"));

    std::unique_ptr<CDataIconImage> unsupported(NewImage(20, 20, 24, Solid(0xFF000000)));
    // A sentinel value shows that the failed call leaves type untouched.
    type = 7;
    QVERIFY(!CDataIcns::IconImage2IconInfo(*unsupported, &info, &type, &maskType));
    QCOMPARE(type, 7U);
}

// ReadBE assembles the first n bytes most significant first into a value of any width, so three
// bytes give 0x123456; ReadLE takes them the other way round. WriteBE stores the value's low n
// bytes big-endian, as the two-byte write of 0xBEEF shows.
void TestCDataIcns::byteOrder()
{
    unsigned char const bytes[4] = {0x12, 0x34, 0x56, 0x78};
    quint8 one = 0;
    quint16 two = 0;
    quint32 three = 0;
    quint32 four = 0;
    CDataIcns::ReadBE(&one, bytes, 1);
    CDataIcns::ReadBE(&two, bytes, 2);
    CDataIcns::ReadBE(&three, bytes, 3);
    CDataIcns::ReadBE(&four, bytes, 4);
    QCOMPARE(one, quint8(0x12));
    QCOMPARE(two, quint16(0x1234));
    QCOMPARE(three, 0x123456U);
    QCOMPARE(four, 0x12345678U);
    CDataIcns::ReadLE(&four, bytes, 4);
    QCOMPARE(four, 0x78563412U);

    unsigned char out[4] = {};
    quint32 const word = 0xA1B2C3D4;
    CDataIcns::WriteBE(out, &word, 4);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), QByteArray("\xA1\xB2\xC3\xD4", 4));
    quint16 const half = 0xBEEF;
    CDataIcns::WriteBE(out, &half, 2);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 2), QByteArray("\xBE\xEF", 2));
}

// icns_type_str writes the four characters of a code and a terminating null into a five-byte
// buffer; with no buffer it returns null.
void TestCDataIcns::typeString()
{
    char buffer[5];
    QCOMPARE(QByteArray(icns_type_str(TypeCode("it32"), buffer)), QByteArray("it32"));
    QCOMPARE(icns_type_str(TypeCode("it32"), nullptr), nullptr);
}

// Each channel is coded in turn, red, green, blue. As the rows show, a count byte below 0x80
// copies the next count + 1 bytes, and one from 0x80 up repeats the next byte count − 125 times:
// 0x80 gives 3, 0xFF gives 130. Four leading zero bytes are skipped. A run longer than the
// channel, such as 0x83 (six copies) for two pixels, has its surplus dropped; the next byte starts
// green.
void TestCDataIcns::decodeRle_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("pixelCount");
    QTest::addColumn<QByteArray>("red");
    QTest::addColumn<QByteArray>("green");
    QTest::addColumn<QByteArray>("blue");
    QTest::addColumn<bool>("whole");

    QTest::newRow("shortest repeat run") << QByteArray("\x80\x11\x80\x22\x80\x33", 6) << 3
                                         << QByteArray(3, 0x11) << QByteArray(3, 0x22) << QByteArray(3, 0x33) << true;
    QTest::newRow("longest repeat run") << QByteArray("\xFF\x01\xFF\x02\xFF\x03", 6) << 130
                                        << QByteArray(130, 1) << QByteArray(130, 2) << QByteArray(130, 3) << true;
    QByteArray literal(1, '\x7F');
    for (int i = 0; i < 128; ++i)
        literal += char(i);
    QByteArray counting;
    for (int i = 0; i < 128; ++i)
        counting += char(i);
    // 0x7F copies 128 bytes, a whole channel here; three such literals make the picture.
    QTest::newRow("longest literal run") << literal + literal + literal << 128 << counting << counting << counting
                                         << true;
    QTest::newRow("zero prefix skipped") << QByteArray("\0\0\0\0\x80\x05\x80\x06\x80\x07", 10) << 3
                                         << QByteArray(3, 5) << QByteArray(3, 6) << QByteArray(3, 7) << true;
    QTest::newRow("run longer than the channel") << QByteArray("\x83\x0A\x01\x0B\x0C\x80\x0D", 7) << 2
                                                 << QByteArray(2, 0x0A) << QByteArray("\x0B\x0C", 2)
                                                 << QByteArray(2, 0x0D) << true;
    // Code that ends before its three channels do gives no picture, however much of it was read.
    QByteArray const none;
    // Red is complete; green and blue have no code at all.
    QTest::newRow("ends after red") << QByteArray("\x80\x09", 2) << 3 << none << none << none << false;
    QTest::newRow("ends inside green") << QByteArray("\x80\x09\x7F\x01", 4) << 3 << none << none << none << false;
    QTest::newRow("ends before blue's last run") << QByteArray("\x80\x01\x80\x02\x7F\x03", 6) << 6 << none << none
                                                 << none << false;
    // 0x7F asks for 128 literal bytes, but only two follow.
    QTest::newRow("literal past the end") << QByteArray("\x7F\x01\x02", 3) << 4 << none << none << none << false;
    // 0x85 needs a value byte that is not there.
    QTest::newRow("repeat value past the end") << QByteArray("\x80\x04\x85", 3) << 3 << none << none << none
                                               << false;
    // The prefix alone leaves every channel without code.
    QTest::newRow("zero prefix alone") << QByteArray(4, '\0') << 3 << none << none << none << false;
    QTest::newRow("no data") << QByteArray() << 2 << none << none << none << false;
}

void TestCDataIcns::decodeRle()
{
    QFETCH(QByteArray, code);
    QFETCH(int, pixelCount);
    QFETCH(QByteArray, red);
    QFETCH(QByteArray, green);
    QFETCH(QByteArray, blue);
    QFETCH(bool, whole);

    // A copy on the heap, so that a read past its end is caught.
    std::unique_ptr<unsigned char[]> data(new unsigned char[code.size() + 1]);
    // The spare byte keeps the allocation nonempty for the empty row; the decoder is told only
    // code.size().
    std::memcpy(data.get(), code.constData(), size_t(code.size()));
    int size = 0;
    unsigned char* buffer = nullptr;
    // With buffer null, DecodeRLE24 allocates the output itself; the test releases it with
    // std::free.
    bool const decoded = CDataIcns::DecodeRLE24(int(code.size()), data.get(), pixelCount, &size, &buffer);
    // On failure any buffer already allocated is still freed; only the failure itself is asserted.
    if (!whole) {
        std::free(buffer);
        QVERIFY(!decoded);
        return;
    }
    QVERIFY(decoded);
    // The output holds four bytes a pixel, the fourth set to 0, as the alpha check below confirms.
    QCOMPARE(size, pixelCount * 4);
    QByteArray r, g, b, a;
    for (int i = 0; i < pixelCount; ++i) {
        r += char(buffer[4 * i]);
        g += char(buffer[4 * i + 1]);
        b += char(buffer[4 * i + 2]);
        a += char(buffer[4 * i + 3]);
    }
    std::free(buffer);
    QCOMPARE(r, red);
    QCOMPARE(g, green);
    QCOMPARE(b, blue);
    QCOMPARE(a, QByteArray(pixelCount, 0));
}

// The caller's buffer is used in place when *size already equals the 12 bytes that three pixels
// need. With 8 the decoder allocates a new buffer and reports its size of 12, leaving own
// untouched. A missing size pointer or code pointer makes the call fail.
void TestCDataIcns::decodeRleReusesBuffer()
{
    unsigned char const code[] = {0x80, 0x07, 0x80, 0x08, 0x80, 0x09};
    unsigned char own[12];
    // The 0xEE fill shows that every byte, alpha included, is overwritten by the decode.
    std::memset(own, 0xEE, sizeof own);
    unsigned char* buffer = own;
    int size = 12;
    QVERIFY(CDataIcns::DecodeRLE24(6, code, 3, &size, &buffer));
    QCOMPARE(buffer, own);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(own), 12), QByteArray("\x07\x08\x09\0", 4).repeated(3));

    size = 8;
    QVERIFY(CDataIcns::DecodeRLE24(6, code, 3, &size, &buffer));
    // The new buffer belongs to the caller, hence the free below.
    QVERIFY(buffer != own);
    QCOMPARE(size, 12);
    std::free(buffer);

    QVERIFY(!CDataIcns::DecodeRLE24(6, code, 3, nullptr, &buffer));
    QVERIFY(!CDataIcns::DecodeRLE24(6, nullptr, 3, &size, &buffer));
}

// Expected code of a single channel; the test feeds it three times. Runs of three or more equal
// bytes become repeats, shorter ones join literals: 1 2 3 3 3 3 codes as the literal 0x01 of two
// bytes, then 0x81 for four 3s. Runs cap at 130, so 131 equal bytes give 0xFF and a one-byte
// literal 0x00. Literals cap at 128, so 129 distinct bytes take 0x7F and 0x00.
void TestCDataIcns::encodeRle_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("literal then repeat") << QByteArray("\1\2\3\3\3\3", 6) << QByteArray("\x01\x01\x02\x81\x03", 5);
    QTest::newRow("two equal bytes stay literal") << QByteArray("\5\5", 2) << QByteArray("\x01\x05\x05", 3);
    QTest::newRow("one byte") << QByteArray("\7", 1) << QByteArray("\x00\x07", 2);
    QTest::newRow("130 equal") << QByteArray(130, 9) << QByteArray("\xFF\x09", 2);
    QTest::newRow("131 equal") << QByteArray(131, 9) << QByteArray("\xFF\x09\x00\x09", 4);
    QByteArray counting;
    for (int i = 0; i < 129; ++i)
        counting += char(i);
    QTest::newRow("129 different") << counting << QByteArray(1, '\x7F') + counting.left(128) + QByteArray(1, 0)
                                                      + counting.right(1);
}

// Each channel value fills the first three bytes of a four-byte pixel, with 0xAA in the fourth,
// which must never reach the code. EncodeRLE24 takes the length in bytes, four a pixel, and emits
// the three channel codes one after another, so the expected output is the one-channel code three
// times.
void TestCDataIcns::encodeRle()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, expected);

    QByteArray pixels;
    for (char value : channel)
        pixels += QByteArray(1, value) + QByteArray(1, value) + QByteArray(1, value) + QByteArray(1, '\xAA');
    int size = 0;
    unsigned char* code = nullptr;
    QVERIFY(CDataIcns::EncodeRLE24(int(pixels.size()), reinterpret_cast<unsigned char const*>(pixels.constData()),
                                   &size, &code));
    QByteArray const result(reinterpret_cast<char*>(code), size);
    std::free(code);
    QCOMPARE(result, expected + expected + expected);
}

// Round trips at the three sizes the run-length elements use; only the 128 × 128 row expects the
// code to start with four zero bytes.
void TestCDataIcns::rleRoundTrip_data()
{
    QTest::addColumn<int>("pixelCount");
    QTest::addColumn<bool>("prefixed");
    QTest::newRow("16x16") << 256 << false;
    QTest::newRow("48x48") << 2304 << false;
    QTest::newRow("128x128") << 16384 << true;
}

void TestCDataIcns::rleRoundTrip()
{
    QFETCH(int, pixelCount);
    QFETCH(bool, prefixed);

    QByteArray pixels(pixelCount * 4, '\0');
    PixelFunction const word = RandomWords(42, false);
    // Pixels are stored big-endian, 64 to a row of the word function; the fourth byte of each
    // pixel is not coded and is skipped in the comparison below.
    for (int i = 0; i < pixelCount; ++i)
        qToBigEndian<quint32>(word(i % 64, i / 64), pixels.data() + 4 * i);
    int size = 0;
    unsigned char* code = nullptr;
    QVERIFY(CDataIcns::EncodeRLE24(int(pixels.size()), reinterpret_cast<unsigned char const*>(pixels.constData()),
                                   &size, &code));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(code), 4) == QByteArray(4, '\0'), prefixed);
    unsigned char* decoded = nullptr;
    int decodedSize = 0;
    QVERIFY(CDataIcns::DecodeRLE24(size, code, pixelCount, &decodedSize, &decoded));
    for (int i = 0; i < pixelCount * 4; ++i)
        if (i % 4 != 3 && decoded[i] != uchar(pixels[i]))
            QFAIL(qPrintable(QString("byte %1 differs").arg(i)));
    std::free(code);
    std::free(decoded);
}

// Rows of file, Load result and images read. A header length one byte above or below the file
// size, a wrong signature and an empty file all load nothing yet return 0. An element length below
// its own 8-byte header or beyond the file returns 4, including 0xFFFFFFF8, negative as a signed
// 32-bit value. An empty element or a short header fragment after the image leaves that image
// read.
void TestCDataIcns::loadErrors_data()
{
    QByteArray const element = Element("ICN#", QByteArray(256, '\0'));
    QByteArray const good = IcnsFile({element});
    QByteArray longer = good;
    // Bytes 4 to 7 of the header hold the file's total length big-endian; it is overwritten to be
    // one more or one less than the true size.
    qToBigEndian<quint32>(quint32(good.size() + 1), longer.data() + 4);
    QByteArray shorter = good;
    qToBigEndian<quint32>(quint32(good.size() - 1), shorter.data() + 4);

    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("images");

    QTest::newRow("good") << good << 0 << 1;
    QTest::newRow("header length one more") << longer << 0 << 0;
    QTest::newRow("header length one less") << shorter << 0 << 0;
    // The 8-byte header plus one 8-byte element header with no data: no image and no error.
    QTest::newRow("exactly 16 bytes") << IcnsFile({Element("ICN#", {})}) << 0 << 0;
    QTest::newRow("not icns") << QByteArray("icnx") + good.mid(4) << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("element of 7 bytes") << IcnsFile({QByteArray("ICN#") + Be32(7) + QByteArray(8, 0)}) << 4 << 0;
    QTest::newRow("element past the end") << IcnsFile({QByteArray("ICN#") + Be32(300) + QByteArray(8, 0)}) << 4 << 0;
    QTest::newRow("negative length") << IcnsFile({QByteArray("ICN#") + Be32(0xFFFFFFF8) + QByteArray(8, 0)}) << 4 << 0;
    QTest::newRow("largest length") << IcnsFile({QByteArray("ICN#") + Be32(0x7FFFFFFF) + QByteArray(8, 0)}) << 4 << 0;
    QTest::newRow("empty element ends the file") << IcnsFile({element, Element("icl8", {})}) << 0 << 1;
    QTest::newRow("short header at the end") << IcnsFile({element, QByteArray("ic", 2)}) << 0 << 1;
    QTest::newRow("unknown and marker elements") << IcnsFile({Element("TOC ", "xxxx"), Element("zzzz", "1"), element})
                                                 << 0 << 1;
}

void TestCDataIcns::loadErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(int, images);

    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(file, icon), result);
    QCOMPARE(icon.images.size(), images);
}

// A good one-bit element is followed by an 'il32' that states 7 bytes, less than its own header:
// Load returns 4 but keeps the image read before it. A path in a missing folder gives 2.
void TestCDataIcns::damagedElementKeepsEarlierImages()
{
    QuietDebug quiet;
    CDataIcon icon;
    QByteArray const file = IcnsFile({Element("ICN#", QByteArray(256, '\xFF')), QByteArray("il32") + Be32(7)
                                                                                      + QByteArray(16, 0)});
    QCOMPARE(LoadBytes(file, icon), 4);
    QCOMPARE(icon.images.size(), 1);

    QCOMPARE(CDataIcns("/nonexistent/folder/x.icns").Load(&icon), 2);
}

// A FIFO with no writer and /dev/zero each return 0 without hanging the test, and a directory
// gives 2. The same icon is reused across the three loads, so zero images means none of them added
// any.
void TestCDataIcns::loadSpecialFiles()
{
    QTemporaryDir dir;
    QString const fifo = dir.filePath("pipe.icns");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CDataIcon icon;
    QCOMPARE(CDataIcns(fifo).Load(&icon), 0);
    if (QFile::exists("/dev/zero"))
        QCOMPARE(CDataIcns("/dev/zero").Load(&icon), 0);
    QCOMPARE(CDataIcns(dir.path()).Load(&icon), 2);
    QCOMPARE(icon.images.size(), 0);
}

// With the formats debug category on, each element logs its type, a quoted line of size, depth and
// flags, and a separator. QTest::ignoreMessage hides these lines and fails the test if one never
// appears. 'il32' keeps its table size and [image] flag though its data is one byte; 'zzzz' shows
// as 0x0 with no flags.
void TestCDataIcns::traceLines()
{
    QLoggingCategory::setFilterRules("pictavo.formats.debug=true");
    CDataIcon icon;
    QTest::ignoreMessage(QtDebugMsg, "il32");
    QTest::ignoreMessage(QtDebugMsg, "\"32x32 32  [image]\"");
    QTest::ignoreMessage(QtDebugMsg, "====");
    QTest::ignoreMessage(QtDebugMsg, "zzzz");
    QTest::ignoreMessage(QtDebugMsg, "\"0x0 0  \"");
    QTest::ignoreMessage(QtDebugMsg, "====");
    QCOMPARE(LoadBytes(IcnsFile({Element("il32", "x"), Element("zzzz", "y")}), icon), 0);
    // Resets the rules, so the tests after this one run without debug output.
    QLoggingCategory::setFilterRules(QString());
}

// FindDataPointerByElementType returns a pointer into the loaded file data at the header of the
// first element of that type: the first ICN# holds "cd", not "ef". A type absent from the file
// gives null.
void TestCDataIcns::findElement()
{
    QTemporaryDir dir;
    QString const path = dir.filePath("find.icns");
    QByteArray const file = IcnsFile({Element("icl8", "ab"), Element("ICN#", "cd"), Element("ICN#", "ef"),
                                      Element("l8mk", {})});
    QVERIFY(WriteAll(path, file));
    CDataIcns icns(path);
    CDataIcon icon;
    QuietDebug quiet;
    QCOMPARE(icns.Load(&icon), 0);
    QVERIFY(icns.IsIcnsDataOk());
    unsigned char const* found = icns.FindDataPointerByElementType(TypeCode("ICN#"));
    QVERIFY(found);
    // Ten bytes: the type, the big-endian length 10 (8 of header, 2 of data) and the data.
    QCOMPARE(QByteArray(reinterpret_cast<char const*>(found), 10), QByteArray("ICN#") + Be32(10) + "cd");
    // An element of its header alone, last in the file, is indexed too.
    found = icns.FindDataPointerByElementType(TypeCode("l8mk"));
    QVERIFY(found);
    QCOMPARE(QByteArray(reinterpret_cast<char const*>(found), 8), QByteArray("l8mk") + Be32(8));
    QCOMPARE(icns.FindDataPointerByElementType(TypeCode("il32")), nullptr);
}

// An 'icl8' of 32 × 32 = 1024 index bytes takes its alpha from an ICN# element: from the second
// 128 bytes of a 256-byte element, or from the whole of a 128-byte one. Each mask bit covers one
// pixel, so 64 bytes of 0xFF make pixels 0 to 511 opaque and leave pixel 1023 transparent. Without
// a mask, or with a mask or an image too short, no eight-bit image comes out.
void TestCDataIcns::indexedMasks_data()
{
    // Pixel i holds index i % 256, so pixel 5 uses palette entry 5 and pixel 1023 entry 255.
    QByteArray image(1024, '\0');
    for (int i = 0; i < 1024; ++i)
        image[i] = char(i % 256);
    QByteArray const halfOpaque = QByteArray(64, '\xFF') + QByteArray(64, '\0');

    // Only the eight-bit image is looked at; the ICN# element also yields a one-bit image.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("read");
    QTest::addColumn<unsigned>("alphaFirst");
    QTest::addColumn<unsigned>("alphaLast");

    QTest::newRow("without ICN#") << IcnsFile({Element("icl8", image)}) << false << 0U << 0U;
    QTest::newRow("mask from the second half") << IcnsFile({Element("icl8", image),
                                                            Element("ICN#", QByteArray(128, '\0') + halfOpaque)})
                                               << true << 0xFFU << 0U;
    QTest::newRow("lone bitmap serves as mask") << IcnsFile({Element("icl8", image), Element("ICN#", halfOpaque)})
                                                << true << 0xFFU << 0U;
    QTest::newRow("mask too short") << IcnsFile({Element("icl8", image), Element("ICN#", halfOpaque.left(100))})
                                    << false << 0U << 0U;
    QTest::newRow("image too short") << IcnsFile({Element("icl8", image.left(1023)), Element("ICN#", halfOpaque)})
                                     << false << 0U << 0U;
}

// The colour bytes must match the Mac 256-colour palette entry of each index, while the top byte
// carries the alpha from the mask.
void TestCDataIcns::indexedMasks()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, read);
    QFETCH(unsigned, alphaFirst);
    QFETCH(unsigned, alphaLast);

    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(file, icon), 0);
    // IndexOf finds the 32 × 32 eight-bit image, which must come first, ahead of the ICN#'s own
    // one-bit image.
    CDataIconImage const* image = icon.IndexOf(32, 32, 8, true);
    QCOMPARE(image != nullptr, read);
    if (!read)
        return;
    QCOMPARE(image, icon.images[0]);
    QCOMPARE(image->png, false);
    QCOMPARE(image->pixel->palette->colors.size(), 256);
    CDataPalette mac;
    mac.CreateMacIcns256();
    QCOMPARE(image->pixel->pixels[0] >> 24, alphaFirst);
    QCOMPARE(image->pixel->pixels[1023] >> 24, alphaLast);
    QCOMPARE(image->pixel->pixels[5] & 0xFFFFFF, mac.colors[5] & 0xFFFFFF);
    QCOMPARE(image->pixel->pixels[1023] & 0xFFFFFF, mac.colors[255] & 0xFFFFFF);
}

// The first 128 bytes of ICN# are the bitmap, most significant bit first; a set bit is black and a
// clear bit white in the two-colour palette. Byte 0 of 0x80 makes pixel 0 black and pixel 1 white,
// and the all-0xFF second half makes every pixel opaque.
void TestCDataIcns::oneBitImage()
{
    QByteArray bits(128, '\0');
    bits[0] = char(0x80);
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ICN#", bits + QByteArray(128, '\xFF'))}), icon), 0);
    QCOMPARE(icon.images.size(), 1);
    CDataPixel const& pixel = *icon.images[0]->pixel;
    QCOMPARE(icon.images[0]->depth, 1);
    QCOMPARE(pixel.palette->colors, QVector<unsigned>({0xFF000000, 0xFFFFFFFF}));
    QCOMPARE(pixel.pixels[0], 0xFF000000U);
    QCOMPARE(pixel.pixels[1], 0xFFFFFFFFU);
}

// Duplicate 'icl8' elements each make an image, in file order, and the ICN# yields the fourth, a
// one-bit image. 'icl4' packs two pixels a byte, so 0x33 gives index 3 at pixel 1 as at pixel 0.
void TestCDataIcns::twoElementsTwoImages()
{
    QuietDebug quiet;
    CDataIcon icon;
    QByteArray const file = IcnsFile({Element("icl8", QByteArray(1024, '\x05')), Element("icl4", QByteArray(512, '\x33')),
                                      Element("icl8", QByteArray(1024, '\x06')), Element("ICN#", QByteArray(256, '\xFF'))});
    QCOMPARE(LoadBytes(file, icon), 0);
    QCOMPARE(icon.images.size(), 4);
    QCOMPARE(icon.images[3]->depth, 1);
    CDataPalette mac256;
    mac256.CreateMacIcns256();
    CDataPalette mac16;
    mac16.CreateMacIcns16();
    QCOMPARE(icon.images[0]->pixel->pixels[0], mac256.colors[5]);
    QCOMPARE(icon.images[1]->depth, 4);
    QCOMPARE(icon.images[1]->pixel->pixels[1], mac16.colors[3]);
    QCOMPARE(icon.images[2]->pixel->pixels[0], mac256.colors[6]);
}

// Each row expects how many image elements the file holds, how many are read, how many are left
// for an unread type or for the budget, and the sentence CutReason builds. The number that fits is
// CPixelBudget::ForFile of the file size divided by each picture's pixels plus ImageOverhead.
void TestCDataIcns::elementsLeftAreCounted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("elements");     // image elements of the file, read or not
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("ofType");       // of types not read here
    QTest::addColumn<int>("byBudget");     // beyond the pixel budget
    QTest::addColumn<QString>("reason");

    QTest::newRow("classic elements and 'ic08': read whole")
        << IcnsFile({Element("icl8", QByteArray(1024, '\x05')), Element("ICN#", QByteArray(256, '\xFF')),
                     Element("ic08", SolidPng(256, qRgb(1, 2, 3))), Element("icnV", Be32(0))})
        << 3 << 3 << 0 << 0 << QString();
    QTest::newRow("the ten pictures macOS writes: 'ic08' and 'ic09' read")
        << MacOsIcns() << 10 << 2 << 8 << 0
        << QString("2 of 10 images: 8 are of types not read here "
                   "('icp4', 'icp5', 'ic11', 'ic12', 'ic07', 'ic13', 'ic14', 'ic10')");
    QTest::newRow("one 'ic07' beside an 'ic08', twice")
        << IcnsFile({Element("ic07", SolidPng(128, qRgb(1, 2, 3))), Element("ic08", SolidPng(256, qRgb(1, 2, 3))),
                     Element("ic07", SolidPng(128, qRgb(4, 5, 6)))})
        << 3 << 1 << 2 << 0 << QString("1 of 3 images: 2 are of a type not read here ('ic07')");
    QTest::newRow("only an 'ic10'") << IcnsFile({Element("ic10", SolidPng(1024, qRgb(1, 2, 3)))}) << 1 << 0 << 1
                                    << 0 << QString("0 of 1 image: 1 is of a type not read here ('ic10')");
    int const pictures = 24;
    QByteArray const large = LargePicturesIcns(pictures);
    // Each 1024 × 1024 picture costs 1024 × 1024 + ImageOverhead of the budget; those that fit are
    // decoded, the rest left.
    int const decoded = int(CPixelBudget::ForFile(large.size()) / (1024 * 1024 + CPixelBudget::ImageOverhead));
    QTest::newRow("24 pictures of 1024 pixels: the budget leaves the last")
        << large << pictures << decoded << 0 << pictures - decoded
        << QString("%1 of %2 images: %3 would take more memory than a file of this size may")
               .arg(decoded)
               .arg(pictures)
               .arg(pictures - decoded);
    // mid(8) drops the large file's icns header, so its elements are wrapped again with one 'ic07'
    // added; the new size changes the budget, hence the second count.
    QByteArray const both = IcnsFile({large.mid(8), Element("ic07", SolidPng(128, qRgb(1, 2, 3)))});
    int const decodedOfBoth = int(CPixelBudget::ForFile(both.size()) / (1024 * 1024 + CPixelBudget::ImageOverhead));
    QTest::newRow("the same and an 'ic07': both causes")
        << both << pictures + 1 << decodedOfBoth << 1 << pictures - decodedOfBoth
        << QString("%1 of %2 images: 1 is of a type not read here ('ic07'); %3 would take more memory than a file "
                   "of this size may")
               .arg(decodedOfBoth)
               .arg(pictures + 1)
               .arg(pictures - decodedOfBoth);
}

// The reader tells how many image elements it left and why: some of types it does not read,
// others beyond the pixel budget; elements without an image (the version) count for nothing.
void TestCDataIcns::elementsLeftAreCounted()
{
    QFETCH(QByteArray, file);
    QFETCH(int, elements);
    QFETCH(int, read);
    QFETCH(int, ofType);
    QFETCH(int, byBudget);
    QFETCH(QString, reason);

    // Checks the row itself: where the budget leaves elements, some must be read and some left.
    QVERIFY(byBudget == 0 || (read > 0 && read < elements));
    QTemporaryDir dir;
    QString const path = dir.filePath("in.icns");
    QVERIFY(WriteAll(path, file));
    CDataIcon icon;
    CDataIcns icns(path);
    QCOMPARE(icns.Load(&icon), 0);
    // 'icnV' and other elements without an image are not counted, so the first row counts 3 of its
    // 4 elements.
    QCOMPARE(icns.imageElements, elements);
    QCOMPARE(icns.imagesRead, read);
    QCOMPARE(int(icon.images.size()), read);
    QCOMPARE(icns.leftOfType, ofType);
    QCOMPARE(icns.leftByBudget, byBudget);
    QCOMPARE(icns.CutReason(), reason);
}

// Crafted files cost what they state: each element is walked once however many masks are looked
// up, classic images draw on the pixel budget as the embedded ones do, and every element left out
// is counted under its cause, as is every file of which nothing is read.
void TestCDataIcns::craftedFilesAreCountedAndTold_data()
{
    // visits is the number of element headers the loader walks; even with a mask looked up for
    // every image, each element is walked once.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("visits");      // element headers walked
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("damaged");
    QTest::addColumn<int>("withoutMask");
    QTest::addColumn<int>("byBudget");
    QTest::addColumn<QString>("reason");

    // No 's8mk' follows, so all 10,000 one-byte 'is32' are left without a mask, and each is still
    // visited only once.
    QTest::newRow("10,000 one-byte 'is32' without their mask")
        << RepeatedElementIcns("is32", QByteArray(1, '\0'), 10000) << 0 << 10000 << 0 << 0 << 10000 << 0
        << QString("0 of 10000 images: 10000 lack their masks");
    QByteArray const withMaskLast = RepeatedElementIcns("ih32", SolidRle(48 * 48, 1, 2, 3), 3000,
                                                        {Element("h8mk", QByteArray(48 * 48, '\x7F'))});
    // The mask lies after all 3,000 images, yet each finds it: 3,000 visits plus one for the mask,
    // with no walk per image.
    QTest::newRow("3,000 'ih32' with their mask last")
        << withMaskLast << 0 << 3001 << 3000 << 0 << 0 << 0 << QString();
    int const it32 = 3000;
    QByteArray const many = RepeatedElementIcns("it32", QByteArray(4, '\0'), it32,
                                                {Element("t8mk", QByteArray(128 * 128, '\x7F'))});
    // Each takes its pixels before its code is found to end at once.
    int const fit = int(CPixelBudget::ForFile(many.size()) / (128 * 128 + CPixelBudget::ImageOverhead));
    // Each 'it32' holds only its four-byte prefix. Each draws 128 × 128 + ImageOverhead from the
    // budget before its code proves empty, so fit of them count as damaged and the other it32 −
    // fit as beyond the budget.
    QTest::newRow("3,000 12-byte 'it32': the budget leaves the last")
        << many << 0 << it32 + 1 << 0 << fit << 0 << it32 - fit
        << QString("0 of %1 images: %2 are damaged; %3 would take more memory than a file of this size may")
               .arg(it32)
               .arg(fit)
               .arg(it32 - fit);
    int const pictures = 18;
    QByteArray const jp2 = RepeatedElementIcns("ic09", BlackJp2(1024), pictures);
    int const decoded = int(CPixelBudget::ForFile(jp2.size()) / (1024 * 1024 + CPixelBudget::ImageOverhead));
    // Each JPEG 2000 picture is budgeted at 1024 × 1024 pixels; those beyond the budget are not
    // decoded.
    QTest::newRow("18 JPEG 2000 pictures of 1024 pixels: the budget leaves the last")
        << jp2 << 0 << pictures << decoded << 0 << 0 << pictures - decoded
        << QString("%1 of %2 images: %3 would take more memory than a file of this size may")
               .arg(decoded)
               .arg(pictures)
               .arg(pictures - decoded);
    QByteArray const png = SolidPng(256, qRgb(1, 2, 3));
    // A PNG missing its last 20 bytes is damaged; the 512-pixel picture after it still loads.
    QTest::newRow("a damaged PNG element")
        << IcnsFile({Element("ic08", png.left(png.size() - 20)), Element("ic09", SolidPng(512, qRgb(1, 2, 3)))})
        << 0 << 2 << 1 << 1 << 0 << 0 << QString("1 of 2 images: 1 is damaged");
    QTest::newRow("a damaged element beside six of types not read")
        << DamagedBesideUnread() << 0 << 8 << 1 << 1 << 0 << 0
        << QString("1 of 8 images: 1 is damaged; 6 are of types not read here "
                   "('icp4', 'icp5', 'ic11', 'ic12', 'ic07', 'ic13')");
    QTest::newRow("an 'il32' without its mask, an 'icl8' and 'ICN#' with theirs")
        << IcnsFile({Element("il32", QByteArray(4096, '\x11')), Element("icl8", QByteArray(1024, '\x05')),
                     Element("ICN#", QByteArray(256, '\xFF'))})
        << 0 << 3 << 2 << 0 << 1 << 0 << QString("2 of 3 images: 1 lacks its mask");
    // An 'icl8' of 1000 bytes, 24 short of 1024, is damaged; an 's8mk' of 255 bytes is too short
    // for 16 × 16 = 256, so 'is32' counts as lacking its mask. ICN# gives the one image read, of
    // 3, since the mask element is no image.
    QTest::newRow("a short 'icl8' and a mask too short for an 'is32'")
        << IcnsFile({Element("icl8", QByteArray(1000, '\x05')), Element("ICN#", QByteArray(256, '\xFF')),
                     Element("is32", SolidRle(256, 1, 2, 3)), Element("s8mk", QByteArray(255, '\0'))})
        << 0 << 4 << 1 << 1 << 1 << 0 << QString("1 of 3 images: 1 is damaged; 1 lacks its mask");
    QByteArray const good = IcnsFile({Element("ICN#", QByteArray(256, '\xFF'))});
    // The ICN# element is 8 + 256 = 264 bytes and the file 8 + 264 = 272; LengthOneOff makes the
    // header state 273.
    QTest::newRow("a header length one byte off")
        << LengthOneOff(good) << 0 << 0 << 0 << 0 << 0 << 0
        << QString("its length does not match its header: the header states 273 bytes, the file holds 272");
    // Load returns 4 for the element at byte 1304 that states 400 bytes, keeping the two images
    // read before it.
    QTest::newRow("the last element cut")
        << LastElementCut() << 4 << 3 << 2 << 0 << 0 << 0
        << QString("it is damaged: the element at byte 1304 states a length of 400 bytes, which the file does not "
                   "hold");
    QTest::newRow("not icns data") << QByteArray("icnx") + good.mid(4) << 0 << 0 << 0 << 0 << 0 << 0
                                   << QString("it is not a Macintosh icon file");
    // Marker elements alone give no image elements, so the reason is that there are none.
    QTest::newRow("markers alone") << IcnsFile({Element("TOC ", "xxxx"), Element("icnV", Be32(0))}) << 0 << 2 << 0
                                   << 0 << 0 << 0 << QString("it holds no images");
    // An element of its header alone is no damage to the file, wherever it lies.
    QByteArray const icn = Element("ICN#", QByteArray(256, '\xFF'));
    QByteArray const png256 = Element("ic08", SolidPng(256, qRgb(1, 2, 3)));
    QTest::newRow("an empty marker first") << IcnsFile({Element("TOC ", {}), icn, png256}) << 0 << 3 << 2 << 0 << 0
                                           << 0 << QString();
    QTest::newRow("an empty marker between images") << IcnsFile({icn, Element("icnV", {}), png256}) << 0 << 3 << 2
                                                    << 0 << 0 << 0 << QString();
    // An image element of its header alone counts as damaged, unlike a marker of its header alone.
    QTest::newRow("an empty image element between images")
        << IcnsFile({icn, Element("ic09", {}), png256}) << 0 << 3 << 2 << 1 << 0 << 0
        << QString("2 of 3 images: 1 is damaged");
    QTest::newRow("an empty image element last") << IcnsFile({icn, png256, Element("ic09", {})}) << 0 << 3 << 2 << 1
                                                 << 0 << 0 << QString("2 of 3 images: 1 is damaged");
    // Classic elements that lack their mask make no image and take nothing from the budget, which
    // 2,000 'it32' would more than spend.
    QByteArray const unmasked = RepeatedElementIcns("it32", QByteArray(1, '\0'), 2000,
                                                    {Element("ic09", PngFixtures::BlackPng(1024, 1024))});
    // Proves these 2,000 'it32' would overrun the budget if they drew on it, so the PNG after them
    // loading shows they did not.
    QVERIFY(2000 * (128 * 128 + CPixelBudget::ImageOverhead) > CPixelBudget::ForFile(unmasked.size()));
    QTest::newRow("2,000 'it32' without their mask before a PNG picture")
        << unmasked << 0 << 2001 << 1 << 0 << 2000 << 0 << QString("1 of 2001 images: 2000 lack their masks");
}

void TestCDataIcns::craftedFilesAreCountedAndTold()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(int, visits);
    QFETCH(int, images);
    QFETCH(int, damaged);
    QFETCH(int, withoutMask);
    QFETCH(int, byBudget);
    QFETCH(QString, reason);

    QuietDebug quiet;
    QTemporaryDir dir;
    QString const path = dir.filePath("crafted.icns");
    QVERIFY(WriteAll(path, file));
    CDataIcon icon;
    CDataIcns icns(path);
    QCOMPARE(icns.Load(&icon), result);
    // elementVisits counts the headers walked during this Load.
    QCOMPARE(icns.elementVisits, visits);
    QCOMPARE(int(icon.images.size()), images);
    QCOMPARE(icns.imagesRead, images);
    QCOMPARE(icns.leftDamaged, damaged);
    QCOMPARE(icns.leftWithoutMask, withoutMask);
    QCOMPARE(icns.leftByBudget, byBudget);
    QCOMPARE(icns.CutReason(), reason);
}

// A raw 'is32' has four bytes a pixel, 256 × 4 = 1024; the first byte of each is not used and
// alpha comes from the 0x7F 's8mk', giving 0x7F203040. Both 1024 and 1028 bytes are read raw. The
// run-length code gives each channel 0xFF (130 copies) and 0xFB (126 copies): 130 + 126 = 256
// pixels.
void TestCDataIcns::trueColourRawAndCompressed_data()
{
    QByteArray raw;
    for (int i = 0; i < 256; ++i)
        raw += QByteArray("\x10\x20\x30\x40", 4);
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<unsigned>("word");
    QTest::newRow("raw, alpha from the mask") << raw << 0x7F203040U;
    QTest::newRow("raw with extra bytes") << raw + "more" << 0x7F203040U;
    QByteArray const code("\xFF\x20\xFB\x20\xFF\x30\xFB\x30\xFF\x40\xFB\x40", 12);
    QTest::newRow("run-length") << code << 0x7F203040U;
    QTest::newRow("run-length with zero prefix") << QByteArray(4, '\0') + code << 0x7F203040U;
}

void TestCDataIcns::trueColourRawAndCompressed()
{
    QFETCH(QByteArray, data);
    QFETCH(unsigned, word);

    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("is32", data), Element("s8mk", QByteArray(256, '\x7F'))}), icon), 0);
    QCOMPARE(icon.images.size(), 1);
    QCOMPARE(icon.images[0]->depth, 32);
    QCOMPARE(icon.images[0]->png, false);
    QCOMPARE(Words(*icon.images[0]->pixel), QList<unsigned>(256, word));
}

// Run-length code that ends before its three channels do, or whose run passes the element's end,
// makes a damaged element, never a black or one-channel picture; the whole code beside them loads.
void TestCDataIcns::trueColourCodeCutShort_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("whole");
    QByteArray const prefix(4, '\0');
    // The 128 × 128 code carries the four-byte zero prefix, the 'is32' code does not.
    QByteArray const it32 = prefix + SolidRle(128 * 128, 9, 8, 7);
    QByteArray const is32 = SolidRle(16 * 16, 9, 8, 7);
    QTest::newRow("'it32' whole") << QByteArray("it32") << it32 << true;
    QTest::newRow("'it32' of 8 bytes") << QByteArray("it32") << prefix + QByteArray("\x80\x09\x80\x08", 4) << false;
    // For channels of equal code length L the data is 4 + 3L bytes, so 4 + (4 + 3L) / 3 − 1 = 4 +
    // L keeps the prefix and the red code alone.
    QTest::newRow("'it32' of its red channel alone") << QByteArray("it32") << it32.left(4 + it32.size() / 3 - 1)
                                                     << false;
    QTest::newRow("'it32' without its last byte") << QByteArray("it32") << it32.chopped(1) << false;
    QTest::newRow("'is32' whole") << QByteArray("is32") << is32 << true;
    // 0xFF 0x09 codes 130 reds, 0xFB 0x09 126 more, and the final 0xFF lacks its value byte.
    QTest::newRow("'is32' of 5 bytes") << QByteArray("is32") << QByteArray("\xFF\x09\xFB\x09\xFF", 5) << false;
    // Eight bytes of valid code, then a literal of 128 with only three bytes after it.
    QTest::newRow("'is32' whose literal passes the element's end")
        << QByteArray("is32") << is32.left(8) + QByteArray("\x7F\x01\x02\x03", 4) << false;
    QTest::newRow("'il32' cut inside green") << QByteArray("il32") << SolidRle(32 * 32, 9, 8, 7).left(20) << false;
}

void TestCDataIcns::trueColourCodeCutShort()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, code);
    QFETCH(bool, whole);
    // The mask element is named from the type table and filled fully opaque, so a whole load gives
    // 0xFF090807 from SolidRle's channel values 9, 8, 7.
    CDataIcns::icns_icon_info_t const info = CDataIcns::GetImageInfoForType(TypeCode(type.constData()));
    char mask[5];
    icns_type_str(CDataIcns::GetMaskTypeForIconType(info.type), mask);
    QuietDebug quiet;
    QTemporaryDir dir;
    QString const path = dir.filePath("cut.icns");
    QVERIFY(WriteAll(path, IcnsFile({Element(type.constData(), code),
                                     Element(mask, QByteArray(int(info.width * info.height), '\xFF'))})));
    CDataIcon icon;
    CDataIcns icns(path);
    QCOMPARE(icns.Load(&icon), 0);
    QCOMPARE(icns.imagesRead, whole ? 1 : 0);
    QCOMPARE(icns.leftDamaged, whole ? 0 : 1);
    QCOMPARE(icns.CutReason(), whole ? QString() : QString("0 of 1 image: 1 is damaged"));
    QCOMPARE(icon.images.size(), whole ? 1 : 0);
    if (whole)
        QCOMPARE(Words(*icon.images[0]->pixel), QList<unsigned>(int(info.width * info.height), 0xFF090807u));
}

// Without its 's8mk', or with one of 255 bytes where 256 are needed, an 'is32' makes no image,
// while the load still returns 0.
void TestCDataIcns::trueColourWithoutMask()
{
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("is32", QByteArray(1024, '\xFF'))}), icon), 0);
    QCOMPARE(icon.images.size(), 0);
    QCOMPARE(LoadBytes(IcnsFile({Element("is32", QByteArray(1024, '\xFF')), Element("s8mk", QByteArray(255, 0))}),
                       icon),
             0);
    QCOMPARE(icon.images.size(), 0);
}

// 0xFD repeats the next byte 128 times, and 128 such runs fill a 16384-pixel channel. Loaded with
// and without the four-byte zero prefix, both icons compare equal, and the last pixel takes 0x40,
// 0x41, 0x42 from the three channels with the mask's opaque alpha.
void TestCDataIcns::it32Prefix()
{
    QByteArray code;
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 16384 / 128; ++i)
            code += QByteArray("\xFD") + char(0x40 + channel);
    QuietDebug quiet;
    CDataIcon withPrefix;
    CDataIcon without;
    QByteArray const mask(16384, '\xFF');
    QCOMPARE(LoadBytes(IcnsFile({Element("it32", QByteArray(4, '\0') + code), Element("t8mk", mask)}), withPrefix), 0);
    QCOMPARE(LoadBytes(IcnsFile({Element("it32", code), Element("t8mk", mask)}), without), 0);
    QCOMPARE(withPrefix.images.size(), 1);
    QVERIFY(withPrefix == without);
    QCOMPARE(withPrefix.images[0]->pixel->pixels[16383], 0xFF404142U);
}

void TestCDataIcns::pngColourTypes_data()
{
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<bool>("transparency");
    QTest::addColumn<bool>("interlaced");

    QTest::newRow("rgb 8") << PNG_COLOR_TYPE_RGB << 8 << false << false;
    QTest::newRow("rgb 16") << PNG_COLOR_TYPE_RGB << 16 << false << false;
    QTest::newRow("rgb with key colour") << PNG_COLOR_TYPE_RGB << 8 << true << false;
    QTest::newRow("rgba 8") << PNG_COLOR_TYPE_RGB_ALPHA << 8 << false << false;
    QTest::newRow("rgba 16 interlaced") << PNG_COLOR_TYPE_RGB_ALPHA << 16 << false << true;
    QTest::newRow("palette 1") << PNG_COLOR_TYPE_PALETTE << 1 << false << false;
    QTest::newRow("palette 2") << PNG_COLOR_TYPE_PALETTE << 2 << false << false;
    QTest::newRow("palette 4 with alpha") << PNG_COLOR_TYPE_PALETTE << 4 << true << false;
    QTest::newRow("palette 8 with alpha") << PNG_COLOR_TYPE_PALETTE << 8 << true << true;
    QTest::newRow("grey 1") << PNG_COLOR_TYPE_GRAY << 1 << false << false;
    QTest::newRow("grey 2 with key") << PNG_COLOR_TYPE_GRAY << 2 << true << false;
    QTest::newRow("grey 4") << PNG_COLOR_TYPE_GRAY << 4 << false << false;
    QTest::newRow("grey 8") << PNG_COLOR_TYPE_GRAY << 8 << false << false;
    QTest::newRow("grey 16 with key") << PNG_COLOR_TYPE_GRAY << 16 << true << false;
    QTest::newRow("grey alpha 8") << PNG_COLOR_TYPE_GRAY_ALPHA << 8 << false << false;
    QTest::newRow("grey alpha 16") << PNG_COLOR_TYPE_GRAY_ALPHA << 16 << false << false;
}

// QImage's own PNG decoding, converted to ARGB32, is the reference: the reader's words must match
// it pixel for pixel for each colour type, depth, transparency and interlace. At low depths a
// width of 19 makes rows end inside a byte, e.g. 19 one-bit pixels in 3 bytes.
void TestCDataIcns::pngColourTypes()
{
    QFETCH(int, colorType);
    QFETCH(int, bitDepth);
    QFETCH(bool, transparency);
    QFETCH(bool, interlaced);

    int const width = 19;
    int const height = 11;
    QByteArray const png = MakePng(width, height, colorType, bitDepth, transparency, interlaced);
    QImage const expected = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(expected.size(), QSize(width, height));

    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ic08", png)}), icon), 0);
    QCOMPARE(icon.images.size(), 1);
    CDataIconImage const& image = *icon.images[0];
    QCOMPARE(image.depth, 32);
    QCOMPARE(image.png, true);
    QCOMPARE(image.pixel->width, width);
    QCOMPARE(image.pixel->height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            QCOMPARE(image.pixel->pixels[y * width + x], unsigned(expected.pixel(x, y)));
}

// A picture that states a side beyond the largest read is told as larger, not as damaged; one of
// the largest side loads.
void TestCDataIcns::picturesTooLarge_data()
{
    QTest::addColumn<QByteArray>("picture");
    QImage wide(CDataIcns::maxEmbeddedSide + 1, 1, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QTest::newRow("PNG one pixel wider") << MakePngOf(wide);
    QImage tall(1, CDataIcns::maxEmbeddedSide + 1, QImage::Format_ARGB32);
    tall.fill(Qt::red);
    QTest::newRow("PNG one pixel taller") << MakePngOf(tall);
    QTest::newRow("JPEG 2000 one pixel wider")
        << MakeJp2(CDataIcns::maxEmbeddedSide + 1, 8, 4, 8, false, [](int, int) { return 7; });
}

// Each picture one pixel past maxEmbeddedSide sits before one exactly maxEmbeddedSide wide: the
// first counts under leftTooLarge, not leftDamaged, and the second loads. Standard error is
// captured, so decoder messages stay out of the test output.
void TestCDataIcns::picturesTooLarge()
{
    QFETCH(QByteArray, picture);
    QImage widest(CDataIcns::maxEmbeddedSide, 1, QImage::Format_ARGB32);
    widest.fill(Qt::red);
    QuietDebug quiet;
    StderrCapture capture;
    QTemporaryDir dir;
    QString const path = dir.filePath("large.icns");
    QVERIFY(WriteAll(path, IcnsFile({Element("ic09", picture), Element("ic09", MakePngOf(widest))})));
    CDataIcon icon;
    CDataIcns icns(path);
    QCOMPARE(icns.Load(&icon), 0);
    QCOMPARE(icon.images.size(), 1);
    QCOMPARE(icon.images[0]->pixel->width, CDataIcns::maxEmbeddedSide);
    QCOMPARE(icns.leftTooLarge, 1);
    QCOMPARE(icns.leftDamaged, 0);
    QCOMPARE(icns.CutReason(), QString("1 of 2 images: 1 is larger than the largest read here (1024 pixels a side)"));
}

// An element whose image data inflates to 4 MB for 4,128 bytes of rows gives no image; one that
// holds its rows exactly does.
void TestCDataIcns::pngImageDataBeyondItsRows()
{
    // 4 << 20 is 4 MiB of inflated data against the 32 × 129 = 4128 bytes the rows need; the
    // second picture inflates to exactly that and loads, 32 wide.
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ic09", PngFixtures::InflatingPng(4 << 20)),
                                 Element("ic08", PngFixtures::InflatingPng(32 * 129))}),
                       icon),
             0);
    QCOMPARE(icon.images.size(), 1);
    QCOMPARE(icon.images[0]->pixel->width, 32);
}

// 200 embedded pictures draw on one budget of 2^24 pixels and 64 a byte of the file, each image
// counting its pixels and 64 more: a file padded to where the budget holds a whole number of them
// decodes exactly that many. A PNG counts the pixels its header states, a JPEG 2000 picture those
// of the largest side accepted.
void TestCDataIcns::embeddedPicturesShareOneBudget_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<qint64>("counted");
    QImage solid(512, 512, QImage::Format_ARGB32);
    solid.fill(qRgba(30, 60, 90, 255));
    QTest::newRow("PNG of 512 x 512") << MakePngOf(solid) << qint64(512 * 512);
    QByteArray const jp2 = MakeJp2(64, 64, 4, 8, false, [](int component, int) { return 40 * component; });
    QTest::newRow("JPEG 2000 of 64 x 64") << jp2 << qint64(1024 * 1024);
}

void TestCDataIcns::embeddedPicturesShareOneBudget()
{
    QFETCH(QByteArray, picture);
    QFETCH(qint64, counted);
    QVERIFY(!picture.isEmpty());
    int const elements = 200;
    // Each image costs its counted pixels plus 64: 512 × 512 + 64 for the PNG, 1024 × 1024 + 64
    // for the JPEG 2000.
    qint64 const perImage = counted + 64;
    QByteArrayList list(elements, Element("ic09", picture));
    // File size before padding: the 8-byte icns header, 200 elements of an 8-byte header plus the
    // picture, and the padding element's 8-byte header.
    qint64 const unpadded = 8 + elements * (8 + picture.size()) + 8;
    // 2^24 pixels plus 64 for each byte of the file.
    qint64 const budget = 16777216 + 64 * unpadded;
    // The padding element raises the budget to the next whole number of images.
    qint64 const padding = (perImage - budget % perImage) % perImage / 64 + ((perImage - budget % perImage) % perImage % 64 != 0);
    // padding rounds the deficit to the next whole image, (perImage − budget % perImage) %
    // perImage, up to 64-byte steps, since each pad byte adds 64 to the budget; a deficit of 640
    // needs 10 bytes. Both perImage and budget are multiples of 64, so the rounding term is 0 and
    // the budget lands on a multiple exactly, as checked below.
    list << Element("pad ", QByteArray(padding, '\0'));
    QByteArray const file = IcnsFile(list);
    QCOMPARE(qint64(file.size()), unpadded + padding);
    // Whole images the padded budget buys; fewer than 200, so the budget, not the file, decides
    // the count.
    qint64 const fits = (16777216 + 64 * qint64(file.size())) / perImage;
    QVERIFY(fits < elements);
    QCOMPARE((16777216 + 64 * qint64(file.size())) % perImage, qint64(0));
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(file, icon), 0);
    QCOMPARE(icon.images.size(), fits);
}

// What a load holds at its peak, measured in a process of its own: the pictures the budget lets
// through (4 bytes a pixel) and the decoder's working memory of one batch, never the pictures the
// budget leaves out, nor more pictures' working memory at once than a batch takes.
void TestCDataIcns::peakMemoryOfLoads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("images");
    QTest::addColumn<qint64>("mostKiB");
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer's shadow memory holds about four bytes beside each byte of the program's.
    qint64 const shadow = 6;
#else
    // Without ThreadSanitizer each KiB of the program counts once.
    qint64 const shadow = 1;
#endif
    qint64 const picture = shadow * 4 * 1024;  // KiB of one 1024-pixel picture
    qint64 const batch = shadow * 48 * 1024;   // KiB of the decoder's working memory at once
    qint64 const slack = shadow * 16 * 1024;
    QByteArray const pngs = LargePicturesIcns(60);
    int const fit = int(CPixelBudget::ForFile(pngs.size()) / (1024 * 1024 + CPixelBudget::ImageOverhead));
    // Expected peak: each picture that fits at 4 bytes a pixel, plus slack; nothing for the
    // pictures the budget leaves out.
    QTest::newRow("60 PNG pictures of 1024 pixels, the budget's share") << pngs << fit << fit * picture + slack;
    int const pictures = 12;
    // All 12 JPEG 2000 pictures fit; their pixels plus one batch of decoder memory bound the peak.
    QTest::newRow("12 JPEG 2000 pictures of 1024 pixels, a batch at a time")
        << RepeatedElementIcns("ic09", BlackJp2(1024), pictures) << pictures << pictures * picture + batch + slack;
}

void TestCDataIcns::peakMemoryOfLoads()
{
    QFETCH(QByteArray, file);
    QFETCH(int, images);
    QFETCH(qint64, mostKiB);
    QTemporaryDir dir;
    QString const path = dir.filePath("peak.icns");
    QVERIFY(WriteAll(path, file));
    // Runs the load in a spawned copy of this program; a failed child gives {-1, -1}, which fails
    // both checks below.
    auto const [peakKiB, read] = PeakOfLoad(path);
    QCOMPARE(read, images);
    QVERIFY2(peakKiB > 0 && peakKiB <= mostKiB,
             qPrintable(QString("the load's peak grew by %1 KiB, at most %2 expected").arg(peakKiB).arg(mostKiB)));
}

// Sixteen-bit samples become 8 bits as (x + 0x80) >> 8, capped at 255: 0x8080 gives 0x81, 0x807F
// gives 0x80, and 0xFFFF would give 0x100, capped. Signed samples are lifted by 0x80, so −0x40
// becomes 0x40. Three components come out opaque; one or two components, or a last component of
// step 2, give no image.
void TestCDataIcns::jp2Samples_data()
{
    QTest::addColumn<int>("components");
    QTest::addColumn<int>("precision");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("lastStep");
    QTest::addColumn<int>("images");
    QTest::addColumn<unsigned>("word");

    QTest::newRow("four 8-bit components") << 4 << 8 << false << 0x5A << 1 << 1 << 0x5A5A5A5AU;
    QTest::newRow("16 bits rounded half up") << 4 << 16 << false << 0x8080 << 1 << 1 << 0x81818181U;
    QTest::newRow("16 bits rounded down") << 4 << 16 << false << 0x807F << 1 << 1 << 0x80808080U;
    QTest::newRow("16 bits at most 255") << 4 << 16 << false << 0xFFFF << 1 << 1 << 0xFFFFFFFFU;
    QTest::newRow("signed lifted") << 4 << 8 << true << -0x40 << 1 << 1 << 0x40404040U;
    QTest::newRow("three components are opaque") << 3 << 8 << false << 0x10 << 1 << 1 << 0xFF101010U;
    QTest::newRow("three 16-bit components rounded half up") << 3 << 16 << false << 0x8080 << 1 << 1 << 0xFF818181U;
    QTest::newRow("three signed components lifted") << 3 << 8 << true << -0x40 << 1 << 1 << 0xFF404040U;
    QTest::newRow("two components") << 2 << 8 << false << 0x10 << 1 << 0 << 0U;
    QTest::newRow("one component") << 1 << 8 << false << 0x10 << 1 << 0 << 0U;
    QTest::newRow("three components, blue subsampled") << 3 << 8 << false << 0x10 << 2 << 0 << 0U;
    QTest::newRow("four components, alpha subsampled") << 4 << 8 << false << 0x10 << 2 << 0 << 0U;
}

// Every sample of every component has one value, so each of the 64 pixel words must equal word.
// lastStep goes to MakeJp2 as the last component's step.
void TestCDataIcns::jp2Samples()
{
    QFETCH(int, components);
    QFETCH(int, precision);
    QFETCH(bool, isSigned);
    QFETCH(int, sample);
    QFETCH(int, lastStep);
    QFETCH(int, images);
    QFETCH(unsigned, word);

    QByteArray const jp2 =
        MakeJp2(8, 8, components, precision, isSigned, [sample](int, int) { return sample; }, 0, lastStep);
    QVERIFY(!jp2.isEmpty());
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ic09", jp2)}), icon), 0);
    QCOMPARE(icon.images.size(), images);
    if (images == 0)
        return;
    QCOMPARE(icon.images[0]->png, true);
    QCOMPARE(Words(*icon.images[0]->pixel), QList<unsigned>(64, word));
}

void TestCDataIcns::jp2ThreeComponents_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("precision");

    QTest::newRow("ic08, 8 bits") << QByteArray("ic08") << 256 << 8;
    QTest::newRow("ic08, 16 bits") << QByteArray("ic08") << 256 << 16;
    QTest::newRow("ic09, 8 bits") << QByteArray("ic09") << 512 << 8;
    QTest::newRow("ic09, 16 bits") << QByteArray("ic09") << 512 << 16;
}

// Red, green and blue pictures as macOS writes them; the 16-bit samples carry low bits below one
// half, so they round down to the same 8-bit values.
void TestCDataIcns::jp2ThreeComponents()
{
    QFETCH(QByteArray, type);
    QFETCH(int, side);
    QFETCH(int, precision);

    // Each component's value depends on its index and on the pixel's position, so channel order
    // and pixel order are both checked. At 16 bits the low byte is i & 0x7F, at most 0x7F, so (x +
    // 0x80) >> 8 gives value(c, i) back exactly.
    auto const value = [side](int c, int i) { return (c * 85 + i % side * 7 + i / side * 3) & 0xFF; };
    auto const sample = [&](int c, int i) { return precision == 8 ? value(c, i) : value(c, i) << 8 | (i & 0x7F); };
    QByteArray const jp2 = MakeJp2(side, side, 3, precision, false, sample);
    QVERIFY(!jp2.isEmpty());
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element(type.constData(), jp2)}), icon), 0);
    QCOMPARE(icon.images.size(), 1);
    CDataPixel const& pixel = *icon.images[0]->pixel;
    QCOMPARE(pixel.width, side);
    QCOMPARE(pixel.height, side);
    QList<unsigned> expected;
    for (int i = 0; i < side * side; ++i)
        expected << (0xFF000000U | unsigned(value(0, i)) << 16 | unsigned(value(1, i)) << 8 | unsigned(value(2, i)));
    QCOMPARE(Words(pixel), expected);
}

// A red PNG and a red, fully opaque four-component JPEG 2000 load to equal images, 0xFFFF0000 in
// every pixel.
void TestCDataIcns::pureRedPngAndJp2()
{
    QImage red(256, 256, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray const jp2 = MakeJp2(256, 256, 4, 8, false, [](int c, int) { return c == 0 || c == 3 ? 255 : 0; });
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ic08", MakePngOf(red)), Element("ic08", jp2)}), icon), 0);
    QCOMPARE(icon.images.size(), 2);
    QCOMPARE(Words(*icon.images[0]->pixel), QList<unsigned>(65536, 0xFFFF0000U));
    QVERIFY(*icon.images[0] == *icon.images[1]);
}

void TestCDataIcns::hostileTruncation_data()
{
    QImage picture(9, 7, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30, 40));
    picture.setPixel(3, 3, 0x12345678);
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("png") << QByteArray("ic08") << MakePngOf(picture);
    QTest::newRow("jp2") << QByteArray("ic09")
                         << MakeJp2(9, 7, 4, 8, false, [](int c, int i) { return (c * 37 + i * 11) & 0xFF; });
}

// Every prefix of the picture, from empty to one byte short, is wrapped as the element's data:
// each load must return 0 and make at most one image, whatever the decoder makes of the cut data.
// The whole picture must then load.
void TestCDataIcns::hostileTruncation()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);

    QuietDebug quiet;
    StderrCapture capture;
    QTemporaryDir dir;
    QString const path = dir.filePath("cut.icns");
    // The file is rewritten each pass; the element length follows the cut, so the icns frame stays
    // consistent and only the picture is short.
    for (qsizetype length = 0; length < data.size(); ++length) {
        QVERIFY(WriteAll(path, IcnsFile({Element(type.constData(), data.left(length))})));
        CDataIcon icon;
        QCOMPARE(CDataIcns(path).Load(&icon), 0);
        QVERIFY(icon.images.size() <= 1);
    }
    QVERIFY(WriteAll(path, IcnsFile({Element(type.constData(), data)})));
    CDataIcon whole;
    QCOMPARE(CDataIcns(path).Load(&whole), 0);
    QCOMPARE(whole.images.size(), 1);
}

// The JP2 header box and the codestream's SIZ segment both state 60000 × 60000, 3.6 billion
// pixels, so no image comes out and the load still returns 0.
void TestCDataIcns::hostileJp2Size()
{
    QByteArray jp2 = MakeJp2(8, 8, 4, 8, false, [](int, int) { return 7; });
    qsizetype const ihdr = jp2.indexOf("ihdr");
    qsizetype const siz = jp2.indexOf("\xFF\x51");
    QVERIFY(ihdr > 0 && siz > 0);
    // In the 'ihdr' box, height and width follow the box type as big-endian 32-bit fields.
    qToBigEndian<quint32>(60000, jp2.data() + ihdr + 4);
    qToBigEndian<quint32>(60000, jp2.data() + ihdr + 8);
    // SIZ follows its 0xFF51 marker with a 2-byte length and 2 bytes of capabilities, so the
    // 32-bit fields start 6 bytes on: fields 0 and 1 are the image width and height, 4 and 5 the
    // tile width and height.
    for (int field = 0; field < 2; ++field)
        qToBigEndian<quint32>(60000, jp2.data() + siz + 6 + 4 * field);
    for (int field = 4; field < 6; ++field)
        qToBigEndian<quint32>(60000, jp2.data() + siz + 6 + 4 * field);
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ic09", jp2)}), icon), 0);
    QCOMPARE(icon.images.size(), 0);
}

// A few header bytes can ask for a grid of thousands of tiles, whose records the library
// allocates while it reads the header; a tiled picture of a sane grid still loads.
void TestCDataIcns::jp2TileGrid()
{
    auto const sample = [](int c, int i) { return (c * 50 + i) & 0xFF; };
    // The tiled picture is made with 16 as MakeJp2's tile argument and must still load.
    QByteArray const tiled = MakeJp2(64, 64, 4, 8, false, sample, 16);
    QByteArray hostile = MakeJp2(64, 64, 4, 8, false, sample);
    qsizetype const siz = hostile.indexOf("\xFF\x51");
    QVERIFY(!tiled.isEmpty() && siz > 0);
    // A 255 × 255 image with 1 × 1 tiles asks for 255 × 255 = 65,025 tiles.
    for (int field : {0, 1})
        qToBigEndian<quint32>(255, hostile.data() + siz + 6 + 4 * field);
    for (int field : {4, 5})
        qToBigEndian<quint32>(1, hostile.data() + siz + 6 + 4 * field);
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile({Element("ic09", hostile), Element("ic09", tiled)}), icon), 0);
    QCOMPARE(icon.images.size(), 1);
    // Pixel 65 is column 1 of row 1 of the 64-wide picture, so its word checks that the tiled
    // picture decoded with its samples in place.
    QCOMPARE(icon.images[0]->pixel->pixels[65], 0xD74173A5U);
}

// Every byte of a file holding one element of each kind is damaged in turn; no load may fail
// other than by its result. The bytes of the plain bitmaps and masks are only pixels, which the
// reader takes whatever their values: of those, the first and last of each element are damaged.
void TestCDataIcns::hostileMutations()
{
    QImage picture(6, 6, QImage::Format_ARGB32);
    picture.fill(QColor(200, 100, 50, 25));
    struct Part
    {
        QByteArray element;
        bool pixelsOnly;
    };
    QList<Part> const parts = {
        {Element("ICN#", QByteArray(256, '\x5A')), true},
        {Element("icl4", QByteArray(512, '\x21')), true},
        {Element("is32", QByteArray("\x85\x01\x02\x80\x03\x7F\x04", 7)), false},
        {Element("s8mk", QByteArray(256, '\x40')), true},
        {Element("ic08", MakePngOf(picture)), false},
        {Element("ic09", MakeJp2(6, 6, 4, 8, false, [](int c, int i) { return c * 60 + i; })), false},
    };
    QByteArrayList elements;
    // The icns header's eight bytes are always mutated.
    QList<qsizetype> positions = {0, 1, 2, 3, 4, 5, 6, 7};
    for (Part const& part : parts) {
        // Offset of this element in the assembled file: the 8-byte icns header plus all elements
        // before it.
        qsizetype const start = 8 + elements.join().size();
        qsizetype const end = start + part.element.size();
        for (qsizetype at = start; at < end; ++at) {
            // Elements of plain pixels get their 8-byte header, first data byte and last byte
            // mutated; the others every byte.
            if (!part.pixelsOnly || at < start + 9 || at == end - 1)
                positions += at;
        }
        elements += part.element;
    }
    QByteArray const file = IcnsFile(elements);
    QuietDebug quiet;
    StderrCapture capture;
    QTemporaryDir dir;
    QString const path = dir.filePath("mutated.icns");
    for (qsizetype const at : positions) {
        // Three flips per byte: all bits, the top bit, the low bit.
        for (char flip : {char(0xFF), char(0x80), char(0x01)}) {
            QByteArray mutated = file;
            mutated[at] = char(mutated[at] ^ flip);
            QVERIFY(WriteAll(path, mutated));
            CDataIcon icon;
            int const result = CDataIcns(path).Load(&icon);
            // Only 0 and 4 are accepted; any other result fails with the byte, the flip and the
            // result in the message.
            QVERIFY2(result == 0 || result == 4, qPrintable(QString("byte %1 ^ %2: %3").arg(at).arg(uchar(flip)).arg(result)));
        }
    }
}

// One 32 × 32 image gives 'il32' and 'l8mk': 8 + (8 + 48) + (8 + 1024) = 1096 bytes. Each
// 1024-pixel channel codes as seven 0xFF runs of 130 and one 0xEF run of 114 (0xEF − 125): 7 × 130
// + 114 = 1024, with 16 bytes per channel and 48 for three. The mask holds each pixel's 0xFF
// alpha.
void TestCDataIcns::saveOneColour32()
{
    CDataIcon icon;
    icon.Add(NewImage(32, 32, 32, Solid(0xFF123456)));
    int result = -1;
    QByteArray const file = SaveToBytes(icon, &result);
    QCOMPARE(result, 0);
    QCOMPARE(file.size(), 1096);
    QCOMPARE(file.left(8), QByteArray("icns") + Be32(1096));
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"il32", "l8mk"}));
    QByteArray expected;
    for (char value : {'\x12', '\x34', '\x56'}) {
        for (int run = 0; run < 7; ++run)
            expected += QByteArray("\xFF") + value;
        expected += QByteArray("\xEF") + value;
    }
    QCOMPARE(ElementData(file, "il32"), expected);
    QCOMPARE(ElementData(file, "l8mk"), QByteArray(1024, '\xFF'));
}

// A 20 × 20 24-bit image fits no element: Save prints a line to standard error, returns 1 and
// creates no file when nothing is left to write. With an unsupported 64 × 64 and a supported 16 ×
// 16 added, the save returns 0 and writes only 'is32' and 's8mk'. The messages carry no line break
// between them.
void TestCDataIcns::saveUnsupported()
{
    QTemporaryDir dir;
    QString const path = dir.filePath("none.icns");
    CDataIcon icon;
    icon.Add(NewImage(20, 20, 24, Solid(0xFF000000)));
    StderrCapture capture;
    int const result = CDataIcns(path).Save(&icon);
    QCOMPARE(capture.Finish(), QByteArray("icon image not supported by icns. 20x20 24"));
    QCOMPARE(result, 1);
    QVERIFY(!QFile::exists(path));

    icon.Add(NewImage(64, 64, 32, Solid(0xFF000000)));
    icon.Add(NewImage(16, 16, 32, Solid(0xFF000000)));
    StderrCapture second;
    QCOMPARE(CDataIcns(path).Save(&icon), 0);
    QCOMPARE(second.Finish(), QByteArray("icon image not supported by icns. 20x20 24"
                                         "icon image not supported by icns. 64x64 32"));
    QCOMPARE(ElementTypes(ReadAll(path)), QList<QByteArray>({"is32", "s8mk"}));
}

void TestCDataIcns::saveTrueColour_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("maskType");

    QTest::newRow("16") << 16 << QByteArray("is32") << QByteArray("s8mk");
    QTest::newRow("32") << 32 << QByteArray("il32") << QByteArray("l8mk");
    QTest::newRow("48") << 48 << QByteArray("ih32") << QByteArray("h8mk");
    QTest::newRow("128") << 128 << QByteArray("it32") << QByteArray("t8mk");
}

// A 24-bit image, the only one of its icon, goes into the 32-bit element and its mask, and
// reads back with the same pixel words: opaque, and transparent where its mask was set.
void TestCDataIcns::saveTrueColour()
{
    // Diagonal pixels are the fully transparent 0x00102030, and the read-back words must equal
    // them too, so colour survives where alpha is 0.
    QFETCH(int, side);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, maskType);

    CDataIcon icon;
    icon.Add(NewImage(side, side, 24, [](int x, int y) {
        return x == y ? 0x00102030U : 0xFF000000U | unsigned(x * 5) << 16 | unsigned(y * 3) << 8 | 0x40U;
    }));
    int result = -1;
    QByteArray const file = SaveToBytes(icon, &result);
    QCOMPARE(result, 0);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({type, maskType}));

    CDataIcon read;
    QCOMPARE(LoadBytes(file, read), 0);
    QCOMPARE(read.images.size(), 1);
    CDataPixel const& written = *icon.images[0]->pixel;
    CDataPixel const& pixel = *read.images[0]->pixel;
    QCOMPARE(pixel.width, side);
    // All pixel.count words are compared with the written image, diagonal included.
    QVERIFY(std::equal(pixel.pixels, pixel.pixels + pixel.count, written.pixels));
}

void TestCDataIcns::saveTrueColourBesideAlpha_data()
{
    QTest::addColumn<QList<int>>("depths");
    QTest::addColumn<int>("kept");
    QTest::newRow("24 bits after 32") << QList<int>{32, 24} << 0;
    QTest::newRow("24 bits before 32") << QList<int>{24, 32} << 1;
    QTest::newRow("two of 24 bits: the later") << QList<int>{24, 24} << 1;
}

// The 32-bit image of a size keeps the element, whichever comes first; of two alike, the later
// does. The other one is named as left out.
void TestCDataIcns::saveTrueColourBesideAlpha()
{
    // The colours differ by index through the added i, so the read-back words show which image was
    // kept.
    QFETCH(QList<int>, depths);
    QFETCH(int, kept);

    CDataIcon icon;
    for (int i = 0; i < depths.size(); ++i)
        icon.Add(NewImage(32, 32, depths[i], Solid((depths[i] == 32 ? 0x80123456U : 0xFF654321U) + unsigned(i))));
    QTemporaryDir dir;
    QString const path = dir.filePath("out.icns");
    CDataIcns written(path);
    QCOMPARE(written.Save(&icon), 0);
    // leftOut lists the icon's indexes of images not written: here the other one of the pair.
    QCOMPARE(written.leftOut, QList<qsizetype>{1 - kept});
    QByteArray const file = ReadAll(path);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"il32", "l8mk"}));
    CDataIcon read;
    QCOMPARE(LoadBytes(file, read), 0);
    QCOMPARE(read.images.size(), 1);
    QCOMPARE(Words(*read.images[0]->pixel), Words(*icon.images[kept]->pixel));
}

// Images added largest first are still saved smallest first, each 32-bit image followed by its
// mask, and 256 × 256 becomes 'ic08' with no mask element.
void TestCDataIcns::saveOrder()
{
    CDataIcon icon;
    for (int side : {256, 128, 48, 32, 16})
        icon.Add(NewImage(side, side, 32, RandomWords(quint32(side), false)));
    QCOMPARE(ElementTypes(SaveToBytes(icon)),
             QList<QByteArray>({"is32", "s8mk", "il32", "l8mk", "ih32", "h8mk", "it32", "t8mk", "ic08"}));
}

// An 8-bit 128 × 128 image is saved as 'it32' with its four-byte zero prefix, and the 't8mk' mask
// holds each pixel's top byte; reading back gives the same words.
void TestCDataIcns::saveIt32From8Bit()
{
    CDataIcon icon;
    icon.Add(NewImage(128, 128, 8, PaletteColours(8, 3)));
    QByteArray const file = SaveToBytes(icon);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"it32", "t8mk"}));
    QCOMPARE(ElementData(file, "it32").left(4), QByteArray(4, '\0'));
    QByteArray alpha;
    for (int i = 0; i < 128 * 128; ++i)
        alpha += char(icon.images[0]->pixel->pixels[i] >> 24);
    QCOMPARE(ElementData(file, "t8mk"), alpha);

    QuietDebug quiet;
    CDataIcon back;
    QCOMPARE(LoadBytes(file, back), 0);
    QCOMPARE(back.images.size(), 1);
    QCOMPARE(Words(*back.images[0]->pixel), Words(*icon.images[0]->pixel));
}

// A 256 × 256 8-bit image is written as JPEG 2000 in 'ic08', with a cdef box of 34 bytes, by its
// length field, after the colr box. Equal words on reading back show the coding is lossless.
void TestCDataIcns::saveIc08Lossless()
{
    CDataIcon icon;
    icon.Add(NewImage(256, 256, 8, PaletteColours(8, 5)));
    QByteArray const file = SaveToBytes(icon);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"ic08"}));
    QByteArray const jp2 = ElementData(file, "ic08");
    qsizetype const colr = jp2.indexOf("colr");
    qsizetype const cdef = jp2.indexOf("cdef");
    QVERIFY(colr > 0 && cdef > colr);
    // Compares the cdef box from its length field on; its bytes are the same box that
    // placeCdef_data expects to be inserted.
    QCOMPARE(jp2.mid(cdef - 4, 34), QByteArray("\0\0\0\x22" "cdef\0\x04"
                                               "\0\0\0\0\0\x01" "\0\x03\0\x01\0\0" "\0\x01\0\0\0\x02" "\0\x02\0\0\0\x03",
                                               34));

    QuietDebug quiet;
    CDataIcon back;
    QCOMPARE(LoadBytes(file, back), 0);
    QCOMPARE(back.images.size(), 1);
    QCOMPARE(back.images[0]->png, true);
    QCOMPARE(Words(*back.images[0]->pixel), Words(*icon.images[0]->pixel));
}

// Three 32 × 32 images of 1, 4 and 8 bits share one 'ICN#'. Its first 128 bytes come from the
// one-bit image, a bit set where red is 0; its second 128 bytes from the alpha of the 8-bit image,
// the last added, whose pattern is shifted from the others'. Bits run most significant first,
// pixel i at byte i / 8.
void TestCDataIcns::saveSharedOneBitMask()
{
    auto const alphaBy = [](int shift) {
        return [shift](int x, int y) { return ((x + y + shift) % 3 == 0 ? 0x00000000U : 0xFF000000U) | 0xFFFFFF * ((x / 4) % 2); };
    };
    CDataIcon icon;
    icon.Add(NewImage(32, 32, 1, alphaBy(0)));
    icon.Add(NewImage(32, 32, 4, alphaBy(1)));
    icon.Add(NewImage(32, 32, 8, alphaBy(2)));
    QByteArray const file = SaveToBytes(icon);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"ICN#", "icl4", "icl8"}));
    QByteArray const oneBit = ElementData(file, "ICN#");
    QCOMPARE(oneBit.size(), 256);
    for (int i = 0; i < 1024; ++i) {
        bool const black = (uchar(oneBit[i / 8]) >> (7 - i % 8) & 1) != 0;
        bool const opaque = (uchar(oneBit[128 + i / 8]) >> (7 - i % 8) & 1) != 0;
        QCOMPARE(black, (icon.images[0]->pixel->pixels[i] & 0xFF0000) == 0);
        QCOMPARE(opaque, (icon.images[2]->pixel->pixels[i] >> 24) != 0);
    }
}

// An 8-bit image alone still gets an 'ICN#', its bitmap all clear and its mask all set for the
// opaque image; its black pixels are written as index 0xFF.
void TestCDataIcns::saveIndexedWithoutOneBit()
{
    CDataIcon icon;
    icon.Add(NewImage(32, 32, 8, Solid(0xFF000000)));
    QByteArray const file = SaveToBytes(icon);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"ICN#", "icl8"}));
    QCOMPARE(ElementData(file, "ICN#"), QByteArray(128, '\0') + QByteArray(128, '\xFF'));
    QCOMPARE(ElementData(file, "icl8"), QByteArray(1024, '\xFF'));
}

// Two 16 × 16 32-bit images: the later one takes the 'is32' element, its 0x80 alpha kept in the
// mask.
void TestCDataIcns::saveLaterReplacesEarlier()
{
    CDataIcon icon;
    icon.Add(NewImage(16, 16, 32, Solid(0xFF111111)));
    icon.Add(NewImage(16, 16, 32, Solid(0x80222222)));
    QByteArray const file = SaveToBytes(icon);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"is32", "s8mk"}));
    QuietDebug quiet;
    CDataIcon back;
    QCOMPARE(LoadBytes(file, back), 0);
    QCOMPARE(back.images.size(), 1);
    QCOMPARE(Words(*back.images[0]->pixel), QList<unsigned>(256, 0x80222222U));
}

// One image of every size and depth the elements store, 18 in all, saved and loaded back; each is
// found by IndexOf and its words compared.
void TestCDataIcns::roundTripEverySize()
{
    struct Wanted
    {
        int width;
        int height;
        int depth;
    };
    QList<Wanted> const wanted = {{16, 12, 1},  {16, 12, 4},  {16, 12, 8},  {16, 16, 1},   {16, 16, 4},
                                  {16, 16, 8},  {16, 16, 32}, {32, 32, 1},  {32, 32, 4},   {32, 32, 8},
                                  {32, 32, 32}, {48, 48, 1},  {48, 48, 4},  {48, 48, 8},   {48, 48, 32},
                                  {128, 128, 32}, {256, 256, 32}, {512, 512, 32}};
    CDataIcon icon;
    for (Wanted const& image : wanted) {
        // The one-bit mask is shared by the images of a size, so they share one alpha pattern.
        PixelFunction colour = image.depth == 32 ? RandomWords(quint32(image.width), false)
                                                 : PaletteColours(image.depth, quint32(image.width));
        // Indexed images are transparent where (x + 2y) % 5 is 0, e.g. at (0, 0) and (1, 2);
        // 32-bit ones are opaque.
        PixelFunction const pixel = [colour, image](int x, int y) {
            unsigned const word = colour(x, y) | 0xFF000000U;
            return image.depth == 32 || (x + 2 * y) % 5 ? word : word & 0x00FFFFFFU;
        };
        icon.Add(NewImage(image.width, image.height, image.depth, pixel));
    }
    QuietDebug quiet;
    CDataIcon back;
    QCOMPARE(LoadBytes(SaveToBytes(icon), back), 0);
    QCOMPARE(back.images.size(), wanted.size());
    for (Wanted const& image : wanted) {
        CDataIconImage const* written = icon.IndexOf(image.width, image.height, image.depth, true);
        CDataIconImage const* read = back.IndexOf(image.width, image.height, image.depth, true);
        QVERIFY2(read, qPrintable(QString("%1x%2 %3").arg(image.width).arg(image.height).arg(image.depth)));
        QCOMPARE(Words(*read->pixel), Words(*written->pixel));
    }
}

// Sizes and depths without an element of their own: 16 × 12 at one bit stays one bit, while 128,
// 256 and 512 at other depths come back as 32-bit images of the same words.
void TestCDataIcns::roundTripOneImage_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("readDepth");
    QTest::newRow("black and white 16x12") << 16 << 12 << 1 << 1;
    QTest::newRow("128 of 1 bit") << 128 << 128 << 1 << 32;
    QTest::newRow("128 of 4 bits") << 128 << 128 << 4 << 32;
    QTest::newRow("128 of 24 bits") << 128 << 128 << 24 << 32;
    QTest::newRow("256 of 1 bit") << 256 << 256 << 1 << 32;
    QTest::newRow("256 of 24 bits") << 256 << 256 << 24 << 32;
    QTest::newRow("512 of 8 bits") << 512 << 512 << 8 << 32;
}

void TestCDataIcns::roundTripOneImage()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(int, readDepth);

    CDataIcon icon;
    icon.Add(NewImage(width, height, depth, depth == 24 ? RandomWords(9, true) : PaletteColours(depth, 9)));
    QuietDebug quiet;
    CDataIcon back;
    QCOMPARE(LoadBytes(SaveToBytes(icon), back), 0);
    QCOMPARE(back.images.size(), 1);
    QCOMPARE(back.images[0]->depth, readDepth);
    QCOMPARE(Words(*back.images[0]->pixel), Words(*icon.images[0]->pixel));
}

void TestCDataIcns::placeCdef_data()
{
    // Minimal JP2 files of signature, 'ftyp', 'jp2h' and 'jp2c' boxes, each starting with its
    // length big-endian. The cdef box is 34 bytes, the size of the spare space placeCdef appends.
    QByteArray const signature("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12);
    QByteArray const ftyp = QByteArray("\0\0\0\x14" "ftypjp2 \0\0\0\0jp2 ", 20);
    QByteArray const ihdr = QByteArray("\0\0\0\x16" "ihdr", 8) + QByteArray(14, 'h');
    QByteArray const colr = QByteArray("\0\0\0\x0F" "colr", 8) + QByteArray(7, 'c');
    QByteArray const jp2c = QByteArray("\0\0\0\x0C" "jp2c", 8) + QByteArray(4, 'd');
    QByteArray const box = QByteArray("\0\0\0\x22" "cdef\0\x04", 10) + QByteArray("\0\0\0\0\0\x01\0\x03\0\x01\0\0"
                                                                                  "\0\x01\0\0\0\x02\0\x02\0\0\0\x03", 24);
    // Builds a 'jp2h' box whose stated length is its true length plus extra; 500 makes it reach
    // past the buffer.
    auto const jp2h = [](QByteArray const& content, int extra) {
        return Be32(quint32(content.size() + 8 + extra)) + "jp2h" + content;
    };

    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    // The box goes after 'colr' inside 'jp2h', whose stated length grows by 34.
    QTest::newRow("after colr") << signature + ftyp + jp2h(ihdr + colr, 0) + jp2c
                                << signature + ftyp + jp2h(ihdr + colr + box, 0) + jp2c;
    // Without 'colr', it goes first in 'jp2h'.
    QTest::newRow("without colr") << signature + ftyp + jp2h(ihdr, 0) + jp2c
                                  << signature + ftyp + jp2h(box + ihdr, 0) + jp2c;
    QByteArray const plain = signature + ftyp + jp2c;
    // With no 'jp2h', or box lengths that cannot be walked, the buffer stays as it was, spare
    // zeros included.
    QTest::newRow("without jp2h") << plain << plain + QByteArray(34, '\0');
    // 'ftyp' here states a length of 1, below its own 8-byte header.
    QByteArray const broken = signature + QByteArray("\0\0\0\x01" "ftyp", 8) + jp2h(ihdr, 0);
    QTest::newRow("box length that cannot be followed") << broken << broken + QByteArray(34, '\0');
    QByteArray const overlong = signature + ftyp + jp2h(ihdr, 500);
    QTest::newRow("jp2h past the end") << overlong << overlong + QByteArray(34, '\0');
}

// PlaceJp2Cdef inserts the box in place, moving the following bytes up into the 34 spare bytes at
// the end; the size passed includes them.
void TestCDataIcns::placeCdef()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);

    QByteArray buffer = file + QByteArray(34, '\0');
    CDataIcns::PlaceJp2Cdef(reinterpret_cast<unsigned char*>(buffer.data()), int(buffer.size()));
    QCOMPARE(buffer, expected);
}

// A path in a missing folder returns 3 and leaves no file.
void TestCDataIcns::saveOpenError()
{
    CDataIcon icon;
    icon.Add(NewImage(16, 16, 32, Solid(0xFF000000)));
    QCOMPARE(CDataIcns("/nonexistent/folder/x.icns").Save(&icon), 3);
    QVERIFY(!QFile::exists("/nonexistent/folder/x.icns"));
}

// A file size limit makes the write fail after the file was opened; the old file stays whole.
void TestCDataIcns::saveWriteError()
{
    QTemporaryDir dir;
    QString const path = dir.filePath("old.icns");
    QVERIFY(WriteAll(path, "old content"));
    CDataIcon icon;
    icon.Add(NewImage(32, 32, 32, RandomWords(1, false)));

    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // 512 bytes is less than the file needs: the 'l8mk' mask alone holds 1024.
    small.rlim_cur = 512;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    auto const handler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    int const result = CDataIcns(path).Save(&icon);
    // Limit and handler are restored before any comparison, since a failing QCOMPARE returns from
    // the function.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    QCOMPARE(result, 3);
    QCOMPARE(ReadAll(path), QByteArray("old content"));
}

// A child started by PeakOfLoad with the option and two paths measures one load and exits before
// any QCoreApplication exists; otherwise the test cases run.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], PeakOfLoadOption) == 0)
        return WritePeakOfLoad(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestCDataIcns test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cdataicns.moc"
