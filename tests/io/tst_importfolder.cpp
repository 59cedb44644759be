/*
 * Drives the folder import dialog through Qt Test. Each slot builds a dialog over its own icon
 * list, sets widgets or stored settings, and checks the form, what is remembered in QSettings,
 * what the worker thread receives as limits and filters, and what real scans of temporary folders
 * yield. The Scan helper pairs a dialog with its destination list, records on which thread each
 * list change arrives, and clicks Start from inside the dialog's loop so that exec() returns how
 * the scan ended. init gives every test fresh isolated settings and a renewed temporary folder,
 * and cleanup drops both, so no test sees another's stored choices or files. Menu choices are made
 * by polling for the popup, and a worker can be held on its first progress report so that a test
 * can act in the middle of a scan.
 */
#include "tst_imageservices.h"
#include "tst_importfixtures.h"
#include "tst_uisupport.h"

#include "io/CDlgImportFiles.h"
#include "io/CDlgImportFolder.h"
#include "io/CServiceIcon.h"
#include "io/CThreadImportIcons.h"
#include "model/CDataIcon.h"
#include "model/CDataIconList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace fixtures;

namespace {

// Finds a named child of type T anywhere below the dialog. A missing child is reported through
// qFail with its name, so a renamed widget shows up as a named failure.
template <class T>
T* Child(QObject& dialog, char const* name)
{
    T* const child = dialog.findChild<T*>(name);
    if (!child)
        QTest::qFail(qPrintable(QString("no child ") + name), __FILE__, __LINE__);
    return child;
}

// Returns the first word of each fully checked row, in row order; for example "ICO    Windows
// Icon" gives "ICO". Rows in Qt::PartiallyChecked do not count, because only Qt::Checked matches.
QStringList CheckedLabels(QListWidget* list)
{
    QStringList labels;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            labels += list->item(i)->text().section(' ', 0, 0);
    }
    return labels;
}

// Builds the labels rows first to last (both included) should show: each kind's first extension in
// upper case, taken from the kind table, so the result can be compared with CheckedLabels.
QStringList LabelsOfRows(int first, int last)
{
    QStringList labels;
    for (int row = first; row <= last; ++row)
        labels += theServiceIcon.kinds[row].extensions.first().toUpper();
    return labels;
}

// Sorted so that comparisons do not depend on the order in which the worker met the files.
QStringList SortedNames(CDataIconList const& list)
{
    QStringList names;
    for (CDataIcon* icon : list.icons)
        names += icon->name();
    names.sort();
    return names;
}

// Opens the kind list's context menu and picks the entry with the given text, or closes the
// menu without a choice when the text is empty; records the entries it saw.
void ChooseFromMenu(QListWidget* list, QString const& entry, QStringList* entries)
{
    // Parented to the list, so the timer is deleted with the list even if no menu ever appears.
    auto* poll = new QTimer(list);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, entry, entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Until the popup is shown there is no active popup widget, and the timer simply tries
        // again 5 ms later.
        if (!menu)
            return;
        // Stopped at once and deleted later, because it is inside its own timeout; only the first
        // menu seen is handled.
        poll->stop();
        poll->deleteLater();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            *entries += action->isSeparator() ? QString("-") : action->text();
            if (!entry.isEmpty() && action->text() == entry)
                chosen = action;
        }
        // An empty entry, or a text that matches no action, closes the menu without triggering
        // anything.
        if (!chosen) {
            menu->close();
            return;
        }
        // Making the action active and pressing Return triggers it the way a user at the keyboard
        // would.
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll->start(5);
    emit list->customContextMenuRequested(QPoint(4, 4));
}

// A dialog with its destination; the destination outlives the dialog, which hands the icons
// over when it ends.
struct Scan
{
    // A null folder leaves edFolder with whatever the stored settings put there; any other value,
    // even an empty one, replaces it.
    explicit Scan(QString const& folder = QString())
    {
        if (!folder.isNull())
            Child<QLineEdit>(dialog, "edFolder")->setText(folder);
        // A direct connection runs the lambda on the thread that emits, so each entry records
        // whether that change arrived on the GUI thread.
        QObject::connect(&destination, &CDataIconList::iconListChanged, &destination, [this] {
            changesOnGuiThread += QThread::currentThread() == QCoreApplication::instance()->thread();
        }, Qt::DirectConnection);
    }

    // Clicks Start once the dialog's loop runs and returns how the dialog ended.
    int Run()
    {
        // A zero timer owned by the dialog fires only after exec() has started the dialog's loop,
        // so Start runs inside that loop and exec() returns the result the scan sets.
        QTimer::singleShot(0, &dialog, [this] { Child<QPushButton>(dialog, "btnStart")->click(); });
        return dialog.exec();
    }

    // Shows the dialog with the kinds of a menu entry (none: those stored) and subfolders on or
    // off; entries receives what the menu chose. False when the dialog did not show.
    bool Show(QString const& menuEntry, bool subfolders, QStringList* entries)
    {
        // The dialog must be exposed before the menu can be opened; if exposure times out, Show
        // returns false and does nothing else.
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return false;
        if (!menuEntry.isEmpty())
            ChooseFromMenu(Child<QListWidget>(dialog, "listTypes"), menuEntry, entries);
        // The subfolder box is set after any menu choice, whatever the entry was.
        Child<QCheckBox>(dialog, "chkSubDir")->setChecked(subfolders);
        return true;
    }

    // Gives tests the worker the dialog fills from its form, so they can read the paths, filters,
    // limits and counts it received.
    CThreadImportIcons const& worker() const { return dialog.Worker(); }

    // Declared before dialog, so it is built first and, by C++ member order, destroyed after the
    // dialog that hands icons to it.
    CDataIconList destination{nullptr};
    // One bool per iconListChanged signal; true when it came on the GUI thread.
    QList<bool> changesOnGuiThread;
    CDlgImportFolder dialog{&destination, nullptr};
};

// Holds the worker on its first progress report until a stop has been asked for, so that a
// test can act in the middle of a scan.
void HoldFirstReportUntilStopped(CThreadImportIcons const& worker, QObject* context)
{
    // Shared so that the flag outlives this function and is the same for every run of the lambda;
    // exchange lets only the first report wait.
    auto held = std::make_shared<std::atomic<bool>>(false);
    // The direct connection makes the lambda run on the worker's own thread, so the wait blocks
    // the worker; context only bounds the connection's lifetime.
    QObject::connect(&worker, &CThreadImportIcons::workProgress, context, [&worker, held] {
        if (held->exchange(true))
            return;
        // After 20 seconds without a stop the worker is let go, so a broken test ends instead of
        // hanging.
        QDeadlineTimer const deadline(20000);
        // Polls the worker's stop flag every millisecond; it is set by whatever ends the scan on
        // the GUI thread.
        while (!worker.stop && !deadline.hasExpired())
            QThread::msleep(1);
    }, Qt::DirectConnection);
}

} // namespace

// The folder import dialog: its form, its remembered choices, the kind list and its menu, the
// limits, and real scans of folder trees on the worker.
class TestImportFolder : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void form();
    void firstRunShowsTheDefaults();
    void storedChoicesAreShown();
    void storedIndexOutsideItsTableFallsBack_data();
    void storedIndexOutsideItsTableFallsBack();
    void limitsReachTheWorker_data();
    void limitsReachTheWorker();
    void startStoresTheChoices();
    void noKindTickedIsStoredAndShown();
    void contextMenuSetsTheChecks_data();
    void contextMenuSetsTheChecks();
    void browseStartsAtTheStoredFolder_data();
    void browseStartsAtTheStoredFolder();
    void cancelEndsWithoutAScan();
    void scanOfATree_data();
    void scanOfATree();
    void endedInTheMiddleOfAScan_data();
    void endedInTheMiddleOfAScan();
    void destroyedWhileScanning();
    void libraryLimitEndsTheScan();
    void scanNamesEntriesNotUtf8_data();
    void scanNamesEntriesNotUtf8();
    void scanCountsThePicturesPassedOver_data();
    void scanCountsThePicturesPassedOver();
    void lateReportsKeepHowTheDialogEnded();
    void longFileNameKeepsTheDialogsWidth();
    void fileNameShowsAsWritten_data();
    void fileNameShowsAsWritten();

private:
    void MakeTree();
    void MakeIcons(QString const& folder, int count, int side);

    // Created again in each init and dropped in cleanup, so every test starts with no stored
    // choices.
    std::unique_ptr<IsolatedSettings> settings;
};

// The organization and application names decide where QSettings keeps its values for these tests;
// image services are started once for all tests and stopped in cleanupTestCase.
void TestImportFolder::initTestCase()
{
    QCoreApplication::setOrganizationName("PictavoTests");
    QCoreApplication::setApplicationName("tst_importfolder");
    StartImageServices();
}

void TestImportFolder::cleanupTestCase()
{
    StopImageServices();
}

void TestImportFolder::init()
{
    settings = std::make_unique<IsolatedSettings>();
    // The test body runs only if a fresh, empty temporary folder could be made.
    QVERIFY(RenewFolder());
}

void TestImportFolder::cleanup()
{
    // The temporary folder goes first, then the isolated settings.
    dir.reset();
    settings.reset();
}

// The file being read is shortened to the room the dialog gives it.
void TestImportFolder::longFileNameKeepsTheDialogsWidth()
{
    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSize const size = dialog.size();
    auto* file = Child<QLabel>(dialog, "lbIcon");

    // Thirty copies of the 7-character "trader_" plus "end.ico" make a 217-character name, far
    // wider than the label can show.
    QString const name = QString("trader_").repeated(30) + "end.ico";
    dialog.workProgress(1, 0, "/some/folder/" + name, nullptr);
    // Posted events are handled first, so any resize the new text would cause has happened before
    // the size is compared.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dialog.size(), size);
    // U+2026 is the horizontal ellipsis; with the start and the end both kept, the name is
    // shortened in the middle.
    QVERIFY(file->text().contains(QChar(0x2026)));
    QVERIFY(file->text().startsWith("trader_"));
    QVERIFY(file->text().endsWith("end.ico"));
    // The shortened text must fit inside the label's contents rectangle, not merely inside the
    // dialog.
    QVERIFY(file->fontMetrics().horizontalAdvance(file->text()) <= file->contentsRect().width());

    // A short name shows whole.
    dialog.workProgress(2, 0, "/some/folder/a.ico", nullptr);
    // Only the file name shows, without its folder, and a name that fits is not shortened.
    QCOMPARE(file->text(), QString("a.ico"));
}

void TestImportFolder::fileNameShowsAsWritten_data()
{
    QTest::addColumn<bool>("folderDialog");
    QTest::addColumn<QString>("name");

    struct Name
    {
        char const* what;
        char const* name;
    };
    Name const names[] = {
        {"plain", "a.ico"},
        {"bold markup", "<b>x.png"},
        {"a font tag", "<font color=red>x.png"},
        {"an entity", "a&amp;b.ico"},
        {"a line break tag", "top<br>bottom.icns"},
    };
    // Every name is tried in both dialogs: 2 dialogs times 5 names give 10 rows.
    for (bool const folderDialog : {true, false}) {
        for (Name const& name : names)
            QTest::addRow("%s, %s", folderDialog ? "folder dialog" : "files dialog", name.what)
                << folderDialog << QString(name.name);
    }
}

// A file name is text, never markup: the label is as wide as the name's own characters. Both
// import dialogs show the file being read.
void TestImportFolder::fileNameShowsAsWritten()
{
    QFETCH(bool, folderDialog);
    QFETCH(QString, name);
    CDataIconList destination(nullptr);
    std::unique_ptr<CDlgImportFolder> folder;
    std::unique_ptr<CDlgImportFiles> files;
    // Only one of the two owners holds a dialog; the base pointer lets showing and waiting be
    // written once for either.
    QDialog* dialog = nullptr;
    if (folderDialog)
        dialog = (folder = std::make_unique<CDlgImportFolder>(&destination, nullptr)).get();
    else
        dialog = (files = std::make_unique<CDlgImportFiles>(nullptr)).get();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QString const path = "/some/folder/" + name;
    // workProgress is called through the concrete type held, since each dialog class has its own.
    if (folder)
        folder->workProgress(1, 0, path, nullptr);
    else
        files->workProgress(1, 0, path, nullptr);
    auto* file = Child<QLabel>(*dialog, "lbIcon");

    // The text equals the raw name, so tags and entities such as "&amp;" stay as written.
    QCOMPARE(file->text(), name);
    // A plain-text label with the same font measures what the characters alone take; a label
    // reading the name as rich text would drop tags or decode entities and come out narrower.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(file->font());
    plain.setText(name);
    QCOMPARE(file->sizeHint().width(), plain.sizeHint().width());
}

void TestImportFolder::form()
{
    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);
    QCOMPARE(dialog.objectName(), QString("dlgImpFolder"));
    QCOMPARE(dialog.size(), QSize(553, 444));
    QCOMPARE(dialog.windowTitle(), QString("Extract icons from folder into the icon library"));

    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QString("gridLayout"));
    struct Cell
    {
        char const* name;
        int row, column, rowSpan, columnSpan;
    };
    // Each cell gives a widget's row, column and spans in the grid; comparing as lists shows all
    // four values when one differs.
    for (Cell const cell : {Cell{"groupBox", 0, 0, 1, 4}, Cell{"groupBox_2", 1, 0, 1, 2},
                            Cell{"groupBox_3", 1, 2, 1, 2}, Cell{"widget_2", 2, 0, 1, 2},
                            Cell{"btnStart", 2, 2, 1, 1}, Cell{"btnCancel", 2, 3, 1, 1}}) {
        // Starting at -1 and 0 means a position that is never filled in cannot match any expected
        // cell.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        // indexOf returns -1 when the widget is not an item of this grid, which the next check
        // reports by name.
        int const index = grid->indexOf(Child<QWidget>(dialog, cell.name));
        QVERIFY2(index >= 0, cell.name);
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}),
                 QList<int>({cell.row, cell.column, cell.rowSpan, cell.columnSpan}));
    }

    QCOMPARE(Child<QGroupBox>(dialog, "groupBox")->title(), QString("Search folder"));
    QCOMPARE(Child<QGroupBox>(dialog, "groupBox_2")->title(), QString("File Types"));
    auto* options = Child<QGroupBox>(dialog, "groupBox_3");
    QCOMPARE(options->title(), QString("Options"));
    QCOMPARE(options->maximumWidth(), 250);
    QCOMPARE(options->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(Child<QPushButton>(dialog, "btnBrow")->text(), QString("Browse..."));
    QCOMPARE(Child<QCheckBox>(dialog, "chkSubDir")->text(), QString("Search subdirectories"));
    QCOMPARE(Child<QLabel>(dialog, "label")->text(),
             QString("Stop the search when the icon library size is greater than"));
    QCOMPARE(Child<QLabel>(dialog, "label_3")->text(),
             QString("Skip when the search image size is greater than"));
    QCOMPARE(Child<QLabel>(dialog, "lbIcon")->text(), QString());
    QCOMPARE(Child<QLabel>(dialog, "lbStatus")->text(), QString());

    auto* start = Child<QPushButton>(dialog, "btnStart");
    QCOMPARE(start->text(), QString("&Start"));
    QVERIFY(start->font().bold());
    QVERIFY(!start->autoDefault());
    auto* cancel = Child<QPushButton>(dialog, "btnCancel");
    QCOMPARE(cancel->text(), QString("&Cancel"));
    QVERIFY(!cancel->autoDefault());

    // The icon strip is 48 pixels wide in any case and may grow in height only.
    auto* strip = Child<QWidget>(dialog, "widgetIcon");
    QCOMPARE(strip->minimumSize(), QSize(48, 48));
    QCOMPARE(strip->maximumSize(), QSize(48, 9999));
    QCOMPARE(Child<QListWidget>(dialog, "listTypes")->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(!Child<QComboBox>(dialog, "combLibSize")->isEditable());
    QVERIFY(!Child<QComboBox>(dialog, "combImageSize")->isEditable());
}

void TestImportFolder::firstRunShowsTheDefaults()
{
    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);

    QCOMPARE(Child<QLineEdit>(dialog, "edFolder")->text(), QString());
    QVERIFY(Child<QCheckBox>(dialog, "chkSubDir")->isChecked());

    auto* libSize = Child<QComboBox>(dialog, "combLibSize");
    QStringList libItems;
    for (int i = 0; i < libSize->count(); ++i)
        libItems += libSize->itemText(i);
    QCOMPARE(libItems, QStringList({"10M", "20M", "50M", "100M", "150M"}));
    // Index 2 of the five library sizes is "50M"; index 1 of the image sizes below is "256x256".
    QCOMPARE(libSize->currentIndex(), 2);
    auto* imageSize = Child<QComboBox>(dialog, "combImageSize");
    QStringList imageItems;
    for (int i = 0; i < imageSize->count(); ++i)
        imageItems += imageSize->itemText(i);
    QCOMPARE(imageItems, QStringList({"128x128", "256x256", "512x512", "1024x1024"}));
    QCOMPARE(imageSize->currentIndex(), 1);

    auto* list = Child<QListWidget>(dialog, "listTypes");
    // Thirty kinds; each row's UserRole data holds its own row number, the index into the kind
    // table.
    QCOMPARE(list->count(), 30);
    QCOMPARE(list->item(0)->text(), QString("ICO    Windows Icon"));
    QCOMPARE(list->item(9)->text(), QString("JPG    JPEG - JFIF Compliant"));
    QCOMPARE(list->item(29)->text(), QString("XPM    X11 Pixmap Format"));
    for (int row = 0; row < list->count(); ++row)
        QCOMPARE(list->item(row)->data(Qt::UserRole).toInt(), row);
    // With nothing stored, the first five kinds start ticked.
    QCOMPARE(CheckedLabels(list), LabelsOfRows(0, 4));
    QVERIFY(list->item(0)->flags() & Qt::ItemIsUserCheckable);
}

void TestImportFolder::storedChoicesAreShown()
{
    // Stored kinds are matched without regard to case, so "ICO", "Png" and "tga" tick their rows.
    QSettings stored;
    stored.setValue("ExtractFolderDialog/Exts", QStringList({"ICO", "Png", "jpeg", "tga"}));
    stored.setValue("ExtractFolderDialog/SearchFolder", "/some/folder");
    stored.setValue("ExtractFolderDialog/IncSubDir", false);
    // The stored limits are indexes into the combo lists: 4 shows "150M" and 3 shows "1024x1024".
    stored.setValue("ExtractFolderDialog/MaxFileSize", 4);
    stored.setValue("ExtractFolderDialog/MaxImageSize", 3);
    stored.sync();

    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);
    QCOMPARE(Child<QLineEdit>(dialog, "edFolder")->text(), QString("/some/folder"));
    QVERIFY(!Child<QCheckBox>(dialog, "chkSubDir")->isChecked());
    QCOMPARE(Child<QComboBox>(dialog, "combLibSize")->currentText(), QString("150M"));
    QCOMPARE(Child<QComboBox>(dialog, "combImageSize")->currentText(), QString("1024x1024"));
    // Only a kind's first extension names it: "jpeg" ticks nothing.
    QCOMPARE(CheckedLabels(Child<QListWidget>(dialog, "listTypes")), QStringList({"ICO", "PNG", "TGA"}));
}

void TestImportFolder::storedIndexOutsideItsTableFallsBack_data()
{
    QTest::addColumn<QVariant>("libIndex");
    QTest::addColumn<QVariant>("imageIndex");

    // Each row stores values the combo lists cannot use: past the end of five and four entries,
    // negative, huge, or text.
    QTest::newRow("one past the end") << QVariant(5) << QVariant(4);
    QTest::newRow("negative") << QVariant(-1) << QVariant(-7);
    QTest::newRow("far out") << QVariant(1000000) << QVariant(99);
    QTest::newRow("not a number") << QVariant("big") << QVariant("huge");
}

void TestImportFolder::storedIndexOutsideItsTableFallsBack()
{
    QFETCH(QVariant, libIndex);
    QFETCH(QVariant, imageIndex);
    QSettings stored;
    stored.setValue("ExtractFolderDialog/MaxFileSize", libIndex);
    stored.setValue("ExtractFolderDialog/MaxImageSize", imageIndex);
    stored.sync();

    Scan scan(Path("empty"));
    // Any unusable value falls back to the defaults, index 2 ("50M") and index 1 ("256x256").
    QCOMPARE(Child<QComboBox>(scan.dialog, "combLibSize")->currentText(), QString("50M"));
    QCOMPARE(Child<QComboBox>(scan.dialog, "combImageSize")->currentText(), QString("256x256"));
    scan.Run();
    // Megabytes here are binary: 50 times 1048576 is 52428800 bytes.
    QCOMPARE(scan.worker().maxBytes, 50ull * 1048576);
    QCOMPARE(scan.worker().maxImageSize, QSize(256, 256));
    QSettings after;
    // Running the dialog replaces the bad stored values with the indexes it fell back to.
    QCOMPARE(after.value("ExtractFolderDialog/MaxFileSize").toInt(), 2);
    QCOMPARE(after.value("ExtractFolderDialog/MaxImageSize").toInt(), 1);
}

void TestImportFolder::limitsReachTheWorker_data()
{
    QTest::addColumn<int>("libIndex");
    QTest::addColumn<unsigned long long>("bytes");
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<int>("side");

    // Each byte count is the entry's megabytes times 1048576; for example "150M" gives 150 times
    // 1048576, which is 157286400.
    QTest::newRow("10M, 128x128") << 0 << 10ull * 1048576 << 0 << 128;
    QTest::newRow("20M, 256x256") << 1 << 20ull * 1048576 << 1 << 256;
    QTest::newRow("50M, 512x512") << 2 << 52428800ull << 2 << 512;
    QTest::newRow("100M, 1024x1024") << 3 << 100ull * 1048576 << 3 << 1024;
    // The image list has only four entries, so index 3 is its largest.
    QTest::newRow("150M") << 4 << 157286400ull << 3 << 1024;
}

void TestImportFolder::limitsReachTheWorker()
{
    QFETCH(int, libIndex);
    QFETCH(unsigned long long, bytes);
    QFETCH(int, imageIndex);
    QFETCH(int, side);

    Scan scan(Path("empty"));
    Child<QComboBox>(scan.dialog, "combLibSize")->setCurrentIndex(libIndex);
    Child<QComboBox>(scan.dialog, "combImageSize")->setCurrentIndex(imageIndex);
    scan.Run();
    QCOMPARE(scan.worker().maxBytes, bytes);
    QCOMPARE(scan.worker().maxImageSize, QSize(side, side));
    QSettings stored;
    QCOMPARE(stored.value("ExtractFolderDialog/MaxFileSize").toInt(), libIndex);
    QCOMPARE(stored.value("ExtractFolderDialog/MaxImageSize").toInt(), imageIndex);
}

void TestImportFolder::startStoresTheChoices()
{
    QSettings().setValue("ExtractFolderDialog/Exts", QStringList({"ICO"}));
    // Spaces and a tab around the folder are trimmed before the path reaches the worker and the
    // settings.
    Scan scan("  " + Path("empty") + " \t");
    auto* list = Child<QListWidget>(scan.dialog, "listTypes");
    // A ticked kind sends all of its extensions to the worker but stores only its first, so JPEG
    // adds four filters and stores "jpg".
    list->item(9)->setCheckState(Qt::Checked);    // JPEG, four extensions
    // A half-ticked row counts neither way: GIF appears in neither the filters nor the stored
    // kinds.
    list->item(7)->setCheckState(Qt::PartiallyChecked);
    Child<QCheckBox>(scan.dialog, "chkSubDir")->setChecked(false);

    // A scan that went through its folder still ends the dialog rejected.
    QCOMPARE(scan.Run(), int(QDialog::Rejected));
    QCOMPARE(scan.worker().paths, QStringList({Path("empty")}));
    QVERIFY(!scan.worker().includeSubDirs);
    // Filters are "*." plus each extension of each ticked kind, in row order.
    QCOMPARE(scan.worker().nameFilters, QStringList({"*.ico", "*.jpg", "*.jpeg", "*.jif", "*.jpe"}));

    QSettings stored;
    QCOMPARE(stored.value("ExtractFolderDialog/Exts").toStringList(), QStringList({"ico", "jpg"}));
    QCOMPARE(stored.value("ExtractFolderDialog/SearchFolder").toString(), Path("empty"));
    // A default of true is given so that a missing key would fail this check instead of passing as
    // false.
    QCOMPARE(stored.value("ExtractFolderDialog/IncSubDir", true).toBool(), false);

    // The next dialog shows what this one stored.
    CDataIconList destination(nullptr);
    CDlgImportFolder next(&destination, nullptr);
    QCOMPARE(Child<QLineEdit>(next, "edFolder")->text(), Path("empty"));
    QCOMPARE(CheckedLabels(Child<QListWidget>(next, "listTypes")), QStringList({"ICO", "JPG"}));
    QVERIFY(!Child<QCheckBox>(next, "chkSubDir")->isChecked());
}

void TestImportFolder::noKindTickedIsStoredAndShown()
{
    // With every row unticked the worker gets no filters, and an empty stored list makes the next
    // dialog tick nothing instead of falling back to the default five kinds.
    Scan scan(Path("empty"));
    auto* list = Child<QListWidget>(scan.dialog, "listTypes");
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    scan.Run();
    QVERIFY(scan.worker().nameFilters.isEmpty());

    CDataIconList destination(nullptr);
    CDlgImportFolder next(&destination, nullptr);
    QCOMPARE(CheckedLabels(Child<QListWidget>(next, "listTypes")), QStringList());
}

void TestImportFolder::contextMenuSetsTheChecks_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("checked");

    // Before each choice: the stored kinds (rows 0 to 4) ticked, GIF half ticked.
    QStringList const stored = LabelsOfRows(0, 4);
    // Invert turns the five ticked rows off and every other row on, the half-ticked GIF row among
    // them, which gives rows 5 to 29.
    QTest::newRow("Select All") << "Select All" << LabelsOfRows(0, 29);
    QTest::newRow("No Selection") << "No Selection" << QStringList();
    QTest::newRow("Invert Select") << "Invert Select" << LabelsOfRows(5, 29);
    // "Files Containing Icons" ticks the first five rows and "All Image Files" ticks rows 5 to 29,
    // whatever was ticked before.
    QTest::newRow("Files Containing Icons") << "Files Containing Icons" << stored;
    QTest::newRow("All Image Files") << "All Image Files" << LabelsOfRows(5, 29);
    // An empty entry closes the menu without a choice, leaving the ticks as they were, GIF still
    // half ticked.
    QTest::newRow("menu closed without a choice") << "" << stored;
}

void TestImportFolder::contextMenuSetsTheChecks()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, checked);

    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* list = Child<QListWidget>(dialog, "listTypes");
    // GIF is half ticked before the menu opens, so each entry's effect on that state is checked as
    // well.
    list->item(7)->setCheckState(Qt::PartiallyChecked);
    QStringList entries;
    ChooseFromMenu(list, entry, &entries);

    // Every row records the same six entries in menu order, separator as "-", whether or not one
    // is chosen.
    QCOMPARE(entries, QStringList({"Select All", "No Selection", "Invert Select", "-",
                                   "Files Containing Icons", "All Image Files"}));
    QCOMPARE(CheckedLabels(list), checked);
    if (entry.isEmpty())
        QCOMPARE(list->item(7)->checkState(), Qt::PartiallyChecked);
}

void TestImportFolder::browseStartsAtTheStoredFolder_data()
{
    QTest::addColumn<QString>("storedFolder");
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QString>("shown");

    QTest::newRow("nothing stored, a folder chosen")
        << QString() << QStringList({"/chosen/folder"}) << "/chosen/folder";
    QTest::newRow("a stored folder, a folder chosen")
        << "/stored" << QStringList({"/chosen/folder"}) << "/chosen/folder";
    QTest::newRow("cancelled") << "/stored" << QStringList() << "/stored";
}

void TestImportFolder::browseStartsAtTheStoredFolder()
{
    QFETCH(QString, storedFolder);
    QFETCH(QStringList, answer);
    QFETCH(QString, shown);
    if (!storedFolder.isNull())
        QSettings().setValue("ExtractFolderDialog/SearchFolder", storedFolder);

    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);
    PromptScript script;
    // The scripted prompt answers the folder request with the given list; an empty list acts as a
    // cancelled dialog.
    script.paths(answer);
    Child<QPushButton>(dialog, "btnBrow")->click();

    // Exactly one prompt is requested, for an existing folder, parented to the dialog and titled
    // "Select folder".
    QCOMPARE(script.requests.count(), 1);
    CServicePrompt::Request const& request = script.requests.first();
    QCOMPARE(request.kind, CServicePrompt::ExistingDirectory);
    QCOMPARE(request.parent, &dialog);
    QCOMPARE(request.text, QString("Select folder"));
    // With nothing stored, browsing starts at the process's current directory.
    QCOMPARE(request.directory, storedFolder.isNull() ? QDir::currentPath() : storedFolder);
    QCOMPARE(Child<QLineEdit>(dialog, "edFolder")->text(), shown);
    // Browsing changes only the field; the stored folder is written when Start is pressed, not
    // here.
    QCOMPARE(QSettings().value("ExtractFolderDialog/SearchFolder").toString(), storedFolder);
}

void TestImportFolder::cancelEndsWithoutAScan()
{
    Scan scan(Path("empty"));
    QTimer::singleShot(0, &scan.dialog, [&scan] { Child<QPushButton>(scan.dialog, "btnCancel")->click(); });
    QCOMPARE(scan.dialog.exec(), int(QDialog::Rejected));
    // Cancel before Start never runs the worker, so it has not finished.
    QVERIFY(!scan.worker().isFinished());
    // Cancelling writes no setting at all.
    QVERIFY(QSettings().allKeys().isEmpty());
}

// Makes the folder and count icons named icon0, icon1 and so on, each side pixels square.
void TestImportFolder::MakeIcons(QString const& folder, int count, int side)
{
    QVERIFY(QDir().mkpath(Path(folder)));
    for (int i = 0; i < count; ++i)
        QVERIFY(SaveIcon(Path(folder + "/icon" + QString::number(i) + ".ico"), side));
}

// Icons of three container kinds, pictures of four kinds, a text file and a broken icon, over
// three levels of folders. The sources of the icns file and the library are made outside it.
void TestImportFolder::MakeTree()
{
    // The icns and DLL files need outside tools; without them the test fails with the named
    // package instead of with a missing file.
    QVERIFY2(!QStandardPaths::findExecutable("png2icns").isEmpty(), "png2icns (icnsutils) is needed");
    QVERIFY2(HasPeTools(), "binutils-mingw-w64 is needed");
    QVERIFY(QDir().mkpath(Path("tree/sub/deeper")));
    QVERIFY(QDir().mkpath(Path("sources")));

    // The top level holds one good icon, a broken icon, a text file, a 32-pixel picture and a
    // 300-pixel one.
    QVERIFY(SaveIcon(Path("tree/a.ico"), 16));
    QVERIFY(WriteBytes(Path("tree/broken.ico"), "broken"));
    QVERIFY(WriteBytes(Path("tree/notes.txt"), "notes"));
    QVERIFY(SavePicture(Path("tree/p.png"), 32, 32, Layout::Rgba));
    QVERIFY(SavePicture(Path("tree/big.png"), 300, 300, Layout::Rgb));

    QVERIFY(SavePicture(Path("sources/b.png"), 32, 32, Layout::Rgba));
    QVERIFY(Run("png2icns", {Path("tree/sub/b.icns"), Path("sources/b.png")}));
    QVERIFY(SavePicture(Path("tree/sub/q.bmp"), 48, 48, Layout::Rgb));

    QVERIFY(SaveIcon(Path("sources/first.ico"), 16));
    QVERIFY(SaveIcon(Path("sources/second.ico"), 32));
    // The resource script lists two icons, so the DLL gives two icons named "c".
    QVERIFY(BuildPe(Path("sources"), "1 ICON \"first.ico\"\n2 ICON \"second.ico\"\n",
                    Path("tree/sub/deeper/c.dll"), true));
    QVERIFY(SavePicture(Path("tree/sub/deeper/r.jpg"), 64, 64, Layout::Rgb));
}

void TestImportFolder::scanOfATree_data()
{
    QTest::addColumn<QString>("menuEntry");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("filesTried");

    // Stored kinds, subfolders on: a.ico, broken.ico, b.icns and c.dll are tried, four files;
    // broken.ico yields nothing, which leaves a, b, c and c.
    QTest::newRow("stored kinds") << "" << true << 1 << QStringList({"a", "b", "c", "c"}) << 4;
    // Every kind: all files but notes.txt, eight in all; at index 1 the limit is 256, so the
    // 300-pixel big.png is left out.
    QTest::newRow("every kind, the large picture skipped")
        << "Select All" << true << 1 << QStringList({"a", "b", "c", "c", "p", "q", "r"}) << 8;
    // Index 2 raises the limit to 512, so big.png passes and is named as well.
    QTest::newRow("every kind, a limit the large picture passes")
        << "Select All" << true << 2 << QStringList({"a", "b", "big", "c", "c", "p", "q", "r"}) << 8;
    // Only the four pictures are tried, and big.png is again over the 256 limit.
    QTest::newRow("pictures") << "All Image Files" << true << 1 << QStringList({"p", "q", "r"}) << 4;
    // Every file is tried, the text file among them, and read by its own kind.
    QTest::newRow("no kind ticked")
        << "No Selection" << true << 1 << QStringList({"a", "b", "c", "c", "p", "q", "r"}) << 9;
    // The subfolder is tried as a file and yields nothing.
    QTest::newRow("stored kinds, subfolders off") << "" << false << 1 << QStringList({"a"}) << 3;
}

void TestImportFolder::scanOfATree()
{
    QFETCH(QString, menuEntry);
    QFETCH(bool, subfolders);
    QFETCH(int, imageIndex);
    QFETCH(QStringList, names);
    QFETCH(int, filesTried);
    MakeTree();

    Scan scan(Path("tree"));
    QStringList entries;
    QVERIFY(scan.Show(menuEntry, subfolders, &entries));
    // The image limit is set after Show, so a menu choice cannot change it.
    Child<QComboBox>(scan.dialog, "combImageSize")->setCurrentIndex(imageIndex);

    // A scan that went through its folder ends the dialog rejected.
    QCOMPARE(scan.Run(), int(QDialog::Rejected));
    QVERIFY(scan.worker().isFinished());
    // filesSeen counts every entry tried, including those that yield nothing.
    QCOMPARE(scan.worker().filesSeen, filesTried);
    QCOMPARE(scan.worker().iconsFound, names.count());
    QCOMPARE(SortedNames(scan.destination), names);
    // All icons arrive at once, on the GUI thread.
    QCOMPARE(scan.changesOnGuiThread, QList<bool>({true}));
    // After the scan the status line starts with "From the ".
    QVERIFY(Child<QLabel>(scan.dialog, "lbStatus")->text().startsWith("From the "));
    // The file label shows a bare file name, never one with its folder.
    QVERIFY(!Child<QLabel>(scan.dialog, "lbIcon")->text().contains('/'));
}

void TestImportFolder::endedInTheMiddleOfAScan_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Stop button") << "stop";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("close button") << "close";
}

// However a scan is ended, the dialog waits for the worker and the icons found so far arrive.
void TestImportFolder::endedInTheMiddleOfAScan()
{
    QFETCH(QString, action);
    MakeIcons("many", 30, 16);

    Scan scan(Path("many"));
    QStringList seen;
    // Queued to the dialog, the lambda runs on the GUI thread after the worker's first report; it
    // records Start's text and each control's state mid-scan, then ends the scan one of three
    // ways.
    QObject::connect(&scan.worker(), &CThreadImportIcons::workProgress, &scan.dialog, [&] {
        // Only the first report acts; later ones return at once.
        if (!seen.isEmpty())
            return;
        auto* start = Child<QPushButton>(scan.dialog, "btnStart");
        seen += start->text();
        for (char const* name : {"edFolder", "btnBrow", "listTypes", "combLibSize", "combImageSize",
                                 "btnCancel", "chkSubDir"})
            seen += QString("%1 %2").arg(name, Child<QWidget>(scan.dialog, name)->isEnabled() ? "on" : "off");
        if (action == "stop") {
            start->click();
        } else if (action == "escape") {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&scan.dialog, &escape);
        } else {
            scan.dialog.close();
        }
    }, Qt::QueuedConnection);
    // Connected after the action, so the action is queued before the worker is held.
    HoldFirstReportUntilStopped(scan.worker(), this);

    QCOMPARE(scan.Run(), int(QDialog::Rejected));
    // During a scan Start reads "&Stop" and every listed control is off except the subfolder box.
    QCOMPARE(seen, QStringList({"&Stop", "edFolder off", "btnBrow off", "listTypes off",
                                "combLibSize off", "combImageSize off", "btnCancel off",
                                "chkSubDir on"}));
    QVERIFY(scan.worker().isFinished());
    // The worker is held on its first report until the stop, so exactly one file is seen and its
    // single icon arrives.
    QCOMPARE(scan.worker().filesSeen, 1);
    QCOMPARE(scan.destination.icons.count(), 1);
    QCOMPARE(scan.changesOnGuiThread, QList<bool>({true}));
    // The choices were stored at Start, even though the scan ended early.
    QVERIFY(!QSettings().value("ExtractFolderDialog/Exts").toStringList().isEmpty());
}

void TestImportFolder::destroyedWhileScanning()
{
    MakeIcons("many", 30, 16);
    CDataIconList destination(nullptr);
    auto dialog = std::make_unique<CDlgImportFolder>(&destination, nullptr);
    Child<QLineEdit>(*dialog, "edFolder")->setText(Path("many"));
    HoldFirstReportUntilStopped(dialog->Worker(), this);
    // Start is clicked with no exec running; the worker starts and is held on its first report.
    Child<QPushButton>(*dialog, "btnStart")->click();
    QVERIFY(dialog->Worker().isRunning());

    // Destroying the dialog mid-scan; when reset returns, the icon from the one file read is
    // already in the destination.
    dialog.reset();
    QCOMPARE(destination.icons.count(), 1);
    QVERIFY(destination.icons.first()->name().startsWith("icon"));
}

void TestImportFolder::libraryLimitEndsTheScan()
{
    // Sixty 256-pixel icons are enough to pass the smallest library limit, index 0, which is 10
    // times 1048576 bytes.
    MakeIcons("large", 60, 256);
    Scan scan(Path("large"));
    Child<QComboBox>(scan.dialog, "combLibSize")->setCurrentIndex(0);

    // Ended by the limit, the scan counts as one that went through its folder.
    QCOMPARE(scan.Run(), int(QDialog::Rejected));
    QVERIFY(scan.worker().limitReached);
    qsizetype const count = scan.destination.icons.count();
    // The scan ends between the first icon and the last.
    QVERIFY(count > 1 && count < 60);
    // Each file read here yields one icon, so files seen equals icons kept.
    QCOMPARE(scan.worker().filesSeen, count);
    unsigned long long bytes = 0;
    for (CDataIcon* icon : scan.destination.icons)
        bytes += static_cast<unsigned long long>(icon->numBytes());
    unsigned long long const limit = 10ull * 1048576;
    // The icons kept reach the limit, and without the last one they stay under it: the scan ends
    // with the icon that crosses the limit.
    QVERIFY(bytes >= limit);
    QVERIFY(bytes - static_cast<unsigned long long>(scan.destination.icons.last()->numBytes()) < limit);
}

void TestImportFolder::scanNamesEntriesNotUtf8_data()
{
    QTest::addColumn<QString>("menuEntry");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("named");

    // U+FFFD stands where the invalid byte of each odd name shows in the report; %1 becomes the
    // temporary folder's path.
    QString const file = "%1/odd/bad\uFFFD.ico";
    QString const text = "%1/odd/note\uFFFD.txt";
    QString const folder = "%1/odd/sub\uFFFD";
    // The folder is named only with subfolders on, the text file only when no kind is ticked so
    // every file is tried, and the hidden entry never.
    QTest::newRow("stored kinds") << "" << true << QStringList{file, folder};
    QTest::newRow("stored kinds, subfolders off") << "" << false << QStringList{file};
    QTest::newRow("no kind ticked") << "No Selection" << true << QStringList{file, text, folder};
}

// The toolkit lists no entry whose name is not valid UTF-8: the scan names each one it would have
// tried, with why, and passes over the rest as it passes over the listed ones: hidden entries, a
// program without resources.
void TestImportFolder::scanNamesEntriesNotUtf8()
{
    QFETCH(QString, menuEntry);
    QFETCH(bool, subfolders);
    QFETCH(QStringList, named);
    QVERIFY2(HasPeTools(), "binutils-mingw-w64 is needed");
    QVERIFY(QDir().mkpath(Path("odd")));
    QVERIFY(SaveIcon(Path("odd/good.ico"), 16));
    // The good icon's bytes are read back, so the odd-named copy is a valid icon and fails only by
    // its name.
    QByteArray const icon = [this] {
        QFile file(Path("odd/good.ico"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QList<QByteArray> const odd{"bad\xff.ico", ".hidden\xff.ico", "note\xff.txt", "sub\xff"};
    // The odd entries are removed whenever the test leaves, even after a failed check.
    auto const removeOdd = qScopeGuard([&] {
        for (QByteArray const& name : odd)
            RemoveEntryNamed(Path("odd"), name);
    });
    QVERIFY(MakeEntryNamed(Path("odd"), odd[0], icon));
    QVERIFY(MakeEntryNamed(Path("odd"), odd[1], icon));
    QVERIFY(MakeEntryNamed(Path("odd"), odd[2], "text"));
    QVERIFY(MakeEntryNamed(Path("odd"), odd[3], QByteArray()));
    // A DLL without resources is tried and yields nothing, and is not named in the report.
    QVERIFY(BuildPeWithoutResources(Path("odd"), Path("odd/bare.dll"), true));

    Scan scan(Path("odd"));
    QStringList entries;
    QVERIFY(scan.Show(menuEntry, subfolders, &entries));

    QCOMPARE(scan.Run(), int(QDialog::Rejected));
    QCOMPARE(SortedNames(scan.destination), QStringList{"good"});
    // The report starts with a header line, then one line per entry; the rest is sorted because
    // listing order is not fixed.
    QStringList lines = scan.worker().report.Message().split('\n');
    QCOMPARE(lines.takeFirst(), QString("These files could not be read:"));
    lines.sort();
    QStringList expected;
    for (QString const& entry : named)
        expected += QString(entry).arg(dir->path()) + " (its name is not valid UTF-8)";
    expected.sort();
    QCOMPARE(lines, expected);
}

void TestImportFolder::scanCountsThePicturesPassedOver_data()
{
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<QString>("message");
    QString const shape = " without an icon's shape (square, at least 16 pixels a side).";
    // A picture beyond the chosen size is left out by the user's choice, not for its shape.
    QTest::newRow("the large picture beyond the limit") << 1 << "The scan passed over 3 pictures" + shape;
    // At limit 1024, flat.png is within the size, so its non-square shape counts too, which gives
    // 4.
    QTest::newRow("the large picture within the limit") << 3 << "The scan passed over 4 pictures" + shape;
}

// Pictures a scan finds are counted in one line when they have no icon's shape, never named.
void TestImportFolder::scanCountsThePicturesPassedOver()
{
    QFETCH(int, imageIndex);
    QFETCH(QString, message);
    QVERIFY(QDir().mkpath(Path("shapes/inner")));
    QVERIFY(SavePicture(Path("shapes/wide.png"), 64, 32, Layout::Rgba));
    QVERIFY(SavePicture(Path("shapes/tiny.bmp"), 10, 10, Layout::Rgb));
    QVERIFY(SavePicture(Path("shapes/inner/tall.png"), 20, 40, Layout::Rgb));
    QVERIFY(SavePicture(Path("shapes/flat.png"), 600, 300, Layout::Rgb));
    QVERIFY(SavePicture(Path("shapes/square.png"), 32, 32, Layout::Rgba));
    QVERIFY(SaveIcon(Path("shapes/icon.ico"), 16));
    Scan scan(Path("shapes"));
    scan.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scan.dialog));
    QStringList entries;
    // Every kind is ticked so that each picture is tried; only the 32-pixel square picture and the
    // icon are kept.
    ChooseFromMenu(Child<QListWidget>(scan.dialog, "listTypes"), "Select All", &entries);
    Child<QCheckBox>(scan.dialog, "chkSubDir")->setChecked(true);
    Child<QComboBox>(scan.dialog, "combImageSize")->setCurrentIndex(imageIndex);

    QCOMPARE(scan.Run(), int(QDialog::Rejected));
    QCOMPARE(SortedNames(scan.destination), (QStringList{"icon", "square"}));
    QCOMPARE(scan.worker().report.Message(), message);
}

void TestImportFolder::lateReportsKeepHowTheDialogEnded()
{
    CDataIconList destination(nullptr);
    CDlgImportFolder dialog(&destination, nullptr);
    dialog.show();
    // workAbort ends the dialog rejected and hides it.
    dialog.workAbort();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    // A final report that comes after the abort leaves the result rejected.
    dialog.workFinal(false);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    dialog.show();
    // On a showing dialog workFinal(false) accepts it; a later workFinal(true) keeps it accepted.
    dialog.workFinal(false);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.workFinal(true);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// QTEST_MAIN makes the application object and runs every private slot above as a test, with init
// and cleanup around each one.
QTEST_MAIN(TestImportFolder)
#include "tst_importfolder.moc"
