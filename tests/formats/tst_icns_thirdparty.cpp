// Icns files against third-party tools: icns2png and Pillow read the files that we write, and we
// read the files that png2icns writes.

#include "formats/CDataIcns.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"
#include "tst_icns_fixtures.h"

#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace IcnsFixtures;

namespace {

// Six pictures of 16 to 512 pixels written as one icns file; the seed factor varies the noise.
bool SaveEverySize(QString const& path, CDataIcon& icon, quint32 seedFactor)
{
    // Each side gets its own seed, the side times seedFactor: with factor 3, the 16-pixel picture
    // is seeded with 48 and the 512-pixel one with 1536. The sides are the same six that
    // pillowReadsSave reads back.
    for (int side : {16, 32, 48, 128, 256, 512})
        icon.Add(NewImage(side, side, 32, RandomWords(quint32(side) * seedFactor, false)));
    // Save reports success as 0. The pictures stay in icon, so the caller can look each one up
    // with IndexOf and compare the words that the other tool reads.
    return CDataIcns(path).Save(&icon) == 0;
}

} // namespace

// Each slot drives an external program and fails, rather than skips, through QVERIFY2 when that
// program or its interpreter cannot be found.
class TestIcnsThirdParty : public QObject
{
    Q_OBJECT

private slots:
    void icns2pngReadsSave_data();
    void icns2pngReadsSave();
    void pillowReadsSave();
    void loadReadsPng2icns();
    void icns2pngListsTheElementsLeft();
};

void TestIcnsThirdParty::icns2pngReadsSave_data()
{
    // Each row gives the sides of the pictures that are written into one icon and the depth that
    // all of them share.
    QTest::addColumn<QList<int>>("sides");
    QTest::addColumn<int>("depth");
    QTest::newRow("every size at 32 bits") << QList<int>{16, 32, 48, 128, 256, 512} << 32;
    // The only image of its icon: it becomes the opaque 32-bit element.
    QTest::newRow("one 48-pixel image at 24 bits") << QList<int>{48} << 24;
}

void TestIcnsThirdParty::icns2pngReadsSave()
{
    QFETCH(QList<int>, sides);
    QFETCH(int, depth);
    QString const tool = QStandardPaths::findExecutable("icns2png");
    QVERIFY2(!tool.isEmpty(), "icns2png (icnsutils) is not installed");
    QTemporaryDir dir;
    QString const path = dir.filePath("saved.icns");
    CDataIcon icon;
    for (int side : sides)
        icon.Add(NewImage(side, side, depth, RandomWords(quint32(side) * 7, depth == 24)));
    // The icon is written before the tool runs, and Save must return 0.
    QCOMPARE(CDataIcns(path).Save(&icon), 0);

    QProcess process;
    // With -x, icns2png extracts every element into the directory given by -o. The names it gives
    // are checked below as saved_<side>x<side>x32.png, so the 24-bit row is also expected back as
    // a 32-bit picture.
    process.start(tool, {"-x", "-o", dir.path(), path});
    // A run that does not finish within 60 seconds makes waitForFinished return false and fails
    // the test.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    for (int side : sides) {
        QString const png = dir.filePath(QString("saved_%1x%1x32.png").arg(side));
        // The conversion makes pixel() return AARRGGBB words, the layout that CDataPixel stores. A
        // missing file gives a null image, which the next check reports together with the tool's
        // output.
        QImage const image = QImage(png).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!image.isNull(), qPrintable(png + "\n" + process.readAllStandardOutput()));
        // The lookup uses the same side and depth that the picture was added with, so the 24-bit
        // row finds its 24-bit image.
        CDataPixel const& pixel = *icon.IndexOf(side, side, depth, true)->pixel;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                QCOMPARE(unsigned(image.pixel(x, y)), pixel.pixels[y * side + x]);
    }
}

void TestIcnsThirdParty::pillowReadsSave()
{
    // The interpreter is taken from a fixed path, not looked up on PATH.
    QString const python = "/usr/bin/python3";
    QVERIFY2(QFile::exists(python), "/usr/bin/python3 is not installed");
    QProcess probe;
    // The probe fails, with a nonzero exit code, when the icns plugin of Pillow cannot be
    // imported.
    probe.start(python, {"-c", "import PIL.IcnsImagePlugin"});
    QVERIFY2(probe.waitForFinished(60000) && probe.exitCode() == 0, "Pillow (python3-pil) is not installed");

    QTemporaryDir dir;
    QString const path = dir.filePath("saved.icns");
    CDataIcon icon;
    // The seed factor 3 differs from the 7 of icns2pngReadsSave and the 5 of loadReadsPng2icns.
    QVERIFY(SaveEverySize(path, icon, 3));

    // For each size that Pillow lists, the script reopens the file, sets im.size to pick that
    // element, decodes it as RGBA and writes the raw bytes to <dir>/<width>.rgba, which the loop
    // below reads.
    char const* script = "import sys\n"
                         "from PIL import Image\n"
                         "for size in Image.open(sys.argv[1]).info['sizes']:\n"
                         "    im = Image.open(sys.argv[1])\n"
                         "    im.size = size\n"
                         "    im.load()\n"
                         "    data = im.convert('RGBA').tobytes()\n"
                         "    open('%s/%d.rgba' % (sys.argv[2], size[0]), 'wb').write(data)\n";
    QProcess process;
    process.start(python, {"-c", script, path, dir.path()});
    // Decoding all six sizes gets twice the time that the icns2png runs get.
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    for (int side : {16, 32, 48, 128, 256, 512}) {
        QByteArray const rgba = ReadAll(dir.filePath(QString("%1.rgba").arg(side)));
        // Four bytes per pixel: a 16-pixel side gives 1024 bytes.
        QCOMPARE(rgba.size(), qsizetype(side) * side * 4);
        CDataPixel const& pixel = *icon.IndexOf(side, side, 32, true)->pixel;
        for (int i = 0; i < pixel.count; ++i) {
            // The R, G, B, A bytes are reordered into an AARRGGBB word: bytes 11 22 33 44 give
            // 0x44112233.
            unsigned const word = unsigned(uchar(rgba[4 * i + 3])) << 24 | unsigned(uchar(rgba[4 * i])) << 16
                                | unsigned(uchar(rgba[4 * i + 1])) << 8 | uchar(rgba[4 * i + 2]);
            QCOMPARE(word, pixel.pixels[i]);
        }
    }
}

void TestIcnsThirdParty::loadReadsPng2icns()
{
    QString const tool = QStandardPaths::findExecutable("png2icns");
    QVERIFY2(!tool.isEmpty(), "png2icns (icnsutils) is not installed");
    QTemporaryDir dir;
    // The first argument is the output file of png2icns and the PNG inputs follow it. The same
    // first argument is later the path that Load reads.
    QStringList arguments = {dir.filePath("made.icns")};
    // The map is keyed by side, so the comparison loop walks the pictures from 16 to 512.
    QMap<int, QImage> pictures;
    for (int side : {16, 32, 48, 128, 256, 512}) {
        QImage picture(side, side, QImage::Format_ARGB32);
        // The seed is the side times 5.
        PixelFunction const word = RandomWords(quint32(side * 5), false);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                picture.setPixel(x, y, word(x, y) | 0xFF000000U);
        QString const png = dir.filePath(QString("%1.png").arg(side));
        QVERIFY(picture.save(png));
        pictures[side] = picture;
        arguments << png;
    }
    QProcess process;
    process.start(tool, arguments);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);

    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(CDataIcns(arguments.first()).Load(&icon), 0);
    // Load must give exactly one image for each PNG that was handed to png2icns.
    QCOMPARE(icon.images.size(), pictures.size());
    for (auto picture = pictures.cbegin(); picture != pictures.cend(); ++picture) {
        int const side = picture.key();
        CDataIconImage const* image = icon.IndexOf(side, side, 32, true);
        QVERIFY(image);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                QCOMPARE(image->pixel->pixels[y * side + x], unsigned(picture.value().pixel(x, y)));
    }
}

QTEST_GUILESS_MAIN(TestIcnsThirdParty)
// The file of the ten pictures that macOS writes holds the elements that the reader counts as
// left: icns2png lists every one of them, with the sides of its pictures where it reads them.
void TestIcnsThirdParty::icns2pngListsTheElementsLeft()
{
    QString const tool = QStandardPaths::findExecutable("icns2png");
    QVERIFY2(!tool.isEmpty(), "icns2png (icnsutils) is not installed");
    QTemporaryDir dir;
    QString const path = dir.filePath("mac.icns");
    QVERIFY(IclFixtures::WriteAll(path, MacOsIcns()));

    QProcess process;
    // With -l, icns2png lists the elements of the file with their four-letter types in quotes,
    // which the checks below search for.
    process.start(tool, {"-l", path});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QString const listing = QString::fromLatin1(process.readAllStandardOutput());
    QStringList unread;
    // Every element type must appear in the listing. All types except ic08 and ic09 are collected,
    // quoted, as the ones that Load leaves unread.
    for (auto const& [type, side] : MacOsElements()) {
        QVERIFY2(listing.contains("'" + type + "'"), qPrintable(type + " is not listed:\n" + listing));
        if (type != "ic08" && type != "ic09")
            unread += "'" + QString::fromLatin1(type) + "'";
    }
    // ic10 must be listed with a 1024-pixel side.
    QVERIFY2(listing.contains("'ic10' 1024x1024"), qPrintable(listing));
    QVERIFY2(listing.contains("11 elements total"), qPrintable(listing));

    CDataIcon icon;
    CDataIcns icns(path);
    QCOMPARE(icns.Load(&icon), 0);
    // leftOfType must count exactly the types that were collected as unread.
    QCOMPARE(icns.leftOfType, unread.size());
    // The reason names the unread types in the order of MacOsElements, separated by ", ".
    QCOMPARE(icns.CutReason(), "2 of 10 images: 8 are of types not read here (" + unread.join(", ") + ")");
}

#include "tst_icns_thirdparty.moc"
