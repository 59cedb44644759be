/*
 * Tests the icon list view's import and export commands against real files in one temporary
 * folder, without showing any dialog. Each test builds an EditBrowser around a small library,
 * queues answers on a PromptScript, runs one command through OnCommand, and then checks the
 * prompts that were recorded in order, the library, the view rows and the files written.
 * initTestCase writes the shared input files before any test runs. Many tests also check which
 * folder the next dialog opens in, because a finished import or export stores that folder and a
 * cancelled or failed one does not.
 */
#include "tst_browserfixture.h"
#include "tst_icl_cutfixtures.h"

#include "formats/CDataIcl.h"
#include "io/CDlgImportFolder.h"
#include "io/CServiceIcon.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The header of the text in junk.ico counts 26,912 entries.
QString const junkReason = " (its directory lists 26912 images, more than the file holds)";

// Writes a two-image icon (16 and 32 pixels a side, 32 bits) in which every pixel has the same
// fill, so two files written with different fills give different icons.
bool WriteIco(QString const& path, QString const& name, unsigned int fill)
{
    std::unique_ptr<CDataIcon> icon(MakeIcon(name, {{16, 16, 32, fill}, {32, 32, 32, fill}}));
    return icon->Save(path, CDataIcon::Icon, -1, 0, 0);
}

// Every pixel gets one colour and the data is always PNG, whatever the extension; width and height
// are chosen to make pictures that do or do not have an icon's shape.
bool WritePicture(QString const& path, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    return image.save(path, "PNG");
}

// Square pictures only, e.g. 24 gives 24×24, which the import accepts.
bool WritePng(QString const& path, int side)
{
    return WritePicture(path, side, side);
}

// The message after a failed write: the static text, then the file and the system's reason.
QString WriteFailedText(QString const& path)
{
    // Opening the same path with QSaveFile gives the system's own reason in the same words the
    // program under test reports. If the open works, the returned sentence can never equal the
    // expected message, so the comparison fails. A QSaveFile that is not committed leaves no file
    // behind.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly))
        return "the path can be written";
    // The path is in native separators here, so any expected text built from it must use them too.
    return "Write to file failed\n" + QDir::toNativeSeparators(path) + ": " + file.errorString();
}

// Lists plain files only, sorted by name, so subfolders never appear and the result compares
// directly with name-ordered lists.
QStringList FilesIn(QString const& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// All tests share one temporary folder. Files that one test writes stay there for later tests, so
// each test names its outputs apart, e.g. names-<row>.icl or export-<extension>.
class TestIconListImportExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void importChosenFiles_data();
    void importChosenFiles();
    void importThatFindsNothingWarns();
    void importNamesTheFilesNotRead();
    void importNamesThePicturesPassedOver_data();
    void importNamesThePicturesPassedOver();
    void aFileWithoutIconsIsNamedWithItsReason_data();
    void aFileWithoutIconsIsNamedWithItsReason();
    void longReportsHoldEveryFileInTheirDetails();
    void cancelledDialogsStoreNoFolder_data();
    void cancelledDialogsStoreNoFolder();
    void failedWritesStoreNoFolder_data();
    void failedWritesStoreNoFolder();
    void importFolderScansTheTree();
    void importFolderCountsThePicturesPassedOver();
    void saveAsLibraryWritesLibraryOrder();
    void saveAsLibraryAsksBeforeReplacingAFile_data();
    void saveAsLibraryAsksBeforeReplacingAFile();
    void saveAsLibraryFailureIsReported_data();
    void saveAsLibraryFailureIsReported();
    void saveAsLibraryTellsOfChangedNames_data();
    void saveAsLibraryTellsOfChangedNames();
    void exportIntoFolder_data();
    void exportIntoFolder();
    void exportTellsWhatIsMissing_data();
    void exportTellsWhatIsMissing();
    void exportImageOpensTheFirstSelectedRow();

private:
    // Turns names relative to the temporary folder into full paths, in the same order.
    QStringList Paths(QStringList const& files) const;

    // Removed with everything in it when the test object is destroyed, as QTemporaryDir does by
    // default.
    QTemporaryDir dir;
};

QStringList TestIconListImportExport::Paths(QStringList const& files) const
{
    QStringList paths;
    for (QString const& file : files)
        paths.append(dir.filePath(file));
    return paths;
}

void TestIconListImportExport::initTestCase()
{
    // Paired with EndImageTest in cleanupTestCase.
    StartImageTest("tst_iconlistimportexport");
    QVERIFY(dir.isValid());
    // Layout: "in" holds two readable icons, one text file named .ico, and "sub" holding a 32×32
    // PNG. "shapes" holds 100×50, 10×10 and 24×24 pictures, and only the last is square and at
    // least 16 a side.
    QVERIFY(QDir().mkpath(dir.filePath("in/sub")));
    QVERIFY(WriteIco(dir.filePath("in/one.ico"), "one", 0xFFFF0000u));
    QVERIFY(WriteIco(dir.filePath("in/two.ico"), "two", 0xFF00FF00u));
    QVERIFY(WritePng(dir.filePath("in/sub/pic.png"), 32));
    QVERIFY(QDir().mkpath(dir.filePath("shapes")));
    QVERIFY(WritePicture(dir.filePath("shapes/wide.png"), 100, 50));
    QVERIFY(WritePicture(dir.filePath("shapes/tiny.png"), 10, 10));
    QVERIFY(WritePng(dir.filePath("shapes/square.png"), 24));
    // The QFile closes when it leaves scope, so junk.ico is complete before any test reads it.
    QFile junk(dir.filePath("in/junk.ico"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is no icon");
}

void TestIconListImportExport::cleanupTestCase()
{
    EndImageTest();
}

void TestIconListImportExport::importChosenFiles_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("icons");
    QTest::addColumn<bool>("iconFilter");
    QTest::newRow("icon files") << int(CWidgetIconList::CmdAddIconFiles)
                                << QStringList{"in/one.ico", "in/two.ico"} << 2 << true;
    QTest::newRow("pictures") << int(CWidgetIconList::CmdImportPictures)
                              << QStringList{"in/sub/pic.png"} << 1 << false;
}

void TestIconListImportExport::importChosenFiles()
{
    QFETCH(int, command);
    QFETCH(QStringList, files);
    QFETCH(int, icons);
    QFETCH(bool, iconFilter);
    // The library starts with the single icon "A", hence the expected count of 1 + icons.
    EditBrowser browser({"A"});
    QStringList const paths = Paths(files);
    PromptScript script;
    // The first file dialog gets the paths; the second gets an empty answer, so the repeated
    // command below is dismissed and only its starting folder is looked at.
    script.paths(paths).paths({});
    browser.view.OnCommand(command);
    QCOMPARE(script.requests.at(0).kind, CServicePrompt::OpenFileNames);
    QCOMPARE(script.requests.at(0).text, QString("Import Icons"));
    QCOMPARE(script.requests.at(0).parent, &browser.view);
    // No import has finished yet, so the first dialog opens in the working directory.
    QCOMPARE(script.requests.at(0).directory, QDir::currentPath());
    QCOMPARE(script.requests.at(0).filter,
             iconFilter ? theServiceIcon.iconFilter : theServiceIcon.imageFilter);
    QCOMPARE(browser.library.icons.size(), 1 + icons);
    // The view rows must mirror the library order, with new icons after "A".
    QCOMPARE(browser.RowIconNames(), browser.LibraryNames());
    QCOMPARE(browser.LibraryNames().first(), QString("A"));
    QVERIFY(browser.library.IsModified());
    browser.view.OnCommand(command);
    // The next import starts in the folder of the first chosen file: <dir>/in for one.ico,
    // <dir>/in/sub for pic.png.
    QCOMPARE(script.requests.at(1).directory, QFileInfo(paths.first()).path());
}

void TestIconListImportExport::importThatFindsNothingWarns()
{
    EditBrowser browser({"A"});
    PromptScript script;
    script.paths({dir.filePath("in/junk.ico")}).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdAddIconFiles);
    // Only two prompts, the file dialog and the warning, because junk.ico yields no icon.
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).title, QString("Warn"));
    QCOMPARE(script.requests.at(1).text,
             "Can not find any icon\n\nThese files could not be read:\n" + dir.filePath("in/junk.ico") + junkReason);
    QCOMPARE(browser.LibraryNames(), QStringList{"A"});
    QCOMPARE(browser.view.count(), 1);
}

// Files that could not be read are named in one warning after the icons that were read.
void TestIconListImportExport::importNamesTheFilesNotRead()
{
    EditBrowser browser({"A"});
    PromptScript script;
    // One readable icon, one unreadable file, and two paths that do not exist; a missing file gets
    // the same reason whatever its extension.
    QStringList const files{dir.filePath("in/one.ico"), dir.filePath("in/junk.ico"), dir.filePath("in/gone.ico"),
                            dir.filePath("in/gone.png")};
    script.paths(files).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdAddIconFiles);
    // A count of zero means the queued OK was used, so no prompt beyond the one warning was
    // raised.
    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).title, QString("Warn"));
    // One line per file, in the order chosen, each with its reason in parentheses.
    QCOMPARE(script.requests.at(1).text, "These files could not be read:\n" + files[1] + junkReason + "\n" + files[2]
                                             + " (the file could not be opened)\n" + files[3]
                                             + " (the file could not be opened)");
    QCOMPARE(browser.LibraryNames(), (QStringList{"A", "one"}));
}

void TestIconListImportExport::importNamesThePicturesPassedOver_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("names");   // of the library afterwards
    QTest::addColumn<QString>("text");        // %1 stands for the test's folder

    QString const heading = "These pictures were passed over:\n";
    // The size is width × height, joined by the multiplication sign.
    QString const wide = "%1/shapes/wide.png (not an icon's shape: 100\u00d750)";
    QString const tiny = "%1/shapes/tiny.png (not an icon's shape: 10\u00d710)";
    // No icon was read, so the heading line and a blank line come before the list.
    QTest::newRow("one picture alone") << QStringList{"shapes/wide.png"} << QStringList{"A"}
                                       << "Can not find any icon\n\n" + heading + wide;
    // square.png is imported; wide and tiny are named in the order they were chosen.
    QTest::newRow("two of three pictures")
        << QStringList{"shapes/wide.png", "shapes/square.png", "shapes/tiny.png"} << QStringList{"A", "square"}
        << heading + wide + "\n" + tiny;
    // Both sections in one warning: files not read first, then a blank line, then pictures passed
    // over.
    QTest::newRow("beside a file not read")
        << QStringList{"in/junk.ico", "shapes/tiny.png"} << QStringList{"A"}
        << "Can not find any icon\n\nThese files could not be read:\n%1/in/junk.ico" + junkReason + "\n\n" + heading + tiny;
}

// A picture that is read but has no icon's shape is named, with its size, in the one warning.
void TestIconListImportExport::importNamesThePicturesPassedOver()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    EditBrowser browser({"A"});
    PromptScript script;
    script.paths(Paths(files)).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdImportPictures);
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).title, QString("Warn"));
    // The placeholder becomes the shared folder, so the expected text holds the same full paths
    // the chosen files had.
    QCOMPARE(script.requests.at(1).text, QString(text).replace("%1", dir.path()));
    QCOMPARE(browser.LibraryNames(), names);
}

void TestIconListImportExport::aFileWithoutIconsIsNamedWithItsReason_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // A library of one icon whose one image is PNG data with nothing after its header.
    QString const library = dir.filePath("undecodable.icl");
    CDataIconList list(nullptr);
    list.Add(IclFixtures::MakeIcon("Only", {IclFixtures::MakeImage(1, 1, 32, 1)}));
    // The save must succeed, because the broken library is built from the bytes it writes.
    QVERIFY(CDataIcl(library).Save(list.icons) == CDataIcl::NoError);
    QByteArray const png = PngFixtures::PngHeader(32, 32, 8, 6);
    QByteArray const bytes = IclCutFixtures::WithResourceData(IclFixtures::ReadAll(library), 1, 1,
                                                              {png, IclCutFixtures::PngGroup(1, 1, int(png.size()))});
    QTest::newRow("a library whose one icon cannot be decoded")
        << int(CWidgetIconList::CmdAddIconFiles) << "undecodable.icl" << bytes;
    QTest::newRow("a picture whose PNG data is cut short")
        << int(CWidgetIconList::CmdImportPictures) << "cut.png" << png.left(20);
}

// The only file of an import that yields no icon is named in the warning with why.
void TestIconListImportExport::aFileWithoutIconsIsNamedWithItsReason()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QString const path = dir.filePath(file);
    // Each row writes its own bytes under its own name in the shared folder.
    QVERIFY(IclFixtures::WriteAll(path, content));
    EditBrowser browser({"A"});
    PromptScript script;
    script.paths({path}).button(QMessageBox::Ok);
    browser.view.OnCommand(command);
    QCOMPARE(script.requests.size(), 2);
    QString const text = script.requests.at(1).text;
    QString const named = "Can not find any icon\n\nThese files could not be read:\n" + path + " (";
    // The reason itself is not fixed; it must only be non-empty and in parentheses. The size check
    // needs at least one character between "(" and ")".
    QVERIFY2(text.startsWith(named) && text.endsWith(')') && text.size() > named.size() + 1, qPrintable(text));
    // No line break after the name means the warning has no second entry or section.
    QVERIFY(!text.mid(named.size()).contains('\n'));
    QCOMPARE(browser.LibraryNames(), QStringList{"A"});
}

// The box lists the first files, its details every one of them, in the order chosen.
void TestIconListImportExport::longReportsHoldEveryFileInTheirDetails()
{
    // The 25 broken files go in a folder of their own, so they do not become part of the shared
    // "in" tree that the folder scan reads.
    QTemporaryDir junk;
    QVERIFY(junk.isValid());
    QStringList files;
    for (int i = 0; i < 25; ++i) {
        // Two-digit numbers (junk00 … junk24) keep the chosen order and the name order the same.
        files += junk.filePath(QString("junk%1.ico").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(IclFixtures::WriteAll(files.last(), "this is no icon either"));
    }
    EditBrowser browser({"A"});
    PromptScript script;
    script.paths(files).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdAddIconFiles);
    QCOMPARE(script.requests.size(), 2);
    CServicePrompt::Request const& box = script.requests.at(1);
    QStringList const shown = box.text.split('\n');
    // Three heading lines, the first 10 files, and one closing line: 25 − 10 = 15 gives "and 15
    // more".
    QCOMPARE(shown.size(), 3 + 10 + 1);
    QCOMPARE(shown.mid(0, 3), (QStringList{"Can not find any icon", "", "These files could not be read:"}));
    for (int i = 0; i < 10; ++i)
        QVERIFY2(shown.at(3 + i).startsWith(files.at(i)), qPrintable(shown.at(3 + i)));
    QCOMPARE(shown.last(), QString("and 15 more"));
    QStringList const details = box.details.split('\n');
    // The details leave out the "Can not find any icon" line, holding only the section heading and
    // all 25 files.
    QCOMPARE(details.size(), 1 + 25);
    QCOMPARE(details.first(), QString("These files could not be read:"));
    for (int i = 0; i < 25; ++i)
        QVERIFY2(details.at(1 + i).startsWith(files.at(i)), qPrintable(details.at(1 + i)));
}

void TestIconListImportExport::cancelledDialogsStoreNoFolder_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("add icon files") << int(CWidgetIconList::CmdAddIconFiles);
    QTest::newRow("import pictures") << int(CWidgetIconList::CmdImportPictures);
    QTest::newRow("save as library") << int(CWidgetIconList::CmdSaveAsLibrary);
    QTest::newRow("export as ico") << int(CWidgetIconList::CmdExportIco);
    QTest::newRow("export as png") << int(CWidgetIconList::CmdExportPng);
}

void TestIconListImportExport::cancelledDialogsStoreNoFolder()
{
    QFETCH(int, command);
    EditBrowser browser({"A"});
    // Row 0 is selected so the export commands have an icon to export and reach their dialog.
    browser.Select({0});
    PromptScript script;
    // An empty answer stands for a dismissed dialog, so exactly one prompt is expected.
    script.paths({});
    browser.view.OnCommand(command);
    QCOMPARE(script.requests.size(), 1);
    // Neither stored folder key exists afterwards, the export dialog still starts in the working
    // directory, and the library is unchanged.
    QVERIFY(!QSettings().contains("WidgetIconList/LastImportPath"));
    QVERIFY(!QSettings().contains("WidgetIconList/LastExportPath"));
    QCOMPARE(browser.view.GetExportInitPath(), QDir::currentPath());
    QVERIFY(!browser.library.IsModified());
}

void TestIconListImportExport::failedWritesStoreNoFolder_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("chosen");
    // /proc cannot take new files, and a path under in/one.ico cannot be made because that is a
    // file.
    QTest::newRow("save as library under /proc") << int(CWidgetIconList::CmdSaveAsLibrary) << "/proc/pictavo-out.icl";
    QTest::newRow("save as library through a file") << int(CWidgetIconList::CmdSaveAsLibrary)
                                                    << dir.filePath("in/one.ico/out.icl");
    QTest::newRow("export as ico into /proc") << int(CWidgetIconList::CmdExportIco) << "/proc";
    QTest::newRow("export as png into /proc") << int(CWidgetIconList::CmdExportPng) << "/proc";
}

// A write that failed leaves the next export dialog where the last one that wrote a file began.
void TestIconListImportExport::failedWritesStoreNoFolder()
{
    QFETCH(int, command);
    QFETCH(QString, chosen);
    EditBrowser browser({"A"});
    browser.Select({0});
    // The export start folder is set first, so the test can show that the failed write did not
    // replace it with the chosen path.
    browser.view.SaveExportInitPath(dir.path());
    PromptScript script;
    script.paths({chosen}).button(QMessageBox::Ok);
    browser.view.OnCommand(command);
    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.requests.size(), 2);
    // Either kind is accepted, because saving and exporting report a failed write with different
    // kinds of box.
    QVERIFY(script.requests.at(1).kind == CServicePrompt::Critical || script.requests.at(1).kind == CServicePrompt::Warning);
    QCOMPARE(browser.view.GetExportInitPath(), dir.path());
}

void TestIconListImportExport::importFolderScansTheTree()
{
    EditBrowser browser({"A"});
    PromptScript script;
    QString title;
    // The callback gets the real dialog. exec() only returns when the dialog closes, so the Start
    // click is queued with a zero timer and runs once exec's event loop is going.
    script.dialog([&](QDialog& dialog) {
        // Records which dialog class was actually shown.
        title = dialog.metaObject()->className();
        dialog.findChild<QLineEdit*>("edFolder")->setText(dir.filePath("in"));
        dialog.findChild<QCheckBox*>("chkSubDir")->setChecked(true);
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QPushButton*>("btnStart")->click();
        });
        dialog.exec();
    }, QDialog::Accepted).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdImportFolder);
    QCOMPARE(title, QString("CDlgImportFolder"));
    // The broken icon file of the tree is named after the scan.
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).text,
             "These files could not be read:\n" + QFileInfo(dir.filePath("in/junk.ico")).canonicalFilePath() + junkReason);
    QStringList names = browser.LibraryNames();
    // Sorted before comparing, so only which icons arrived is checked, not the scan's order; the
    // row check below still needs rows to match the library.
    names.sort();
    QCOMPARE(names, (QStringList{"A", "one", "two"}));
    QCOMPARE(browser.RowIconNames(), browser.LibraryNames());
    QCOMPARE(script.pending(), 0);
}

// A folder scan does not name the pictures it passed over for their shape: one line counts them.
void TestIconListImportExport::importFolderCountsThePicturesPassedOver()
{
    EditBrowser browser({"A"});
    PromptScript script;
    script.dialog([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("edFolder")->setText(dir.filePath("shapes"));
        // Every file type is ticked so that the PNG pictures are scanned at all.
        QListWidget* kinds = dialog.findChild<QListWidget*>("listTypes");
        for (int row = 0; row < kinds->count(); ++row)
            kinds->item(row)->setCheckState(Qt::Checked);
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QPushButton*>("btnStart")->click();
        });
        dialog.exec();
    }, QDialog::Accepted).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdImportFolder);
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).text,
             QString("The scan passed over 2 pictures without an icon's shape (square, at least 16 pixels a side)."));
    QCOMPARE(browser.LibraryNames(), (QStringList{"A", "square"}));
}

void TestIconListImportExport::saveAsLibraryWritesLibraryOrder()
{
    // Sorting reorders only the view rows; the library, and so the saved file, keeps c, a, b.
    EditBrowser browser({"c", "a", "b"});
    browser.view.OnCommand(CWidgetIconList::CmdSelectAll);
    browser.view.OnCommand(CWidgetIconList::CmdSortByName);
    QCOMPARE(browser.RowNames(), (QStringList{"a", "b", "c"}));
    // Only "b" is selected, yet the reread file holds all three icons, so saving writes the whole
    // library.
    browser.Select({1});
    QDir().mkpath(dir.filePath("lib"));
    QString const path = dir.filePath("lib/out.icl");
    PromptScript script;
    // The second answer cancels the export dialog opened below, whose starting folder shows that
    // the save stored "lib".
    script.paths({path}).paths({});
    browser.view.OnCommand(CWidgetIconList::CmdSaveAsLibrary);
    QCOMPARE(script.requests.at(0).kind, CServicePrompt::SaveFileName);
    QCOMPARE(script.requests.at(0).text, QString("Save as ICL"));
    // Two filters joined by ";;", icl first.
    QCOMPARE(script.requests.at(0).filter, theServiceIcon.GetFilter("icl", false) + ";;"
                                                + theServiceIcon.GetFilter("dll", false));
    CDataIconList reread(nullptr);
    // A return of 0 is taken as a successful load.
    QCOMPARE(CDataIcl(path).Load(&reread), 0);
    QCOMPARE(EditBrowser::Names(reread.icons), (QStringList{"c", "a", "b"}));
    browser.view.OnCommand(CWidgetIconList::CmdExportIco);
    QCOMPARE(script.requests.at(1).directory, dir.filePath("lib"));
}

void TestIconListImportExport::saveAsLibraryAsksBeforeReplacingAFile_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps the file") << int(QMessageBox::No);
    QTest::newRow("Yes replaces it") << int(QMessageBox::Yes);
}

// The question about a file that is there is the program's, default No, not the dialog's.
void TestIconListImportExport::saveAsLibraryAsksBeforeReplacingAFile()
{
    QFETCH(int, answer);
    EditBrowser browser({"a", "b"});
    QString const path = dir.filePath("there.icl");
    QVERIFY(IclFixtures::WriteAll(path, "held before"));
    PromptScript script;
    // This answer goes to the program's own question, not to the file dialog.
    script.paths({path}).button(QMessageBox::StandardButton(answer));

    browser.view.OnCommand(CWidgetIconList::CmdSaveAsLibrary);

    QCOMPARE(script.requests.size(), 2);
    // The file dialog's own overwrite check is off, so the question is asked once, by the program.
    QVERIFY(!script.requests.at(0).confirmOverwrite);
    CServicePrompt::Request const& question = script.requests.at(1);
    QCOMPARE(question.kind, CServicePrompt::Question);
    QCOMPARE(question.text, QString("there.icl already exists.\nDo you want to replace it?"));
    QCOMPARE(question.defaultButton, QMessageBox::No);
    CDataIconList reread(nullptr);
    if (answer == QMessageBox::No) {
        // With No, the earlier bytes are left exactly as written.
        QCOMPARE(IclFixtures::ReadAll(path), QByteArray("held before"));
        return;
    }
    QCOMPARE(CDataIcl(path).Load(&reread), 0);
    QCOMPARE(EditBrowser::Names(reread.icons), (QStringList{"a", "b"}));
}

void TestIconListImportExport::saveAsLibraryFailureIsReported_data()
{
    // Places where even root cannot write.
    QTest::addColumn<QString>("path");
    QTest::newRow("a missing folder") << dir.filePath("missing/folder/out.icl");
    QTest::newRow("a folder that is a file") << dir.filePath("in/one.ico/out.icl");
    QTest::newRow("a name that is a folder") << dir.filePath("in/sub");
    QTest::newRow("the process file system") << "/proc/pictavo-out.icl";
}

// The message names the file and the system's reason, as the main window's Save does.
void TestIconListImportExport::saveAsLibraryFailureIsReported()
{
    QFETCH(QString, path);
    EditBrowser browser({"a"});
    PromptScript script;
    script.paths({path}).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdSaveAsLibrary);
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Critical);
    QCOMPARE(script.requests.at(1).title, QString("Error"));
    QString const text = script.requests.at(1).text;
    QCOMPARE(text, WriteFailedText(path));
    // The system's reason must be non-empty, so the message holds more than the fixed text and the
    // path.
    QVERIFY2(text.size() > QString("Write to file failed\n" + path + ": ").size(), qPrintable(text));
    // The failed save changed neither the file nor the folder it was pointed through or at.
    QVERIFY(QFileInfo(dir.filePath("in/one.ico")).isFile());
    QVERIFY(QFileInfo(dir.filePath("in/sub")).isDir());
}

void TestIconListImportExport::saveAsLibraryTellsOfChangedNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("told");   // the whole message; empty for none
    // "é" is Latin-1 and is kept; the snowman is not and becomes "?".
    QString const snowman = QString::fromUtf8("Caf\u00e9 \u2603");
    // 150 characters are stored as the first 127.
    QString const longName = QString(150, 'a');
    QString const rule = " An icon library keeps Latin-1 characters only, at most 127 of them per name.";
    QString const one = "1 icon name could not be stored as it was; the file holds it changed, the list as it is." + rule;
    QString const two = "2 icon names could not be stored as they were; the file holds them changed, the list as they are."
                        + rule;
    QTest::newRow("every name fits: no message") << QStringList{"a", "b"} << QStringList{"a", "b"} << QString();
    // Blanks around a name are trimmed without a message.
    QTest::newRow("blanks around a name are no change") << QStringList{" a ", "b"} << QStringList{"a", "b"} << QString();
    QTest::newRow("one name changed")
        << QStringList{"a", snowman} << QStringList{"a", QString::fromUtf8("Caf\u00e9 ?")} << one;
    QTest::newRow("two names changed")
        << QStringList{snowman, "b", longName} << QStringList{QString::fromUtf8("Caf\u00e9 ?"), "b", QString(127, 'a')}
        << two;
    // As a DLL's icons are, which have no names resource: no word of the file's characters.
    QTest::newRow("icons without a name")
        << QStringList{"", "b", " "} << QStringList{"Icon 1", "b", "Icon 3"}
        << "2 icons without a name were saved as 'Icon N'.";
    QTest::newRow("one icon without a name") << QStringList{"a", ""} << QStringList{"a", "Icon 2"}
                                             << "1 icon without a name was saved as 'Icon N'.";
    // Both messages in one box, the changed-name sentence first and a blank line between.
    QTest::newRow("changed names and icons without one")
        << QStringList{"", snowman, "", longName, ""}
        << QStringList{"Icon 1", QString::fromUtf8("Caf\u00e9 ?"), "Icon 3", QString(127, 'a'), "Icon 5"}
        << two + "\n\n3 icons without a name were saved as 'Icon N'.";
}

// Names the file cannot keep are changed in the file only: the user is told once, and the list
// keeps the names as they are.
void TestIconListImportExport::saveAsLibraryTellsOfChangedNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, stored);
    QFETCH(QString, told);
    EditBrowser browser(names);
    // One file per row, with spaces as hyphens, e.g. names-one-name-changed.icl, so rows never
    // overwrite each other.
    QString const path = dir.filePath(QString("names-%1.icl").arg(QTest::currentDataTag()).replace(' ', '-'));
    PromptScript script;
    script.paths({path});
    // OK is queued only when a message is expected; otherwise the file dialog is the only prompt.
    if (!told.isEmpty())
        script.button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdSaveAsLibrary);
    QCOMPARE(script.requests.size(), told.isEmpty() ? 1 : 2);
    if (!told.isEmpty()) {
        CServicePrompt::Request const& message = script.requests.at(1);
        QCOMPARE(message.kind, CServicePrompt::Information);
        QCOMPARE(message.text, told);
    }
    // The list keeps the names exactly as given, blanks and long names included.
    QCOMPARE(browser.RowNames(), names);
    QCOMPARE(browser.LibraryNames(), names);
    CDataIconList reread(nullptr);
    QCOMPARE(CDataIcl(path).Load(&reread), 0);
    QCOMPARE(EditBrowser::Names(reread.icons), stored);
}

void TestIconListImportExport::exportIntoFolder_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("files");
    // Rows 3 and 1 are selected, so only b and d are written. ico and icns give one file per icon;
    // the picture formats give one file per image, named name_WxH_bits.
    QTest::newRow("ico") << int(CWidgetIconList::CmdExportIco) << "ico" << "ICO"
                         << QStringList{"b.ico", "d.ico"};
    QTest::newRow("icns") << int(CWidgetIconList::CmdExportIcns) << "icns" << "ICNS"
                          << QStringList{"b.icns", "d.icns"};
    QTest::newRow("png") << int(CWidgetIconList::CmdExportPng) << "png" << "PNG"
                         << QStringList{"b_16x16_32.png", "b_32x32_32.png", "d_16x16_32.png",
                                        "d_32x32_32.png"};
    QTest::newRow("bmp") << int(CWidgetIconList::CmdExportBmp) << "bmp" << "BMP"
                         << QStringList{"b_16x16_32.bmp", "b_32x32_32.bmp", "d_16x16_32.bmp",
                                        "d_32x32_32.bmp"};
    QTest::newRow("gif") << int(CWidgetIconList::CmdExportGif) << "gif" << "GIF"
                         << QStringList{"b_16x16_32.gif", "b_32x32_32.gif", "d_16x16_32.gif",
                                        "d_32x32_32.gif"};
    QTest::newRow("jp2") << int(CWidgetIconList::CmdExportJp2) << "jp2" << "JP2"
                         << QStringList{"b_16x16_32.jp2", "b_32x32_32.jp2", "d_16x16_32.jp2",
                                        "d_32x32_32.jp2"};
}

void TestIconListImportExport::exportIntoFolder()
{
    QFETCH(int, command);
    QFETCH(QString, extension);
    QFETCH(QString, label);
    QFETCH(QStringList, files);
    EditBrowser browser;
    for (char const* name : {"a", "b", "c", "d"})
        browser.library.Add(MakeIcon(name, {{16, 16, 32, 0xFF112233u}, {32, 32, 32, 0xFF445566u}}));
    browser.view.SetIconList(&browser.library);
    // a and c are not selected, and no file of theirs may appear.
    browser.Select({3, 1});
    QString const folder = dir.filePath("export-" + extension);
    QVERIFY(QDir().mkpath(folder));
    PromptScript script;
    script.paths({folder}).paths({});
    browser.view.OnCommand(command);
    CServicePrompt::Request const& request = script.requests.at(0);
    QCOMPARE(request.kind, CServicePrompt::ExistingDirectory);
    QCOMPARE(request.parent, &browser.view);
    QCOMPARE(request.text, QString("Export as %1 (*.%2)...")
                               .arg(theServiceIcon.GetExt(extension).description, label));
    QCOMPARE(FilesIn(folder), files);
    // A finished export stores its folder, and the repeated command's dialog opens there.
    QCOMPARE(browser.view.GetExportInitPath(), folder);
    browser.view.OnCommand(command);
    QCOMPARE(script.requests.at(1).directory, folder);
    if (extension == "ico") {
        CDataIcon reread;
        // The written d.ico keeps both of the icon's images.
        QVERIFY(reread.Load(folder + "/d.ico"));
        QCOMPARE(reread.images.size(), 2);
    }
}

void TestIconListImportExport::exportTellsWhatIsMissing_data()
{
    QTest::addColumn<int>("icons");
    QTest::addColumn<QString>("text");

    QTest::newRow("one icon") << 1 << "These icons or images were not exported:\ni0";
    QTest::newRow("ten lines, no more")
        << 10 << "These icons or images were not exported:\ni0\ni1\ni2\ni3\ni4\ni5\ni6\ni7\ni8\ni9";
    // Ten names at most; each further one is only counted: 11 gives "and 1 more", 12 gives "and 2
    // more".
    QTest::newRow("eleven are cut after ten")
        << 11 << "These icons or images were not exported:\ni0\ni1\ni2\ni3\ni4\ni5\ni6\ni7\ni8\ni9\nand 1 more";
    QTest::newRow("long list is cut")
        << 12 << "These icons or images were not exported:\ni0\ni1\ni2\ni3\ni4\ni5\ni6\ni7\ni8\ni9\nand 2 more";
}

// Icons of sizes that icns cannot hold: one warning for the whole export names them.
void TestIconListImportExport::exportTellsWhatIsMissing()
{
    QFETCH(int, icons);
    QFETCH(QString, text);
    EditBrowser browser;
    QList<int> rows;
    for (int i = 0; i < icons; ++i) {
        // Each icon has one 20×20 image, a size the icns export does not write.
        browser.library.Add(MakeIcon(QString("i%1").arg(i), {{20, 20, 32}}));
        rows += i;
    }
    browser.view.SetIconList(&browser.library);
    browser.Select(rows);
    QString const folder = dir.filePath("missing-icns");
    QVERIFY(QDir().mkpath(folder));
    PromptScript script;
    script.paths({folder}).button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdExportIcns);
    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.requests.size(), 2);
    CServicePrompt::Request const& box = script.requests.at(1);
    QCOMPARE(box.kind, CServicePrompt::Warning);
    QCOMPARE(box.title, QString("Warn"));
    // This box has the view's parent widget as its parent, not the view that parents the file
    // dialogs.
    QCOMPARE(box.parent, browser.view.parentWidget());
    QCOMPARE(box.text, text);
    // A list cut short is whole in the details.
    QStringList names{"These icons or images were not exported:"};
    for (int i = 0; i < icons; ++i)
        names += QString("i%1").arg(i);
    // The details are filled only when the box text was cut, that is, above 10 names.
    QCOMPARE(box.details, icons > 10 ? names.join('\n') : QString());
    // No icon could be written, so the folder stays empty.
    QCOMPARE(FilesIn(folder), QStringList());
}

void TestIconListImportExport::exportImageOpensTheFirstSelectedRow()
{
    EditBrowser browser;
    // Icon k has k + 1 images of 16, 32, … pixels: i0 has one image, i4 has five, up to 80.
    for (int k = 0; k < 5; ++k) {
        QList<ImageSpec> images;
        for (int i = 0; i <= k; ++i)
            images.append({16 * (i + 1), 16 * (i + 1), 32});
        browser.library.Add(MakeIcon(QString("i%1").arg(k), images));
    }
    browser.view.SetIconList(&browser.library);
    // The selection is 4, then 1, but row 1 is first in row order, so i1 opens with 2 pages rather
    // than 5.
    browser.Select({4, 1});
    PromptScript script;
    int pages = -1;
    QString form;
    script.dialog([&](QDialog& dialog) {
        form = dialog.objectName();
        pages = dialog.findChild<QListWidget*>("widgetPages")->count();
    }, QDialog::Rejected);
    browser.view.OnCommand(CWidgetIconList::CmdExportImage);
    QCOMPARE(form, QString("dlgExport"));
    QCOMPARE(pages, 2);
    QCOMPARE(script.requests.at(0).parent, browser.view.parentWidget());
}

// QTEST_MAIN builds the application object; the .moc include is needed because Q_OBJECT is in this
// .cpp file.
QTEST_MAIN(TestIconListImportExport)
#include "tst_iconlistimportexport.moc"
