/*
 * Tests how CServiceIcon::ExportAs writes a list of icons into a folder: as one icon library, as
 * one .ico or .icns file per icon, or as one picture per image. Image services are started once
 * for the whole run, and init gives every test an empty temporary folder. Each test builds its
 * icons with MakeIcon and hands them to the shared service through Export; cleanup deletes them
 * afterwards. The tests check three things: the paths ExportAs appends to the caller's list, the
 * messages it returns for what it could not write, and the files left in the folder. FreeImage,
 * icotool, icns2png, wrestool and Pillow read the files back to check what they hold.
 */
#include "tst_imageservices.h"
#include "tst_importfixtures.h"

#include "formats/CDataIcl.h"
#include "io/CServiceIcon.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"

#include <QSaveFile>
#include <QtTest>

using namespace fixtures;

using Images = QList<QPair<int, int>>;

// Export of icons into a folder: one library, one icon file per icon, or one picture per image,
// under names that never overwrite a file.
class TestExportIcons : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void windowsIconsCountUpTheirNames();
    void emptyNameGivesDotIco();
    void macintoshIconNameLosesPathCharacters();
    void pictureNamesCarryTheImageDepth();
    void pictureKindsWriteTheirDeepestDepth_data();
    void pictureKindsWriteTheirDeepestDepth();
    void jpeg2000TakesEverySize_data();
    void jpeg2000TakesEverySize();
    void whatIsNotWrittenIsReported_data();
    void whatIsNotWrittenIsReported();
    void icnsHoldsTheLaterImageOfAnElement();
    void namesInTheReportStayAsTheyAre();
    void pictureExtensionKeepsItsLetterCase();
    void percentSignsInNamesStay();
    void nothingWrittenFor_data();
    void nothingWrittenFor();
    void missingFolderWritesNothing_data();
    void missingFolderWritesNothing();
    void iconLibraryKeepsTheCallersIcons_data();
    void iconLibraryKeepsTheCallersIcons();

private:
    static CDataIcon* MakeIcon(QString const& name, QList<QPair<int, int>> const& sizeAndDepth);
    QStringList FilesInFolder() const;
    void Export(QString const& extension, QStringList& written, QString const& folder = QString());

    QList<CDataIcon*> icons;  // owned by the test, as the list view owns its icons
};

void TestExportIcons::initTestCase()
{
    // Started once before the first test and stopped after the last, so the services stay up
    // across every test function and every data row.
    StartImageServices();
}

void TestExportIcons::cleanupTestCase()
{
    StopImageServices();
}

void TestExportIcons::init()
{
    // Every test starts from an empty folder, so FilesInFolder and the counted-up names such as
    // "(2)" depend only on what that test writes.
    QVERIFY(RenewFolder());
}

void TestExportIcons::cleanup()
{
    // The icons are deleted here and not by ExportAs, so a test that lets the service take or
    // delete them would fail on a double delete; the list is then emptied for the next test.
    qDeleteAll(icons);
    icons.clear();
}

// An icon whose images are blue with a transparent first pixel (see fixtures::SampleImage).
CDataIcon* TestExportIcons::MakeIcon(QString const& name, QList<QPair<int, int>> const& sizeAndDepth)
{
    auto* icon = new CDataIcon;
    // Each (side, depth) pair becomes one image, added in list order, so the icon's image order
    // and the order of picture names follow the list.
    for (auto const& [side, depth] : sizeAndDepth)
        icon->Add(SampleImage(side, depth));
    icon->SetName(name);
    return icon;
}

QStringList TestExportIcons::FilesInFolder() const
{
    // Hidden is included because a name that starts with a dot, such as ".ico", is hidden on Unix;
    // sorting by name keeps comparisons with expected lists stable.
    return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestExportIcons::Export(QString const& extension, QStringList& written, QString const& folder)
{
    // An empty folder means the test's temporary folder; missingFolderWritesNothing passes another
    // folder that does not exist.
    theServiceIcon.ExportAs(icons, extension, folder.isEmpty() ? dir->path() : folder, written);
}

// The depth FreeImage reads from the file, its format told by the content where it can be.
static int FreeImageDepth(QString const& path)
{
    QByteArray const name = path.toUtf8();
    // The content is tried first and the extension only when the content gives no format; a failed
    // load makes the function return -1, which fails any depth comparison.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData());
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name.constData());
    Bitmap const bitmap(FreeImage_Load(format, name.constData()));
    return bitmap ? int(FreeImage_GetBPP(bitmap.get())) : -1;
}

void TestExportIcons::windowsIconsCountUpTheirNames()
{
    // Two icons share one name, so the second file is counted up to "(2)"; "kept" stays first
    // because ExportAs appends to the caller's list instead of replacing it.
    icons = {MakeIcon("Folder", {{16, 4}, {32, 8}}), MakeIcon("Folder", {{48, 32}})};
    QStringList written = {"kept"};
    Export("ico", written);
    QCOMPARE(written, QStringList({"kept", Path("Folder.ico"), Path("Folder(2).ico")}));

    QStringList again;
    QList<CDataIcon*> one = {icons.first()};
    // A later export into the same folder counts past the files already there: "Folder.ico" and
    // "Folder(2).ico" exist, so the next one is "Folder(3).ico".
    theServiceIcon.ExportAs(one, "ico", dir->path(), again);
    QCOMPARE(again, QStringList({Path("Folder(3).ico")}));

    // A missing tool fails the test instead of skipping it.
    QVERIFY2(!QStandardPaths::findExecutable("icotool").isEmpty(), "icotool (icoutils) is not installed");
    QProcess icotool;
    icotool.start("icotool", {"-l", Path("Folder.ico")});
    QVERIFY(icotool.waitForFinished());
    // Both streams are joined, so the check does not depend on which one icotool uses for its
    // listing.
    QString const listing = icotool.readAllStandardOutput() + icotool.readAllStandardError();
    // Only the first icon's file is listed: its 4-bit and 8-bit images must keep their sizes and
    // depths inside the .ico.
    QVERIFY2(listing.contains("--width=16 --height=16 --bit-depth=4"), qPrintable(listing));
    QVERIFY2(listing.contains("--width=32 --height=32 --bit-depth=8"), qPrintable(listing));
}

void TestExportIcons::emptyNameGivesDotIco()
{
    // A name made only of characters that file names cannot hold ends up empty like the first one,
    // so it gets the counted-up name "(2).ico".
    icons = {MakeIcon("", {{16, 32}}), MakeIcon("\\/:*?\"<>|", {{16, 32}})};
    QStringList written;
    Export("ico", written);
    QCOMPARE(written, QStringList({Path(".ico"), Path("(2).ico")}));
}

void TestExportIcons::macintoshIconNameLosesPathCharacters()
{
    // Path characters are dropped, not replaced: "a/b:c*d" gives "abcd".
    icons = {MakeIcon("a/b:c*d", {{16, 32}, {32, 32}, {128, 32}})};
    QStringList written;
    Export("icns", written);
    QCOMPARE(written, QStringList({Path("abcd.icns")}));

    QVERIFY2(!QStandardPaths::findExecutable("icns2png").isEmpty(), "icns2png (icnsutils) is not installed");
    QProcess icns2png;
    icns2png.start("icns2png", {"-l", Path("abcd.icns")});
    QVERIFY(icns2png.waitForFinished());
    QString const listing = icns2png.readAllStandardOutput();
    // The listing has to name an element for the 128 px image and one for the 16 px image.
    QVERIFY2(listing.contains("it32"), qPrintable(listing));
    QVERIFY2(listing.contains("is32"), qPrintable(listing));
}

void TestExportIcons::pictureNamesCarryTheImageDepth()
{
    icons = {MakeIcon("App", {{16, 8}, {32, 32}})};
    QStringList written;
    Export("png", written);
    // The name carries the source image's depth (8) while the file is written at PNG's deepest
    // depth, so FreeImage reads 32 bits back from both files.
    QCOMPARE(written, QStringList({Path("App_16x16_8.png"), Path("App_32x32_32.png")}));
    QCOMPARE(FreeImageDepth(written[0]), 32);
    QCOMPARE(FreeImageDepth(written[1]), 32);

    QStringList again;
    Export("png", again);
    // Counting up works on each picture name on its own, so both names get "(2)".
    QCOMPARE(again, QStringList({Path("App_16x16_8(2).png"), Path("App_32x32_32(2).png")}));
}

// The source image has 4 bits, so each expected depth is the deepest the kind can hold, not the
// image's own.
void TestExportIcons::pictureKindsWriteTheirDeepestDepth_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("depth");

    QTest::newRow("png") << "png" << 32;
    QTest::newRow("jp2") << "jp2" << 32;
    QTest::newRow("tga") << "tga" << 32;
    QTest::newRow("targa") << "targa" << 32;
    QTest::newRow("tif") << "tif" << 32;
    QTest::newRow("bmp") << "bmp" << 24;
    QTest::newRow("jpg") << "jpg" << 24;
    QTest::newRow("jpeg") << "jpeg" << 24;
    QTest::newRow("pbm") << "pbm" << 24;
    QTest::newRow("ppm") << "ppm" << 24;
    // FreeImage reads a pixmap of few colours back with a palette.
    QTest::newRow("xpm") << "xpm" << 8;
    QTest::newRow("gif") << "gif" << 8;
    QTest::newRow("wap") << "wap" << 1;
    QTest::newRow("wbmp") << "wbmp" << 1;
}

// The file is read back by FreeImage, which tells its format from the content.
void TestExportIcons::pictureKindsWriteTheirDeepestDepth()
{
    QFETCH(QString, extension);
    QFETCH(int, depth);

    // A single 4-bit, 32 px image, so the name always ends in "_32x32_4" whatever depth the kind
    // writes.
    icons = {MakeIcon("Kind", {{32, 4}})};
    QStringList written;
    Export(extension, written);
    QCOMPARE(written, QStringList({Path("Kind_32x32_4." + extension)}));
    QCOMPARE(FreeImageDepth(written.first()), depth);
}

void TestExportIcons::jpeg2000TakesEverySize_data()
{
    QTest::addColumn<int>("side");
    // The list includes 20 and 24, which whatIsNotWrittenIsReported shows an .icns file leaves
    // out.
    for (int side : {16, 20, 24, 32, 48, 256})
        QTest::addRow("%d px", side) << side;
}

// Every size is written, losslessly: Pillow reads the picture back with its transparent pixel.
void TestExportIcons::jpeg2000TakesEverySize()
{
    QFETCH(int, side);
    QVERIFY2(HasPillow(), "Pillow for /usr/bin/python3 is not installed");
    icons = {MakeIcon("Small", {{side, 32}})};
    QStringList written;
    // An empty message list means ExportAs reports nothing as left unwritten.
    QCOMPARE(theServiceIcon.ExportAs(icons, "jp2", dir->path(), written), QStringList());
    QString const name = QString("Small_%1x%1_32.jp2").arg(side);
    QCOMPARE(written, QStringList({Path(name)}));

    // Pillow prints the image mode, a space, then the raw pixel bytes, four per pixel in R, G, B,
    // A order for an RGBA image.
    char const* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1])\n"
                         "sys.stdout.buffer.write(im.mode.encode() + b' ' + im.tobytes())\n";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, Path(name)});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QByteArray const output = python.readAllStandardOutput();
    QVERIFY(output.startsWith("RGBA "));
    QByteArray const rgba = output.mid(5);
    // The export is compared with the icon's own pixel words, not with a conversion, so any loss
    // in the coder fails the loop.
    CDataPixel const& pixel = *icons.first()->images.first()->pixel;
    QCOMPARE(rgba.size(), qsizetype(pixel.count) * 4);
    for (int i = 0; i < pixel.count; ++i) {
        // The R, G, B, A bytes are rebuilt into an 0xAARRGGBB word; for example, bytes ff 00 00 ff
        // give 0xFFFF0000. Equality on the transparent first pixel shows that alpha survives as
        // well.
        unsigned const word = unsigned(uchar(rgba[4 * i + 3])) << 24 | unsigned(uchar(rgba[4 * i])) << 16
                            | unsigned(uchar(rgba[4 * i + 1])) << 8 | uchar(rgba[4 * i + 2]);
        QCOMPARE(word, pixel.pixels[i]);
    }
}

// Columns: the kind to write, the icon's (side, depth) pairs, whether the folder exists, the files
// expected in it, and the messages ExportAs should return. "Name: WxH, D bits" names one image
// that was left out; the bare name stands for the whole icon.
void TestExportIcons::whatIsNotWrittenIsReported_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<Images>("images");
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("missing");

    // A single 48 px image at 24 bits goes into the file with nothing reported.
    QTest::newRow("icns of one 48 px 24-bit image") << "icns" << Images{{48, 24}} << true
                                                    << QStringList{"Badge.icns"} << QStringList{};
    QTest::newRow("icns without the odd sizes")
        << "icns" << Images{{16, 32}, {20, 32}, {24, 8}, {40, 32}, {64, 32}, {80, 24}, {96, 32}} << true
        << QStringList{"Badge.icns"}
        << QStringList{"Badge: 20x20, 32 bits", "Badge: 24x24, 8 bits", "Badge: 40x40, 32 bits",
                       "Badge: 64x64, 32 bits", "Badge: 80x80, 24 bits", "Badge: 96x96, 32 bits"};
    // An icns element holds one image: the later one of a type takes it, but a 24-bit image
    // never takes the element of one of 32 bits.
    QTest::newRow("icns of two 256 px 32-bit images")
        << "icns" << Images{{256, 32}, {256, 32}} << true << QStringList{"Badge.icns"}
        << QStringList{"Badge: 256x256, 32 bits"};
    QTest::newRow("icns of a 48 px 24-bit image after one of 32 bits")
        << "icns" << Images{{16, 32}, {48, 32}, {48, 24}} << true << QStringList{"Badge.icns"}
        << QStringList{"Badge: 48x48, 24 bits"};
    QTest::newRow("icns of a 48 px 24-bit image before one of 32 bits")
        << "icns" << Images{{48, 24}, {48, 32}} << true << QStringList{"Badge.icns"}
        << QStringList{"Badge: 48x48, 24 bits"};
    QTest::newRow("icns of two 32 px 8-bit images and an odd size")
        << "icns" << Images{{32, 8}, {20, 32}, {32, 8}} << true << QStringList{"Badge.icns"}
        << QStringList{"Badge: 32x32, 8 bits", "Badge: 20x20, 32 bits"};
    QTest::newRow("icns of 128 px images of 8 and 32 bits")
        << "icns" << Images{{128, 8}, {128, 32}} << true << QStringList{"Badge.icns"}
        << QStringList{"Badge: 128x128, 8 bits"};
    // When every image is left out, no file is written and the message is the icon's name alone,
    // not one line per image.
    QTest::newRow("icns that holds nothing") << "icns" << Images{{20, 32}, {24, 32}} << true << QStringList{}
                                             << QStringList{"Badge"};
    QTest::newRow("ico without the oversized") << "ico" << Images{{16, 32}, {300, 32}} << true
                                               << QStringList{"Badge.ico"}
                                               << QStringList{"Badge: 300x300, 32 bits"};
    // %1 stands for the folder, %2 for the system's reason.
    QTest::newRow("ico into a missing folder") << "ico" << Images{{16, 32}} << false << QStringList{}
                                               << QStringList{"Badge (%1/Badge.ico: %2)"};
    QTest::newRow("icns into a missing folder") << "icns" << Images{{16, 32}} << false << QStringList{}
                                                << QStringList{"Badge (%1/Badge.icns: %2)"};
    QTest::newRow("library into a missing folder") << "icl" << Images{{16, 32}} << false << QStringList{}
                                                   << QStringList{"Badge (%1/Badge.icl: %2)"};
    QTest::newRow("pictures into a missing folder")
        << "png" << Images{{16, 32}, {32, 8}} << false << QStringList{}
        << QStringList{"Badge: 16x16, 32 bits (%1/Badge_16x16_32.png: %2)",
                       "Badge: 32x32, 8 bits (%1/Badge_32x32_8.png: %2)"};
    // A kind that cannot be written reports the icon as a whole and leaves the folder empty.
    QTest::newRow("pictures of a kind that cannot be written") << "psd" << Images{{16, 32}} << true
                                                               << QStringList{} << QStringList{"Badge"};
    QTest::newRow("complete library") << "icl" << Images{{16, 32}, {32, 8}} << true
                                      << QStringList{"Badge.icl"} << QStringList{};
    QTest::newRow("complete pictures") << "gif" << Images{{16, 32}, {20, 24}} << true
                                       << QStringList{"Badge_16x16_32.gif", "Badge_20x20_24.gif"} << QStringList{};
}

void TestExportIcons::whatIsNotWrittenIsReported()
{
    QFETCH(QString, extension);
    QFETCH(Images, images);
    QFETCH(bool, inFolder);
    QFETCH(QStringList, files);
    QFETCH(QStringList, missing);

    icons = {MakeIcon("Badge", images)};
    QStringList written;
    // The "missing" subfolder is never created, so a write into it has to fail.
    QString const folder = inFolder ? dir->path() : Path("missing");
    // When the folder is missing, the probe's failed open gives the system's reason text that
    // ExportAs is expected to quote; when it exists, the short-circuit means the probe is never
    // opened.
    QSaveFile probe(folder + "/probe");
    QVERIFY(inFolder || !probe.open(QIODevice::WriteOnly));
    // Only messages with placeholders are filled in; names in the other lines stay as written.
    for (QString& line : missing) {
        if (line.contains("%1"))
            line = line.arg(folder, probe.errorString());
    }
    QCOMPARE(theServiceIcon.ExportAs(icons, extension, folder, written), missing);
    QCOMPARE(FilesInFolder(), files);
    // One path is reported for each file that lands in the folder.
    QCOMPARE(written.size(), files.size());
    if (extension != "icns" || files.isEmpty())
        return;
    // icnsutils finds one image element per image that the export did not name (the one-bit
    // elements here are only masks).
    QVERIFY2(!QStandardPaths::findExecutable("icns2png").isEmpty(), "icns2png (icnsutils) is not installed");
    QProcess icns2png;
    icns2png.start("icns2png", {"-l", Path(files.first())});
    QVERIFY(icns2png.waitForFinished());
    QString const listing = icns2png.readAllStandardOutput();
    // Counts the quoted element types in the listing. For example, "icns without the odd sizes"
    // has seven images and six messages, so exactly one element must be found.
    int const elements = int(listing.count(QRegularExpression(R"('(is32|il32|ih32|it32|ic08|ic09|icl8|icl4)')")));
    QVERIFY2(elements == int(images.size() - missing.size()), qPrintable(listing));
}

// Of two 256-pixel images the file holds the later one, and the message names the other.
void TestExportIcons::icnsHoldsTheLaterImageOfAnElement()
{
    auto* icon = new CDataIcon;
    icon->Add(SampleImage(256, 32));
    // The third argument colours the top of the image red: 256 * 8 pixels are eight full rows.
    // Only this image has them, which tells the two apart when the file is read back.
    icon->Add(SampleImage(256, 32, 256 * 8));
    icon->SetName("cecilia");
    icons = {icon};
    QStringList written;
    // The message names the image that was dropped, the earlier one, although both images have the
    // same size and depth.
    QCOMPARE(theServiceIcon.ExportAs(icons, "icns", dir->path(), written), QStringList{"cecilia: 256x256, 32 bits"});
    QCOMPARE(written, QStringList{Path("cecilia.icns")});

    // Pillow reads the JPEG 2000 element: red top rows, as only the later image has.
    QVERIFY2(HasPillow(), "Pillow for /usr/bin/python3 is not installed");
    // Setting im.size picks the 256 px element for Pillow to load; (5, 5) lies in the eight red
    // rows and (5, 100) in the blue body, printed as RRGGBBAA.
    char const* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1])\n"
                         "im.size = (256, 256)\n"
                         "im = im.convert('RGBA')\n"
                         "print('%02x%02x%02x%02x' % im.getpixel((5, 5)), '%02x%02x%02x%02x' % im.getpixel((5, 100)))\n";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, Path("cecilia.icns")});
    QVERIFY(python.waitForFinished(120000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(QString(python.readAllStandardOutput()).trimmed(), QString("ff0000ff 0000ffff"));
}

// Names are shown as they are, also where they hold what looks like a placeholder.
void TestExportIcons::namesInTheReportStayAsTheyAre()
{
    icons = {MakeIcon("a%2b1", {{16, 32}, {20, 32}})};
    QStringList written;
    // "%2" and "%1" in the name are not filled in by the message's own arguments, so the line
    // keeps the name unchanged.
    QCOMPARE(theServiceIcon.ExportAs(icons, "icns", dir->path(), written), QStringList{"a%2b1: 20x20, 32 bits"});
}

void TestExportIcons::pictureExtensionKeepsItsLetterCase()
{
    icons = {MakeIcon("Upper", {{16, 32}})};
    QStringList written;
    Export("PNG", written);
    // The extension keeps the caller's capitals both in the reported path and on disk.
    QCOMPARE(written, QStringList({Path("Upper_16x16_32.PNG")}));
    QCOMPARE(FilesInFolder(), QStringList({"Upper_16x16_32.PNG"}));
}

void TestExportIcons::percentSignsInNamesStay()
{
    icons = {MakeIcon("x%1%2", {{16, 32}})};
    QStringList written;
    Export("bmp", written);
    // The percent signs reach the file name unchanged.
    QCOMPARE(written, QStringList({Path("x%1%2_16x16_32.bmp")}));
}

// Rows cover kinds that cannot be written and, for each kind that can, an empty icon list.
void TestExportIcons::nothingWrittenFor_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("withIcons");

    QTest::newRow("read-only picture kind") << "psd" << true;
    QTest::newRow("executable") << "exe" << true;
    QTest::newRow("cursor, not a listed kind") << "cur" << true;
    QTest::newRow("unknown kind") << "foo" << true;
    QTest::newRow("no extension") << "" << true;
    // withIcons false leaves the icon list empty.
    QTest::newRow("no icons, library") << "icl" << false;
    QTest::newRow("no icons, windows icon") << "ico" << false;
    QTest::newRow("no icons, macintosh icon") << "icns" << false;
    QTest::newRow("no icons, picture") << "png" << false;
}

void TestExportIcons::nothingWrittenFor()
{
    QFETCH(QString, extension);
    QFETCH(bool, withIcons);

    if (withIcons)
        icons = {MakeIcon("Nothing", {{16, 32}})};
    QStringList written;
    Export(extension, written);
    QVERIFY(written.isEmpty());
    QVERIFY(FilesInFolder().isEmpty());
}

void TestExportIcons::missingFolderWritesNothing_data()
{
    QTest::addColumn<QString>("extension");
    for (char const* extension : {"icl", "ico", "icns", "png"})
        QTest::newRow(extension) << extension;
}

void TestExportIcons::missingFolderWritesNothing()
{
    QFETCH(QString, extension);
    icons = {MakeIcon("Lost", {{16, 32}})};
    QStringList written;
    // Export must neither report a path nor create the missing folder.
    Export(extension, written, Path("missing"));
    QVERIFY(written.isEmpty());
    QVERIFY(!QFileInfo::exists(Path("missing")));
}

void TestExportIcons::iconLibraryKeepsTheCallersIcons_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("icon library") << "icl";
    QTest::newRow("dynamic-link library") << "dll";
    QTest::newRow("capitals") << "ICL";
}

void TestExportIcons::iconLibraryKeepsTheCallersIcons()
{
    QFETCH(QString, extension);
    icons = {MakeIcon("One", {{16, 32}}), MakeIcon("Two", {{32, 8}}), MakeIcon("Three", {{48, 32}})};
    QStringList written;
    Export(extension, written);
    // A library is one file named after the first icon, with the caller's extension kept as given
    // ("dll", "ICL"); all three icons go inside it.
    QCOMPARE(written, QStringList({Path("One." + extension)}));

    // The caller's icons are untouched and still its own (they are deleted in cleanup()).
    QCOMPARE(icons.count(), 3);
    QCOMPARE(icons[1]->name(), QString("Two"));
    QCOMPARE(icons[1]->images.first()->width(), 32);

    // The library is read back with the program's own reader; the test expects Load to return 0
    // and fill the list with all three icons in order.
    CDataIconList read(nullptr);
    CDataIcl file(written.first());
    QCOMPARE(file.Load(&read), 0);
    QCOMPARE(read.icons.count(), 3);
    QCOMPARE(read.icons[2]->name(), QString("Three"));

    QVERIFY2(!QStandardPaths::findExecutable("wrestool").isEmpty(), "wrestool (icoutils) is not installed");
    QProcess wrestool;
    // Resource type 14 is the group-icon type of Windows resources; wrestool must list one group
    // per icon.
    wrestool.start("wrestool", {"-l", "--type=14", written.first()});
    QVERIFY(wrestool.waitForFinished());
    QCOMPARE(QString(wrestool.readAllStandardOutput()).count("type=group_icon"), 3);
}

// The tests use no widgets, so a core application suffices.
QTEST_GUILESS_MAIN(TestExportIcons)
#include "tst_exporticons.moc"
