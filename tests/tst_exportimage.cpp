/*
 * Drives the export-as-image dialog through its widgets, answers its save and message prompts from
 * a PromptScript, and checks both the form's state and the files that FreeImage reads back. Before
 * each test, init makes a fresh temporary folder, an isolated settings store and a sample icon
 * with two images. Tests that need other images replace icon before they build the dialog.
 * FreeImage and the icon service are set up once, before any test runs. Export clicks the export
 * button with a single scripted path, then requires that exactly that answer was used.
 */
#include "tst_importfixtures.h"
#include "tst_uisupport.h"

#include "io/CDlgExportImage.h"
#include "io/CDlgExportImagePreview.h"
#include "io/CServiceIcon.h"
#include "formats/CServiceConversion.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"

#include <FreeImage.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using fixtures::Bitmap;

namespace {

// The tests compare these values with currentRow and pass them to setCurrentRow, so they hold only
// while the form lists the formats in this order, Png at 0 through Xpm at 9.
enum FormatRow { Png, Gif, Jpeg, Bmp, Jp2, Tiff, Tga, Wbmp, Pbm, Xpm };

// The dialog's widgets, found by the object names of its form.
struct Form
{
    // Each pointer is looked up once and is null when the dialog has no child of that name and
    // type. The tests dereference them without checks, so the dialog's form must contain every
    // one.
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
        // Keys are the bit depths, and the buttons are found as rbtn1, rbtn8, rbtn24 and rbtn32.
        for (int depth : {1, 8, 24, 32})
            depths[depth] = dialog.findChild<QRadioButton*>(QString("rbtn%1").arg(depth));
    }

    // QMap walks its keys in ascending order, so the list comes out sorted, for example {8, 24,
    // 32}, and can be compared directly with the data rows. isHidden is used because the dialog is
    // never shown: isVisible would be false for every widget, while isHidden reports only widgets
    // that were explicitly hidden.
    QList<int> ShownDepths() const
    {
        QList<int> shown;
        for (auto it = depths.cbegin(); it != depths.cend(); ++it) {
            if (!it.value()->isHidden())
                shown += it.key();
        }
        return shown;
    }
    // Returns the lowest checked depth, or 0 when no button is checked, as happens with an icon
    // that has no images.
    int CheckedDepth() const
    {
        for (auto it = depths.cbegin(); it != depths.cend(); ++it) {
            if (it.value()->isChecked())
                return it.key();
        }
        return 0;
    }
    // Takes the first combo box inside the options group, and null when there is none.
    // pageChangeResetsTheQuality checks that the group holds only one.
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

// Gives the same empty answer that PromptScript gives a prompt it has no step for, which the save
// dialog takes as cancelled.
CServicePrompt::Answer Cancelled(CServicePrompt::Request const&)
{
    return CServicePrompt::Answer();
}

} // namespace

// The export-as-image dialog: the formats and the depths they offer, the JPEG quality, the
// zoom, and Export with its save dialog, its messages and the file it writes.
class TestExportImage : public QObject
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
    void jpegQualityReachesTheJpegWriter_data();
    void jpegQualityReachesTheJpegWriter();
    void jpegSelectedWithPngNameWritesPlainPng();
    void messages_data();
    void messages();
    void failedExportLeavesTheFileUntouched_data();
    void failedExportLeavesTheFileUntouched();
    void zoomStaysWithinItsSteps();
    void storedZoomOutsideTheStepsStartsAtNoStep();
    void serviceRunsTheDialogForTheIcon();

private:
    // The caller owns the returned icon. Each test stores it in icon.
    static CDataIcon* MakeIcon(QList<int> const& depths);
    QString Path(QString const& name) const { return dir->path() + "/" + name; }
    void Export(CDlgExportImage& dialog, QString const& name);

    // These three are rebuilt by init for every test. cleanup drops the icon and the settings, and
    // the folder is replaced on the next init.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<IsolatedSettings> settings;
    std::unique_ptr<CDataIcon> icon;
};

void TestExportImage::initTestCase()
{
    // FALSE makes FreeImage load external plugins as well as the built-in ones.
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
}

void TestExportImage::cleanupTestCase()
{
    FreeImage_DeInitialise();
}

void TestExportImage::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // A folder that could not be made fails the test here, before any file path is built from it.
    QVERIFY(dir->isValid());
    // The constructor points the settings at a folder of its own and clears it. A stored format,
    // zoom or folder from an earlier test therefore never carries over.
    settings = std::make_unique<IsolatedSettings>();
    // The default icon has two pages, a 32-bit image first and an 8-bit one second.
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

// The script lives only during the click. The click runs the whole export because every prompt is
// answered inside the responder. A second prompt, such as an error box, finds no step, and the
// test fails.
void TestExportImage::Export(CDlgExportImage& dialog, QString const& name)
{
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

    // Each row picks a format for a one-image icon of imageDepth bits. It gives the depth buttons
    // that stay shown, the one checked and the label. For a 4-bit PNG that is 8, 24 and 32 shown
    // with 32 checked; an 8-bit PBM keeps 8.
    QTest::newRow("GIF takes 8 bits only") << 32 << int(Gif) << QList<int>{8} << 8
                                           << "GIF (256 Indexed Colors - 8 bits)";
    QTest::newRow("JPEG from 32 bits") << 32 << int(Jpeg) << QList<int>{24} << 24
                                       << "JPEG (True Colors - 24 bits)";
    QTest::newRow("PNG from 4 bits takes the deepest") << 4 << int(Png) << QList<int>{8, 24, 32} << 32
                                                       << "PNG (RGB / Alpha Channel - 32 bits)";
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

    // The default icon is replaced by one with a single image of the row's depth.
    icon.reset(MakeIcon({imageDepth}));
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    // The dialog opens on the PNG row because the fresh settings hold no stored format.
    QCOMPARE(form.formats->currentRow(), int(Png));
    form.formats->setCurrentRow(format);
    QCOMPARE(form.ShownDepths(), shown);
    QCOMPARE(form.CheckedDepth(), checked);
    QCOMPARE(form.format->text(), label);
    // The options group is shown only for JPEG, so the other rows end once its hiding is checked.
    bool const jpeg = format == Jpeg;
    QCOMPARE(form.options->isHidden(), !jpeg);
    if (!jpeg)
        return;
    QVERIFY(form.options->findChild<QLabel*>());
    QCOMPARE(form.options->findChild<QLabel*>()->text(), QString("Quantity"));
    QCOMPARE(form.Quality()->currentText(), QString("Best"));
    // There are five quality steps, Best to Bad, the same steps that
    // jpegQualityReachesTheJpegWriter maps to FreeImage flags.
    QCOMPARE(form.Quality()->count(), 5);
}

void TestExportImage::iconWithoutImagesLeavesTheFormAsItIs()
{
    // With no images there are no pages. Choosing JPEG then leaves all four depths shown and none
    // checked, shows the options group without a quality box, and keeps the plain "PNG" label.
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
    // Two 32-bit pages. A depth picked on page 0 does not carry over to page 1, where the rule is
    // applied again and the deepest allowed depth is checked.
    icon.reset(MakeIcon({32, 32}));
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    QCOMPARE(form.CheckedDepth(), 32);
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
    // Bad is index 4. After the page change there is still exactly one combo box in the group, and
    // it is back at Best.
    form.formats->setCurrentRow(Jpeg);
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

    // The filter offers only the format's first extension, for example .wap for WBMP, which is why
    // the export rows name their WBMP file out.wap.
    QTest::newRow("WBMP") << int(Wbmp) << "Wireless Bitmap (*.wap)";
    QTest::newRow("TIFF") << int(Tiff) << "Tagged Image File Format (*.tif)";
    QTest::newRow("JPEG") << int(Jpeg) << "JPEG - JFIF Compliant (*.jpg)";
}

// Cancelling the save dialog shows nothing, keeps the dialog open and the stored folder.
void TestExportImage::saveFilterOffersTheFirstExtension()
{
    QFETCH(int, format);
    QFETCH(QString, filter);

    // The stored folder should come back as the save dialog's starting directory.
    QSettings().setValue("DlgExportImage/LastExportDir", dir->path());
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    form.formats->setCurrentRow(format);
    QSignalSpy finished(&dialog, &QDialog::finished);
    PromptScript script;
    // Stands for the user cancelling the save dialog. No message box may follow, or the script
    // fails the test.
    script.then(Cancelled);
    form.exportButton->click();

    QCOMPARE(script.requests.size(), 1);
    CServicePrompt::Request const& request = script.requests.first();
    QCOMPARE(request.kind, CServicePrompt::SaveFileName);
    QCOMPARE(request.parent, &dialog);
    QCOMPARE(request.text, QString("Export as"));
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

    // Each depth is one that its format shows. fileFormat tells FreeImage how to load the file for
    // the checks.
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
    Export(dialog, Path(fileName));
    QCOMPARE(accepted.count(), 1);
    // After a successful export, the stored folder is the folder of the chosen file.
    QCOMPARE(QSettings().value("DlgExportImage/LastExportDir").toString(), dir->path());

    QByteArray const path = Path(fileName).toUtf8();
    Bitmap const bitmap(FreeImage_Load(FREE_IMAGE_FORMAT(fileFormat), path.constData()));
    QVERIFY(bitmap);
    // The file keeps the depth chosen in the dialog, for example 8 bpp for "PNG 8", not the 32
    // bits of the first page.
    QCOMPARE(int(FreeImage_GetBPP(bitmap.get())), depth);
    QCOMPARE(int(FreeImage_GetWidth(bitmap.get())), 32);
    QCOMPARE(int(FreeImage_GetHeight(bitmap.get())), 32);
    RGBQUAD top = {};
    RGBQUAD body = {};
    // At 8 bits or fewer the pixels are palette indices, so their colours are looked up in the
    // palette.
    if (depth <= 8) {
        BYTE topIndex = 0;
        BYTE bodyIndex = 0;
        // FreeImage counts scan lines from the bottom. With 32 rows, y 28 is the fourth row from
        // the top and lies inside the red quarter (the top 8 rows), and y 4 lies in the blue body.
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
    if (depth == 1) {
        BYTE cornerIndex = 0;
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
    // 4 header bytes, plus 32 rows of 4 bytes each, since 32 one-bit pixels fill 4 bytes.
    QCOMPARE(bytes.size(), 4 + 32 * 4);
    QCOMPARE(bytes.left(4), QByteArray::fromHex("00002020"));
    // The transparent corner is white; red and blue are black.
    QCOMPARE(bytes.mid(4, 4), QByteArray::fromHex("80000000"));
    // The other 31 rows are all zero bits, that is, all black.
    QCOMPARE(bytes.mid(8), QByteArray(31 * 4, '\0'));
}

void TestExportImage::jpegQualityReachesTheJpegWriter_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("flags");

    // The first column is the combo box index, and the second is the FreeImage flag that index
    // should pass to the JPEG writer.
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
    Export(dialog, Path("out.jpe"));

    // The expected bytes come from converting the icon's first image with IconImageto24 on the
    // white colour and saving it to memory with the row's flag. A match shows the dialog exported
    // page 0 with that flag unchanged.
    CServiceConversion conversion;
    Bitmap const bitmap(conversion.IconImageto24(icon->images[0], false, CServiceConversion::theWhiteColor));
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    QVERIFY(FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory, flags));
    BYTE* data = nullptr;
    DWORD length = 0;
    // The pointer points into FreeImage's own buffer and is valid only until CloseMemory, so it is
    // copied into the byte array first.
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
    // The written type follows the typed .png extension, not the JPEG row that was selected.
    QCOMPARE(FreeImage_GetFileType(path.constData()), FIF_PNG);
    Bitmap const bitmap(FreeImage_Load(FIF_PNG, path.constData()));
    QCOMPARE(int(FreeImage_GetBPP(bitmap.get())), 24);
    QFile file(Path("out.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray const header = file.read(29);
    QCOMPARE(header.mid(12, 4), QByteArray("IHDR"));
    // Byte 28 is the IHDR interlace method: an 8-byte signature, a 4-byte length, "IHDR" at 12,
    // then width, height, bit depth, colour type, compression and filter. The value 0 means not
    // interlaced.
    QCOMPARE(int(header[28]), 0);
}

void TestExportImage::messages_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");

    // 12 lies past the last row, Xpm at 9, so no row is selected. The export stops at the format
    // message before any save prompt, so this row has no file name and no path step.
    QTest::newRow("stored format outside the list") << 12 << "" << "Please choose the type of the exported";
    QTest::newRow("extension FreeImage does not know") << int(Png) << "out.xyz" << "The file name is error";
    QTest::newRow("name without extension") << int(Png) << "out" << "The file name is error";
    QTest::newRow("8 bits typed as WBMP") << int(Gif) << "out.wbmp" << "Save the file Error";
    QTest::newRow("32 bits typed as GIF") << int(Png) << "out.gif" << "Save the file Error";
    QTest::newRow("folder that does not exist") << int(Png) << "missing/out.png" << "Save the file Error";
}

// Each message is a critical box titled "Error"; the dialog stays open and nothing is written.
// The stored folder already follows a typed name that is then refused.
void TestExportImage::messages()
{
    QFETCH(int, format);
    QFETCH(QString, fileName);
    QFETCH(QString, message);

    QSettings().setValue("WidgetExportImage/ExportAsFormat", format);
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    // Only the ten rows 0 to 9 exist, so a stored value outside them leaves no row current, and
    // currentRow is -1.
    QCOMPARE(form.formats->currentRow(), format < 10 ? format : -1);
    QSignalSpy finished(&dialog, &QDialog::finished);
    PromptScript script;
    // Steps run in order: the save dialog's path when there is one, then Ok for the message box.
    if (!fileName.isEmpty())
        script.paths({Path(fileName)});
    script.button(QMessageBox::Ok);
    form.exportButton->click();

    QCOMPARE(script.pending(), 0);
    CServicePrompt::Request const& box = script.requests.last();
    QCOMPARE(box.kind, CServicePrompt::Critical);
    QCOMPARE(box.parent, &dialog);
    QCOMPARE(box.title, QString("Error"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(finished.count(), 0);
    // No file at all appears in the folder, not even a partial one.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
    if (!fileName.isEmpty())
        QCOMPARE(QSettings().value("DlgExportImage/LastExportDir").toString(), QFileInfo(Path(fileName)).path());
}

void TestExportImage::failedExportLeavesTheFileUntouched_data()
{
    QTest::addColumn<QList<int>>("depths");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("fileName");

    // Both rows export to a name that already holds a file. One row fails at saving and the other
    // has no image to write.
    QTest::newRow("8 bits typed as WBMP") << QList<int>{32} << int(Gif) << "keep.wbmp";
    QTest::newRow("icon without images, so no bitmap") << QList<int>{} << int(Png) << "keep.png";
}

void TestExportImage::failedExportLeavesTheFileUntouched()
{
    QFETCH(QList<int>, depths);
    QFETCH(int, format);
    QFETCH(QString, fileName);

    QFile existing(Path(fileName));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the user's own file");
    existing.close();

    icon.reset(MakeIcon(depths));
    QSettings().setValue("WidgetExportImage/ExportAsFormat", format);
    CDlgExportImage dialog(icon.get(), nullptr);
    PromptScript script;
    script.paths({Path(fileName)}).button(QMessageBox::Ok);
    Form(dialog).exportButton->click();

    QCOMPARE(script.requests.last().text, QString("Save the file Error"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("the user's own file"));
    // Only the user's file remains, and nothing is left beside it.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({fileName}));
}

void TestExportImage::zoomStaysWithinItsSteps()
{
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    // Seven steps, from 100% to 6400%. The preview is the 32-pixel image times the step, so 200%
    // gives 64, index 2 gives 128 and 6400% gives 2048.
    QCOMPARE(form.zoom->count(), 7);
    QCOMPARE(form.zoom->currentText(), QString("100%"));
    // The buttons are not checkable, so every click acts instead of toggling.
    QVERIFY(!form.zoomIn->isCheckable());
    QVERIFY(!form.zoomOut->isCheckable());
    QCOMPARE(form.preview->size(), QSize(32, 32));

    // At 100%, zoom out stays at the first step.
    form.zoomOut->click();
    QCOMPARE(form.zoom->currentText(), QString("100%"));
    QCOMPARE(form.preview->size(), QSize(32, 32));
    form.zoomIn->click();
    QCOMPARE(form.zoom->currentText(), QString("200%"));
    QCOMPARE(form.preview->size(), QSize(64, 64));
    // One click plus six more would reach index 7, one past the last step, so the last click shows
    // that the upper bound holds at 6400%.
    for (int i = 0; i < 6; ++i)
        form.zoomIn->click();
    QCOMPARE(form.zoom->currentText(), QString("6400%"));
    QCOMPARE(form.preview->size(), QSize(2048, 2048));

    form.zoom->setCurrentIndex(2);
    QCOMPARE(form.preview->size(), QSize(128, 128));
    form.zoomOut->click();
    QCOMPARE(form.zoom->currentText(), QString("200%"));
    QCOMPARE(form.preview->size(), QSize(64, 64));
}

void TestExportImage::storedZoomOutsideTheStepsStartsAtNoStep()
{
    // 9 is outside the steps 0 to 6, so no step is current and the preview keeps the image's own
    // 32 pixels.
    QSettings().setValue("WidgetExportImage/Zoom", 9);
    CDlgExportImage dialog(icon.get(), nullptr);
    Form form(dialog);
    QCOMPARE(form.zoom->currentIndex(), -1);
    QCOMPARE(form.preview->size(), QSize(32, 32));
    // From no step, zoom in goes to the first step, 100%, and the size does not change.
    form.zoomIn->click();
    QCOMPARE(form.zoom->currentText(), QString("100%"));
    QCOMPARE(form.preview->size(), QSize(32, 32));
}

void TestExportImage::serviceRunsTheDialogForTheIcon()
{
    QWidget parent;
    QString const name = Path("Sample.gif");
    PromptScript script;
    // The service runs the dialog through the responder. The first step checks the dialog and
    // clicks Export, and the save prompt that click opens is answered by the paths step that
    // follows.
    script.dialog([](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QString("Export Preview"));
        Form form(dialog);
        QCOMPARE(form.pages->count(), 2);
        form.formats->setCurrentRow(Gif);
        form.exportButton->click();
    }, QDialog::Accepted);
    script.paths({name});
    theServiceIcon.ExportDialog(icon.get(), &parent);

    QCOMPARE(script.pending(), 0);
    // The dialog is opened on the widget passed to the service.
    QCOMPARE(script.requests.first().parent, &parent);
    QByteArray const path = name.toUtf8();
    QCOMPARE(FreeImage_GetFileType(path.constData()), FIF_GIF);
    // Exporting reads the icon without changing it, so both images are still there.
    QCOMPARE(icon->images.size(), 2);
}

QTEST_MAIN(TestExportImage)
#include "tst_exportimage.moc"
