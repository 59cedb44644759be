/*
 * Drives CServiceIcon::ImportFromFile, through the shared theServiceIcon, against files that each
 * test builds in a fresh temporary folder: pictures saved by FreeImage, Pillow or ImageMagick,
 * icon files and libraries laid out by the program's own writers and then patched byte by byte, PE
 * files linked by binutils, icns files built from elements, and named pipes. Each case checks the
 * boolean result and the count of icons added, and where asked, the ReadOutcome and the exact
 * words of the reason. The *_data methods fill Qt Test tables whose FileMaker column writes the
 * file, so one check method serves many layouts. The image services run for the whole test run,
 * the folder is renewed before every row, and a global failing size is lowered around single
 * imports so that allocations fail on demand.
 */
#include "tst_failingallocation.h"
#include "tst_icl_cutfixtures.h"
#include "tst_icl_lossfixtures.h"
#include "tst_pngfixtures.h"
#include "tst_icns_fixtures.h"
#include "tst_imageservices.h"
#include "tst_importfixtures.h"
#include "tst_specialfiles.h"
#include "tst_picturefixtures.h"

#include "formats/CDataIcl.h"
#include "io/CServiceIcon.h"
#include "io/CServicePictureHelper.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <limits>

using namespace fixtures;

// Writes a file at the path; false when it cannot.
using FileMaker = std::function<bool(QString const& path)>;

// Layout, FileMaker and ReadOutcome travel through the test tables as QFETCH columns and QCOMPARE
// values, which needs each type registered with Qt's meta-type system.
Q_DECLARE_METATYPE(fixtures::Layout)
Q_DECLARE_METATYPE(FileMaker)
Q_DECLARE_METATYPE(CServiceIcon::ReadOutcome)

// Import of one file: the road chosen by suffix, the names given, and the pictures that the
// icon writer of the image library accepts or refuses.
class TestImportFile : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void gateAndNames_data();
    void gateAndNames();
    void pictureOfEveryWritableKind_data();
    void pictureOfEveryWritableKind();
    void pictureOfAReadOnlyKind_data();
    void pictureOfAReadOnlyKind();
    void sixteenBitGreyKeepsItsLevels_data();
    void sixteenBitGreyKeepsItsLevels();
    void floatingPointKeepsItsAlpha_data();
    void floatingPointKeepsItsAlpha();
    void pipesAreRefused_data();
    void pipesAreRefused();
    void scalingAndLimits_data();
    void scalingAndLimits();
    void brokenIconFilesAddNothing_data();
    void brokenIconFilesAddNothing();
    void macintoshIconFromPng2icns();
    void iconLibraryKeepsItsOwnNames();
    void partialLibraryKeepsTheIconsRead();
    void peFileWithoutIcons_data();
    void peFileWithoutIcons();
    void peFileWithIcons();
    void countIsGrowthOfTheList();
    void cutFilesAreTold_data();
    void cutFilesAreTold();
    void lossesAreTold_data();
    void lossesAreTold();
    void icnsLeftOutIsTold_data();
    void icnsLeftOutIsTold();
    void allocationFailureLeavesTheFileNotRead_data();
    void allocationFailureLeavesTheFileNotRead();
    void allocationFailureEndsThePictureHelper();
    void cutPicturesAreTold_data();
    void cutPicturesAreTold();
    void refusedPicturesSayWhy_data();
    void refusedPicturesSayWhy();
    void longerBmpHeadersReadAsTheShortOne_data();
    void longerBmpHeadersReadAsTheShortOne();

private:
    // Builds one icon of one square image filled with theBodyColor; the caller owns it until it is
    // added to a list.
    static CDataIcon* MakeIcon(QString const& name, int side);
    static void CheckPictureImport(QString const& path, bool exactColours);
    // Reuses the member list imported, so the pointer it returns stays valid only until the next
    // call.
    CDataIconImage* ImportOne(QString const& path);

    // Owns what ImportOne reads; it is cleared at the start of each ImportOne, which frees the
    // images of the call before.
    CDataIconList imported{nullptr};
};

void TestImportFile::initTestCase()
{
    // Paired with StopImageServices in cleanupTestCase, so the services span every test function
    // of the run.
    StartImageServices();
}

void TestImportFile::cleanupTestCase()
{
    StopImageServices();
}

void TestImportFile::init()
{
    // Qt Test calls init before each row of each test function, so every row starts in an empty
    // folder and a file name reused by rows or tests, such as crafted.icns, never meets a file
    // left from before.
    QVERIFY(RenewFolder());
}

CDataIcon* TestImportFile::MakeIcon(QString const& name, int side)
{
    auto* pixel = new CDataPixel(side, side);
    // Fills all count pixels with one colour; a side of 16 gives 256 pixels.
    std::fill(pixel->pixels, pixel->pixels + pixel->count, theBodyColor);
    auto* icon = new CDataIcon;
    icon->Add(new CDataIconImage(pixel, 32, false));
    icon->SetName(name);
    return icon;
}

void TestImportFile::gateAndNames_data()
{
    // content names what is written under the file name: "png" a 32-pixel picture, "ico" a
    // 32-pixel icon, "folder" a directory, and an empty string nothing, so the path does not
    // exist; iconName is checked only when result is true.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("iconName");

    // The suffix matches without regard to case, and the icon takes the base name "Photo".
    QTest::newRow("suffix in capitals") << "Photo.PNG" << "png" << true << "Photo";
    // With a.b.ico and tools.large.ico the two rules come apart: the road is chosen by the text
    // after the last dot, while the icon's name stops at the first dot, giving "a" and "tools".
    QTest::newRow("base name stops at the first dot") << "a.b.ico" << "ico" << true << "a";
    QTest::newRow("suffix after the last dot") << "tools.large.ico" << "ico" << true << "tools";
    QTest::newRow("unlisted suffix") << "notes.txt" << "png" << false << "";
    QTest::newRow("no suffix") << "picture" << "png" << false << "";
    // These two rows carry a listed suffix over content of another kind, and the import refuses
    // them instead of reading them by the road their content would need.
    QTest::newRow("png under the jpeg suffix") << "photo.jpg" << "png" << false << "";
    QTest::newRow("icon under a picture suffix") << "icon.bmp" << "ico" << false << "";
    QTest::newRow("missing icon") << "missing.ico" << "" << false << "";
    QTest::newRow("missing macintosh icon") << "missing.icns" << "" << false << "";
    QTest::newRow("missing library") << "missing.icl" << "" << false << "";
    QTest::newRow("missing picture") << "missing.png" << "" << false << "";
    // A directory with a picture suffix is refused like an absent file.
    QTest::newRow("folder with a picture suffix") << "folder.png" << "folder" << false << "";
}

void TestImportFile::gateAndNames()
{
    QFETCH(QString, fileName);
    QFETCH(QString, content);
    QFETCH(bool, result);
    QFETCH(QString, iconName);

    QString const path = Path(fileName);
    if (content == "png")
        QVERIFY(SavePictureAs(FIF_PNG, path, 32, 32));
    else if (content == "ico")
        QVERIFY(SaveIcon(path, 32));
    else if (content == "folder")
        QVERIFY(QDir(dir->path()).mkdir(fileName));

    CDataIconList list(nullptr);
    // Starts at -1 so that the comparison below proves the import writes the count on failure too,
    // as 0.
    int count = -1;
    // QSize(-1, -1) sets no size limit; in scalingAndLimits a zero limit also means none.
    QCOMPARE(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count), result);
    QCOMPARE(count, result ? 1 : 0);
    // The count must equal the growth of the list, here from empty.
    QCOMPARE(list.icons.count(), count);
    if (result)
        QCOMPARE(list.icons.first()->name(), iconName);
}

void TestImportFile::pictureOfEveryWritableKind_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("exactColours");

    // exactColours is false for the layouts whose colours may not come back exactly, such as grey,
    // JPEG, JPEG 2000, one-bit and floating point, so those rows check only that one 32 × 32 image
    // arrives.
    QTest::newRow("bmp") << "bmp" << Layout::Rgb << true;
    QTest::newRow("bmp indexed") << "bmp" << Layout::Palette << true;
    QTest::newRow("png") << "png" << Layout::Rgba << true;
    QTest::newRow("png grey") << "png" << Layout::Gray << false;
    QTest::newRow("png 16 bits per channel") << "png" << Layout::Rgb16 << true;
    QTest::newRow("bmp 16 bits per pixel") << "bmp" << Layout::Bits565 << true;
    QTest::newRow("gif") << "gif" << Layout::Palette << true;
    QTest::newRow("jp2") << "jp2" << Layout::Rgb << false;
    QTest::newRow("jpg") << "jpg" << Layout::Rgb << false;
    QTest::newRow("jpeg") << "jpeg" << Layout::Rgb << false;
    QTest::newRow("jif") << "jif" << Layout::Rgb << false;
    QTest::newRow("jpe") << "jpe" << Layout::Rgb << false;
    QTest::newRow("psd") << "psd" << Layout::Rgb << true;
    QTest::newRow("tga") << "tga" << Layout::Rgba << true;
    QTest::newRow("targa") << "targa" << Layout::Rgb << true;
    QTest::newRow("tif") << "tif" << Layout::Rgba << true;
    QTest::newRow("tiff") << "tiff" << Layout::Rgb << true;
    QTest::newRow("tiff 16 bits per channel") << "tiff" << Layout::Rgb16 << true;
    QTest::newRow("pbm") << "pbm" << Layout::Mono << false;
    QTest::newRow("pgm") << "pgm" << Layout::Gray << false;
    QTest::newRow("ppm") << "ppm" << Layout::Rgb << true;
    QTest::newRow("wap") << "wap" << Layout::Mono << false;
    QTest::newRow("wbmp") << "wbmp" << Layout::Mono << false;
    QTest::newRow("wbm") << "wbm" << Layout::Mono << false;
    QTest::newRow("xpm") << "xpm" << Layout::Rgb << true;
    QTest::newRow("hdr") << "hdr" << Layout::Float << false;
    QTest::newRow("exr") << "exr" << Layout::Float << false;
    QTest::newRow("pfm") << "pfm" << Layout::Float << false;
}

// Every picture kind that FreeImage on this machine both reads and writes.
void TestImportFile::pictureOfEveryWritableKind()
{
    QFETCH(QString, extension);
    QFETCH(Layout, layout);
    QFETCH(bool, exactColours);

    // The suffix alone picks both FreeImage's writer and the import's road, so "jpeg", "jif" and
    // "jpe" each check their own entry in the list of accepted suffixes.
    QString const path = Path("picture." + extension);
    QVERIFY(SavePicture(path, 32, 32, layout));
    CheckPictureImport(path, exactColours);
}

void TestImportFile::pictureOfAReadOnlyKind_data()
{
    QTest::addColumn<QString>("extension");
    // An empty mode sends the row to the hand-built Sun raster instead of Pillow.
    QTest::addColumn<QString>("pillowMode");  // empty: written by hand
    QTest::addColumn<bool>("exactColours");

    QTest::newRow("pcx") << "pcx" << "RGB" << true;
    QTest::newRow("sgi") << "sgi" << "RGB" << true;
    QTest::newRow("dds") << "dds" << "RGBA" << true;
    QTest::newRow("xbm") << "xbm" << "1" << false;
    QTest::newRow("ras") << "ras" << "" << true;
}

// Kinds that FreeImage reads but cannot write: made by Pillow, or by hand for Sun raster.
void TestImportFile::pictureOfAReadOnlyKind()
{
    QFETCH(QString, extension);
    QFETCH(QString, pillowMode);
    QFETCH(bool, exactColours);

    QString const path = Path("readonly." + extension);
    if (pillowMode.isEmpty()) {
        QVERIFY(WriteBytes(path, SunRaster(32)));
    } else {
        // An absent Pillow fails the row instead of skipping it, so a machine without it cannot
        // pass these rows unnoticed.
        if (!HasPillow())
            QFAIL("Pillow for /usr/bin/python3 is not installed");
        QVERIFY(SaveWithPillow(path, 32, pillowMode));
    }
    CheckPictureImport(path, exactColours);
}

void TestImportFile::sixteenBitGreyKeepsItsLevels_data()
{
    QTest::addColumn<QString>("extension");

    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tiff";
    QTest::newRow("pgm") << "pgm";
}

// Grey levels of 16 bits keep their high byte; they are not stretched over the whole range.
void TestImportFile::sixteenBitGreyKeepsItsLevels()
{
    QFETCH(QString, extension);

    // FIT_UINT16 holds one 16-bit grey value a pixel, which is why each scan line is filled as
    // WORDs.
    Bitmap const grey(FreeImage_AllocateT(FIT_UINT16, 32, 32));
    QVERIFY(grey);
    for (unsigned y = 0; y < 32; ++y) {
        auto* const line = reinterpret_cast<WORD*>(FreeImage_GetScanLine(grey.get(), int(y)));
        // Scan line 31 is the top row.
        std::fill(line, line + 32, WORD(y == 31 ? 0x7E00 : 0x4000 + 0x100 * (y % 4)));
    }
    QString const path = Path("grey." + extension);
    QVERIFY(SaveBitmap(path, grey.get()));

    CDataIconImage* const image = ImportOne(path);
    QVERIFY(image);
    // pixels[0] is the top-left pixel: 0x7E00 keeps its high byte 0x7E in red, green and blue,
    // under full alpha.
    QCOMPARE(image->pixel->pixels[0], 0xFF7E7E7Eu);
    QCOMPARE(image->pixel->pixels[32 * 31], 0xFF404040u);
    QCOMPARE(image->pixel->pixels[32 * 30], 0xFF414141u);
}

void TestImportFile::floatingPointKeepsItsAlpha_data()
{
    QTest::addColumn<QString>("extension");

    QTest::newRow("exr") << "exr";
    QTest::newRow("tiff") << "tiff";
}

// Floating-point colours with alpha: the top row opaque red; below it, from the left, 8 columns
// transparent, 8 half transparent and 16 opaque, all blue.
void TestImportFile::floatingPointKeepsItsAlpha()
{
    QFETCH(QString, extension);

    Bitmap const picture(FreeImage_AllocateT(FIT_RGBAF, 32, 32));
    QVERIFY(picture);
    for (unsigned y = 0; y < 32; ++y) {
        auto* const line = reinterpret_cast<FIRGBAF*>(FreeImage_GetScanLine(picture.get(), int(y)));
        for (int x = 0; x < 32; ++x) {
            float const alpha = y == 31 || x >= 16 ? 1.0f : x >= 8 ? 0.5f : 0.0f;
            line[x] = y == 31 ? FIRGBAF{1, 0, 0, alpha} : FIRGBAF{0, 0, 1, alpha};
        }
    }
    QString const path = Path("float." + extension);
    QVERIFY(SaveBitmap(path, picture.get()));

    CDataIconImage* const image = ImportOne(path);
    QVERIFY(image);
    // The imported image is 32 bits deep, the depth that carries alpha.
    QCOMPARE(image->depth, 32);
    auto alpha = [image](int x, int y) { return image->pixel->pixels[32 * y + x] >> 24; };
    QCOMPARE(alpha(0, 0), 0xFFu);
    QCOMPARE(alpha(31, 0), 0xFFu);
    QCOMPARE(alpha(0, 5), 0u);
    // Column 12 lies in the half-transparent band: 0.5 of 255 is 127.5, which the import gives as
    // 0x80; alpha(20, 31) is on the bottom row in an opaque column.
    QCOMPARE(alpha(12, 5), 0x80u);
    QCOMPARE(alpha(20, 31), 0xFFu);
}

void TestImportFile::pipesAreRefused_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("icon") << "pipe.ico";
    QTest::newRow("library") << "pipe.icl";
    QTest::newRow("dynamic-link library") << "pipe.dll";
    QTest::newRow("executable") << "pipe.exe";
    QTest::newRow("macintosh icon") << "pipe.icns";
    QTest::newRow("picture") << "pipe.png";
}

// Opening a pipe waits for a writer that never comes; every road refuses it as a file it
// cannot read, so an import can always go on to its next file.
void TestImportFile::pipesAreRefused()
{
    QFETCH(QString, fileName);

    QString const path = Path(fileName);
    // A named pipe under a listed suffix lets the import reach each road's own handling before
    // refusing.
    QVERIFY(specialfiles::MakeFifo(path));
    CDataIconList list(nullptr);
    bool result = true;
    int count = -1;
    // The import runs inside EndsWithin, whose answer QVERIFY requires to be true; a road that
    // opened the pipe and waited would not end.
    QVERIFY(specialfiles::EndsWithin(
        path, [&] { result = theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count); }));
    // result starts true and count -1, so the refusal must write both.
    QVERIFY(!result);
    QCOMPARE(count, 0);
}

// A 32-pixel test picture gives one icon of one image, named after the file.
void TestImportFile::CheckPictureImport(QString const& path, bool exactColours)
{
    CDataIconList list(nullptr);
    int count = 0;
    // The path must hold a 32 × 32 picture; the helper checks one icon of one image and the base
    // name as its name.
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count));
    QCOMPARE(count, 1);
    CDataIcon* const icon = list.icons.first();
    QCOMPARE(icon->name(), QFileInfo(path).baseName());
    QCOMPARE(icon->images.count(), 1);
    CDataIconImage* const image = icon->images.first();
    QCOMPARE(image->width(), 32);
    QCOMPARE(image->height(), 32);
    // Layouts whose colours may change stop after the size checks.
    if (!exactColours)
        return;
    // The top row is red, the rest blue: the picture must not come out upside down.
    QCOMPARE(image->pixel->pixels[0] | 0xFF000000u, theTopColor);
    // Setting the alpha byte in both values before comparing leaves alpha out of it, so layouts
    // with and without alpha are held to the same colours.
    QCOMPARE(image->pixel->pixels[32 * 31] | 0xFF000000u, theBodyColor);
}

// Imports the file into the test's own list: its image when it gives one icon of one 32-pixel
// image, else null.
CDataIconImage* TestImportFile::ImportOne(QString const& path)
{
    // Clearing first frees the images of the previous call, so no pointer from it may still be in
    // use.
    imported.Clear();
    int count = 0;
    // Anything but exactly one icon returns null, which the caller's QVERIFY(image) turns into a
    // failure instead of reading the wrong image.
    if (!theServiceIcon.ImportFromFile(path, imported, QSize(-1, -1), &count) || count != 1)
        return nullptr;
    CDataIcon const* const icon = imported.icons.first();
    if (icon->images.count() != 1 || icon->images.first()->width() != 32 || icon->images.first()->height() != 32)
        return nullptr;
    return icon->images.first();
}

void TestImportFile::scalingAndLimits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("limit");
    // side is the expected square side, 0 meaning the import is refused; a limit of QSize(-1, -1)
    // means none.
    QTest::addColumn<int>("side");  // 0: refused

    QSize const none(-1, -1);
    // Squares larger than 256 are scaled down to 256.
    QTest::newRow("300 square scales to 256") << 300 << 300 << none << 256;
    // A 282 square comes out at 255, not 256, as the row name says, from scaling in single
    // precision.
    QTest::newRow("282 square scales to 255 in single precision") << 282 << 282 << none << 255;
    // Scaled, 1000 × 999 comes to 256 × 255, which is not square, so the import refuses it after
    // scaling.
    QTest::newRow("1000 by 999 scales to 256 by 255 and is refused") << 1000 << 999 << none << 0;
    QTest::newRow("256 square kept") << 256 << 256 << none << 256;
    QTest::newRow("16 square kept") << 16 << 16 << none << 16;
    // 16 is the smallest side kept; 15 and below are refused, as is any picture whose sides
    // differ.
    QTest::newRow("15 square refused") << 15 << 15 << none << 0;
    QTest::newRow("10 square refused") << 10 << 10 << none << 0;
    QTest::newRow("not square refused") << 32 << 16 << none << 0;
    // With a limit, a picture larger than it is refused instead of scaled: 300 × 200 against 256 ×
    // 256.
    QTest::newRow("limit refuses what would scale") << 300 << 200 << QSize(256, 256) << 0;
    QTest::newRow("limit reached exactly passes") << 256 << 256 << QSize(256, 256) << 256;
    // A limit on one side alone still refuses: QSize(256, 0) stops the width of 300, QSize(-1,
    // 256) the height of 300.
    QTest::newRow("width limit alone") << 300 << 300 << QSize(256, 0) << 0;
    QTest::newRow("height limit alone") << 200 << 300 << QSize(-1, 256) << 0;
    // Zero on both sides means no limit, like -1, so 300 scales to 256.
    QTest::newRow("zero limits mean none") << 300 << 300 << QSize(0, 0) << 256;
}

void TestImportFile::scalingAndLimits()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, limit);
    QFETCH(int, side);

    QString const path = Path("scaled.png");
    QVERIFY(SavePicture(path, width, height, Layout::Rgba));

    CDataIconList list(nullptr);
    int count = -1;
    // The result is true exactly when an image is expected, and the count follows it.
    QCOMPARE(theServiceIcon.ImportFromFile(path, list, limit, &count), side > 0);
    QCOMPARE(count, side > 0 ? 1 : 0);
    if (side == 0)
        return;
    CDataIconImage* const image = list.icons.first()->images.first();
    QCOMPARE(image->width(), side);
    QCOMPARE(image->height(), side);
    // The image library's icon writer compresses only its 256-pixel images.
    QCOMPARE(image->png, side == 256);
}

void TestImportFile::brokenIconFilesAddNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty icon") << "empty.ico" << QByteArray();
    // A header alone, with no directory entry behind it.
    QTest::newRow("icon header only") << "header.ico" << QByteArray("\0\0\1\0\1\0", 6);
    QTest::newRow("text as icon") << "text.ico" << QByteArray("not an icon at all");
    QTest::newRow("text as macintosh icon") << "text.icns" << QByteArray("not an icon family");
    // An icns header whose stated length is more than the 8 bytes written.
    QTest::newRow("icns header claiming more") << "short.icns" << QByteArray("icns\0\0\1\0", 8);
    // Starts with MZ but holds nothing else.
    QTest::newRow("text as library") << "text.icl" << QByteArray("MZ but nothing else");
    QTest::newRow("empty picture") << "empty.png" << QByteArray();
    // The PNG signature and the start of an IHDR chunk, 16 bytes, ending before the chunk's data.
    QTest::newRow("cut png") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void TestImportFile::brokenIconFilesAddNothing()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);

    QString const path = Path(fileName);
    QVERIFY(WriteBytes(path, bytes));
    CDataIconList list(nullptr);
    int count = -1;
    // Each must fail, report 0 and leave the list empty; no partial icon may be added from these.
    QVERIFY(!theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count));
    QCOMPARE(count, 0);
    QVERIFY(list.icons.isEmpty());
}

void TestImportFile::macintoshIconFromPng2icns()
{
    // An absent png2icns fails the test instead of skipping it.
    if (QStandardPaths::findExecutable("png2icns").isEmpty())
        QFAIL("png2icns (icnsutils) is not installed");
    QString const png = Path("source.png");
    QString const icns = Path("Mac.Icon.icns");
    QVERIFY(SavePicture(png, 32, 32, Layout::Rgba));
    // png2icns takes the output path first, then the source PNG.
    QVERIFY(Run("png2icns", {icns, png}));

    CDataIconList list(nullptr);
    int count = 0;
    QVERIFY(theServiceIcon.ImportFromFile(icns, list, QSize(-1, -1), &count));
    QCOMPARE(count, 1);
    // From Mac.Icon.icns the name stops at the first dot, giving "Mac".
    QCOMPARE(list.icons.first()->name(), QString("Mac"));
    QVERIFY(!list.icons.first()->images.isEmpty());
    CDataIconImage* const image = list.icons.first()->images.first();
    QCOMPARE(image->width(), 32);
    // Only the first image is checked, for its side and its top-left colour with alpha set aside.
    QCOMPARE(image->pixel->pixels[0] | 0xFF000000u, theTopColor);
}

// The library writer names a blank icon after its position; only icons without any name in
// the file take the base name (see the PE files below).
void TestImportFile::iconLibraryKeepsItsOwnNames()
{
    // The base name "Library" never appears, because every icon gets a name from the file.
    QString const path = Path("Library.v2.icl");
    {
        CDataIconList icons(nullptr);
        icons.Add(MakeIcon("One", 16));
        // A name of spaces only counts as blank, and the writer names that icon after its
        // position, "Icon 2".
        icons.Add(MakeIcon("   ", 32));
        icons.Add(MakeIcon("Three", 48));
        CDataIcl file(path);
        // Save returns 0 on success; the block ends the writer and its icons before the import
        // reads the path.
        QCOMPARE(file.Save(icons.icons), 0);
    }

    CDataIconList list(nullptr);
    // An icon already in the list shows that the import appends after it and that count covers
    // only the new ones: 3 added, 4 in all.
    list.Add(MakeIcon("already there", 16));
    int count = 0;
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count));
    QCOMPARE(count, 3);
    QCOMPARE(list.icons.count(), 4);
    QCOMPARE(list.icons[0]->name(), QString("already there"));
    QCOMPARE(list.icons[1]->name(), QString("One"));
    QCOMPARE(list.icons[2]->name(), QString("Icon 2"));
    QCOMPARE(list.icons[3]->name(), QString("Three"));
    QCOMPARE(list.icons[3]->images.first()->width(), 48);
}

// The group of the third icon is spoiled, so the reader fails after appending two icons; the
// names resource is read only after a complete walk, and the import names nothing either.
void TestImportFile::partialLibraryKeepsTheIconsRead()
{
    QString const path = Path("broken.icl");
    {
        CDataIconList icons(nullptr);
        icons.Add(MakeIcon("One", 16));
        icons.Add(MakeIcon("Two", 32));
        icons.Add(MakeIcon("Three", 48));
        CDataIcl file(path);
        QCOMPARE(file.Save(icons.icons), 0);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The bytes that the library writer lays down at the start of the third icon's group for these
    // three icons.
    QByteArray const thirdGroup("\0\0\1\0\1\0\x30\x30", 8);
    // lastIndexOf takes the last match, so an earlier group with the same bytes is left alone; at
    // > 0 proves the pattern was found.
    qsizetype const at = bytes.lastIndexOf(thirdGroup);
    QVERIFY(at > 0);
    // Overwriting the group's first byte spoils its header.
    bytes[at] = 1;
    QVERIFY(file.seek(0));
    // Writing back the same length from the start keeps the file size unchanged.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    CDataIconList list(nullptr);
    int count = -1;
    // The import fails yet keeps the two icons it had appended: count 2, list 2, and no names,
    // since the names resource is never reached.
    QVERIFY(!theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count));
    QCOMPARE(count, 2);
    QCOMPARE(list.icons.count(), 2);
    QCOMPARE(list.icons[0]->name(), QString());
    // The second kept icon is the 32-pixel one, so the icons keep the file's order.
    QCOMPARE(list.icons[1]->images.first()->width(), 32);
}

void TestImportFile::peFileWithoutIcons_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("dll");
    QTest::addColumn<bool>("resources");

    // resources true links an RCDATA resource and no icon; false links a PE with no resource
    // section at all.
    QTest::newRow("dynamic-link library") << "plain.dll" << true << true;
    QTest::newRow("executable") << "plain.exe" << false << true;
    QTest::newRow("dynamic-link library without a resource section") << "bare.dll" << true << false;
    QTest::newRow("executable without a resource section") << "bare.exe" << false << false;
}

// A program without icons, also one without any resources, is read whole: it holds no icon.
void TestImportFile::peFileWithoutIcons()
{
    QFETCH(QString, fileName);
    QFETCH(bool, dll);
    QFETCH(bool, resources);
    if (!HasPeTools())
        QFAIL("binutils-mingw-w64 is not installed");

    QString const path = Path(fileName);
    QVERIFY(resources ? BuildPe(dir->path(), "1 RCDATA { \"no icons here\" }\n", path, dll)
                      : BuildPeWithoutResources(dir->path(), path, dll));
    CDataIconList list(nullptr);
    int count = -1;
    // outcome and reason start at values that the import must overwrite.
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::NotRead;
    QString reason = "not set";
    // A program without icons reads successfully: result true, outcome Read, an empty reason and
    // count 0.
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count, &outcome, &reason));
    QCOMPARE(count, 0);
    QCOMPARE(outcome, CServiceIcon::ReadOutcome::Read);
    QCOMPARE(reason, QString());
}

void TestImportFile::peFileWithIcons()
{
    if (!HasPeTools())
        QFAIL("binutils-mingw-w64 is not installed");
    // Two icon files of 16 and 32 pixels become ICON resources 1 and 2 through the .rc text given
    // to BuildPe.
    QVERIFY(SaveIcon(Path("first.ico"), 16));
    QVERIFY(SaveIcon(Path("second.ico"), 32));
    QString const path = Path("tool.exe");
    QVERIFY(BuildPe(dir->path(), "1 ICON \"first.ico\"\n2 ICON \"second.ico\"\n", path, false));

    CDataIconList list(nullptr);
    int count = 0;
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count));
    QCOMPARE(count, 2);
    // A PE holds no icon names here, so both icons take the file's base name "tool".
    QCOMPARE(list.icons[0]->name(), QString("tool"));
    QCOMPARE(list.icons[1]->name(), QString("tool"));
    QCOMPARE(list.icons[1]->images.first()->width(), 32);
}

void TestImportFile::countIsGrowthOfTheList()
{
    QString const path = Path("grow.ico");
    QVERIFY(SaveIcon(path, 48));
    CDataIconList list(nullptr);
    list.Add(MakeIcon("first", 16));
    list.Add(MakeIcon("second", 16));
    int count = -1;
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &count));
    // count is 1, the growth of the list, not 3, its size.
    QCOMPARE(count, 1);
    QCOMPARE(list.icons.last()->name(), QString("grow"));
    // A null count pointer is accepted; the second import of the same file adds one more icon,
    // making 4.
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr));
    QCOMPARE(list.icons.count(), 4);
}

// Provides main with a QCoreApplication and no GUI; the helpers and test functions defined below
// still belong to TestImportFile.
QTEST_GUILESS_MAIN(TestImportFile)
namespace {

// An icon file of four images whose bytes end where the fourth image would start.
bool WriteCutIcon(QString const& path)
{
    CDataIcon icon;
    for (int side : {16, 24, 32, 48})
        icon.Add(SampleImage(side, 32));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The icon is saved into memory by CDataIcon's icon writer, whose layout the directory
    // arithmetic below reads.
    if (!buffer.open(QIODevice::WriteOnly) || !icon.Save(&buffer, CDataIcon::Icon, -1, 0, 0))
        return false;
    // Entry 3, the fourth, starts at 6 + 3 × 16 = 54 and holds its image offset at byte 12 of it,
    // byte 66; keeping only the bytes before that offset leaves three images whole and the fourth
    // past the end.
    quint32 const fourth = qFromLittleEndian<quint32>(bytes.constData() + 6 + 3 * 16 + 12);
    return WriteBytes(path, bytes.left(fourth));
}

FileMaker Bytes(QByteArray const& bytes)
{
    // Captures the bytes by value, so the maker can run long after the row that built it.
    return [bytes](QString const& path) { return WriteBytes(path, bytes); };
}

// What one import of a file gave back, with the images of the icons it added.
struct Imported
{
    bool result = false;
    int added = -1;
    // The defaults differ from anything the import should write, added -1, outcome Skipped and
    // reason "unset", so an output left unwritten fails its comparison.
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::Skipped;
    QString reason = "unset";
    // The sum of the images over every icon added.
    int images = 0;
};

Imported ImportAlone(QString const& path)
{
    Imported got;
    // Each call gets its own empty list, so added and images count this file alone.
    CDataIconList list(nullptr);
    got.result = theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &got.added, &got.outcome, &got.reason);
    for (CDataIcon const* icon : list.icons)
        got.images += int(icon->images.count());
    return got;
}

} // namespace

void TestImportFile::cutFilesAreTold_data()
{
    using IcnsFixtures::Element;
    using IcnsFixtures::IcnsFile;
    using Outcome = CServiceIcon::ReadOutcome;
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FileMaker>("make");
    QTest::addColumn<bool>("result");
    QTest::addColumn<Outcome>("outcome");
    // count -1 asks the check to work out the icons that fit the budget for the written file's
    // size.
    QTest::addColumn<int>("count");       // -1: the icons within the library's pixel budget
    QTest::addColumn<QString>("reason");  // %1: that count

    // The common tail of the budget reasons; each row puts its counts in front.
    QString const memory = ": the rest would take more memory than a file of this size may";
    QTest::newRow("library of 2,000 PNG icons: read in part")
        << "many.icl"
        << FileMaker([](QString const& path) {
               return IclCutFixtures::WriteDistinctPngIcons(path, IclCutFixtures::kDistinctIcons, IclCutFixtures::kPngBytes);
           })
        << true << Outcome::ReadInPart << -1 << "%1 of 2000 icons" + memory;
    // One PNG listed 65,535 times spends the budget before a first icon, so nothing is added and
    // the result is false.
    QTest::newRow("library of one PNG listed 65,535 times: not read")
        << "listed.icl"
        << FileMaker([](QString const& path) {
               return IclCutFixtures::WriteOnePngListed(path, IclCutFixtures::kListings, IclCutFixtures::kPngBytes);
           })
        << false << Outcome::NotRead << 0 << "0 of 1 icon" + memory;
    // 100 icons stay within the budget, and the .dll suffix takes the same road as .icl.
    QTest::newRow("library of 100 PNG icons: read whole")
        << "few.dll"
        << FileMaker([](QString const& path) {
               return IclCutFixtures::WriteDistinctPngIcons(path, 100, IclCutFixtures::kPngBytes);
           })
        << true << Outcome::Read << 100 << QString();
    // MacOsIcns holds 10 elements: 8 of types not read and 2 read ones that make one icon.
    QTest::newRow("icns as macOS writes it: read in part")
        << "mac.icns" << Bytes(IcnsFixtures::MacOsIcns()) << true << Outcome::ReadInPart << 1
        << "2 of 10 images: 8 are of types not read here "
           "('icp4', 'icp5', 'ic11', 'ic12', 'ic07', 'ic13', 'ic14', 'ic10')";
    QTest::newRow("icns of an 'ic10' alone: not read")
        << "retina.icns" << Bytes(IcnsFile({Element("ic10", IcnsFixtures::SolidPng(1024, qRgb(1, 2, 3)))}))
        << false << Outcome::NotRead << 0 << "0 of 1 image: 1 is of a type not read here ('ic10')";
    QTest::newRow("icns of an 'ic08': read whole")
        << "one.icns" << Bytes(IcnsFile({Element("ic08", IcnsFixtures::SolidPng(256, qRgb(1, 2, 3)))})) << true
        << Outcome::Read << 1 << QString();
    // FileMaker wraps the plain function WriteCutIcon.
    QTest::newRow("icon file cut after three of four images: read in part")
        << "cut.ico" << FileMaker(WriteCutIcon) << true << Outcome::ReadInPart << 1
        << "3 of 4 images: 1 lies past the end of the file";
}

// A library or icon file that a budget or an unread element type cut short is read in part, one
// of which nothing was read is not read, and each says why; a file read whole says nothing.
void TestImportFile::cutFilesAreTold()
{
    QFETCH(QString, fileName);
    QFETCH(FileMaker, make);
    QFETCH(bool, result);
    QFETCH(CServiceIcon::ReadOutcome, outcome);
    QFETCH(int, count);
    QFETCH(QString, reason);

    QString const path = Path(fileName);
    QVERIFY(make(path));
    // For the budget rows the expected count comes from IconsWithinBudget on the actual file size,
    // must lie strictly between 0 and the total so the file really is cut, and fills %1 of the
    // reason.
    if (count < 0) {
        count = IclCutFixtures::IconsWithinBudget(QFileInfo(path).size(), IclCutFixtures::kDistinctIcons);
        QVERIFY(count > 0 && count < IclCutFixtures::kDistinctIcons);
        reason = reason.arg(count);
    }
    Imported const got = ImportAlone(path);
    QCOMPARE(got.result, result);
    QCOMPARE(got.added, count);
    QCOMPARE(got.outcome, outcome);
    QCOMPARE(got.reason, reason);
}

// ---- what the library and icon-file readers leave out, and the words that tell it ------------

namespace {

using namespace IclLossFixtures;

// Builds TenIconLibrary, applies the patch, then optionally converts to PE32+; an empty library
// returns false, which the row's QVERIFY(make(path)) reports.
FileMaker Library(Patch const& patch, bool pe32Plus = false)
{
    return [=](QString const& path) {
        QByteArray bytes = TenIconLibrary();
        if (bytes.isEmpty())
            return false;
        patch(bytes);
        // The patch sees the library before any PE32+ conversion.
        if (pe32Plus)
            AsPe32Plus(bytes);
        return WriteBytes(path, bytes);
    };
}

// An icon file of 32-bit images of the sides given, as the icon writer lays it out, then patched;
// entry i lies at 6 + 16 i, its offset at 12 bytes into it.
FileMaker IconFile(QList<int> const& sides, Patch const& patch)
{
    // The sides and patch are captured by value, since the maker runs later from the test table.
    return [=](QString const& path) {
        CDataIcon icon;
        for (int side : sides)
            icon.Add(SampleImage(side, 32));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly) || !icon.Save(&buffer, CDataIcon::Icon, -1, 0, 0))
            return false;
        patch(bytes);
        return WriteBytes(path, bytes);
    };
}

qsizetype EntryImage(QByteArray const& bytes, int entry)
{
    // The entry's image offset: the 32-bit value 12 bytes into its 16-byte directory entry, which
    // starts after the 6-byte header.
    return IclFixtures::U32At(bytes, 6 + 16 * entry + 12);
}

// Byte 14 of a DIB header holds its bit count (WriteOverlappingImages writes 32 there), so this
// rewrites the bit count of each listed entry's image.
Patch EntryBitCount(QList<int> const& entries, quint32 bits)
{
    return [=](QByteArray& bytes) {
        for (int entry : entries)
            IclFixtures::PutU16At(bytes, EntryImage(bytes, entry) + 14, bits);
    };
}

Patch EntryOffset(QList<int> const& entries, std::function<quint32(QByteArray const&)> const& offset)
{
    // offset is called anew for each entry on the bytes as patched so far; first reads entry 0, so
    // entries 3 and 4 both get the first image's offset.
    return [=](QByteArray& bytes) {
        for (int entry : entries)
            IclFixtures::PutU32At(bytes, 6 + 16 * entry + 12, offset(bytes));
    };
}

// The last entry's image becomes a valid black PNG of 5,000 x 5,000 pixels, more than a small
// file may decode.
void HugeLastImage(QByteArray& bytes)
{
    // The entry count is the 16-bit value at byte 4, so last is its index.
    int const last = int(IclFixtures::U16At(bytes, 4)) - 1;
    // 5,000 × 5,000 is 25,000,000 pixels.
    QByteArray const png = PngFixtures::BlackPng(5000, 5000);
    // Byte 8 of the entry is the image size and byte 12 its offset; pointing the offset at the
    // current end and appending the PNG leaves the old image as bytes no entry lists.
    IclFixtures::PutU32At(bytes, 6 + 16 * last + 8, quint32(png.size()));
    IclFixtures::PutU32At(bytes, 6 + 16 * last + 12, quint32(bytes.size()));
    bytes += png;
}

// An icon file of 500 entries that each point at the next of a run of 40-byte DIB headers of
// 64 x 64 pixels at 32 bits: each image's data runs over the headers behind it, so the file hands
// the decoder its bytes many times over.
bool WriteOverlappingImages(QString const& path)
{
    constexpr int entries = 500;
    // Twice as many headers as entries, so the run of headers reaches past the last entry's start.
    constexpr int headers = 1000;
    QByteArray header(40, '\0');
    IclFixtures::PutU32At(header, 0, 40);
    IclFixtures::PutU32At(header, 4, 64);
    // The header states 64 wide and 128 high, twice the side, as icon DIBs count the mask rows
    // too; then one plane and 32 bits.
    IclFixtures::PutU32At(header, 8, 128);
    IclFixtures::PutU16At(header, 12, 1);
    IclFixtures::PutU16At(header, 14, 32);
    QByteArray bytes(6 + 16 * entries, '\0');
    // Type 1 at byte 2 and the entry count at byte 4 make the icon-file header, with byte 0 left
    // zero.
    IclFixtures::PutU16At(bytes, 2, 1);
    IclFixtures::PutU16At(bytes, 4, entries);
    for (int i = 0; i < entries; ++i) {
        // Each entry claims 40 + 64 × 64 × 4 = 16,424 bytes of image.
        IclFixtures::PutU32At(bytes, 6 + 16 * i + 8, 40 + 64 * 64 * 4);
        // Entry i points at 6 + 16 × 500 + 40 i = 8,006 + 40 i, the i-th header; the next header
        // lies only 40 bytes on, so every image's claimed bytes cover the images after it.
        IclFixtures::PutU32At(bytes, 6 + 16 * i + 12, quint32(6 + 16 * entries + 40 * i));
    }
    // The file is 8,006 + 40 × 1,000 = 48,006 bytes; the last entry's data ends at 8,006 + 40 ×
    // 499 + 16,424 = 44,390, inside the file, so only the overlap limit cuts the read.
    return WriteBytes(path, bytes + header.repeated(headers));
}

// A PE32+ DLL linked by binutils of two icons, the second's one image a DIB of 7 bits; false
// when the tools are missing.
bool WriteLinkedDll(QString const& path)
{
    // Both icon files are written beside the DLL, since the .rc text names them from that folder.
    QString const folder = QFileInfo(path).absolutePath();
    QByteArray bad;
    QBuffer buffer(&bad);
    CDataIcon icon;
    icon.Add(SampleImage(32, 32));
    // Returns false before building when binutils is absent, which the row's QVERIFY(make(path))
    // then reports.
    if (!HasPeTools() || !SaveIcon(folder + "/good.ico", 16) || !buffer.open(QIODevice::WriteOnly)
        || !icon.Save(&buffer, CDataIcon::Icon, -1, 0, 0))
        return false;
    // The single image of bad.ico gets a bit count of 7, so the second ICON resource cannot be
    // decoded.
    EntryBitCount({0}, 7)(bad);
    // BuildPe's last argument true builds a DLL, as in peFileWithoutIcons.
    return WriteBytes(folder + "/bad.ico", bad)
        && BuildPe(folder, "1 ICON \"good.ico\"\n2 ICON \"bad.ico\"\n", path, true);
}

Patch Count(quint32 count)
{
    // Overwrites the directory's entry count at byte 4 and leaves the entries as they were.
    return [=](QByteArray& bytes) { IclFixtures::PutU16At(bytes, 4, count); };
}

} // namespace

void TestImportFile::lossesAreTold_data()
{
    using Outcome = CServiceIcon::ReadOutcome;
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FileMaker>("make");
    QTest::addColumn<bool>("result");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("icons");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("reason");

    // A patch that changes nothing, for the files as written.
    Patch const none = [](QByteArray&) {};
    QString const oneUndecoded = "9 of 10 icons: 1 could not be decoded";
    // The library as written holds 10 icons of two images each, 20 in all.
    QTest::newRow("library as written: read whole")
        << "ten.icl" << Library(none) << true << Outcome::Read << 10 << 20 << QString();
    // Images 6 and 7 are the two images of one icon, so damaging both loses that icon: 9 icons, 18
    // images.
    QTest::newRow("library: one icon's PNG data damaged")
        << "png.icl" << Library(DamagedPng({6, 7})) << true << Outcome::ReadInPart << 9 << 18 << oneUndecoded;
    QTest::newRow("library: one icon's DIBs of 7 bits")
        << "seven.icl" << Library(BitCount({6, 7}, 7)) << true << Outcome::ReadInPart << 9 << 18 << oneUndecoded;
    QTest::newRow("library: one icon's DIBs of 2 bits")
        << "two.icl" << Library(BitCount({6, 7}, 2)) << true << Outcome::ReadInPart << 9 << 18 << oneUndecoded;
    QTest::newRow("library: a group lists an image ID that no image has")
        << "id.icl" << Library(MissingId(3)) << true << Outcome::ReadInPart << 9 << 18
        << "9 of 10 icons: 1 names an image the file does not hold; 2 images are listed by no icon";
    // A plane count of 0 in both images still reads whole, as the row name says the reader does
    // not consult it.
    QTest::newRow("library: DIBs of 0 planes, which are not consulted: read whole")
        << "planes.icl" << Library(Planes({6, 7}, 0)) << true << Outcome::Read << 10 << 20 << QString();
    // Images 2, 8 and 14 each belong to a different icon: all 10 icons stay with 20 − 3 = 17
    // images.
    QTest::newRow("library: three icons keep one of their two images")
        << "some.icl" << Library(BitCount({2, 8, 14}, 7)) << true << Outcome::ReadInPart << 10 << 17
        << "10 of 10 icons, 3 of them without some of their images: those could not be decoded";
    // Images 6 and 7 lose one icon and image 11 one image of another: 9 icons and 20 − 2 − 1 = 17
    // images.
    QTest::newRow("library: one icon lost, one without an image")
        << "mixed.icl" << Library(Both(BitCount({6, 7}, 7), BitCount({11}, 7))) << true << Outcome::ReadInPart << 9 << 17
        << "9 of 10 icons, 1 of them without some of its images: 1 other icon and the missing images could not be "
           "decoded";
    // all lists every image index below kLossImages, so every icon becomes undecodable.
    QList<int> all;
    for (int image = 0; image < kLossImages; ++image)
        all += image;
    QTest::newRow("library: every icon undecodable: not read")
        << "none.icl" << Library(BitCount(all, 7)) << false << Outcome::NotRead << 0 << 0
        << "0 of 10 icons: 10 could not be decoded";
    QString const fifthOutside = "9 of 10 icons: 1 lies outside the file's resources";
    // Indexes from kLossImages on address the groups, so kLossImages + 4 is the fifth group.
    QTest::newRow("library: the fifth group's data outside the file")
        << "entry.icl" << Library(DataOutside(kLossImages + 4)) << true << Outcome::ReadInPart << 9 << 18 << fifthOutside;
    // With the names resource outside the file all 10 icons are kept, yet the result is false
    // while the outcome is ReadInPart.
    QTest::newRow("library: the names outside the file")
        << "names.icl" << Library(DataOutside(kNamesResource)) << false << Outcome::ReadInPart << 10 << 20
        << "10 of 10 icons: the file is damaged after them";
    // GroupHeader(0, 1) spoils the first group's header, so nothing is read and the reason speaks
    // of the file as a whole.
    QTest::newRow("library: the first group damaged: not read")
        << "first.icl" << Library(GroupHeader(0, 1)) << false << Outcome::NotRead << 0 << 0
        << "the file is damaged, or is not an icon library or program";
    QTest::newRow("library: text: not read")
        << "text.icl" << Bytes("MZ and nothing else") << false << Outcome::NotRead << 0 << 0
        << "the file is damaged, or is not an icon library or program";
    QTest::newRow("PE32+ library as written: read whole")
        << "wide.dll" << Library(none, true) << true << Outcome::Read << 10 << 20 << QString();
    QTest::newRow("PE32+ library: one icon's PNG data damaged")
        << "wide-png.dll" << Library(DamagedPng({6, 7}), true) << true << Outcome::ReadInPart << 9 << 18 << oneUndecoded;
    // Images 6 and 7 at 2 bits lose one icon, and images 0, 2 and 4 lose one image from each of
    // three others: 9 icons, 20 − 2 − 3 = 15 images.
    QTest::newRow("PE32+ library: one icon's DIBs of 2 bits, three without one image")
        << "wide-dib.dll" << Library(Both(BitCount({6, 7}, 2), BitCount({0, 2, 4}, 7)), true) << true
        << Outcome::ReadInPart << 9 << 15
        << "9 of 10 icons, 3 of them without some of their images: 1 other icon and the missing images could not be "
           "decoded";
    QTest::newRow("PE32+ library: the fifth group's data outside the file")
        << "wide-entry.dll" << Library(DataOutside(kLossImages + 4), true) << true << Outcome::ReadInPart << 9 << 18
        << fifthOutside;
    // Data entries 10 and 11 are the two images of the sixth icon; lying outside the file, they
    // count as images the file does not hold.
    QTest::newRow("library: the sixth group's images outside the file")
        << "images.icl" << Library(Both(DataOutside(10), DataOutside(11))) << true << Outcome::ReadInPart << 9 << 18
        << "9 of 10 icons: 1 names an image the file does not hold";
    // Three groups outside the file and then a spoiled fourth group: nothing is kept, and the
    // reason names both causes.
    QTest::newRow("library: the fourth group's table damaged after three groups outside the file")
        << "damaged.icl"
        << Library(Both(GroupHeader(3, 1), [](QByteArray& bytes) {
               for (int icon : {0, 1, 2})
                   DataOutside(kLossImages + icon)(bytes);
           }))
        << false << Outcome::NotRead << 0 << 0 << "0 of 10 icons: 3 lie outside the file's resources; the file is damaged after them";
    // Only the 16-pixel icon from good.ico survives: 1 icon of 1 image.
    QTest::newRow("PE32+ DLL linked by binutils: one of two icons undecodable")
        << "linked.dll" << FileMaker(WriteLinkedDll) << true << Outcome::ReadInPart << 1 << 1
        << "1 of 2 icons: 1 could not be decoded";

    QList<int> const five{16, 24, 32, 48, 64};
    // The offset of entry 0's image, used to point other entries at it.
    auto const first = [](QByteArray const& bytes) { return quint32(EntryImage(bytes, 0)); };
    QTest::newRow("icon file as written: read whole")
        << "five.ico" << IconFile(five, none) << true << Outcome::Read << 1 << 5 << QString();
    // Entries 1 and 3 at 7 bits leave 3 of 5 images.
    QTest::newRow("icon file: two DIBs of 7 bits")
        << "seven.ico" << IconFile(five, EntryBitCount({1, 3}, 7)) << true << Outcome::ReadInPart << 1 << 3
        << "3 of 5 images: 2 could not be decoded";
    QTest::newRow("icon file: two entries repeat the first image")
        << "repeat.ico" << IconFile(five, EntryOffset({3, 4}, first)) << true << Outcome::ReadInPart << 1 << 3
        << "3 of 5 images: 2 repeat an image read before";
    // Offset 0x7FFFFFF0 lies far past the end of the file.
    QTest::newRow("icon file: one entry past the end of the file")
        << "past.ico" << IconFile(five, EntryOffset({4}, [](QByteArray const&) { return 0x7FFFFFF0u; })) << true
        << Outcome::ReadInPart << 1 << 4 << "4 of 5 images: 1 lies past the end of the file";
    QTest::newRow("icon file: one image beyond the pixel budget")
        << "huge.ico" << IconFile({16, 32}, HugeLastImage) << true << Outcome::ReadInPart << 1 << 1
        << "1 of 2 images: 1 would take more memory than a file of this size may";
    // The file of 48,006 bytes may hand the decoder 16 times its size: 46 images of 16,424 bytes.
    QTest::newRow("icon file: images that overlap the others")
        << "overlap.ico" << FileMaker(WriteOverlappingImages) << true << Outcome::ReadInPart << 1 << 46
        << "46 of 500 images: 454 overlap other images more than a file of this size may";
    // Entry 1 at 2 bits and entry 4 repeating entry 0 leave 5 − 1 − 1 = 3 images.
    QTest::newRow("icon file: one damaged, one repeated")
        << "mixed.ico" << IconFile(five, Both(EntryBitCount({1}, 2), EntryOffset({4}, first))) << true
        << Outcome::ReadInPart << 1 << 3 << "3 of 5 images: 1 could not be decoded; 1 repeats an image read before";
    QTest::newRow("icon file: the only entry damaged: not read")
        << "only.ico" << IconFile({32}, EntryBitCount({0}, 2)) << false << Outcome::NotRead << 0 << 0
        << "0 of 1 image: 1 could not be decoded";
    QTest::newRow("icon file: the only entry beyond the pixel budget: not read")
        << "only-huge.ico" << IconFile({32}, HugeLastImage) << false << Outcome::NotRead << 0 << 0
        << "0 of 1 image: 1 would take more memory than a file of this size may";
    // Count(65535) keeps the five entries but claims 65,535 of them.
    QTest::newRow("icon file: a directory of more entries than the file holds: not read")
        << "count.ico" << IconFile(five, Count(65535)) << false << Outcome::NotRead << 0 << 0
        << "its directory lists 65535 images, more than the file holds";
    QTest::newRow("icon file: a header of one entry and no entry: not read")
        << "header.ico" << Bytes(QByteArray("\0\0\1\0\1\0", 6)) << false << Outcome::NotRead << 0 << 0
        << "its directory lists 1 image, more than the file holds";
    QTest::newRow("icon file: a header of no entry: not read")
        << "empty.ico" << Bytes(QByteArray("\0\0\1\0\0\0", 6)) << false << Outcome::NotRead << 0 << 0
        << "the file lists no image";
    // Three bytes, shorter than the 6-byte header.
    QTest::newRow("icon file: shorter than its header: not read")
        << "short.ico" << Bytes(QByteArray("\0\0\1", 3)) << false << Outcome::NotRead << 0 << 0
        << "the file is too short to be an icon file";
}

// Whatever a library or icon file holds and the reader leaves out makes the file read in part,
// or not read when nothing is left, and the reason counts it in the user's words.
void TestImportFile::lossesAreTold()
{
    QFETCH(QString, fileName);
    QFETCH(FileMaker, make);
    QFETCH(bool, result);
    QFETCH(CServiceIcon::ReadOutcome, outcome);
    QFETCH(int, icons);
    QFETCH(int, images);
    QFETCH(QString, reason);

    QString const path = Path(fileName);
    QVERIFY(make(path));
    // Each maker writes a fresh file into the renewed folder before one import into its own list.
    Imported const got = ImportAlone(path);
    QCOMPARE(got.result, result);
    QCOMPARE(got.outcome, outcome);
    QCOMPARE(got.reason, reason);
    QCOMPARE(got.added, icons);
    QCOMPARE(got.images, images);
}

void TestImportFile::icnsLeftOutIsTold_data()
{
    using namespace IcnsFixtures;
    using Outcome = CServiceIcon::ReadOutcome;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("reason");

    // One 256-pixel PNG that the rows use whole or cut in half.
    QByteArray const png = SolidPng(256, qRgb(1, 2, 3));
    // Half the PNG makes the ic08 element damaged, while icl8 and ICN# give the other two images
    // of the one icon.
    QTest::newRow("a damaged PNG element: read in part")
        << IcnsFile({Element("ic08", png.left(png.size() / 2)), Element("icl8", QByteArray(1024, '\x05')),
                     Element("ICN#", QByteArray(256, '\xFF'))})
        << Outcome::ReadInPart << 1 << "2 of 3 images: 1 is damaged";
    QTest::newRow("a damaged element beside six of types not read: read in part")
        << DamagedBesideUnread() << Outcome::ReadInPart << 1
        << "1 of 8 images: 1 is damaged; 6 are of types not read here ('icp4', 'icp5', 'ic11', 'ic12', 'ic07', "
           "'ic13')";
    QTest::newRow("an 'is32' without its mask: read in part")
        << IcnsFile({Element("is32", QByteArray(1024, '\x11')), Element("ic08", png)}) << Outcome::ReadInPart << 1
        << "1 of 2 images: 1 lacks its mask";
    // 10,000 one-byte is32 elements, each without a mask, so none is read.
    QTest::newRow("10,000 'is32' without their mask: not read")
        << RepeatedElementIcns("is32", QByteArray(1, '\0'), 10000) << Outcome::NotRead << 0
        << "0 of 10000 images: 10000 lack their masks";
    // The file holds the PNG with 16 bytes of headers around it, png.size() + 16, and LengthOneOff
    // makes its header state one byte more.
    QTest::newRow("a header length one byte off: not read")
        << LengthOneOff(IcnsFile({Element("ic08", png)})) << Outcome::NotRead << 0
        << QString("its length does not match its header: the header states %1 bytes, the file holds %2")
               .arg(png.size() + 17)
               .arg(png.size() + 16);
    QTest::newRow("the last element cut: not read")
        << LastElementCut() << Outcome::NotRead << 0
        << "it is damaged: the element at byte 1304 states a length of 400 bytes, which the file does not hold";
    // An icnV element alone carries no image.
    QTest::newRow("markers alone: not read") << IcnsFile({Element("icnV", Be32(0))}) << Outcome::NotRead << 0
                                             << "it holds no images";
}

// An icns file of which something was left out is read in part, one of which nothing was read
// is not read, and each says why in words that account for every element left.
void TestImportFile::icnsLeftOutIsTold()
{
    QFETCH(QByteArray, file);
    QFETCH(CServiceIcon::ReadOutcome, outcome);
    QFETCH(int, count);
    QFETCH(QString, reason);

    QString const path = Path("crafted.icns");
    QVERIFY(WriteBytes(path, file));
    Imported const got = ImportAlone(path);
    // result is true exactly when an icon was added.
    QCOMPARE(got.result, count > 0);
    QCOMPARE(got.added, count);
    QCOMPARE(got.outcome, outcome);
    QCOMPARE(got.reason, reason);
}

namespace {

bool WriteLargeIcns(QString const& path)
{
    using namespace IcnsFixtures;
    // The ic09 element decodes to 1,024 × 1,024 pixels; at four bytes each that is 4,194,304
    // bytes, the same as the 1 << 22 used as the failing size below.
    return WriteBytes(path, IcnsFile({Element("ic08", SolidPng(256, qRgb(1, 2, 3))),
                                      Element("ic09", PngFixtures::BlackPng(1024, 1024))}));
}

// A library of three icons: the first of one pixel; the second states 4,096 x 4,096 pixels whose
// data it lacks, which fills what may be decoded ahead; the third a PNG of 1,500 x 1,500 pixels,
// decoded only once the first icon is in the list.
bool WriteLibraryDecodingLate(QString const& path)
{
    using namespace IclCutFixtures;
    CDataIconList list(nullptr);
    for (int i = 0; i < 3; ++i)
        list.Add(IclFixtures::MakeIcon(QString("L%1").arg(i + 1), {IclFixtures::MakeImage(1, 1, 32, unsigned(i))}));
    if (CDataIcl(path).Save(list.icons) != CDataIcl::NoError)
        return false;
    QByteArray const bytes = IclFixtures::ReadAll(path);
    // Copies the first icon's image data, taking its offset from DataEntry(3, 3, 0) and its length
    // from the four bytes after it.
    QByteArray const first = bytes.mid(IclFixtures::U32At(bytes, DataEntry(3, 3, 0)), IclFixtures::U32At(bytes, DataEntry(3, 3, 0) + 4));
    // A bare 40-byte DIB header stating 4,096 × 4,096 at 32 bits with no pixels behind it, its
    // height doubled for the mask; 4,096 × 4,096 × 4 is 67,108,864 bytes stated.
    QByteArray header(40, '\0');
    IclFixtures::PutU32At(header, 0, 40);
    IclFixtures::PutU32At(header, 4, 4096);
    IclFixtures::PutU32At(header, 8, 2 * 4096);
    IclFixtures::PutU16At(header, 12, 1);
    IclFixtures::PutU16At(header, 14, 32);
    // The three data become the first icon's own, the bare header, and a black PNG of 1,500 a
    // side, which at four bytes a pixel is 9,000,000 bytes, more than 1 << 22.
    return WriteBytes(path, WithResourceData(bytes, 3, 3, {first, header, PngFixtures::BlackPng(1500, 1500)}));
}

} // namespace

void TestImportFile::allocationFailureLeavesTheFileNotRead_data()
{
    using Outcome = CServiceIcon::ReadOutcome;
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FileMaker>("make");
    QTest::addColumn<int>("icons");          // with memory to spare
    QTest::addColumn<Outcome>("outcome");    // with memory to spare

    QTest::newRow("a Macintosh icon") << "large.icns" << FileMaker(WriteLargeIcns) << 1 << Outcome::Read;
    // With memory to spare this library gives 2 icons and the outcome ReadInPart.
    QTest::newRow("a library that runs out after its first icon")
        << "late.icl" << FileMaker(WriteLibraryDecodingLate) << 2 << Outcome::ReadInPart;
}

// A reader that runs out of memory leaves its file not read and adds nothing, also when it had
// added icons before; the next import of the same file, with memory to spare, reads it.
void TestImportFile::allocationFailureLeavesTheFileNotRead()
{
    QFETCH(QString, fileName);
    QFETCH(FileMaker, make);
    QFETCH(int, icons);
    QFETCH(CServiceIcon::ReadOutcome, outcome);

    QString const path = Path(fileName);
    QVERIFY(make(path));
    CDataIconList list(nullptr);
    int added = -1;
    CServiceIcon::ReadOutcome reached = CServiceIcon::ReadOutcome::Read;
    QString why;
    // Lowers the failing size to 1 << 22, 4,194,304 bytes, for this one import; it is raised back
    // on the next line before any QVERIFY could leave the test early with it still low.
    theFailingSize = 1 << 22;
    bool const result = theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &added, &reached, &why);
    theFailingSize = std::numeric_limits<std::size_t>::max();
    QVERIFY(!result);
    // Even the library, which had appended an icon before running out, leaves the list empty and
    // reports 0 added.
    QCOMPARE(added, 0);
    QCOMPARE(list.icons.count(), 0);
    QCOMPARE(reached, CServiceIcon::ReadOutcome::NotRead);
    QCOMPARE(why, QString("it would take more memory than this computer can give"));

    // The same list and path, now with memory to spare, read as the table says.
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), &added, &reached, &why));
    QCOMPARE(added, icons);
    QCOMPARE(reached, outcome);
}

// An allocation that fails while the picture helper's reply is read leaves that picture not read
// and ends the helper, whose socket still holds the rest of the reply: the next picture gets a
// new helper and is read.
void TestImportFile::allocationFailureEndsThePictureHelper()
{
    // Noise of 256 pixels a side, whose icon (a PNG image) is far larger than the failing size.
    Bitmap const noise(FreeImage_Allocate(256, 256, 24));
    // A 24-bit bitmap of three bytes a pixel, so each scan line takes 3 × 256 bytes below.
    QVERIFY(noise);
    // A linear congruential step from a fixed seed gives the same noise each run; each byte is
    // bits 16 to 23 of the state.
    quint32 seed = 7;
    for (int y = 0; y < 256; ++y) {
        BYTE* const line = FreeImage_GetScanLine(noise.get(), y);
        for (int x = 0; x < 3 * 256; ++x) {
            seed = seed * 1103515245u + 12345u;
            line[x] = BYTE(seed >> 16);
        }
    }
    QString const path = Path("noise.png");
    QVERIFY(SaveBitmap(path, noise.get()));
    // The test's own helper object is passed to both imports, so the second shows what became of
    // the helper after the first.
    CServicePictureHelper pictures;
    CDataIconList list(nullptr);
    CServiceIcon::ReadOutcome reached = CServiceIcon::ReadOutcome::Read;
    QString why;
    // 64 << 10 is 65,536 bytes, below the size of the reply that carries this picture's icon.
    theFailingSize = 64 << 10;
    bool const result = theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr, &reached, &why, &pictures);
    theFailingSize = std::numeric_limits<std::size_t>::max();
    QVERIFY(!result);
    QCOMPARE(why, QString("it would take more memory than this computer can give"));
    // helperPid 0: the helper was ended instead of being kept with the rest of the reply in its
    // socket.
    QCOMPARE(pictures.helperPid(), 0);

    // The next import, through the same object and with normal allocation, gets a new helper and
    // reads the picture whole.
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr, &reached, &why, &pictures));
    QCOMPARE(reached, CServiceIcon::ReadOutcome::Read);
    // The failed import added nothing, so the list holds only this one icon.
    QCOMPARE(list.icons.count(), 1);
}

// ---- pictures cut short, refused or misnamed, and BMPs with longer headers ----------------------

namespace {

// A picture written by ImageMagick into the path: its plasma of 64 pixels a side and a fixed seed,
// whose neighbouring pixels differ, so that a quarter of any file ends inside its pixels. The
// writer is the path's suffix unless kind names another ("BMP3", "jpg"); options come before the
// output.
bool SaveWithMagick(QString const& path, QString const& kind = QString(), QStringList const& options = {})
{
    // plasma:fractal with -seed 1 gives the same 64 × 64 picture every run; options come before
    // the output, and "kind:path" selects the writer.
    QStringList const arguments = QStringList{"-seed", "1", "-size", "64x64", "plasma:fractal"} + options
        + QStringList{kind.isEmpty() ? path : kind + ":" + path};
    return Run("convert", arguments);
}

FileMaker Magick(QString const& kind = QString(), QStringList const& options = {})
{
    return [=](QString const& path) { return SaveWithMagick(path, kind, options); };
}

// The picture as ImageMagick writes it, cut to a quarter of its bytes.
FileMaker MagickQuarter(QString const& kind = QString())
{
    return [=](QString const& path) {
        // An empty read counts as failure, so a file that was not written never passes as cut.
        QByteArray const whole = SaveWithMagick(path, kind) ? IclFixtures::ReadAll(path) : QByteArray();
        // Keeps the first quarter, rounded down by integer division: a 10,001-byte file keeps
        // 2,500.
        return !whole.isEmpty() && WriteBytes(path, whole.left(whole.size() / 4));
    };
}

// ImageMagick's picture of that kind, patched; false when it was not written.
FileMaker MagickPatched(QString const& kind, Patch const& patch, QStringList const& options = {})
{
    return [=](QString const& path) {
        QByteArray bytes = SaveWithMagick(path, kind, options) ? IclFixtures::ReadAll(path) : QByteArray();
        if (bytes.isEmpty())
            return false;
        patch(bytes);
        return WriteBytes(path, bytes);
    };
}

// A BMP whose pixels are a JPEG file (BI_JPEG), as printers take them.
void AsBmpOfJpeg(QByteArray& jpeg)
{
    using namespace PictureFixtures;
    // The 40-byte BITMAPINFOHEADER: 64 × 64, one plane, bit count 0, compression 4 (BI_JPEG), and
    // the JPEG's length as the image size.
    QByteArray const info = LE32(40) + LE32(64) + LE32(64) + LE16(1) + LE16(0) + LE32(4) + LE32(quint32(jpeg.size()))
        + LE32(2835) + LE32(2835) + LE32(0) + LE32(0);
    // The 14-byte file header: "BM", a total of 54 plus the JPEG, reserved zeros, and pixels at 54
    // = 14 + 40, straight after the info header.
    jpeg = "BM" + LE32(quint32(54 + jpeg.size())) + LE32(0) + LE32(54) + info + jpeg;
}

FileMaker Fifo()
{
    return [](QString const& path) { return specialfiles::MakeFifo(path); };
}

} // namespace

void TestImportFile::cutPicturesAreTold_data()
{
    using Outcome = CServiceIcon::ReadOutcome;
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FileMaker>("make");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    // Kinds read in part keep their lost rows blank and say so; kinds refused only say that the
    // file ends early.
    QString const inPart = "the file ends before the picture does; the rest is blank";
    QString const ends = "the file ends before the picture does";
    struct Row
    {
        char const* name;
        char const* fileName;
        char const* kind;
        Outcome cut;
    };
    // The gif and tiff decoders refuse a cut file while the other five read it in part; "bmp v3"
    // writes BMP3, the short header, under the same .bmp name.
    Row const rows[] = {
        {"jpeg", "picture.jpg", "", Outcome::ReadInPart}, {"tga", "picture.tga", "", Outcome::ReadInPart},
        {"pcx", "picture.pcx", "", Outcome::ReadInPart},  {"bmp v5", "picture.bmp", "", Outcome::ReadInPart},
        {"bmp v3", "picture.bmp", "BMP3", Outcome::ReadInPart}, {"gif", "picture.gif", "", Outcome::NotRead},
        {"tiff", "picture.tif", "", Outcome::NotRead},
    };
    for (Row const& row : rows) {
        // Each kind gets a whole row, read whole with an empty reason, beside its quarter row.
        QTest::addRow("%s whole", row.name) << row.fileName << Magick(row.kind) << Outcome::Read << QString();
        QTest::addRow("%s cut to a quarter", row.name)
            << row.fileName << MagickQuarter(row.kind) << row.cut << (row.cut == Outcome::NotRead ? ends : inPart);
    }
}

// A picture whose file ends early is read in part, its missing rows blank, or not read when its
// decoder refuses it; either says that the file ends too soon. The whole file is read whole.
void TestImportFile::cutPicturesAreTold()
{
    QFETCH(QString, fileName);
    QFETCH(FileMaker, make);
    QFETCH(CServiceIcon::ReadOutcome, outcome);
    QFETCH(QString, reason);

    QString const path = Path(fileName);
    QVERIFY(make(path));
    Imported const got = ImportAlone(path);
    QCOMPARE(got.outcome, outcome);
    QCOMPARE(got.reason, reason);
    // added is 1 unless NotRead, and the result is true exactly when an icon was added.
    QCOMPARE(got.added, outcome == CServiceIcon::ReadOutcome::NotRead ? 0 : 1);
    QCOMPARE(got.result, got.added == 1);
}

void TestImportFile::refusedPicturesSayWhy_data()
{
    using namespace PictureFixtures;
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<FileMaker>("make");
    QTest::addColumn<QString>("reason");

    QString const undecoded = "the picture could not be decoded: ";
    // ImageMagick's JPEG, wrapped by AsBmpOfJpeg into a BMP of compression BI_JPEG.
    QTest::newRow("bmp of jpeg pixels") << "printer.bmp" << MagickPatched("jpg", AsBmpOfJpeg)
                                        << undecoded + "Invalid file format";
    QTest::newRow("jpeg of the lossless process")
        << "lossless.jpg"
        << MagickPatched("jpg", [](QByteArray& bytes) { bytes[bytes.indexOf("\xFF\xC0") + 1] = char(0xC3); })
        << undecoded + "Unsupported JPEG process: SOF type 0xc3";
    // Byte 3 of a PCX header is its bits per pixel; 3 is refused before decoding, in the import's
    // own words.
    QTest::newRow("pcx of 3 bits a pixel") << "bits.pcx" << MagickPatched("pcx", [](QByteArray& bytes) { bytes[3] = 3; })
                                           << "its header is not that of a PCX picture";
    // P6 of 4 × 4 with maxval 0, followed by 48 = 4 × 4 × 3 bytes of pixels.
    QTest::newRow("ppm of maxval 0") << "zero.ppm" << Bytes("P6\n4 4\n0\n" + QByteArray(48, 0))
                                     << undecoded + "Invalid max value : 0";
    // A PSD header of version 1, six reserved bytes, a channel count of 0, 64 × 64, depth 8 and
    // colour mode 3, then zero padding.
    QTest::newRow("psd of no channels")
        << "none.psd" << Bytes("8BPS" + BE16(1) + QByteArray(6, 0) + BE16(0) + BE32(64) + BE32(64) + BE16(8) + BE16(3)
                               + QByteArray(64, 0))
        << undecoded + "Invalid number of channels";
    // A Sun raster header of 16 × 16 at 8 bits whose colour-map length is 0x7FFFFFFF bytes,
    // followed by 300 bytes.
    QTest::newRow("sun raster of a colour map of 2 GB")
        << "map.ras"
        << Bytes(BE32(0x59A66A95) + BE32(16) + BE32(16) + BE32(8) + BE32(256) + BE32(1) + BE32(1) + BE32(0x7FFFFFFF)
                 + QByteArray(300, 0))
        << undecoded + "Invalid palette";
    // 2147483648 is 2^31, one past the largest 32-bit signed int.
    QTest::newRow("xpm stating 2^31 colours")
        << "colours.xpm" << Bytes("/* XPM */\nstatic char *x[] = {\n\"4 4 2147483648 1\",\n\"a c #000000\",\n};\n")
        << undecoded + "Improperly formed info string";
    // These three rows hold a picture of one kind under another's suffix, and the reason names
    // both kinds.
    QTest::newRow("jpeg named .gif") << "photo.gif" << Magick("jpg") << "it holds a JPEG picture, not a GIF one";
    QTest::newRow("png named .jpg") << "photo.jpg" << Magick("png") << "it holds a PNG picture, not a JPEG one";
    QTest::newRow("gif named .bmp") << "photo.bmp" << Magick("gif") << "it holds a GIF picture, not a BMP one";
    // The named pipe is refused without being opened, so EndsWithin below sees the import end.
    QTest::newRow("named pipe named .png") << "pipe.png" << Fifo() << "it is a named pipe, not a regular file";
}

// A picture that is not read says why: in the decoder's own words, in clearer ones where the file
// is of another kind than its name says or is no regular file at all (which is not opened).
void TestImportFile::refusedPicturesSayWhy()
{
    QFETCH(QString, fileName);
    QFETCH(FileMaker, make);
    QFETCH(QString, reason);

    QString const path = Path(fileName);
    QVERIFY(make(path));
    Imported got;
    // Every import here runs inside EndsWithin, so the pipe row fails instead of hanging the run.
    QVERIFY(specialfiles::EndsWithin(path, [&] { got = ImportAlone(path); }));
    QCOMPARE(got.outcome, CServiceIcon::ReadOutcome::NotRead);
    QCOMPARE(got.reason, reason);
    QCOMPARE(got.added, 0);
}

void TestImportFile::longerBmpHeadersReadAsTheShortOne_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<quint32>("headerBytes");
    QTest::addColumn<bool>("alpha");

    // -fx i/w sets alpha to the column over the width, rising from 0 across each row so that most
    // pixels are translucent; bmp3:alpha=true keeps alpha in the BMP3 writer too.
    QStringList const withAlpha = {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-define", "bmp3:alpha=true"};
    // Leaves ImageMagick's V5 header as written.
    Patch const asIs = [](QByteArray&) {};
    // The BITMAPV4HEADER is the V5 header without its last 16 bytes (intent and profile).
    Patch const asV4 = [](QByteArray& bytes) {
        // The header starts at byte 14, after the file header; this removes the 16 bytes that
        // follow its first 108.
        bytes.remove(14 + 108, 16);
        // The header size at byte 14 becomes 108.
        qToLittleEndian<quint32>(108, bytes.data() + 14);
        // The pixel offset at byte 10 moves back by 16, since the pixels now start 16 bytes
        // sooner.
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(bytes.constData() + 10) - 16, bytes.data() + 10);
    };
    // At 24 bits there is no alpha, so no translucent pixel is expected.
    QTest::newRow("v5 of 24 bits") << QStringList() << asIs << 124u << false;
    QTest::newRow("v5 of 32 bits with alpha") << withAlpha << asIs << 124u << true;
    QTest::newRow("v4 of 32 bits with alpha") << withAlpha << asV4 << 108u << true;
}

// ImageMagick's BMP of its default BITMAPV5HEADER, and the same with a BITMAPV4HEADER, reads as
// the same picture with the BITMAPINFOHEADER it writes as BMP3: the same pixels, alpha included.
void TestImportFile::longerBmpHeadersReadAsTheShortOne()
{
    QFETCH(QStringList, options);
    QFETCH(Patch, patch);
    QFETCH(quint32, headerBytes);
    QFETCH(bool, alpha);

    QString const longer = Path("v5.bmp");
    QString const shorter = Path("v3.bmp");
    QVERIFY(MagickPatched(QString(), patch, options)(longer));
    QVERIFY(SaveWithMagick(shorter, "BMP3", options));
    // The header size at byte 14 proves which header each file carries: 124 or 108 for the longer
    // one, 40 for BMP3.
    QCOMPARE(qFromLittleEndian<quint32>(IclFixtures::ReadAll(longer).constData() + 14), headerBytes);
    QCOMPARE(qFromLittleEndian<quint32>(IclFixtures::ReadAll(shorter).constData() + 14), 40u);
    // One list a file, so both images stay alive for the comparison.
    CDataIconList lists[2] = {CDataIconList(nullptr), CDataIconList(nullptr)};
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::NotRead;
    // The longer header must read whole, with outcome Read.
    QVERIFY(theServiceIcon.ImportFromFile(longer, lists[0], QSize(-1, -1), nullptr, &outcome));
    QCOMPARE(outcome, CServiceIcon::ReadOutcome::Read);
    QVERIFY(theServiceIcon.ImportFromFile(shorter, lists[1], QSize(-1, -1), nullptr, &outcome));
    CDataIconImage const* const got = lists[0].icons.first()->images.first();
    CDataIconImage const* const want = lists[1].icons.first()->images.first();
    QCOMPARE(got->depth, want->depth);
    QCOMPARE(got->pixel->count, want->pixel->count);
    // Depth, pixel count and every packed pixel must match the BMP3 import, alpha included.
    QVERIFY(std::equal(got->pixel->pixels, got->pixel->pixels + got->pixel->count, want->pixel->pixels));
    // Translucent means alpha strictly between 0 and 0xFF; the alpha rows must have such a pixel
    // and the 24-bit row none.
    auto const translucent = [](unsigned pixel) { return (pixel >> 24) > 0 && (pixel >> 24) < 0xFF; };
    QCOMPARE(std::any_of(got->pixel->pixels, got->pixel->pixels + got->pixel->count, translucent), alpha);
}

#include "tst_importfile.moc"
