#include "tst_icl_cutfixtures.h"
#include "tst_icl_lossfixtures.h"
#include "tst_importfixtures.h"
#include "tst_mainwindow_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

using namespace MainWindowFixtures;

// Save and Save as of the main window: which file is written, under which name, and the names
// that the written library keeps.
class TestMainWindowSave : public QObject, public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveOfAFileReadFromAProgram_data();
    void saveOfAFileReadFromAProgram();
    void saveAsEndsTheNameInTheSuffix_data();
    void saveAsEndsTheNameInTheSuffix();
    void saveShowsTheStoredNames();
    void storedNamesAreCounted_data();
    void storedNamesAreCounted();
    void saveIntoAFolderThatCannotBeWritten();
    void libraryReadInPart_data();
    void libraryReadInPart();
    void replacingALibraryReadInPart_data();
    void replacingALibraryReadInPart();
    void everyWriteOntoTheFileReadInPartAsks_data();
    void everyWriteOntoTheFileReadInPartAsks();
    void aWriteElsewhereKeepsTheRecord_data();
    void aWriteElsewhereKeepsTheRecord();
    void saveAsStartsWhereASaveLastSucceeded_data();
    void saveAsStartsWhereASaveLastSucceeded();
    void saveOfADllTellsOfTheIconsWithoutAName_data();
    void saveOfADllTellsOfTheIconsWithoutAName();
};

namespace {

QByteArray Contents(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program whose resources hold icons: a library followed by bytes that stand for its code.
QByteArray WriteProgram(QString const& path, QStringList const& names)
{
    if (!WriteLibrary(path, Icons(names)))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write("the program's code") != 18)
        return QByteArray();
    file.close();
    return Contents(path);
}

void SortAll(CMainWindow& window)
{
    window.action(CMainWindow::RowSelectAll)->trigger();
    window.action(CMainWindow::RowSortByName)->trigger();
}

// The roads that write a library onto a file the user names.
enum class Road { Save, SaveAs, Export };

// Export as ICL/DLL, which writes the whole library, is offered while some icon is selected.
void Write(CMainWindow& window, Road road)
{
    if (road == Road::Export)
        window.iconList()->item(0)->setSelected(true);
    int const row = road == Road::Save     ? CMainWindow::RowSave
                    : road == Road::SaveAs ? CMainWindow::RowSaveAs
                                           : CMainWindow::RowExportLibrary;
    window.action(row)->trigger();
}

// The ten-icon library damaged after four of them, as Open reads it in part.
QByteArray WriteDamagedLibrary(QString const& path)
{
    QByteArray bytes = IclLossFixtures::TenIconLibrary();
    IclLossFixtures::GroupHeader(4, 1)(bytes);
    return IclFixtures::WriteAll(path, bytes) ? bytes : QByteArray();
}

QString const theDamage = "4 of 10 icons: the file is damaged after them";

// The names lie after the damage: the four icons read are named as a user would, so that no save
// has to tell of icons without a name.
void NameTheIconsRead(CMainWindow& window)
{
    QCOMPARE(window.iconList()->count(), 4);
    for (int row = 0; row < 4; ++row) {
        window.iconList()->GetRowIcon(row)->SetName(QString("k%1").arg(row + 1));
        window.iconList()->item(row)->setText(QString("k%1").arg(row + 1));
    }
}

// Another name of the file at the path: "same", "symlink", "dotdot" or "hardlink".
QString NameOf(QString const& path, QString const& how)
{
    QFileInfo const file(path);
    if (how == "symlink")
        return QFile::link(path, file.dir().filePath("link.icl")) ? file.dir().filePath("link.icl") : QString();
    if (how == "dotdot")
        return file.dir().mkdir("sub") ? file.dir().filePath("sub/../" + file.fileName()) : QString();
    if (how == "hardlink") {
        QString const hard = file.dir().filePath("hard.icl");
        return ::link(QFile::encodeName(path).constData(), QFile::encodeName(hard).constData()) == 0 ? hard : QString();
    }
    return path;
}

// The icon groups that icoutils' wrestool finds in the file; -1 when it does not run.
int GroupsByWrestool(QString const& path)
{
    QProcess wrestool;
    wrestool.start("wrestool", {"-l", "--type=14", path});
    if (!wrestool.waitForFinished() || wrestool.exitCode() != 0)
        return -1;
    return int(QString(wrestool.readAllStandardOutput()).count("type=group_icon"));
}

}

Q_DECLARE_METATYPE(Road)

void TestMainWindowSave::initTestCase()
{
    InitProgram();
}

void TestMainWindowSave::init()
{
    Begin();
}

void TestMainWindowSave::cleanup()
{
    QCOMPARE(End(), 0);
}

void TestMainWindowSave::saveOfAFileReadFromAProgram_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("typed");      // in the save dialog; "-" when it does not come
    QTest::addColumn<QString>("current");    // the window's file afterwards

    QTest::newRow("a DLL is saved as a new library") << "tool.dll" << "tool icons" << "tool icons.icl";
    QTest::newRow("an EXE is saved as a new library") << "setup.exe" << "setup.icl" << "setup.icl";
    QTest::newRow("an EXE stays when the dialog is cancelled") << "setup.exe" << "" << "setup.exe";
    QTest::newRow("a library named in capitals is saved in place") << "OLD.ICL" << "-" << "OLD.ICL";
}

// Ctrl+S on a library that came out of a program writes a new library and leaves the program
// as it was.
void TestMainWindowSave::saveOfAFileReadFromAProgram()
{
    QFETCH(QString, opened);
    QFETCH(QString, typed);
    QFETCH(QString, current);

    QString const program = dir->filePath(opened);
    QByteArray const before = WriteProgram(program, {"b", "a"});
    QVERIFY(!before.isEmpty());
    auto window = Shown();
    QVERIFY(window->OpenFile(program));
    SortAll(*window);
    QCOMPARE(window->action(CMainWindow::RowSave)->shortcut(), QKeySequence(QKeySequence::Save));
    if (typed != "-")
        prompts->paths(typed.isEmpty() ? QStringList() : QStringList{dir->filePath(typed)});

    window->action(CMainWindow::RowSave)->trigger();

    bool const inPlace = typed == "-";
    bool const saved = !typed.isEmpty();
    QString const written = dir->filePath(current);
    QCOMPARE(window->fileName(), written);
    QCOMPARE(window->windowTitle(), current + " - Pictavo");
    QCOMPARE(window->library().IsModified(), !saved);
    if (!inPlace) {
        QCOMPARE(prompts->requests.size(), 1);
        QCOMPARE(prompts->requests.first().kind, CServicePrompt::SaveFileName);
        QCOMPARE(prompts->requests.first().text, QString("Save Icon Library as..."));
        QCOMPARE(Contents(program), before);
    }
    if (saved)
        QCOMPARE(ReadNames(written), (QStringList{"a", "b"}));
    QCOMPARE(window->recentFiles(),
             inPlace || !saved ? QStringList{program} : (QStringList{written, program}));
}

void TestMainWindowSave::saveAsEndsTheNameInTheSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing");   // a library there before, or empty
    QTest::addColumn<int>("answer");         // to the question about replacing it
    QTest::addColumn<QString>("written");    // empty when nothing is written

    int const none = QMessageBox::NoButton, yes = QMessageBox::Yes, no = QMessageBox::No;
    QTest::newRow("a name with a dot") << "release.v2" << "" << none << "release.v2.icl";
    QTest::newRow("a bare name") << "plain" << "" << none << "plain.icl";
    QTest::newRow("the suffix in capitals") << "UPPER.ICL" << "" << none << "UPPER.ICL";
    QTest::newRow("another suffix") << "icons.ico" << "" << none << "icons.ico.icl";
    QTest::newRow("the final name exists, Yes replaces it")
        << "release.v2" << "release.v2.icl" << yes << "release.v2.icl";
    QTest::newRow("the final name exists, No keeps it") << "release.v2" << "release.v2.icl" << no << "";
    QTest::newRow("the name as typed exists: nothing to ask") << "release.v2" << "release.v2" << none
                                                              << "release.v2.icl";
}

void TestMainWindowSave::saveAsEndsTheNameInTheSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(int, answer);
    QFETCH(QString, written);

    QString const old = dir->filePath(existing);
    if (!existing.isEmpty())
        QVERIFY(WriteLibrary(old, Icons({"old"})));
    auto window = Shown();
    window->library().Add(Icons({"new"}));
    window->iconList()->Icons2ListItems(0, -1);
    prompts->paths({dir->filePath(typed)});
    if (answer != QMessageBox::NoButton)
        prompts->button(QMessageBox::StandardButton(answer));

    QCOMPARE(window->SaveCurrent(true), !written.isEmpty());

    if (answer != QMessageBox::NoButton) {
        CServicePrompt::Request const& question = prompts->requests.last();
        QCOMPARE(question.kind, CServicePrompt::Question);
        QCOMPARE(question.title, QString());
        QCOMPARE(question.text, existing + " already exists.\nDo you want to replace it?");
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.defaultButton, QMessageBox::No);
    }
    QStringList files{existing, written};
    files.removeAll(QString());
    files.removeDuplicates();
    files.sort();
    QStringList present = QDir(dir->path()).entryList(QDir::Files);
    present.sort();
    QCOMPARE(present, files);
    // The dialog itself does not ask: the question is about the name with the suffix.
    QVERIFY(!prompts->requests.first().confirmOverwrite);
    if (!existing.isEmpty() && existing != written)
        QCOMPARE(ReadNames(old), QStringList{"old"});
    if (written.isEmpty()) {
        QCOMPARE(window->fileName(), QString());
        QVERIFY(window->library().IsModified());
        return;
    }
    QCOMPARE(ReadNames(dir->filePath(written)), QStringList{"new"});
    QCOMPARE(window->fileName(), dir->filePath(written));
    QCOMPARE(window->windowTitle(), written + " - Pictavo");
    QCOMPARE(window->recentFiles(), QStringList{dir->filePath(written)});
}

// Imports bring names of any text; the library keeps Latin-1 and at most 127 characters. After
// the save the rows show what the file holds, and the user is told once.
void TestMainWindowSave::saveShowsTheStoredNames()
{
    QString const snowman = QString::fromUtf8("Caf\u00e9 \u2603 \u03a9");
    QString const stored = QString::fromUtf8("Caf\u00e9 ? ?");
    QString const longName = QString(150, 'a') + QString(150, 'b');
    auto window = Shown();
    window->library().Add(Icons({"plain", snowman, longName}));
    window->iconList()->Icons2ListItems(0, -1);
    window->iconList()->setCurrentRow(1);
    QString const path = dir->filePath("names.icl");
    prompts->paths({path}).button(QMessageBox::Ok);

    QVERIFY(window->SaveCurrent(true));

    QStringList const expected{"plain", stored, QString(127, 'a')};
    QCOMPARE(prompts->requests.size(), 2);
    CServicePrompt::Request const& told = prompts->requests.last();
    QCOMPARE(told.kind, CServicePrompt::Information);
    QCOMPARE(told.title, QString());
    QVERIFY2(told.text.startsWith("2 icon names could not be stored as they were"), qPrintable(told.text));
    QCOMPARE(RowNames(*window->iconList()), expected);
    QCOMPARE(IclFixtures::Names(window->library()), expected);
    QVERIFY2(window->selectionStatusLabel()->text().contains(stored), qPrintable(window->selectionStatusLabel()->text()));
    QVERIFY(!window->library().IsModified());
    QCOMPARE(ReadNames(path), expected);

    // The names shown are the names stored: saving again says nothing, and reopening shows the same.
    window->library().SetModified(true);
    QVERIFY(window->SaveCurrent(false));
    QCOMPARE(prompts->requests.size(), 2);
    QVERIFY(window->OpenFile(path));
    QCOMPARE(RowNames(*window->iconList()), expected);
}


void TestMainWindowSave::storedNamesAreCounted_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");

    QString const rule = "An icon library keeps Latin-1 characters only, at most 127 of them per name.";
    QTest::newRow("one name") << QStringList{"plain", QString::fromUtf8("\u2603")}
                              << "1 icon name could not be stored as it was; the list shows it as saved. " + rule;
    QTest::newRow("two names") << QStringList{QString::fromUtf8("\u2603"), QString(130, 'a')}
                               << "2 icon names could not be stored as they were; the list shows them as saved. " + rule;
}

void TestMainWindowSave::storedNamesAreCounted()
{
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    auto window = Shown();
    window->library().Add(Icons(names));
    window->iconList()->Icons2ListItems(0, -1);
    prompts->paths({dir->filePath("names.icl")}).button(QMessageBox::Ok);

    QVERIFY(window->SaveCurrent(true));
    QCOMPARE(prompts->requests.size(), 2);
    QCOMPARE(prompts->requests.last().text, text);
}

// The message names the file and says why it could not be written; the library stays unsaved.
void TestMainWindowSave::saveIntoAFolderThatCannotBeWritten()
{
    auto window = Shown();
    window->library().Add(Icons({"one"}));
    window->iconList()->Icons2ListItems(0, -1);
    QString const path = dir->filePath("missing/out.icl");
    prompts->paths({path}).button(QMessageBox::Ok);

    QVERIFY(!window->SaveCurrent(true));
    QSaveFile probe(path);
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    QCOMPARE(prompts->requests.size(), 2);
    QCOMPARE(prompts->requests.last().kind, CServicePrompt::Critical);
    QCOMPARE(prompts->requests.last().text, "Write to file failed\n" + path + ": " + probe.errorString());
    QVERIFY(window->library().IsModified());
}

void TestMainWindowSave::libraryReadInPart_data()
{
    QTest::addColumn<int>("icons");       // distinct PNG icons; 0 for one PNG listed 65,535 times
    QTest::addColumn<QString>("typed");   // in the save dialog; "-" when it does not come
    QTest::addColumn<QString>("reason");  // of the warning at Open, %1 the icons read; empty: no warning

    QString const memory = ": the rest would take more memory than a file of this size may";
    QTest::newRow("2,000 PNG icons: Save asks for a name, cancelled")
        << IclCutFixtures::kDistinctIcons << "" << "%1 of 2000 icons" + memory;
    QTest::newRow("2,000 PNG icons: Save as a new library, then Save in place")
        << IclCutFixtures::kDistinctIcons << "kept.icl" << "%1 of 2000 icons" + memory;
    QTest::newRow("one PNG listed 65,535 times: no icon, Save asks for a name")
        << 0 << "empty.icl" << "0 of 1 icon" + memory;
    QTest::newRow("20 PNG icons: opened silently, saved in place") << 20 << "-" << QString();
}

// Open of a library that the reader's budget cut short warns how many icons it read of how many
// and why; its Save then asks for a new name, so that the file is never replaced by fewer icons,
// and once saved under that name the library saves in place again. A library read whole opens
// without a word.
void TestMainWindowSave::libraryReadInPart()
{
    QFETCH(int, icons);
    QFETCH(QString, typed);
    QFETCH(QString, reason);

    QString const path = dir->filePath("cut.icl");
    QVERIFY(icons > 0 ? IclCutFixtures::WriteDistinctPngIcons(path, icons, IclCutFixtures::kPngBytes)
                      : IclCutFixtures::WriteOnePngListed(path, IclCutFixtures::kListings, IclCutFixtures::kPngBytes));
    QByteArray const before = Contents(path);
    int const read = icons == IclCutFixtures::kDistinctIcons ? IclCutFixtures::IconsWithinBudget(before.size(), icons)
                                                             : icons;
    auto window = Shown();
    if (!reason.isEmpty())
        prompts->button(QMessageBox::Ok);
    QVERIFY(window->OpenFile(path));
    QCOMPARE(int(window->library().icons.size()), read);
    QCOMPARE(prompts->requests.size(), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty()) {
        CServicePrompt::Request const warning = prompts->requests.takeFirst();
        QCOMPARE(warning.kind, CServicePrompt::Warning);
        QCOMPARE(warning.title, QString("Warn"));
        QCOMPARE(warning.text, path + "\nThis library was read in part (" + reason.arg(read)
                                   + ").\nSave will ask for a new name, so that the file keeps what was not "
                                     "read.");
    }
    QVERIFY(!window->library().IsModified());
    window->action(CMainWindow::RowSelectAll)->trigger();
    window->action(CMainWindow::RowDelete)->trigger();
    QCOMPARE(window->iconList()->count(), 0);
    if (typed != "-")
        prompts->paths(typed.isEmpty() ? QStringList() : QStringList{dir->filePath(typed)});

    QCOMPARE(window->SaveCurrent(false), !typed.isEmpty());

    QCOMPARE(prompts->requests.size(), typed == "-" ? 0 : 1);
    if (typed == "-") {
        QCOMPARE(window->fileName(), path);
        QCOMPARE(ReadNames(path), QStringList());
        return;
    }
    QCOMPARE(prompts->requests.first().kind, CServicePrompt::SaveFileName);
    QCOMPARE(Contents(path), before);
    QString const saved = typed.isEmpty() ? path : dir->filePath(typed);
    QCOMPARE(window->fileName(), saved);
    QCOMPARE(window->library().IsModified(), typed.isEmpty());
    if (typed.isEmpty())
        return;
    QCOMPARE(ReadNames(saved), QStringList());
    // The new file holds all of the library: Save writes it in place, asking nothing.
    QVERIFY(window->SaveCurrent(false));
    QCOMPARE(prompts->requests.size(), 1);
    QCOMPARE(window->fileName(), saved);
}

void TestMainWindowSave::replacingALibraryReadInPart_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps the file") << int(QMessageBox::No);
    QTest::newRow("Yes writes the icons read over it") << int(QMessageBox::Yes);
}

// Save as onto the very file that was read in part asks in words what replacing it loses, and
// only Yes replaces it, with the icons that were read.
void TestMainWindowSave::replacingALibraryReadInPart()
{
    QFETCH(int, answer);

    QString const path = dir->filePath("cut.icl");
    QVERIFY(IclCutFixtures::WriteDistinctPngIcons(path, IclCutFixtures::kDistinctIcons, IclCutFixtures::kPngBytes));
    QByteArray const before = Contents(path);
    int const read = IclCutFixtures::IconsWithinBudget(before.size(), IclCutFixtures::kDistinctIcons);
    QVERIFY(read > 0 && read < IclCutFixtures::kDistinctIcons);
    auto window = Shown();
    prompts->button(QMessageBox::Ok);
    QVERIFY(window->OpenFile(path));
    prompts->paths({path}).button(QMessageBox::StandardButton(answer));

    QCOMPARE(window->SaveCurrent(false), answer == QMessageBox::Yes);

    QCOMPARE(prompts->requests.size(), 3);
    CServicePrompt::Request const& question = prompts->requests.last();
    QCOMPARE(question.kind, CServicePrompt::Question);
    QCOMPARE(question.text, QString("cut.icl was read in part (%1 of 2000 icons: the rest would take more memory than "
                                    "a file of this size may): replacing it leaves only the %1 icons of this library "
                                    "in it. Replace it?").arg(read));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(window->fileName(), path);
    if (answer == QMessageBox::No) {
        QCOMPARE(Contents(path), before);
        return;
    }
    QCOMPARE(ReadNames(path).size(), read);
    QVERIFY(!window->library().IsModified());
}

void TestMainWindowSave::everyWriteOntoTheFileReadInPartAsks_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("how");      // how the chosen name leads to the file read in part
    QTest::addColumn<int>("change");       // icons added to the four read, or taken from them when below 0
    QTest::addColumn<QString>("leaves");   // what the question says the write leaves

    QList<std::pair<char const*, Road>> const roads{{"Save", Road::Save}, {"Save as", Road::SaveAs},
                                                    {"Export as ICL/DLL", Road::Export}};
    for (auto const& [label, road] : roads) {
        for (QString const how : {"same", "symlink", "dotdot", "hardlink"}) {
            QTest::addRow("%s, %s, after a delete", label, qPrintable(how))
                << road << how << -2 << "leaves only the 2 icons of this library in it";
            QTest::addRow("%s, %s, after an add", label, qPrintable(how))
                << road << how << 3 << "leaves only the 7 icons of this library in it";
        }
    }
    QTest::newRow("Export as ICL/DLL, one icon left")
        << Road::Export << "same" << -3 << "leaves only the 1 icon of this library in it";
    QTest::newRow("Save, no icon left") << Road::Save << "same" << -4 << "leaves no icon in it";
}

// Every road that writes onto the file read in part, by any name that leads to it, asks what
// replacing it leaves, default No: No leaves the file as it was, Yes writes what it said. Once the
// file itself is replaced nothing read in part is left, and Save writes in place; a write through
// another hard link replaces that link alone, so the file read in part still asks.
void TestMainWindowSave::everyWriteOntoTheFileReadInPartAsks()
{
    QFETCH(Road, road);
    QFETCH(QString, how);
    QFETCH(int, change);
    QFETCH(QString, leaves);
    QVERIFY2(!QStandardPaths::findExecutable("wrestool").isEmpty(), "wrestool (icoutils) is not installed");

    QString const path = dir->filePath("cut.icl");
    QByteArray const before = WriteDamagedLibrary(path);
    QVERIFY(!before.isEmpty());
    QString const name = NameOf(path, how);
    QVERIFY(!name.isEmpty());
    auto window = Shown();
    prompts->button(QMessageBox::Ok);
    QVERIFY(window->OpenFile(path));
    NameTheIconsRead(*window);
    if (change < 0) {
        for (int row = 0; row < -change; ++row)
            window->iconList()->item(row)->setSelected(true);
        window->action(CMainWindow::RowDelete)->trigger();
    } else {
        window->library().Add(Icons({"n1", "n2", "n3"}).mid(0, change));
        window->iconList()->Icons2ListItems(4, -1);
    }
    QStringList const written = RowNames(*window->iconList());
    QCOMPARE(written.size(), 4 + change);
    QString const question = QFileInfo(name).fileName() + " was read in part (" + theDamage + "): replacing it "
                             + leaves + ". Replace it?";

    for (QMessageBox::StandardButton const answer : {QMessageBox::No, QMessageBox::Yes}) {
        prompts->requests.clear();
        prompts->paths({name}).button(answer);
        Write(*window, road);
        QCOMPARE(prompts->requests.size(), 2);
        QCOMPARE(prompts->requests.first().kind, CServicePrompt::SaveFileName);
        // The dialog's own question would name the file as any other.
        QVERIFY(!prompts->requests.first().confirmOverwrite);
        CServicePrompt::Request const& asked = prompts->requests.last();
        QCOMPARE(asked.kind, CServicePrompt::Question);
        QCOMPARE(asked.text, question);
        QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(asked.defaultButton, QMessageBox::No);
        if (answer == QMessageBox::No)
            QCOMPARE(IclFixtures::ReadAll(path), before);
    }
    QCOMPARE(ReadNames(name), written);
    QCOMPARE(GroupsByWrestool(name), written.size());
    bool const replaced = how != "hardlink";
    if (!replaced)
        QCOMPARE(IclFixtures::ReadAll(path), before);

    // Export leaves the window on the file it opened; Save and Save as move it to the name chosen.
    prompts->requests.clear();
    bool const stillAsks = road == Road::Export && !replaced;
    window->library().SetModified(true);
    if (stillAsks)
        prompts->paths({});
    QCOMPARE(window->SaveCurrent(false), !stillAsks);
    QCOMPARE(prompts->requests.size(), stillAsks ? 1 : 0);
    QCOMPARE(window->fileName(), road == Road::Export ? path : name);
}

void TestMainWindowSave::aWriteElsewhereKeepsTheRecord_data()
{
    QTest::addColumn<Road>("road");
    QTest::newRow("Save as") << Road::SaveAs;
    QTest::newRow("Export as ICL/DLL") << Road::Export;
}

// A write to another file leaves the file read in part as it was: writing back onto it asks again.
void TestMainWindowSave::aWriteElsewhereKeepsTheRecord()
{
    QFETCH(Road, road);

    QString const path = dir->filePath("cut.icl");
    QByteArray const before = WriteDamagedLibrary(path);
    QVERIFY(!before.isEmpty());
    auto window = Shown();
    prompts->button(QMessageBox::Ok);
    QVERIFY(window->OpenFile(path));
    NameTheIconsRead(*window);
    prompts->paths({dir->filePath("elsewhere.icl")});
    Write(*window, road);
    QCOMPARE(ReadNames(dir->filePath("elsewhere.icl")).size(), 4);
    prompts->requests.clear();
    prompts->paths({path}).button(QMessageBox::No);

    Write(*window, road);

    QCOMPARE(prompts->requests.size(), 2);
    QCOMPARE(prompts->requests.last().text, "cut.icl was read in part (" + theDamage
                                                + "): replacing it leaves only the 4 icons of this library in it. "
                                                  "Replace it?");
    QCOMPARE(IclFixtures::ReadAll(path), before);
}

void TestMainWindowSave::saveAsStartsWhereASaveLastSucceeded_data()
{
    // Folders where the write fails, also for root: a file of the kernel's, and a path through a
    // regular file.
    QTest::addColumn<QString>("failing");
    QTest::newRow("a file under /proc") << "/proc/version.icl";
    QTest::newRow("a path whose parent is a file") << "plain-file/out.icl";
}

// A save that failed leaves the folder of the next Save as dialog where the last one succeeded.
void TestMainWindowSave::saveAsStartsWhereASaveLastSucceeded()
{
    QFETCH(QString, failing);

    QVERIFY(QDir(dir->path()).mkdir("kept"));
    QVERIFY(IclFixtures::WriteAll(dir->filePath("plain-file"), "not a folder"));
    QString const target = failing.startsWith('/') ? failing : dir->filePath(failing);
    auto window = Shown();
    window->library().Add(Icons({"one"}));
    window->iconList()->Icons2ListItems(0, -1);
    prompts->paths({dir->filePath("kept/good.icl")});
    QVERIFY(window->SaveCurrent(true));
    prompts->paths({target}).button(QMessageBox::Ok);
    QVERIFY(!window->SaveCurrent(true));
    QCOMPARE(prompts->requests.last().kind, CServicePrompt::Critical);
    prompts->paths(QStringList());

    QVERIFY(!window->SaveCurrent(true));

    CServicePrompt::Request const& dialog = prompts->requests.last();
    QCOMPARE(dialog.kind, CServicePrompt::SaveFileName);
    QCOMPARE(dialog.directory, dir->filePath("kept"));
}

void TestMainWindowSave::saveOfADllTellsOfTheIconsWithoutAName_data()
{
    QTest::addColumn<QStringList>("added");   // icons added to the DLL's after it was opened
    QTest::addColumn<QStringList>("rows");    // the names the rows show after the save
    QTest::addColumn<QString>("told");

    QString const rule = " An icon library keeps Latin-1 characters only, at most 127 of them per name.";
    QTest::newRow("the DLL's icons alone")
        << QStringList() << QStringList{"Icon 1", "Icon 2", "Icon 3"}
        << "3 icons without a name were saved as 'Icon N'.";
    QTest::newRow("with a name outside Latin-1")
        << QStringList{QString::fromUtf8("\u2603"), "plain"} << QStringList{"Icon 1", "Icon 2", "Icon 3", "?", "plain"}
        << "1 icon name could not be stored as it was; the list shows it as saved." + rule
               + "\n\n3 icons without a name were saved as 'Icon N'.";
}

// A DLL has no names resource, so its icons come without names and the library names them
// "Icon N": the user is told so, and never that the file's characters were the cause.
void TestMainWindowSave::saveOfADllTellsOfTheIconsWithoutAName()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, rows);
    QFETCH(QString, told);
    QVERIFY2(fixtures::HasPeTools(), "binutils-mingw-w64 is needed");
    QString const dll = dir->filePath("shell.dll");
    for (int i = 1; i <= 3; ++i)
        QVERIFY(fixtures::SaveIcon(dir->filePath(QString("i%1.ico").arg(i)), 16 * i));
    QVERIFY(fixtures::BuildPe(dir->path(), "1 ICON \"i1.ico\"\n2 ICON \"i2.ico\"\n3 ICON \"i3.ico\"\n", dll, true));
    auto window = Shown();
    QVERIFY(window->OpenFile(dll));
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"", "", ""}));
    window->library().Add(Icons(added));
    window->iconList()->Icons2ListItems(3, -1);
    QString const path = dir->filePath("shell.icl");
    prompts->paths({path}).button(QMessageBox::Ok);

    QVERIFY(window->SaveCurrent(false));

    QCOMPARE(prompts->requests.size(), 2);
    CServicePrompt::Request const& message = prompts->requests.last();
    QCOMPARE(message.kind, CServicePrompt::Information);
    QCOMPARE(message.text, told);
    QCOMPARE(message.text.count("Latin-1"), added.isEmpty() ? 0 : 1);
    QCOMPARE(RowNames(*window->iconList()), rows);
    QCOMPARE(ReadNames(path), rows);
}

QTEST_MAIN(TestMainWindowSave)
#include "tst_mainwindowsave.moc"
