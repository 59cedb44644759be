/*
 * Tests the export-as-image dialog CDlgExportImage: which formats offer which depths, the JPEG
 * quality list, the zoom steps, and what Export writes or reports. init gives each test a fresh
 * folder, isolated settings and a sample icon. Form finds the dialog's widgets, and Export presses
 * its button while a PromptScript answers the save dialog and message boxes. The written files are
 * read back with FreeImage, a long-lived Pillow process (PillowReader), ImageMagick and tiffinfo.
 * The pixels are compared with what CServiceConversion makes of the page's image at the chosen
 * depth, and with what the preview widget shows.
 */
#include "tst_imageservices.h"
#include "tst_importfixtures.h"
#include "tst_uisupport.h"

#include "io/CDlgExportImage.h"
#include "io/CDlgExportImagePreview.h"
#include "io/CServiceIcon.h"
#include "formats/CServiceConversion.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"

#include <FreeImage.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <memory>

using fixtures::Bitmap;

namespace {

// Rows of the formats list in the order the tests select them; readersTakeEveryFormatAndDepth also
// indexes its list of extensions with these values.
enum FormatRow { Png, Gif, Jpeg, Bmp, Jp2, Tiff, Tga, Wbmp, Pbm, Xpm };

// The dialog's widgets, found by the object names of its form.
struct Form
{
    // Each pointer is found by object name or class; a widget that is not found leaves its member
    // null.
    explicit Form(QDialog& dialog)
        : pages(dialog.findChild<QListWidget*>("widgetPages")),
          formats(dialog.findChild<QListWidget*>("widgetFormats")),
          options(dialog.findChild<QGroupBox*>("groupbOptions")),
          format(dialog.findChild<QLabel*>("lbExportFormat")),
          zoom(dialog.findChild<QComboBox*>("combZoom")),
          zoomIn(dialog.findChild<QPushButton*>("btnZoomIn")),
          zoomOut(dialog.findChild<QPushButton*>("btnZoomOut")),
          exportButton(dialog.findChild<QPushButton*>("btnExport")),
          preview(dialog.findChild<CDlgExportImagePreview*>())
    {
        // The depth buttons are named "rbtn" plus the depth, so they are keyed by 1, 8, 24 and 32.
        for (int depth : {1, 8, 24, 32})
            depths[depth] = dialog.findChild<QRadioButton*>(QString("rbtn%1").arg(depth));
    }

    // QMap iterates keys in ascending order, so the list comes out sorted, for example {8, 24,
    // 32}. isHidden is used because the dialog is never shown and isVisible would be false for
    // every button.
    QList<int> ShownDepths() const
    {
        QList<int> shown;
        for (auto it = depths.cbegin(); it != depths.cend(); ++it) {
            if (!it.value()->isHidden())
                shown += it.key();
        }
        return shown;
    }
    // Returns 0 when no button is checked, as for an icon without images.
    int CheckedDepth() const
    {
        for (auto it = depths.cbegin(); it != depths.cend(); ++it) {
            if (it.value()->isChecked())
                return it.key();
        }
        return 0;
    }
    // The first combo box inside the options group, or null when the group holds none.
    QComboBox* Quality() const { return options->findChild<QComboBox*>(); }

    QListWidget* pages;
    QListWidget* formats;
    QGroupBox* options;
    QLabel* format;
    QComboBox* zoom;
    QPushButton* zoomIn;
    QPushButton* zoomOut;
    QPushButton* exportButton;
    CDlgExportImagePreview* preview;
    QMap<int, QRadioButton*> depths;
};

// A picture of the kind icons show: a round badge whose colours run from corner to corner on a
// transparent ground, with a soft rim and a light spot where the image has alpha.
unsigned BadgeWord(int side, int x, int y, bool softRim)
{
    // For side 32 the centre is at 15.5 and the radius is 14.4. Red runs from 40 at the left
    // towards 240, green from 200 at the top towards 50, and blue with x + y. Integer division
    // keeps each channel within 0..255.
    double const centre = (side - 1) / 2.0;
    double const radius = side * 0.45;
    double const distance = std::hypot(x - centre, y - centre);
    unsigned const red = unsigned(40 + 200 * x / side);
    unsigned const green = unsigned(200 - 150 * y / side);
    unsigned const blue = unsigned(60 + 120 * (x + y) / (2 * side));
    unsigned const colour = red << 16 | green << 8 | blue;
    // Outside the circle a soft-rim image keeps the colour with zero alpha, while other images are
    // all zero; SameWord treats both as equal.
    if (distance > radius)
        return softRim ? 0x00FFFFFFu & colour : 0u;
    double const rim = radius - distance;
    // Within two pixels of the edge alpha grows with the distance inside: a rim of 0.5 gives 105,
    // and a rim near 2 gives almost 240.
    unsigned const alpha = softRim && rim < 2.0 ? unsigned(60 + 90 * rim) : 255u;
    // A light disc near the upper-left third appears only in 32-bit images, the only ones drawn
    // with softRim.
    bool const spot = softRim && std::hypot(x - side * 0.35, y - side * 0.35) < side * 0.08;
    return alpha << 24 | (spot ? 0xF0F0F0u : colour);
}

// The badge at one size and depth; an indexed image takes its colours from a palette of its own.
CDataIconImage* BadgeImage(int side, int depth)
{
    // An 8-bit image gets 256 opaque entries: entry i has red i, green 255 - i and blue i / 2 +
    // 60.
    auto* pixel = new CDataPixel(side, side);
    if (depth == 8) {
        pixel->palette = new CDataPalette;
        pixel->palette->Create(256, 0xFF000000u);
        for (int i = 0; i < 256; ++i)
            pixel->palette->Set(i, 0xFF000000u | unsigned(i) << 16 | unsigned(255 - i) << 8 | unsigned(i / 2 + 60));
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            unsigned word = BadgeWord(side, x, y, depth == 32);
            // Opaque pixels take the palette entry of their cell in a 16 by 16 grid, column-major;
            // for side 16, x = 3 and y = 5 give entry 53. Transparent pixels become 0.
            if (depth == 8 && word >> 24)
                word = pixel->palette->colors[(x * 16 / side) * 16 + y * 16 / side];
            else if (depth == 8)
                word = 0;
            pixel->pixels[y * side + x] = word;
        }
    }
    return new CDataIconImage(pixel, depth, false);
}

// Four pages in this order, which the page names in readersTakeEveryFormatAndDepth_data follow: 16
// px at 8 bits, 32 px at 24, 48 px at 32 and 256 px at 32.
CDataIcon* BadgeIcon()
{
    auto* icon = new CDataIcon;
    icon->Add(BadgeImage(16, 8));
    icon->Add(BadgeImage(32, 24));
    icon->Add(BadgeImage(48, 32));
    icon->Add(BadgeImage(256, 32));
    icon->SetName("Badge");
    return icon;
}

// The pixel words of a bitmap, top row first, as the preview shows them: an indexed pixel at
// the transparent index is 0.
QVector<unsigned> BitmapWords(FIBITMAP* bitmap)
{
    // FreeImage stores the bottom row first, so counting y down from height - 1 yields the top row
    // first, in the order Pillow and the preview use.
    int const width = int(FreeImage_GetWidth(bitmap));
    int const height = int(FreeImage_GetHeight(bitmap));
    unsigned const bpp = FreeImage_GetBPP(bitmap);
    // Transparency is only honoured for indexed bitmaps; 32-bit pixels carry their own alpha, and
    // 24-bit pixels are opaque.
    bool const transparent = bpp <= 8 && FreeImage_IsTransparent(bitmap);
    int const transparentIndex = FreeImage_GetTransparentIndex(bitmap);
    QVector<unsigned> words;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            RGBQUAD colour = {};
            unsigned alpha = 255;
            if (bpp <= 8) {
                BYTE index = 0;
                FreeImage_GetPixelIndex(bitmap, unsigned(x), unsigned(y), &index);
                colour = FreeImage_GetPalette(bitmap)[index];
                alpha = transparent && index == transparentIndex ? 0 : 255;
            } else {
                FreeImage_GetPixelColor(bitmap, unsigned(x), unsigned(y), &colour);
                alpha = bpp == 32 ? colour.rgbReserved : 255;
            }
            words += alpha << 24 | unsigned(colour.rgbRed) << 16 | unsigned(colour.rgbGreen) << 8 | colour.rgbBlue;
        }
    }
    return words;
}

// What a third-party reader makes of a file: its layout ("RGBA", "P", "1" ... for Pillow; the
// number of colours for ImageMagick), its size and its pixels as words.
struct ReadBack
{
    QString layout;
    QSize size;
    QVector<unsigned> words;
};

// Every four bytes R, G, B, A make one 0xAARRGGBB word; a trailing group of fewer than four bytes
// is dropped.
QVector<unsigned> WordsFromRgba(QByteArray const& rgba)
{
    QVector<unsigned> words;
    for (qsizetype i = 0; i + 3 < rgba.size(); i += 4) {
        words += unsigned(uchar(rgba[i + 3])) << 24 | unsigned(uchar(rgba[i])) << 16
               | unsigned(uchar(rgba[i + 1])) << 8 | uchar(rgba[i + 2]);
    }
    return words;
}

// Returns an empty array on timeout, crash or non-zero exit, after logging the error stream;
// callers take an empty result as a failed read.
QByteArray RunReader(QString const& program, QStringList const& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// One Pillow process reads every file of a test run: a path and the file for its RGBA bytes go in
// on a line, its mode, width and height come back on a line, or "error" and what went wrong.
class PillowReader
{
public:
    PillowReader() = default;
    PillowReader(PillowReader const&) = delete;
    PillowReader& operator=(PillowReader const&) = delete;
    // Closing standard input ends the script's loop over stdin so Python exits; it is killed if
    // that takes more than ten seconds.
    ~PillowReader()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
    }

    // The process is started on the first call. The pixels come back through a side file, path
    // plus ".rgba", written beside the image, because standard output carries only the one-line
    // answers.
    bool Read(QString const& path, ReadBack& read)
    {
        if (!Started())
            return false;
        QString const rgba = path + ".rgba";
        process.write((path + '\t' + rgba + '\n').toUtf8());
        // A single ready-read can deliver part of a line, so the loop waits until a whole answer
        // is there or two minutes pass with nothing new.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(120000)) {
                qWarning() << "Pillow gave no answer for" << path << process.readAllStandardError();
                return false;
            }
        }
        // A valid answer is the file's own mode, its width and its height; anything else fails the
        // read.
        QStringList const fields = QString(process.readLine()).trimmed().split(' ');
        if (fields.size() != 3) {
            qWarning() << "Pillow cannot read" << path << fields;
            return false;
        }
        read.layout = fields[0];
        read.size = QSize(fields[1].toInt(), fields[2].toInt());
        QFile file(rgba);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        read.words = WordsFromRgba(file.readAll());
        return true;
    }

private:
    // The process is started again whenever it is not running, so a Python process that has died
    // is replaced on the next read.
    bool Started()
    {
        if (process.state() == QProcess::Running)
            return true;
        // The pixels are always converted to RGBA, so every mode compares as 0xAARRGGBB words,
        // while the reported mode stays the file's own.
        char const* script = "import sys\n"
                             "from PIL import Image\n"
                             "for line in sys.stdin:\n"
                             "    path, rgba = line.rstrip('\\n').split('\\t')\n"
                             "    try:\n"
                             "        im = Image.open(path)\n"
                             "        im.load()\n"
                             "        open(rgba, 'wb').write(im.convert('RGBA').tobytes())\n"
                             "        print(im.mode, im.width, im.height, flush=True)\n"
                             "    except Exception as e:\n"
                             "        print('error', repr(e).replace('\\n', ' '), flush=True)\n";
        process.start("/usr/bin/python3", {"-c", script});
        return process.waitForStarted(60000);
    }

    // Kept as a member of the test object, so one process serves every data row and every test
    // that reads with Pillow.
    QProcess process;
};

bool ReadWithImageMagick(QString const& path, QString const& coder, ReadBack& read)
{
    // The coder prefix makes ImageMagick use that reader instead of guessing the kind from the
    // name or the content.
    QString const source = coder + ":" + path;
    QStringList const size = QString(RunReader("identify", {"-format", "%w %h", source})).split(' ');
    // ImageMagick leaves a picture stored bottom row first as it is unless told to turn it.
    QByteArray const rgba = RunReader("convert", {source, "-auto-orient", "-depth", "8", "rgba:-"});
    // A failure of either command fails the read, since RunReader returns empty output on any
    // error.
    if (size.size() != 2 || rgba.isEmpty())
        return false;
    read.size = QSize(size[0].toInt(), size[1].toInt());
    read.words = WordsFromRgba(rgba);
    QSet<unsigned> colours(read.words.cbegin(), read.words.cend());
    // For ImageMagick the layout is the number of distinct colours, which the test bounds by the
    // depth.
    read.layout = QString::number(colours.size());
    return true;
}

// Fully transparent pixels agree whatever their colour bits.
bool SameWord(unsigned file, unsigned expected)
{
    // For example, 0x00FFFFFF and 0x00000000 match, while 0xFF000000 and 0x00000000 do not.
    return file == expected || (file >> 24 == 0 && expected >> 24 == 0);
}

unsigned Grey(unsigned word)
{
    // Weights the channels 0.2126, 0.7152 and 0.0722 and rounds: pure red 0xFF0000 gives 54.
    return unsigned(std::lround(0.2126 * (word >> 16 & 0xFF) + 0.7152 * (word >> 8 & 0xFF) + 0.0722 * (word & 0xFF)));
}

// Sums the absolute differences of blue, green and red and ignores alpha: 0xFF102030 against
// 0xFF0F2233 gives 1 + 2 + 3 = 6.
int ChannelError(unsigned a, unsigned b)
{
    int error = 0;
    for (int shift : {0, 8, 16})
        error += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    return error;
}

// Answers with a default Answer; saveFilterOffersTheFirstExtension uses it to cancel the save
// dialog.
CServicePrompt::Answer Cancelled(CServicePrompt::Request const&)
{
    return CServicePrompt::Answer();
}

} // namespace

// The export-as-image dialog: the formats and the depths they offer, the JPEG quality, the
// zoom, and Export with its save dialog, its messages and the file it writes.
class TestExportImage : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void depthRule_data();
    void depthRule();
    void iconWithoutImagesLeavesTheFormAsItIs();
    void pageChangeRestoresTheDepthRule();
    void pageChangeResetsTheQuality();
    void saveFilterOffersTheFirstExtension_data();
    void saveFilterOffersTheFirstExtension();
    void everyFormatIsWrittenAtTheChosenDepth_data();
    void everyFormatIsWrittenAtTheChosenDepth();
    void wbmpKeepsBlackBlack();
    void readersTakeEveryFormatAndDepth_data();
    void readersTakeEveryFormatAndDepth();
    void nameWithoutExtensionGetsTheFormats_data();
    void nameWithoutExtensionGetsTheFormats();
    void jpegQualityReachesTheJpegWriter_data();
    void jpegQualityReachesTheJpegWriter();
    void jpegSelectedWithPngNameWritesPlainPng();
    void jpeg2000CodestreamIsLossless_data();
    void jpeg2000CodestreamIsLossless();
    void messages_data();
    void messages();
    void failedExportLeavesTheFileUntouched_data();
    void failedExportLeavesTheFileUntouched();
    void zoomStaysWithinItsSteps();
    void storedZoomOutsideTheStepsStartsAtNoStep();
    void serviceRunsTheDialogForTheIcon();

private:
    static CDataIcon* MakeIcon(QList<int> const& depths);
    void Export(CDlgExportImage& dialog, QString const& name);

    // Fresh settings in each test, so a stored folder, format or zoom never carries over to the
    // next test.
    std::unique_ptr<IsolatedSettings> settings;
    std::unique_ptr<CDataIcon> icon;
    // Lives as long as the test object, so the Python start-up cost is paid once for all rows.
    PillowReader pillow;
};

void TestExportImage::initTestCase()
{
    StartImageServices();
}

void TestExportImage::cleanupTestCase()
{
    StopImageServices();
}

void TestExportImage::init()
{
    QVERIFY(RenewFolder());
    settings = std::make_unique<IsolatedSettings>();
    // The default icon has two 32 px pages, 32 bits then 8 bits, each with its top quarter red.
    icon.reset(MakeIcon({32, 8}));
}

void TestExportImage::cleanup()
{
    icon.reset();
    settings.reset();
}

CDataIcon* TestExportImage::MakeIcon(QList<int> const& depths)
{
    auto* made = new CDataIcon;
    // The top quarter red.
    for (int depth : depths)
        made->Add(fixtures::SampleImage(32, depth, 32 * 32 / 4));
    made->SetName("Sample");
    return made;
}

void TestExportImage::Export(CDlgExportImage& dialog, QString const& name)
{
    // The script answers the save dialog with the given name; pending() being 0 afterwards shows
    // that the dialog used every queued answer.
    PromptScript script;
    script.paths({name});
    Form(dialog).exportButton->click();
    QCOMPARE(script.pending(), 0);
}

void TestExportImage::depthRule_data()
{
    QTest::addColumn<int>("imageDepth");
    QTest::addColumn<int>("format");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<int>("checked");
    QTest::addColumn<QString>("label");

    // Columns: the image's depth, the format row selected, the depth buttons left shown
    // (ascending), the one checked, and the format label.
    QTest::newRow("GIF takes 8 bits only") << 32 << int(Gif) << QList<int>{8} << 8
                                           << "GIF (256 Indexed Colors - 8 bits)";
    QTest::newRow("JPEG from 32 bits") << 32 << int(Jpeg) << QList<int>{24} << 24
                                       << "JPEG (True Colors - 24 bits)";
    // 4 bits is not among PNG's depths, so the deepest one offered, 32, is checked.
    QTest::newRow("PNG from 4 bits takes the deepest") << 4 << int(Png) << QList<int>{8, 24, 32} << 32
                                                       << "PNG (RGB / Alpha Channel - 32 bits)";
    // When the image's own depth is offered it stays checked, although 24 is deeper.
    QTest::newRow("PBM from 8 bits keeps 8") << 8 << int(Pbm) << QList<int>{1, 8, 24} << 8
                                             << "PBM (256 Indexed Colors - 8 bits)";
    QTest::newRow("WBMP takes 1 bit only") << 24 << int(Wbmp) << QList<int>{1} << 1
                                           << "WBMP (Monochrome - 1 bit)";
}

void TestExportImage::depthRule()
{
    QFETCH(int, imageDepth);
    QFETCH(int, format);
    QFETCH(QList<int>, shown);
    QFETCH(int, checked);
    QFETCH(QString, label);

    icon.reset(MakeIcon({imageDepth}));
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    // Fresh settings leave PNG selected when the dialog opens.
    QCOMPARE(form.formats->currentRow(), int(Png));
    form.formats->setCurrentRow(format);
    QCOMPARE(form.ShownDepths(), shown);
    QCOMPARE(form.CheckedDepth(), checked);
    QCOMPARE(form.format->text(), label);
    bool const jpeg = format == Jpeg;
    // The options group is shown only for JPEG.
    QCOMPARE(form.options->isHidden(), !jpeg);
    if (!jpeg)
        return;
    QVERIFY(form.options->findChild<QLabel*>());
    QCOMPARE(form.options->findChild<QLabel*>()->text(), QString("Quantity"));
    QCOMPARE(form.Quality()->currentText(), QString("Best"));
    // Five qualities, from "Best" at index 0 to "Bad" at index 4, as
    // jpegQualityReachesTheJpegWriter_data lists them.
    QCOMPARE(form.Quality()->count(), 5);
}

void TestExportImage::iconWithoutImagesLeavesTheFormAsItIs()
{
    // Without images there are no pages; the depth rule never runs, so all four buttons stay shown
    // with none checked, the label stays "PNG", and the options group holds no quality box even
    // when JPEG is selected.
    icon.reset(MakeIcon({}));
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    QCOMPARE(form.pages->count(), 0);
    form.formats->setCurrentRow(Jpeg);
    QCOMPARE(form.ShownDepths(), QList<int>({1, 8, 24, 32}));
    QCOMPARE(form.CheckedDepth(), 0);
    QVERIFY(!form.options->isHidden());
    QVERIFY(!form.Quality());
    QCOMPARE(form.format->text(), QString("PNG"));
    QCOMPARE(dialog.findChild<QLabel*>("lbExportSize")->text(), QString("2.5 KB / s"));
}

void TestExportImage::pageChangeRestoresTheDepthRule()
{
    icon.reset(MakeIcon({32, 32}));
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    QCOMPARE(form.CheckedDepth(), 32);
    // The user's choice of 8 bits holds only for this page: moving to another page applies the
    // depth rule again to that page's image.
    form.depths[8]->click();
    QCOMPARE(form.CheckedDepth(), 8);
    QCOMPARE(form.format->text(), QString("PNG (256 Indexed Colors - 8 bits)"));
    form.pages->setCurrentRow(1);
    QCOMPARE(form.CheckedDepth(), 32);
    QCOMPARE(form.format->text(), QString("PNG (RGB / Alpha Channel - 32 bits)"));
}

void TestExportImage::pageChangeResetsTheQuality()
{
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.formats->setCurrentRow(Jpeg);
    // Index 4 is "Bad". A page change brings the list back to "Best", and the group still holds
    // exactly one combo box, not a second one.
    form.Quality()->setCurrentIndex(4);
    QCOMPARE(form.Quality()->currentText(), QString("Bad"));
    form.pages->setCurrentRow(1);
    QCOMPARE(form.options->findChildren<QComboBox*>().size(), 1);
    QCOMPARE(form.Quality()->currentText(), QString("Best"));
}

void TestExportImage::saveFilterOffersTheFirstExtension_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("filter");

    QTest::newRow("WBMP") << int(Wbmp) << "Wireless Bitmap (*.wap)";
    QTest::newRow("TIFF") << int(Tiff) << "Tagged Image File Format (*.tif)";
    QTest::newRow("JPEG") << int(Jpeg) << "JPEG - JFIF Compliant (*.jpg)";
}

// Cancelling the save dialog shows nothing, keeps the dialog open and the stored folder.
void TestExportImage::saveFilterOffersTheFirstExtension()
{
    QFETCH(int, format);
    QFETCH(QString, filter);

    // The stored folder is where the save request opens; a cancel must leave it as it was.
    QSettings().setValue("DlgExportImage/LastExportDir", dir->path());
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.formats->setCurrentRow(format);
    QSignalSpy finished(&dialog, &QDialog::finished);
    PromptScript script;
    script.then(Cancelled);
    form.exportButton->click();

    QCOMPARE(script.requests.size(), 1);
    CServicePrompt::Request const& request = script.requests.first();
    QCOMPARE(request.kind, CServicePrompt::SaveFileName);
    QCOMPARE(request.parent, &dialog);
    QCOMPARE(request.text, QString("Export as"));
    // Only the first extension of a kind appears in the filter: WBMP offers "*.wap", though
    // "out.wbmp" is written elsewhere.
    QCOMPARE(request.filter, filter);
    QCOMPARE(request.directory, dir->path());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(QSettings().value("DlgExportImage/LastExportDir").toString(), dir->path());
}

void TestExportImage::everyFormatIsWrittenAtTheChosenDepth_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("fileFormat");

    // Columns: the format row, the depth to click, the file name typed into the save dialog, and
    // the FreeImage format used to load the file.
    QTest::newRow("PNG 32") << int(Png) << 32 << "out.png" << int(FIF_PNG);
    QTest::newRow("PNG 8") << int(Png) << 8 << "out.png" << int(FIF_PNG);
    QTest::newRow("GIF 8") << int(Gif) << 8 << "out.gif" << int(FIF_GIF);
    QTest::newRow("JPEG 24") << int(Jpeg) << 24 << "out.jpg" << int(FIF_JPEG);
    QTest::newRow("BMP 8") << int(Bmp) << 8 << "out.bmp" << int(FIF_BMP);
    QTest::newRow("BMP 24") << int(Bmp) << 24 << "out.bmp" << int(FIF_BMP);
    QTest::newRow("JP2 32") << int(Jp2) << 32 << "out.jp2" << int(FIF_JP2);
    QTest::newRow("TIFF 24") << int(Tiff) << 24 << "out.tif" << int(FIF_TIFF);
    QTest::newRow("TGA 8") << int(Tga) << 8 << "out.tga" << int(FIF_TARGA);
    QTest::newRow("WBMP 1") << int(Wbmp) << 1 << "out.wap" << int(FIF_WBMP);
    QTest::newRow("PBM 1") << int(Pbm) << 1 << "out.pbm" << int(FIF_PBM);
    QTest::newRow("XPM 8") << int(Xpm) << 8 << "out.xpm" << int(FIF_XPM);
}

// The file holds the picture upright: FreeImage's last scan lines are the red top rows.
void TestExportImage::everyFormatIsWrittenAtTheChosenDepth()
{
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(QString, fileName);
    QFETCH(int, fileFormat);

    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    form.formats->setCurrentRow(format);
    form.depths[depth]->click();
    QCOMPARE(form.CheckedDepth(), depth);
    // A successful export accepts the dialog and stores the written file's folder as the last
    // export folder.
    Export(dialog, Path(fileName));
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(QSettings().value("DlgExportImage/LastExportDir").toString(), dir->path());

    QByteArray const path = Path(fileName).toUtf8();
    Bitmap const bitmap(FreeImage_Load(FREE_IMAGE_FORMAT(fileFormat), path.constData()));
    QVERIFY(bitmap);
    QCOMPARE(int(FreeImage_GetBPP(bitmap.get())), depth);
    QCOMPARE(int(FreeImage_GetWidth(bitmap.get())), 32);
    QCOMPARE(int(FreeImage_GetHeight(bitmap.get())), 32);
    RGBQUAD top = {};
    RGBQUAD body = {};
    if (depth <= 8) {
        BYTE topIndex = 0;
        BYTE bodyIndex = 0;
        // FreeImage counts rows from the bottom: y 28 is the fourth row from the top, within the
        // red quarter; y 4 lies in the blue body. x 16 is mid-width.
        FreeImage_GetPixelIndex(bitmap.get(), 16, 28, &topIndex);
        FreeImage_GetPixelIndex(bitmap.get(), 16, 4, &bodyIndex);
        top = FreeImage_GetPalette(bitmap.get())[topIndex];
        body = FreeImage_GetPalette(bitmap.get())[bodyIndex];
    } else {
        FreeImage_GetPixelColor(bitmap.get(), 16, 28, &top);
        FreeImage_GetPixelColor(bitmap.get(), 16, 4, &body);
    }
    // Red and blue turn black in one bit, the transparent corner white; the lossy coders
    // come close.
    int const tolerance = format == Jpeg || format == Jp2 ? 40 : 0;
    // At one bit, colours are only checked as black or white, so the tolerance does not apply.
    if (depth == 1) {
        BYTE cornerIndex = 0;
        // (0, 31) in FreeImage's rows is the top-left pixel, the transparent one, which turns
        // white.
        FreeImage_GetPixelIndex(bitmap.get(), 0, 31, &cornerIndex);
        RGBQUAD const corner = FreeImage_GetPalette(bitmap.get())[cornerIndex];
        QCOMPARE(int(top.rgbRed), 0);
        QCOMPARE(int(body.rgbBlue), 0);
        QCOMPARE(int(corner.rgbRed), 255);
        return;
    }
    QVERIFY2(top.rgbRed >= 255 - tolerance && top.rgbBlue <= tolerance, "top row is red");
    QVERIFY2(body.rgbBlue >= 255 - tolerance && body.rgbRed <= tolerance, "body is blue");
}

// In a WBMP file bit 1 is white. Rows are whole bytes, top row first, after a header of type,
// fixed header, width and height.
void TestExportImage::wbmpKeepsBlackBlack()
{
    CDlgExportImage dialog(icon.get(), nullptr);
    Form(dialog).formats->setCurrentRow(Wbmp);
    Export(dialog, Path("out.wbmp"));

    QFile file(Path("out.wbmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray const bytes = file.readAll();
    // 32 px rows take 4 bytes each, so the file is the 4-byte header plus 32 rows of 4 bytes, 132
    // bytes in all; the header's last two bytes hold 0x20, i.e. 32, for width and height.
    QCOMPARE(bytes.size(), 4 + 32 * 4);
    QCOMPARE(bytes.left(4), QByteArray::fromHex("00002020"));
    // The transparent corner is white; red and blue are black.
    QCOMPARE(bytes.mid(4, 4), QByteArray::fromHex("80000000"));
    // Every row below the first is all black: 31 rows of 4 zero bytes.
    QCOMPARE(bytes.mid(8), QByteArray(31 * 4, '\0'));
}

void TestExportImage::readersTakeEveryFormatAndDepth_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("reader");

    // One format row with the depths it offers and the reader that checks it.
    struct Offer
    {
        FormatRow format;
        char const* name;
        QList<int> depths;
        char const* reader;   // Pillow, or ImageMagick's coder for the kinds Pillow cannot read
    };
    QList<Offer> const offers = {
        {Png, "PNG", {8, 24, 32}, "pillow"}, {Gif, "GIF", {8}, "pillow"},
        {Jpeg, "JPEG", {24}, "pillow"}, {Bmp, "BMP", {8, 24}, "pillow"},
        {Jp2, "JP2", {24, 32}, "pillow"}, {Tiff, "TIFF", {8, 24, 32}, "pillow"},
        {Tga, "TGA", {8, 24, 32}, "pillow"}, {Wbmp, "WBMP", {1}, "wbmp"},
        {Pbm, "PBM", {1, 8, 24}, "pillow"}, {Xpm, "XPM", {8, 24}, "xpm"},
    };
    QList<char const*> const pages = {"16 px 8 bits", "32 px 24 bits", "48 px 32 bits", "256 px 32 bits"};
    // 4 pages times 21 format-and-depth pairs make 84 rows.
    for (int page = 0; page < pages.size(); ++page) {
        for (Offer const& offer : offers) {
            for (int depth : offer.depths) {
                // Pillow takes no Targa colour map of four bytes an entry, which carries the alpha.
                QString const reader = offer.format == Tga && depth == 8 ? "tga" : offer.reader;
                QTest::addRow("%s as %s at %d bits", pages[page], offer.name, depth)
                    << page << int(offer.format) << depth << reader;
            }
        }
    }
}

// Each file is read back by a reader of its own: the size, the depth and the pixels are what the
// conversion to that depth gives (JPEG comes close), and the preview showed those pixels.
void TestExportImage::readersTakeEveryFormatAndDepth()
{
    QFETCH(int, page);
    QFETCH(int, format);
    QFETCH(int, depth);
    QFETCH(QString, reader);

    // Static, so Pillow is looked for once instead of once per row.
    static bool const hasPillow = fixtures::HasPillow();
    QVERIFY2(hasPillow, "Pillow for /usr/bin/python3 is not installed");
    QVERIFY2(!QStandardPaths::findExecutable("convert").isEmpty(), "ImageMagick is not installed");
    icon.reset(BadgeIcon());
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.pages->setCurrentRow(page);
    form.formats->setCurrentRow(format);
    form.depths[depth]->click();
    QCOMPARE(form.CheckedDepth(), depth);
    // The list follows FormatRow; the kind gives the extension to write and whether it keeps
    // transparency, which the expected conversion uses as well.
    CServiceIcon::_Ext const kind = theServiceIcon.GetExt(QStringList({"png", "gif", "jpg", "bmp", "jp2", "tif",
                                                                        "tga", "wap", "pbm", "xpm"})[format]);
    QString const path = Path("out." + kind.extensions.first());
    Export(dialog, path);
    QVERIFY(QFileInfo::exists(path));

    CDataIconImage* const image = icon->images[page];
    int const side = image->width();
    CServiceConversion conversion;
    RGBQUAD const white = CServiceConversion::theWhiteColor;
    // The expected pixels come from the same conversion to the chosen depth, on white and with the
    // kind's transparency, read out top row first.
    Bitmap const converted(depth == 32   ? conversion.IconImageto32(image)
                           : depth == 24 ? conversion.IconImageto24(image, kind.keepsTransparency, white)
                           : depth == 8  ? conversion.IconImageto8(image, kind.keepsTransparency, white)
                                         : conversion.IconImageto1(image, kind.keepsTransparency, white));
    QVector<unsigned> const expected = BitmapWords(converted.get());

    ReadBack read;
    QVERIFY(reader == "pillow" ? pillow.Read(path, read) : ReadWithImageMagick(path, reader, read));
    QCOMPARE(read.size, QSize(side, side));
    QCOMPARE(read.words.size(), expected.size());
    // PBM at 8 bits is read back as greys, so each expected pixel is turned grey before it is
    // compared.
    bool const greys = format == Pbm && depth == 8;
    if (reader != "pillow") {
        // ImageMagick gives only a colour count, which may not exceed 2 at one bit, 256 at eight
        // bits, or the pixel count otherwise.
        QVERIFY2(read.layout.toInt() <= (depth == 1 ? 2 : depth == 8 ? 256 : side * side), qPrintable(read.layout));
    } else {
        // Pillow's mode must fit the depth; 8 bits may come back paletted, paletted with alpha, or
        // grey.
        QStringList const layouts = depth == 1 ? QStringList{"1"}
                                  : depth == 8 ? QStringList{"P", "PA", "L"}
                                  : depth == 24 ? QStringList{"RGB"} : QStringList{"RGBA"};
        QVERIFY2(layouts.contains(read.layout), qPrintable(read.layout));
        QVERIFY2(!greys || read.layout == "L", qPrintable(read.layout));
    }
    if (format == Tiff) {
        QVERIFY2(!QStandardPaths::findExecutable("tiffinfo").isEmpty(), "tiffinfo (libtiff-tools) is not installed");
        QProcess tiffinfo;
        tiffinfo.start("tiffinfo", {path});
        QVERIFY(tiffinfo.waitForFinished(60000));
        QCOMPARE(tiffinfo.exitCode(), 0);
        // tiffinfo must print no warnings: any text on its error stream fails the row.
        QCOMPARE(QString(tiffinfo.readAllStandardError()), QString());
    }

    // At the default 100% zoom the preview is the image's own size, so its pixels line up with the
    // file's.
    QImage const shown = form.preview->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(side, side));
    // Only the first pixel that differs is described: a message for each pixel would cost more
    // than the comparison.
    qint64 jpegError = 0;
    QString mismatch;
    for (int i = 0; i < expected.size() && mismatch.isEmpty(); ++i) {
        unsigned const file = read.words[i];
        // A grey level g becomes the opaque word 0xFF000000 plus g in all three channels: 54 gives
        // 0xFF363636.
        unsigned const want = greys ? 0xFF000000u | Grey(expected[i]) * 0x010101u : expected[i];
        // JPEG is lossy, so its errors are only summed, and neither the preview nor the per-pixel
        // checks apply.
        if (format == Jpeg) {
            jpegError += ChannelError(file, want);
            continue;
        }
        unsigned const previewed = shown.pixel(i % side, i / side);
        if (greys ? ChannelError(file, want) > 3 : !SameWord(file, want))
            mismatch = QString("pixel %1: %2 against %3").arg(i).arg(file, 8, 16).arg(want, 8, 16);
        // The preview shows the file's own pixels where they are opaque.
        else if (file >> 24 == 0xFF && previewed != file)
            mismatch = QString("preview pixel %1: %2 against %3").arg(i).arg(previewed, 8, 16).arg(file, 8, 16);
        // Lossless depths keep the image's own opaque pixels.
        else if (depth >= 24 && image->pixel->pixels[i] >> 24 == 0xFF && file != image->pixel->pixels[i])
            mismatch = QString("opaque pixel %1: %2 against %3").arg(i).arg(file, 8, 16).arg(image->pixel->pixels[i], 8, 16);
    }
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The limit allows an average of 12 per channel; for every other format the sum stays 0.
    QVERIFY2(jpegError <= 3 * 12 * expected.size(), qPrintable(QString::number(jpegError)));
}

void TestExportImage::jpeg2000CodestreamIsLossless_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("fileName");

    // Columns: the page of BadgeIcon, the depth to click, and the name whose extension selects a
    // bare codestream.
    QTest::newRow("16 px at 32 bits as .j2k") << 0 << 32 << "out.j2k";
    QTest::newRow("32 px at 24 bits as .j2c") << 1 << 24 << "out.j2c";
    QTest::newRow("48 px at 32 bits as .j2c") << 2 << 32 << "out.j2c";
    QTest::newRow("48 px at 24 bits as .j2k") << 2 << 24 << "out.j2k";
}

// A name ending in .j2k or .j2c gets a bare codestream from the lossless encoder: Pillow reads
// the pixels of the conversion, which the preview shows.
void TestExportImage::jpeg2000CodestreamIsLossless()
{
    QFETCH(int, page);
    QFETCH(int, depth);
    QFETCH(QString, fileName);

    QVERIFY2(fixtures::HasPillow(), "Pillow for /usr/bin/python3 is not installed");
    icon.reset(BadgeIcon());
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.pages->setCurrentRow(page);
    form.formats->setCurrentRow(Jp2);
    form.depths[depth]->click();
    QString const path = Path(fileName);
    Export(dialog, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The start of codestream and size markers, with no JP2 box before them.
    QCOMPARE(file.read(4), QByteArray::fromHex("ff4fff51"));

    CDataIconImage* const image = icon->images[page];
    CServiceConversion conversion;
    Bitmap const converted(depth == 32 ? conversion.IconImageto32(image)
                                       : conversion.IconImageto24(image, true, CServiceConversion::theWhiteColor));
    QVector<unsigned> const expected = BitmapWords(converted.get());
    ReadBack read;
    QVERIFY(pillow.Read(path, read));
    QCOMPARE(read.layout, depth == 32 ? QString("RGBA") : QString("RGB"));
    QCOMPARE(read.size, QSize(image->width(), image->width()));
    // Exact equality with the conversion is what shows the encoding is lossless.
    QCOMPARE(read.words, expected);
    QImage const shown = form.preview->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Only opaque pixels are compared with the preview, since transparent ones show whatever lies
    // behind them.
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i] >> 24 == 0xFF)
            QCOMPARE(unsigned(shown.pixel(i % shown.width(), i / shown.width())), expected[i]);
    }
}

void TestExportImage::nameWithoutExtensionGetsTheFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("fileFormat");

    QTest::newRow("PNG") << int(Png) << "out.png" << int(FIF_PNG);
    QTest::newRow("TIFF") << int(Tiff) << "out.tif" << int(FIF_TIFF);
    QTest::newRow("JP2") << int(Jp2) << "out.jp2" << int(FIF_JP2);
}

// The save dialog is asked to add the extension, and a bare name that comes back gets it.
void TestExportImage::nameWithoutExtensionGetsTheFormats()
{
    QFETCH(int, format);
    QFETCH(QString, written);
    QFETCH(int, fileFormat);

    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.formats->setCurrentRow(format);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    PromptScript script;
    script.paths({Path("out")});
    form.exportButton->click();
    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.requests.size(), 1);
    // The save request carries the first extension's suffix as its default.
    QCOMPARE(script.requests.first().defaultSuffix, QFileInfo(written).suffix());
    QCOMPARE(accepted.count(), 1);
    // The folder holds only the file with the suffix added, no bare "out".
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({written}));
    QByteArray const path = Path(written).toUtf8();
    QCOMPARE(int(FreeImage_GetFileType(path.constData())), fileFormat);
}

void TestExportImage::jpegQualityReachesTheJpegWriter_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("flags");

    // Columns: the quality box index and the FreeImage JPEG flag the writer should get.
    QTest::newRow("Best") << 0 << int(JPEG_QUALITYSUPERB);
    QTest::newRow("Good") << 1 << int(JPEG_QUALITYGOOD);
    QTest::newRow("Normal") << 2 << int(JPEG_QUALITYNORMAL);
    QTest::newRow("Average") << 3 << int(JPEG_QUALITYAVERAGE);
    QTest::newRow("Bad") << 4 << int(JPEG_QUALITYBAD);
}

// The file is byte for byte what FreeImage's JPEG writer makes of the converted image with
// that quality's flag.
void TestExportImage::jpegQualityReachesTheJpegWriter()
{
    QFETCH(int, quality);
    QFETCH(int, flags);

    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.formats->setCurrentRow(Jpeg);
    form.Quality()->setCurrentIndex(quality);
    // ".jpe" is accepted as a JPEG name; the bytes must match the JPEG writer's output.
    Export(dialog, Path("out.jpe"));

    CServiceConversion conversion;
    // The first page (32 bits) is converted to 24 bits on white, without transparency, as the
    // export is expected to do for JPEG.
    Bitmap const bitmap(conversion.IconImageto24(icon->images[0], false, CServiceConversion::theWhiteColor));
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    QVERIFY(FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory, flags));
    BYTE* data = nullptr;
    DWORD length = 0;
    // The buffer belongs to FreeImage's memory stream, so it is copied into the QByteArray before
    // the stream is closed.
    FreeImage_AcquireMemory(memory, &data, &length);
    QByteArray const expected(reinterpret_cast<char const*>(data), qsizetype(length));
    FreeImage_CloseMemory(memory);

    QFile file(Path("out.jpe"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

// "Normal" would be PNG's interlace flag: a PNG gets its writer's defaults instead.
void TestExportImage::jpegSelectedWithPngNameWritesPlainPng()
{
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.formats->setCurrentRow(Jpeg);
    form.Quality()->setCurrentIndex(2);
    Export(dialog, Path("out.png"));

    QByteArray const path = Path("out.png").toUtf8();
    QCOMPARE(FreeImage_GetFileType(path.constData()), FIF_PNG);
    Bitmap const bitmap(FreeImage_Load(FIF_PNG, path.constData()));
    // The depth chosen for JPEG, 24, carries over to the PNG file.
    QCOMPARE(int(FreeImage_GetBPP(bitmap.get())), 24);
    QFile file(Path("out.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PNG starts with 8 signature bytes, then a 4-byte length and "IHDR" at offset 12, then
    // width, height, bit depth, colour type, compression and filter; the interlace byte is at
    // offset 28.
    QByteArray const header = file.read(29);
    QCOMPARE(header.mid(12, 4), QByteArray("IHDR"));
    // 0 is no interlace: the quality flag did not reach the PNG writer.
    QCOMPARE(int(header[28]), 0);
}

void TestExportImage::messages_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");

    // Columns: the format row stored in settings, the name typed (empty: no save dialog is
    // expected), and the message text. Row 12 lies past the ten formats, so no format is selected.
    QTest::newRow("stored format outside the list") << 12 << "" << "Please choose the type of the exported";
    QTest::newRow("extension FreeImage does not know") << int(Png) << "out.xyz" << "The file name is error";
    // %1 stands for the typed path, %2 for the system's reason.
    QTest::newRow("8 bits typed as WBMP") << int(Gif) << "out.wbmp" << "Save the file Error\n%1";
    // A 32-bit PNG choice typed as GIF cannot be written at that depth, and the message names the
    // path.
    QTest::newRow("32 bits typed as GIF") << int(Png) << "out.gif" << "Save the file Error\n%1";
    // Only a missing folder adds the system's reason after the path.
    QTest::newRow("folder that does not exist") << int(Png) << "missing/out.png" << "Save the file Error\n%1: %2";
}

// Each message is a critical box titled "Error"; the dialog stays open and nothing is written.
// The stored folder is not that of a typed name that is then refused.
void TestExportImage::messages()
{
    QFETCH(int, format);
    QFETCH(QString, fileName);
    QFETCH(QString, message);

    // The stored format decides which row the dialog opens on.
    QSettings().setValue("WidgetExportImage/ExportAsFormat", format);
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    // A stored row below 10 is selected; any other value leaves no row selected.
    QCOMPARE(form.formats->currentRow(), format < 10 ? format : -1);
    QSignalSpy finished(&dialog, &QDialog::finished);
    PromptScript script;
    if (!fileName.isEmpty())
        script.paths({Path(fileName)});
    script.button(QMessageBox::Ok);
    form.exportButton->click();

    QCOMPARE(script.pending(), 0);
    CServicePrompt::Request const& box = script.requests.last();
    QCOMPARE(box.kind, CServicePrompt::Critical);
    QCOMPARE(box.parent, &dialog);
    QCOMPARE(box.title, QString("Error"));
    QString reason;
    if (message.contains("%2")) {
        // Opening the same path with a probe gives the system's own reason text to expect in the
        // message.
        QSaveFile probe(Path(fileName));
        QVERIFY(!probe.open(QIODevice::WriteOnly));
        reason = probe.errorString();
    }
    QCOMPARE(box.text, message.contains("%2") ? message.arg(Path(fileName), reason)
                       : message.contains("%1") ? message.arg(Path(fileName)) : message);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
    // A refused name must not become the stored folder.
    QVERIFY(!QSettings().contains("DlgExportImage/LastExportDir"));
}

void TestExportImage::failedExportLeavesTheFileUntouched_data()
{
    QTest::addColumn<QList<int>>("depths");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("fileName");

    // Columns: the icon's depths, the format row stored in settings, and the name of an existing
    // file to be kept.
    QTest::newRow("8 bits typed as WBMP") << QList<int>{32} << int(Gif) << "keep.wbmp";
    QTest::newRow("icon without images, so no bitmap") << QList<int>{} << int(Png) << "keep.png";
}

void TestExportImage::failedExportLeavesTheFileUntouched()
{
    QFETCH(QList<int>, depths);
    QFETCH(int, format);
    QFETCH(QString, fileName);

    // The user's file exists before the export; a failed export must leave its bytes and the
    // folder's single entry as they were.
    QFile existing(Path(fileName));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the user's own file");
    existing.close();

    icon.reset(MakeIcon(depths));
    QSettings().setValue("WidgetExportImage/ExportAsFormat", format);
    CDlgExportImage dialog(icon.get(), nullptr);
    PromptScript script;
    // One path for the save dialog, then OK for the error box.
    script.paths({Path(fileName)}).button(QMessageBox::Ok);
    Form(dialog).exportButton->click();

    // The last prompt is the error naming the typed path, with no reason added.
    QCOMPARE(script.requests.last().text, "Save the file Error\n" + Path(fileName));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("the user's own file"));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({fileName}));
}

void TestExportImage::zoomStaysWithinItsSteps()
{
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    // Seven steps from 100% to 6400%, doubling each time; the preview's side is 32 times the zoom.
    QCOMPARE(form.zoom->count(), 7);
    QCOMPARE(form.zoom->currentText(), QString("100%"));
    QVERIFY(!form.zoomIn->isCheckable());
    QVERIFY(!form.zoomOut->isCheckable());
    QCOMPARE(form.preview->size(), QSize(32, 32));

    // Zooming out at the first step stays at 100%.
    form.zoomOut->click();
    QCOMPARE(form.zoom->currentText(), QString("100%"));
    QCOMPARE(form.preview->size(), QSize(32, 32));
    form.zoomIn->click();
    QCOMPARE(form.zoom->currentText(), QString("200%"));
    QCOMPARE(form.preview->size(), QSize(64, 64));
    // From 200%, five clicks reach 6400% and the sixth goes past the last step and changes
    // nothing: 32 * 64 = 2048.
    for (int i = 0; i < 6; ++i)
        form.zoomIn->click();
    QCOMPARE(form.zoom->currentText(), QString("6400%"));
    QCOMPARE(form.preview->size(), QSize(2048, 2048));

    // Step 2 is 400%, so the side is 32 * 4 = 128, and zooming out from there gives 200%.
    form.zoom->setCurrentIndex(2);
    QCOMPARE(form.preview->size(), QSize(128, 128));
    form.zoomOut->click();
    QCOMPARE(form.zoom->currentText(), QString("200%"));
    QCOMPARE(form.preview->size(), QSize(64, 64));
}

void TestExportImage::storedZoomOutsideTheStepsStartsAtNoStep()
{
    // A stored zoom of 9 lies past the seven steps: no step is selected, the preview is drawn at
    // its own size, and zoom-in goes to the first step.
    QSettings().setValue("WidgetExportImage/Zoom", 9);
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    QCOMPARE(form.zoom->currentIndex(), -1);
    QCOMPARE(form.preview->size(), QSize(32, 32));
    form.zoomIn->click();
    QCOMPARE(form.zoom->currentText(), QString("100%"));
    QCOMPARE(form.preview->size(), QSize(32, 32));
}

void TestExportImage::serviceRunsTheDialogForTheIcon()
{
    QWidget parent;
    QString const name = Path("Sample.gif");
    PromptScript script;
    // The script receives the dialog when ExportDialog runs it, chooses GIF and presses Export
    // there, and reports the dialog as accepted.
    script.dialog([](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QString("Export Preview"));
        Form form(dialog);
        QCOMPARE(form.pages->count(), 2);
        form.formats->setCurrentRow(Gif);
        form.exportButton->click();
    }, QDialog::Accepted);
    script.paths({name});
    CDlgExportImage::ExportDialog(icon.get(), &parent);

    QCOMPARE(script.pending(), 0);
    // The first prompt is parented to the widget passed to ExportDialog.
    QCOMPARE(script.requests.first().parent, &parent);
    QByteArray const path = name.toUtf8();
    QCOMPARE(FreeImage_GetFileType(path.constData()), FIF_GIF);
    // Exporting leaves the icon's two images in place.
    QCOMPARE(icon->images.size(), 2);
}

// The dialogs are widgets, so the test needs a full application.
QTEST_MAIN(TestExportImage)
#include "tst_exportimage.moc"
