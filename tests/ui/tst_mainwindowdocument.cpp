/*
 * Tests of the main window's document commands, driven through the window's actions on a shown
 * window, checking the library, the list rows, the title, the stored settings and the prompts that
 * were asked. Answers are queued ahead of each command by calling button and paths on the prompts
 * fixture, and its requests list then holds what the window asked, in order. Libraries are written
 * into the fixture's temporary folder and read back with ReadNames, which shows what a command
 * actually stored on disk. Data-driven tests pair a _data function of rows with a test that
 * fetches them, while commandLine starts the built program as a separate process with its own
 * settings folder.
 */
#include "tst_failingallocation.h"
#include "tst_icl_lossfixtures.h"
#include "tst_mainwindow_fixtures.h"
#include "tst_urlcatcher.h"

#include "app/CDataApp.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace MainWindowFixtures;

// Registers the fixture's Patch type with the meta-type system, so that QTest can carry it as a
// column in libraryWithLossesOpensReadInPart_data.
Q_DECLARE_METATYPE(IclLossFixtures::Patch)

// New, open, save, save as and close of the main window, its title, the recent files, the
// question about unsaved changes, the command line, and the commands that reach outside.
class TestMainWindowDocument : public QObject, public WindowTest
{
    Q_OBJECT

private slots:
    // Runs once, before the first test function.
    void initTestCase();
    // QtTest calls this before each test function, and before each data row of a data-driven one.
    void init();
    // QtTest calls this after each test function or data row. Asserting here makes any failure
    // belong to the test that just ran.
    void cleanup();

    void recentFiles_data();
    void recentFiles();
    void recentMenuOpensItsEntry();
    void recentMenuShowsAnAmpersand();
    void unsavedChangesQuestion_data();
    void unsavedChangesQuestion();
    void openCommand();
    void failedOpen_data();
    void failedOpen();
    void openThatRunsOutOfMemory();
    void openingTheFileItSaves();
    void saveAsWritesTheRowOrder();
    void saveAsUnderAnotherLetterCase();
    void firstSaveOfAnEmptiedLibraryKeepsCloseEnabled_data();
    void firstSaveOfAnEmptiedLibraryKeepsCloseEnabled();
    void failedSave();
    void closingWithCancelKeepsTheWindow();
    void commandLine_data();
    void commandLine();
    void outsideCommands();
    void journey();
    void libraryWithLossesOpensReadInPart_data();
    void libraryWithLossesOpensReadInPart();

private:
    // Writes a library of the named icons into the fixture folder. It returns the file's path, or
    // an empty string when the write failed, so that a later open of that path fails where it can
    // be seen.
    QString Library(QString const& name, QStringList const& icons);
};

namespace {

// A real change of the library: every row selected and sorted by name.
void SortAll(CMainWindow& window)
{
    // The change also leaves the library marked modified, which the tests use to bring up the
    // question about unsaved changes.
    window.action(CMainWindow::RowSelectAll)->trigger();
    window.action(CMainWindow::RowSortByName)->trigger();
}

// Icons as an import adds them: at the end of the library, with their rows.
void AddIcons(CMainWindow& window, QStringList const& names)
{
    // The size is taken before Add, so it is the index of the first new icon. Only the added icons
    // then get rows: with two icons already present, rows are made from index 2.
    int const from = window.library().icons.size();
    window.library().Add(Icons(names));
    window.iconList()->Icons2ListItems(from, -1);
}

QStringList StoredRecent()
{
    // Reads the key that the window persists its recent list under, so tests can check what was
    // stored and not only what the window holds.
    return QSettings().value("MainWindow/RecentOpenFileNames").toStringList();
}

QStringList MenuEntries(QMenu const* menu)
{
    // Each entry becomes "text=data", so a single comparison checks the visible label, the path
    // behind it and the order of the entries.
    QStringList entries;
    for (QAction const* action : menu->actions())
        entries << action->text() + "=" + action->data().toString();
    return entries;
}

}

void TestMainWindowDocument::initTestCase()
{
    InitProgram();
}

void TestMainWindowDocument::init()
{
    Begin();
}

void TestMainWindowDocument::cleanup()
{
    // End's result must be 0 after every test.
    QCOMPARE(End(), 0);
}

QString TestMainWindowDocument::Library(QString const& name, QStringList const& icons)
{
    QString const path = dir->filePath(name);
    // An empty string tells the caller that the write failed.
    return WriteLibrary(path, Icons(icons)) ? path : QString();
}

void TestMainWindowDocument::recentFiles_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("expected");

    // With A, B, C, D stored, opening C gives C, B, A, D. The opened entry trades places with the
    // first one instead of moving to the front and shifting the others down.
    QStringList const abcd{"/l/A.icl", "/l/B.icl", "/l/C.icl", "/l/D.icl"};
    QTest::newRow("a later entry swaps with the first")
        << abcd << QStringList{"/l/C.icl"} << QStringList{"/l/C.icl", "/l/B.icl", "/l/A.icl", "/l/D.icl"};
    QTest::newRow("the first entry again changes nothing")
        << abcd << QStringList{"/l/C.icl", "/l/C.icl"}
        << QStringList{"/l/C.icl", "/l/B.icl", "/l/A.icl", "/l/D.icl"};
    QTest::newRow("a new entry goes in front")
        << abcd << QStringList{"/l/C.icl", "/l/E.icl"}
        << QStringList{"/l/E.icl", "/l/C.icl", "/l/B.icl", "/l/A.icl", "/l/D.icl"};
    // Entries are compared with letter case: /l/b.icl does not match /l/B.icl, so it counts as new
    // and goes in front of all five.
    QTest::newRow("another letter case is another file")
        << abcd << QStringList{"/l/b.icl"} << QStringList{"/l/b.icl", "/l/A.icl", "/l/B.icl", "/l/C.icl", "/l/D.icl"};

    // With ten stored paths, a new one leads and only the first nine follow, which caps the list
    // at ten.
    QStringList ten, tenPlusNew{"/l/new.icl"};
    for (int i = 1; i <= 10; ++i)
        ten << QString("/l/%1.icl").arg(i);
    tenPlusNew << ten.mid(0, 9);
    QTest::newRow("a new entry pushes out the tenth") << ten << QStringList{"/l/new.icl"} << tenPlusNew;

    QStringList fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen << QString("/l/%1.icl").arg(i);
    // Fifteen stored paths, traced. Opening 3 swaps it with 1, giving 3, 2, 1, 4 … 15, and drops
    // the last path, leaving 14. Opening 3 again changes no order, since it is already first, but
    // still drops one, leaving 13. So an over-long list is not cut to ten in one update.
    QStringList afterOne = fifteen;
    afterOne.swapItemsAt(0, 2);
    afterOne.removeLast();
    QStringList afterTwo = afterOne;
    afterTwo.removeLast();
    QTest::newRow("a longer stored list shrinks by one per update")
        << fifteen << QStringList{"/l/3.icl", "/l/3.icl"} << afterTwo;
}

void TestMainWindowDocument::recentFiles()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, expected);

    // The list is stored before the window exists, because the window reads it when it is built.
    // The next check shows the window loads it unchanged, even when it holds fifteen entries.
    QSettings().setValue("MainWindow/RecentOpenFileNames", stored);
    auto window = Shown();
    QCOMPARE(window->recentFiles(), stored);
    // SetFileName alone updates the list, so none of these paths needs to exist.
    for (QString const& path : opened)
        window->SetFileName(path);
    QCOMPARE(window->recentFiles(), expected);
    QCOMPARE(StoredRecent(), expected);
    QStringList entries;
    for (QString const& path : expected)
        entries << QFileInfo(path).fileName() + "=" + path;
    // Each menu entry shows the file name and carries the full path as its data.
    QCOMPARE(MenuEntries(window->recentMenu()), entries);
    // The title follows the last name that was set.
    QCOMPARE(window->windowTitle(), QFileInfo(opened.last()).fileName() + " - Pictavo");
}

void TestMainWindowDocument::recentMenuOpensItsEntry()
{
    QString const first = Library("first.icl", {"one"});
    QString const second = Library("second.icl", {"two", "three"});
    QString const gone = dir->filePath("gone.icl");
    // gone is never written, so its entry points to a missing file.
    QSettings().setValue("MainWindow/RecentOpenFileNames", QStringList{gone, second, first});
    auto window = Shown();
    QCOMPARE(MenuEntries(window->recentMenu()),
             (QStringList{"gone.icl=" + gone, "second.icl=" + second, "first.icl=" + first}));

    // A QPointer is used because the triggered action is deleted later; a plain pointer would
    // dangle once that happens.
    QPointer<QAction> entry = window->recentMenu()->actions().at(2);
    // first is the third entry. Opening it swaps it with gone, so gone, second, first becomes
    // first, second, gone.
    entry->trigger();
    QCOMPARE(window->fileName(), first);
    QCOMPARE(RowNames(*window->iconList()), QStringList{"one"});
    QCOMPARE(window->recentFiles(), (QStringList{first, second, gone}));
    // The entry that ran is out of the menu and goes once control is back in the event loop.
    QVERIFY(!window->recentMenu()->actions().contains(entry.data()));
    // Delivers the pending deferred deletions, which lets the QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(entry.isNull());

    // A file that is gone: "File not found.", its entry stays.
    prompts->button(QMessageBox::Ok);
    window->recentMenu()->actions().at(2)->trigger();
    QCOMPARE(prompts->requests.last().text, gone + "\nFile not found.");
    // A failed open leaves the list, the file name and the rows as they were.
    QCOMPARE(window->recentFiles(), (QStringList{first, second, gone}));
    QCOMPARE(window->fileName(), first);
    QCOMPARE(RowNames(*window->iconList()), QStringList{"one"});
}

// An "&" in a file name is shown, not taken for the mark of a shortcut key.
void TestMainWindowDocument::recentMenuShowsAnAmpersand()
{
    QString const path = Library("a&b.icl", {"one"});
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    // The file just opened is the first entry in the menu.
    QAction* entry = window->recentMenu()->actions().at(0);
    // iconText is derived by Qt from the text with shortcut marks removed. Getting "a&b.icl" back
    // means the text held an escaped ampersand, not a single mark.
    QCOMPARE(entry->iconText(), QString("a&b.icl"));
    QCOMPARE(entry->data().toString(), path);
    entry->trigger();
    QCOMPARE(window->fileName(), path);
}

void TestMainWindowDocument::unsavedChangesQuestion_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs");   // the save dialog's answer; "-" when it does not come
    QTest::addColumn<bool>("emptied");

    // none means that no question is expected and no answer is queued for it. In the rows, emptied
    // true means the command went ahead and cleared the library.
    int const yes = QMessageBox::Yes, no = QMessageBox::No, cancel = QMessageBox::Cancel, none = QMessageBox::NoButton;
    QTest::newRow("New on an unmodified library asks nothing")
        << int(CMainWindow::RowNew) << true << false << none << "-" << true;
    QTest::newRow("New Icon Library, Cancel keeps everything")
        << int(CMainWindow::RowNewLibrary) << true << true << cancel << "-" << false;
    QTest::newRow("New, No discards the changes") << int(CMainWindow::RowNew) << true << true << no << "-" << true;
    QTest::newRow("Close, Yes on a named library saves it first")
        << int(CMainWindow::RowClose) << true << true << yes << "-" << true;
    // An empty saveAs makes the save dialog return no path, which counts as cancelling it.
    QTest::newRow("Close, Yes on an untitled library, the save dialog cancelled keeps everything")
        << int(CMainWindow::RowClose) << false << true << yes << "" << false;
    QTest::newRow("New, Yes on an untitled library saves under the chosen name")
        << int(CMainWindow::RowNew) << false << true << yes << "chosen.icl" << true;
    QTest::newRow("Close, No on an untitled library") << int(CMainWindow::RowClose) << false << true << no << "-"
                                                      << true;
}

void TestMainWindowDocument::unsavedChangesQuestion()
{
    QFETCH(int, row);
    QFETCH(bool, named);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, emptied);

    // The file holds b, a. The sort changes that order to a, b, which shows whether a save
    // happened.
    QString const path = Library("lib.icl", {"b", "a"});
    auto window = Shown();
    // A named library is opened from the file. An untitled one gets the same icons added directly
    // to the window.
    if (named)
        QVERIFY(window->OpenFile(path));
    else
        AddIcons(*window, {"b", "a"});
    // The else branch clears the flag. Even the untitled library with added icons then counts as
    // unmodified, so no question comes.
    if (modified)
        SortAll(*window);
    else
        window->library().SetModified(false);
    // "-" and "" pass through unchanged. Any other name becomes a path in the fixture folder.
    QString const chosen = saveAs.isEmpty() || saveAs == "-" ? saveAs : dir->filePath(saveAs);
    if (answer != QMessageBox::NoButton)
        prompts->button(QMessageBox::StandardButton(answer));
    // An empty list answers the save dialog with a cancel.
    if (saveAs != "-")
        prompts->paths(chosen.isEmpty() ? QStringList() : QStringList{chosen});

    window->action(row)->trigger();

    if (answer != QMessageBox::NoButton) {
        // The question comes first, ahead of any save dialog. It has an empty title and no default
        // button.
        CServicePrompt::Request const& question = prompts->requests.first();
        QCOMPARE(question.kind, CServicePrompt::Question);
        QCOMPARE(question.title, QString());
        QCOMPARE(question.text, QString("Save changed?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(question.defaultButton, QMessageBox::NoButton);
    }
    // The library and the list must agree on whether the command cleared them.
    QCOMPARE(window->library().icons.isEmpty(), emptied);
    QCOMPARE(window->iconList()->count() == 0, emptied);
    if (emptied) {
        QCOMPARE(window->fileName(), QString());
        QCOMPARE(window->windowTitle(), QString("Pictavo"));
        QVERIFY(!window->library().IsModified());
    } else {
        QCOMPARE(window->fileName(), named ? path : QString());
        QVERIFY(window->library().IsModified());
        QCOMPARE(RowNames(*window->iconList()), (QStringList{"a", "b"}));
    }
    // Only Yes on a named library rewrites path. In the untitled Yes case the sorted icons go to
    // the chosen file instead, and path keeps b, a.
    bool const savedNamed = answer == QMessageBox::Yes && named;
    QCOMPARE(ReadNames(path), savedNamed ? (QStringList{"a", "b"}) : (QStringList{"b", "a"}));
    if (!chosen.isEmpty() && chosen != "-")
        QCOMPARE(ReadNames(chosen), (QStringList{"a", "b"}));
}

void TestMainWindowDocument::openCommand()
{
    QString const path = Library("opened.icl", {"y", "x"});
    auto window = Shown();

    // Cancelled: nothing happens, nothing is stored.
    prompts->paths({});
    window->action(CMainWindow::RowOpen)->trigger();
    CServicePrompt::Request const request = prompts->requests.last();
    QCOMPARE(request.text, QString("Open..."));
    QCOMPARE(request.filter, QString("Icon Library (*.icl)"));
    // With no folder stored yet, the dialog starts in the current directory.
    QCOMPARE(request.directory, QDir::currentPath());
    QCOMPARE(request.parent, window.get());
    QVERIFY(!QSettings().contains("MainWindow/LastOpenPath"));

    prompts->paths({path});
    window->action(CMainWindow::RowOpen)->trigger();
    QCOMPARE(window->fileName(), path);
    QCOMPARE(window->windowTitle(), QString("opened.icl - Pictavo"));
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"y", "x"}));
    QVERIFY(!window->library().IsModified());
    // A successful open stores the folder of the file it opened.
    QCOMPARE(QSettings().value("MainWindow/LastOpenPath").toString(), dir->path());

    // The next dialog starts there; a modified library answered with Cancel stays open.
    SortAll(*window);
    QString const other = Library("other.icl", {"z"});
    // Cancel answers the question about the unsaved sort.
    prompts->paths({other}).button(QMessageBox::Cancel);
    window->action(CMainWindow::RowOpen)->trigger();
    // The third Open dialog comes before the question: the file is picked first, and only then
    // does Cancel keep the sorted library.
    QCOMPARE(prompts->requests.at(2).directory, dir->path());
    QCOMPARE(window->fileName(), path);
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"x", "y"}));
    QVERIFY(window->library().IsModified());
}

void TestMainWindowDocument::failedOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");   // null: no file
    QTest::addColumn<bool>("recent");        // opened from the Open Recent menu, else with Open
    QTest::addColumn<QString>("message");

    // Text that is not laid out as a library, so the reader rejects it.
    QByteArray const text("just some text, no PE image");
    QTest::newRow("no such file") << "missing.icl" << QByteArray() << false << "File not found.";
    QTest::newRow("not a library") << "text.icl" << text << false << "Incorrect format";
    // An empty but non-null array writes a zero-length file. A null array writes no file at all.
    QTest::newRow("an empty file") << "empty.icl" << QByteArray("") << false << "Incorrect format";
    QTest::newRow("recent: no such file") << "missing.icl" << QByteArray() << true << "File not found.";
    QTest::newRow("recent: not a library") << "text.icl" << text << true << "Incorrect format";
}

// A file that cannot be read costs nothing: no question about the unsaved changes, and the open
// library, its title and its modified state stay as they were.
void TestMainWindowDocument::failedOpen()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recent);
    QFETCH(QString, message);

    QString const path = dir->filePath(name);
    if (!bytes.isNull())
        QVERIFY(IclFixtures::WriteAll(path, bytes));
    QString const before = Library("before.icl", {"b", "a"});
    // The target path is placed in the recent list, so the recent-menu rows can trigger it.
    QSettings().setValue("MainWindow/RecentOpenFileNames", QStringList{path});
    auto window = Shown();
    QVERIFY(window->OpenFile(before));
    // The library is made modified, so a question would appear if the open got far enough to ask
    // it.
    SortAll(*window);
    QStringList const recentBefore = window->recentFiles();
    if (recent) {
        // The index is looked up because opening before changed the list's order.
        QAction* entry = window->recentMenu()->actions().at(recentBefore.indexOf(path));
        QCOMPARE(entry->data().toString(), path);
        prompts->button(QMessageBox::Ok);
        entry->trigger();
    } else {
        prompts->paths({path}).button(QMessageBox::Ok);
        window->action(CMainWindow::RowOpen)->trigger();
    }

    CServicePrompt::Request const& warning = prompts->requests.last();
    QCOMPARE(warning.kind, CServicePrompt::Warning);
    QCOMPARE(warning.title, QString("Warn"));
    QCOMPARE(warning.text, path + "\n" + message);
    QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // No Question appears among the requests at all: the failure is reported before anything about
    // unsaved changes is asked.
    for (CServicePrompt::Request const& request : std::as_const(prompts->requests))
        QVERIFY2(request.kind != CServicePrompt::Question, qPrintable(request.text));
    // The rows show the sort, a, b, while the library keeps its own order, b, a.
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"a", "b"}));
    QCOMPARE(IclFixtures::Names(window->library()), (QStringList{"b", "a"}));
    QCOMPARE(window->fileName(), before);
    QCOMPARE(window->windowTitle(), QString("before.icl - Pictavo"));
    QVERIFY(window->library().IsModified());
    QCOMPARE(window->modifiedStatusLabel()->text(), QString("Modified"));
    QCOMPARE(window->recentFiles(), recentBefore);
    // Nothing was saved to the library's file.
    QCOMPARE(ReadNames(before), (QStringList{"b", "a"}));
}

// A library whose reading runs out of memory is not opened, and says why: the open library, its
// title and its modified state stay as they were, and nothing is asked.
void TestMainWindowDocument::openThatRunsOutOfMemory()
{
    QString const before = Library("before.icl", {"b", "a"});
    QString const big = dir->filePath("big.icl");
    // The large icon's 256 × 256 pixels at 32 bits come to 262 144 bytes, which is 1 << 18, the
    // size that fails below.
    QVERIFY(WriteLibrary(big, {Icon("small", {{16, 16, 32}}), Icon("large", {{256, 256, 32}})}));
    auto window = Shown();
    QVERIFY(window->OpenFile(before));
    SortAll(*window);
    prompts->button(QMessageBox::Ok);

    // The large icon's pixels, 256 KB, are more than there is.
    theFailingSize = 1 << 18;
    bool const opened = window->OpenFile(big);
    // The size is restored before any assertion can return early from the test.
    theFailingSize = std::numeric_limits<std::size_t>::max();

    QVERIFY(!opened);
    // Exactly one request is made: the warning. No question is asked.
    QCOMPARE(prompts->requests.size(), 1);
    CServicePrompt::Request const& warning = prompts->requests.first();
    QCOMPARE(warning.kind, CServicePrompt::Warning);
    QCOMPARE(warning.title, QString("Warn"));
    QCOMPARE(warning.text, big + "\nit would take more memory than this computer can give");
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"a", "b"}));
    QCOMPARE(IclFixtures::Names(window->library()), (QStringList{"b", "a"}));
    QCOMPARE(window->fileName(), before);
    QCOMPARE(window->windowTitle(), QString("before.icl - Pictavo"));
    QVERIFY(window->library().IsModified());
    // The big file on disk is left untouched.
    QCOMPARE(ReadNames(big), (QStringList{"small", "large"}));
}

// Opening the file that the answer Yes saves shows what was saved, not what the file held before.
void TestMainWindowDocument::openingTheFileItSaves()
{
    QString const path = Library("same.icl", {"b", "a"});
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    SortAll(*window);
    // Yes answers the question brought up by the sort. The save happens before the read, so the
    // reopened rows are a, b.
    prompts->button(QMessageBox::Yes);
    QVERIFY(window->OpenFile(path));
    QCOMPARE(ReadNames(path), (QStringList{"a", "b"}));
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"a", "b"}));
    QCOMPARE(window->fileName(), path);
    QVERIFY(!window->library().IsModified());
}

void TestMainWindowDocument::saveAsWritesTheRowOrder()
{
    QString const path = Library("rows.icl", {"c", "b", "a"});
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    SortAll(*window);
    // The search hides rows that do not match "b". After the sort, row 0 is "a", which is hidden.
    window->searchField()->setText("b");
    QVERIFY(window->iconList()->item(0)->isHidden());

    QString const target = dir->filePath("sorted.icl");
    prompts->paths({target});
    window->action(CMainWindow::RowSaveAs)->trigger();
    CServicePrompt::Request const& request = prompts->requests.last();
    QCOMPARE(request.kind, CServicePrompt::SaveFileName);
    QCOMPARE(request.text, QString("Save Icon Library as..."));
    QCOMPARE(request.filter, QString("Icon Library (*.icl)"));
    // No save folder is stored yet, so the dialog starts in the current directory.
    QCOMPARE(request.directory, QDir::currentPath());
    // The dialog adds the suffix, so that its overwrite question is about the name written.
    QCOMPARE(request.defaultSuffix, QString("icl"));

    // Hidden rows too, in row order; the library's own order stays.
    QCOMPARE(ReadNames(target), (QStringList{"a", "b", "c"}));
    QCOMPARE(ReadNames(path), (QStringList{"c", "b", "a"}));
    QCOMPARE(IclFixtures::Names(window->library()), (QStringList{"c", "b", "a"}));
    QCOMPARE(window->fileName(), target);
    QCOMPARE(window->windowTitle(), QString("sorted.icl - Pictavo"));
    // The target is a new entry, so it goes in front of the opened path.
    QCOMPARE(window->recentFiles(), (QStringList{target, path}));
    QVERIFY(!window->library().IsModified());
    // After a successful Save As, the folder of the written file is stored for the next dialog.
    QCOMPARE(QSettings().value("MainWindow/SaveLibraryAsPath").toString(), dir->path());

    // Save writes to the same name without asking.
    window->library().SetModified(true);
    window->action(CMainWindow::RowSave)->trigger();
    QVERIFY(!window->library().IsModified());
    // The request count stays at 1, the Save As dialog, so Save asked for nothing.
    QCOMPARE(prompts->requests.size(), 1);
}

void TestMainWindowDocument::saveAsUnderAnotherLetterCase()
{
    QString const path = Library("case.icl", {"one"});
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    // The name differs only in letter case.
    QString const other = dir->filePath("CASE.icl");
    prompts->paths({other});
    window->action(CMainWindow::RowSaveAs)->trigger();
    QCOMPARE(ReadNames(other), QStringList{"one"});
    QCOMPARE(window->fileName(), other);
    QCOMPARE(window->windowTitle(), QString("CASE.icl - Pictavo"));
    // The recent list treats the new name as a separate entry, placed in front.
    QCOMPARE(window->recentFiles(), (QStringList{other, path}));
}

void TestMainWindowDocument::firstSaveOfAnEmptiedLibraryKeepsCloseEnabled_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("Save as") << int(CMainWindow::RowSaveAs);
    QTest::newRow("Save of an untitled library") << int(CMainWindow::RowSave);
}

// An untitled library whose every icon was deleted: once saved it has a path, so Close stays.
void TestMainWindowDocument::firstSaveOfAnEmptiedLibraryKeepsCloseEnabled()
{
    QFETCH(int, command);
    auto window = Shown();
    AddIcons(*window, {"gone"});
    window->action(CMainWindow::RowSelectAll)->trigger();
    // Deleting every icon leaves an untitled library that is empty but modified.
    window->action(CMainWindow::RowDelete)->trigger();
    QCOMPARE(window->library().icons.size(), 0);
    QVERIFY(window->library().IsModified());

    QString const target = dir->filePath("empty.icl");
    prompts->paths({target});
    window->action(command)->trigger();
    QCOMPARE(window->fileName(), target);
    QVERIFY(!window->library().IsModified());
    // Close stays enabled because the library now has a path.
    QVERIFY(window->action(CMainWindow::RowClose)->isEnabled());
    // Save is disabled because nothing is modified any more.
    QVERIFY(!window->action(CMainWindow::RowSave)->isEnabled());
}

void TestMainWindowDocument::failedSave()
{
    QString const path = Library("keep.icl", {"one"});
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    SortAll(*window);
    window->library().SetModified(true);
    // The folder does not exist, so writing there fails.
    QString const target = dir->filePath("no such folder/new.icl");
    prompts->paths({target}).button(QMessageBox::Ok);
    // With true, SaveCurrent takes its target from the queued save dialog, so the write goes into
    // the missing folder. Ok answers the error.
    QVERIFY(!window->SaveCurrent(true));

    CServicePrompt::Request const& error = prompts->requests.last();
    QCOMPARE(error.kind, CServicePrompt::Critical);
    QCOMPARE(error.title, QString("Error"));
    CDataIcl failing(target);
    // The expected text is built from the same reader's message for the same failing save, so the
    // test follows its wording.
    QCOMPARE(error.text, failing.ErrorMessage(failing.Save(window->library().icons)));
    QVERIFY(error.text.startsWith("Write to file failed\n" + target));
    QVERIFY(!error.text.isEmpty());
    QVERIFY(window->library().IsModified());
    QCOMPARE(window->fileName(), path);
    QCOMPARE(window->windowTitle(), QString("keep.icl - Pictavo"));
    // The folder where the save failed is not offered again.
    QVERIFY(!QSettings().contains("MainWindow/SaveLibraryAsPath"));

    // A failed save answering the question keeps the library open.
    prompts->button(QMessageBox::Yes);
    // The file is replaced by a folder of the same name, so saving to path fails. Yes answers the
    // question and Ok answers the error.
    QFile::remove(path);
    QVERIFY(QDir().mkdir(path));
    prompts->button(QMessageBox::Ok);
    window->action(CMainWindow::RowClose)->trigger();
    // The error ends the close. The name and the single icon are still there.
    QCOMPARE(prompts->requests.last().kind, CServicePrompt::Critical);
    QCOMPARE(window->fileName(), path);
    QCOMPARE(window->library().icons.size(), 1);
}

void TestMainWindowDocument::closingWithCancelKeepsTheWindow()
{
    auto window = Shown();
    AddIcons(*window, {"b", "a"});
    // The find bar is hidden, so its stored state differs from the other bars.
    window->findToolBar()->hide();
    prompts->button(QMessageBox::Cancel);
    window->action(CMainWindow::RowExit)->trigger();
    QVERIFY(window->isVisible());
    // Bar states are stored only when the window really closes, not when Cancel stops it.
    QVERIFY(!QSettings().contains("IsSearchBarShow"));
    QVERIFY(!QSettings().contains("IsMainToolBarShow"));

    prompts->button(QMessageBox::No);
    window->action(CMainWindow::RowExit)->trigger();
    QVERIFY(!window->isVisible());
    // After No, the window closes and stores the hidden find bar as false.
    QCOMPARE(QSettings().value("IsSearchBarShow"), QVariant(false));
    QCOMPARE(QSettings().value("IsMainToolBarShow"), QVariant(true));
    QCOMPARE(QSettings().value("IsStatusBarShow"), QVariant(true));
}

void TestMainWindowDocument::commandLine_data()
{
    QTest::addColumn<QStringList>("files");      // written as libraries
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("relative");          // arguments as typed in the files' folder
    QTest::addColumn<QStringList>("recent");     // what the program kept as opened

    QTest::newRow("a library named in capitals opens") << QStringList{"LIB.ICL"} << QStringList{"LIB.ICL"}
                                                       << false << QStringList{"LIB.ICL"};
    // A DLL named on the command line is not opened.
    QTest::newRow("a DLL is ignored") << QStringList{"lib.dll"} << QStringList{"lib.dll"} << false << QStringList();
    // The first argument is a text file, so nothing opens, even though b.icl is a library.
    QTest::newRow("only the first argument counts") << QStringList{"a.txt", "b.icl"}
                                                    << QStringList{"a.txt", "b.icl"} << false << QStringList();
    QTest::newRow("a second argument is ignored") << QStringList{"a.icl", "b.icl"}
                                                  << QStringList{"a.icl", "b.icl"} << false << QStringList{"a.icl"};
    // relative passes the argument as typed, while the process runs in the fixture folder. The
    // recent list still stores the absolute path.
    QTest::newRow("a relative path is kept as an absolute one") << QStringList{"rel.icl"} << QStringList{"rel.icl"}
                                                                << true << QStringList{"rel.icl"};
    // The path goes through sub, which the test creates, and resolves back to rel.icl.
    QTest::newRow("a relative path through another folder")
        << QStringList{"rel.icl"} << QStringList{"./sub/../rel.icl"} << true << QStringList{"rel.icl"};
}

// The real program: a generic plugin closes its window once it is shown; what it opened stays in
// its recent-file list.
void TestMainWindowDocument::commandLine()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, arguments);
    QFETCH(bool, relative);
    QFETCH(QStringList, recent);

    for (QString const& file : files)
        QVERIFY(WriteLibrary(dir->filePath(file), Icons({"x"})));
    QVERIFY(QDir(dir->path()).mkdir("sub"));
    QStringList paths;
    for (QString const& argument : arguments)
        paths << (relative ? argument : dir->filePath(argument));
    QStringList expected;
    for (QString const& file : recent)
        expected << dir->filePath(file);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and config point into the fixture folder, so the program's settings land in dir/config.
    // The session bus points at a socket that does not exist.
    env.insert("HOME", dir->path());
    env.insert("XDG_CONFIG_HOME", dir->filePath("config"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir->filePath("no-session-bus"));
    // The offscreen platform and the plugin on the given path let the program run with no display
    // and close its own window.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", PICTAVO_PLUGIN_PATH);
    env.insert("QT_QPA_GENERIC_PLUGINS", "pictavowindowcloser");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir->path());
    process.start(PICTAVO_BINARY, paths);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    // Waits up to two minutes. A hung process is killed, so it does not outlive the test.
    bool const finished = process.waitForFinished(120000);
    if (!finished)
        process.kill();
    // The program's standard error becomes the failure message.
    QVERIFY2(finished && process.exitCode() == 0, process.readAllStandardError().constData());

    // Reads the settings file the program wrote under the config folder.
    QSettings stored(dir->filePath("config/Norvane/Pictavo.conf"), QSettings::IniFormat);
    QCOMPARE(stored.value("MainWindow/RecentOpenFileNames").toStringList(), expected);
}

void TestMainWindowDocument::outsideCommands()
{
    // The catcher receives the http and mailto URLs, so no browser or mail client is opened.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    theApp.helpUrl = "http://norvane.example/help/";
    theApp.supportEmail = "support@norvane.example";
    theApp.companyUrl = "http://norvane.example/";
    theApp.appUrl = "http://norvane.example/pictavo/";
    auto window = Shown();
    for (int row : {int(CMainWindow::RowHelp), int(CMainWindow::RowReportBug), int(CMainWindow::RowCompanyHome),
                    int(CMainWindow::RowProductHome)})
        window->action(row)->trigger();
    // The handlers are removed before the comparison, so a failing check cannot leave them
    // installed.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("mailto");
    // The order matches the triggers: help, bug report as a mail address, company page, product
    // page.
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl("http://norvane.example/help/"), QUrl("mailto:support@norvane.example"),
                                          QUrl("http://norvane.example/"), QUrl("http://norvane.example/pictavo/")}));

    // The about box is modal over the window; it opens through the prompt seam.
    QString parentTitle;
    // The hook records the dialog's parent title and answers Rejected.
    prompts->dialog([&parentTitle](QDialog& dialog) {
        parentTitle = dialog.parentWidget() ? dialog.parentWidget()->windowTitle() : QString();
    }, QDialog::Rejected);
    window->action(CMainWindow::RowAbout)->trigger();
    // The parent carries the title of an untitled main window, which shows the box is parented to
    // it.
    QCOMPARE(parentTitle, QString("Pictavo"));
}

void TestMainWindowDocument::journey()
{
    QString const first = Library("journey.icl", {"zebra", "apple", "mango"});
    auto window = Shown();

    prompts->paths({first});
    window->action(CMainWindow::RowOpen)->trigger();
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"zebra", "apple", "mango"}));
    QCOMPARE(window->totalStatusLabel()->text(), QString("Total 3 Icons"));

    // Row 1 is apple, in the file's order.
    window->iconList()->setCurrentRow(1);
    QCOMPARE(window->selectionStatusLabel()->text(), QString("Selection: apple (1 formats)"));
    QVERIFY(window->action(CMainWindow::RowCopy)->isEnabled());
    SortAll(*window);
    QCOMPARE(window->modifiedStatusLabel()->text(), QString("Modified"));

    QString const second = dir->filePath("journey sorted.icl");
    prompts->paths({second});
    window->action(CMainWindow::RowSaveAs)->trigger();
    QCOMPARE(ReadNames(second), (QStringList{"apple", "mango", "zebra"}));
    QCOMPARE(window->windowTitle(), QString("journey sorted.icl - Pictavo"));
    // The modified label is empty after the Save As.
    QCOMPARE(window->modifiedStatusLabel()->text(), QString());

    // Back to the first file through Open Recent.
    QCOMPARE(MenuEntries(window->recentMenu()), (QStringList{"journey sorted.icl=" + second, "journey.icl=" + first}));
    // After the Save As, the recent list is second, first, so index 1 opens first. The swap then
    // makes it first, second.
    window->recentMenu()->actions().at(1)->trigger();
    QCOMPARE(window->fileName(), first);
    QCOMPARE(RowNames(*window->iconList()), (QStringList{"zebra", "apple", "mango"}));
    QCOMPARE(window->recentFiles(), (QStringList{first, second}));

    // Closing with changes: Cancel keeps the window, No closes it without saving.
    SortAll(*window);
    prompts->button(QMessageBox::Cancel);
    // close returns false when Cancel answers the question.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    prompts->button(QMessageBox::No);
    QVERIFY(window->close());
    QCOMPARE(ReadNames(first), (QStringList{"zebra", "apple", "mango"}));
    // The window is released and its deferred deletion delivered before cleanup runs.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- a library that the reader could not read whole ------------------------------------------

void TestMainWindowDocument::libraryWithLossesOpensReadInPart_data()
{
    using namespace IclLossFixtures;
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<int>("icons");
    QTest::addColumn<QString>("reason");   // of the warning at Open; empty: no warning

    // A patch that does nothing leaves the library exactly as the writer made it.
    QTest::newRow("as written: opened silently, saved in place") << Patch([](QByteArray&) {}) << 10 << QString();
    QTest::newRow("one icon undecodable") << BitCount({6, 7}, 7) << 9 << "9 of 10 icons: 1 could not be decoded";
    QTest::newRow("one icon without one of its images")
        << BitCount({7}, 2) << 10 << "10 of 10 icons, 1 of them without some of its images: those could not be decoded";
    QTest::newRow("every icon undecodable")
        << Patch([](QByteArray& bytes) {
               // Every one of the library's images gets the same patch, so no icon survives.
               for (int image = 0; image < kLossImages; ++image)
                   BitCount({image}, 7)(bytes);
           })
        << 0 << "0 of 10 icons: 10 could not be decoded";
    QTest::newRow("damaged after four icons: opened with them")
        << GroupHeader(4, 1) << 4 << "4 of 10 icons: the file is damaged after them";
    QTest::newRow("one group's data outside the file")
        << DataOutside(kLossImages + 4) << 9 << "9 of 10 icons: 1 lies outside the file's resources";
    // The names resource retyped: a resource of a kind the library reader does not take, which
    // Save would drop.
    QTest::newRow("a cursor group beside the icons")
        << Patch([](QByteArray& bytes) { IclFixtures::PutU32At(bytes, IclCutFixtures::kSection + 32, 12); }) << 10
        << "10 of 10 icons: 1 cursor group is not read here";
}

// A library of which anything was left out opens with the warning of what was lost, and its Save
// asks for a name, so that the file is not replaced by fewer icons; one as the writer wrote it
// opens silently and saves in place.
void TestMainWindowDocument::libraryWithLossesOpensReadInPart()
{
    QFETCH(IclLossFixtures::Patch, patch);
    QFETCH(int, icons);
    QFETCH(QString, reason);

    // The fixture returns an empty array when it could not build the library.
    QByteArray bytes = IclLossFixtures::TenIconLibrary();
    QVERIFY(!bytes.isEmpty());
    patch(bytes);
    QString const path = dir->filePath("losses.icl");
    QVERIFY(IclFixtures::WriteAll(path, bytes));
    auto window = Shown();
    // Ok is queued only when a warning is expected.
    if (!reason.isEmpty())
        prompts->button(QMessageBox::Ok);
    QVERIFY(window->OpenFile(path));
    QCOMPARE(int(window->library().icons.size()), icons);
    QCOMPARE(window->fileName(), path);
    QCOMPARE(prompts->requests.size(), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty()) {
        // The warning is taken out of the list, so the later count only sees what the save asks.
        CServicePrompt::Request const warning = prompts->requests.takeFirst();
        QCOMPARE(warning.kind, CServicePrompt::Warning);
        QCOMPARE(warning.title, QString("Warn"));
        QCOMPARE(warning.text, path + "\nThis library was read in part (" + reason
                                   + ").\nSave will ask for a new name, so that the file keeps what was not "
                                     "read.");
    }
    window->library().SetModified(true);
    // An empty list cancels the save dialog.
    if (!reason.isEmpty())
        prompts->paths({});

    // SaveCurrent(false) returns true only for a library read whole, which saves in place. A
    // library read in part asks for a name, and the cancel gives false.
    QCOMPARE(window->SaveCurrent(false), reason.isEmpty());

    // With the warning removed, the one request left is the save dialog.
    QCOMPARE(prompts->requests.size(), reason.isEmpty() ? 0 : 1);
    if (reason.isEmpty())
        return;
    QCOMPARE(prompts->requests.first().kind, CServicePrompt::SaveFileName);
    // The file on disk still holds the patched bytes.
    QCOMPARE(IclFixtures::ReadAll(path), bytes);
    QVERIFY(window->library().IsModified());
}

// The moc includes below this line are needed for the Q_OBJECT classes defined in this file and in
// the URL catcher.
QTEST_MAIN(TestMainWindowDocument)
#include "tst_mainwindowdocument.moc"
#include "moc_tst_urlcatcher.cpp"
