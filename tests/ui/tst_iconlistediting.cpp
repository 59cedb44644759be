/*
 * Tests the editing behaviour of the icon list view: drags of its own rows and of files, the
 * payload and picture a drag carries, the drop mark, clipboard commands, undelete and the
 * favourites file. Row drags either start a real drag from a shown view and act on its data from a
 * zero-delay timer before Escape cancels it, or send synthetic enter, move, leave and drop events
 * to the viewport through Dragger. Each test builds its own browser fixture; the only shared state
 * is the temporary directory opened in initTestCase, which holds the files that drops and Add
 * Icons read. Checks compare row names with library names to tell whether a change reached the
 * view, the library or both.
 */
#include "tst_browserfixture.h"
#include "tst_icl_lossfixtures.h"
#include "tst_xvfbmain.h"

#include "formats/CDataIcl.h"
#include "ui/CDataIconFavorite.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

#include <functional>

namespace {

// Encodes each row as four bytes, most significant first, so tests can build the payload a drag of
// rows should carry or a forged one. Example: row 1 gives 00 00 00 01, and masking each shifted
// byte turns -1 into FF FF FF FF.
QByteArray BigEndianRows(QList<int> const& rows)
{
    QByteArray bytes;
    for (int row : rows) {
        bytes.append(char((row >> 24) & 0xFF));
        bytes.append(char((row >> 16) & 0xFF));
        bytes.append(char((row >> 8) & 0xFF));
        bytes.append(char(row & 0xFF));
    }
    return bytes;
}

// True when any row carries the drop-target flag that the view sets on the row under a drag; tests
// use it to check that a drop, a leave or a move over empty space leaves no mark behind.
bool AnyRowMarked(QListWidget const& view)
{
    for (int row = 0; row < view.count(); ++row) {
        if (view.item(row)->data(CWidgetIconList::DropTargetRole).toBool())
            return true;
    }
    return false;
}

// Drag-and-drop events delivered to the view as the toolkit delivers them, through its viewport.
struct Dragger
{
    // Keeps a reference, so the view must outlive the Dragger; in DragBrowser the base holding the
    // view is built before this member and destroyed after it.
    explicit Dragger(CWidgetIconList& view) : view(view) {}
    // The toolkit keeps the widget that took the last drag entry until a leave or a drop.
    ~Dragger() { Leave(); }

    // The centre of the row's visual rectangle, so a move or drop there lands on that row; it is
    // only meaningful once the view is laid out.
    QPoint RowPoint(int row) const { return view.visualItemRect(view.item(row)).center(); }
    // Two pixels in from the viewport's bottom-right corner; with the small style and few rows the
    // tests rely on no row lying there, so it stands for empty space.
    QPoint EmptyPoint() const { return view.viewport()->rect().bottomRight() - QPoint(2, 2); }

    bool Enter(QMimeData const* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // The entry point is fixed at (1, 1); only the later moves place the drag over a row or
        // empty space.
        QDragEnterEvent event(QPoint(1, 1), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
        // Records the action the view chose, so a test can see that a file drag is taken as a copy
        // when a move is also offered.
        lastAction = event.dropAction();
        return event.isAccepted();
    }
    // Always offers copy and move; the return value is the view's answer to this one move.
    bool Move(QMimeData const* data, QPoint point)
    {
        QDragMoveEvent event(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                             Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
        return event.isAccepted();
    }
    void Leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    // A refused drop returns IgnoreAction, so tests compare one value for both refusal and the
    // chosen action.
    Qt::DropAction Drop(QMimeData const* data, QPoint point)
    {
        QDropEvent event(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }

    CWidgetIconList& view;
    // Action chosen by the most recent Enter; IgnoreAction until one has been sent.
    Qt::DropAction lastAction = Qt::IgnoreAction;
};

// Starts a real drag of the selected rows of a shown view; while it runs, the step acts on the drag's own data,
// then the drag is cancelled with Escape as a person would.
void WhileDragging(TestIconList& view, std::function<void(QMimeData const*)> step)
{
    // startDrag runs its own event loop and returns only when the drag ends, so a zero-delay timer
    // is how the step runs while the drag is live; the drag object is looked up among the view's
    // children, and the Escape key ends the loop so startDrag returns with the state the step
    // left.
    QTimer::singleShot(0, &view, [&view, step] {
        QDrag* drag = view.findChild<QDrag*>();
        QVERIFY(drag);
        step(drag->mimeData());
        QTest::keyClick(view.window()->windowHandle(), Qt::Key_Escape);
    });
    // Blocks until the Escape sent from the timer cancels the drag; nothing is dropped by the drag
    // itself.
    view.startDrag(Qt::MoveAction);
}

// A view in icon mode with small rows, shown, so that rows have places and empty space remains.
struct DragBrowser : EditBrowser
{
    explicit DragBrowser(QStringList const& names) : EditBrowser(names)
    {
        // The 16 px style keeps rows small, so several fit and EmptyPoint falls outside them.
        view.OnCommand(CWidgetIconList::CmdViewStyle16);
        view.show();
        // Row rectangles and viewport geometry used by Dragger depend on the window having been
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    // Built after the base, so the view it binds already exists.
    Dragger dragger{view};
};

// Writes the named icons to path, as a single .ico holding the first icon, otherwise as an ICL
// library of all of them; returns the path on success and an empty string on failure, so callers
// test with isEmpty.
QString WriteIcon(QString const& path, QStringList const& names)
{
    CDataIconList list(nullptr);
    FillLibrary(list, names);
    if (path.endsWith(".ico"))
        return list.icons.first()->Save(path, CDataIcon::Icon, -1, 0, 0) ? path : QString();
    // CDataIcl::Save reports success with 0, unlike the icon's Save, which returns true.
    return CDataIcl(path).Save(list.icons) == 0 ? path : QString();
}

// The caller owns the returned data; tests wrap it in QScopedPointer.
QMimeData* UrlData(QList<QUrl> const& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Dragged data that counts how often its URLs are read.
class CountingMimeData : public QMimeData
{
public:
    // Mutable because retrieveData is const. text/uri-list is the format setUrls stores and urls()
    // reads back, so the count shows whether the view reread the URLs after entry.
    mutable int urlReads = 0;

protected:
    QVariant retrieveData(QString const& mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String("text/uri-list"))
            ++urlReads;
        return QMimeData::retrieveData(mimeType, type);
    }
};

// Counts the debug lines written while it lives.
class DebugLineCounter
{
public:
    // Resets the shared count and installs Count as the process-wide handler, keeping the earlier
    // one to restore on destruction; messages are not passed on to it meanwhile, and because lines
    // is static, only one counter should live at a time.
    DebugLineCounter()
    {
        lines = 0;
        previous = qInstallMessageHandler(&DebugLineCounter::Count);
    }
    ~DebugLineCounter() { qInstallMessageHandler(previous); }
    static inline int lines = 0;

private:
    static void Count(QtMsgType type, QMessageLogContext const&, QString const&)
    {
        if (type == QtDebugMsg)
            ++lines;
    }
    QtMessageHandler previous = nullptr;
};

} // namespace

// QtTest runs each private slot as a test in declaration order; a slot ending in _data supplies
// the rows for the slot of the same name without that suffix.
class TestIconListEditing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void mimeTypeNamesThisInstance();
    void dragCarriesEveryRowBigEndian();
    void dragImageIsAtMost48_data();
    void dragImageIsAtMost48();
    void dragMoveReusesTheDecisionOfTheEntry_data();
    void dragMoveReusesTheDecisionOfTheEntry();
    void noSelectionStartsNoDrag();
    void dropMovesTheBlockBeforeTheMarkedRow_data();
    void dropMovesTheBlockBeforeTheMarkedRow();
    void dropOnADraggedRowMovesNothing();
    void markVanishesOverEmptySpaceButTheDropGoesThere();
    void leavingClearsTheMark();
    void forgedPayloadMovesNothing_data();
    void forgedPayloadMovesNothing();
    void rowListFromElsewhereIsNoMove();
    void droppedFilesLandAtTheMarkInOneChange();
    void fileDragIsTakenAsCopy();
    void remoteUrlsAreRefused_data();
    void remoteUrlsAreRefused();
    void unknownKindAndNonRegularFilesAddNothing();
    void dropTellsWhatAddIconsTells_data();
    void dropTellsWhatAddIconsTells();
    void copyThenPasteTwice();
    void copyFollowsTheOrderOfSelecting();
    void cutThenUndelete();
    void deleteTwiceThenUndelete();
    void deleteWithoutSelectionStillReports();
    void bindingEmptiesTheUndoStack();
    void favoritesWrittenOnFirstAdd();

private:
    // Holds every file the tests write and lives for the whole run; drag-entry tests use names
    // such as x.ico that are never written, since entry is judged without reading the files.
    QTemporaryDir dir;
};

void TestIconListEditing::initTestCase()
{
    StartImageTest("tst_iconlistediting");
    // Every test writes under dir, so the run stops here if it could not be created.
    QVERIFY(dir.isValid());
}

void TestIconListEditing::cleanupTestCase()
{
    EndImageTest();
}

void TestIconListEditing::mimeTypeNamesThisInstance()
{
    EditBrowser browser;
    // Expects the format name to end in the application object's address written as a decimal
    // number.
    QCOMPARE(browser.view.MimeType(),
             QString("application/x-iconlist-rowlist-%1")
                 .arg(reinterpret_cast<qlonglong>(QCoreApplication::instance())));
}

void TestIconListEditing::dragCarriesEveryRowBigEndian()
{
    // Rows are selected in the order 4, 1, 3, but the payload must list them ascending, 1, 3, 4;
    // only the row format is offered, and the cancelled drag leaves the order unchanged.
    DragBrowser browser({"A", "B", "C", "D", "E"});
    browser.Select({4, 1, 3});
    QByteArray payload;
    QStringList formats;
    WhileDragging(browser.view, [&](QMimeData const* data) {
        formats = data->formats();
        payload = data->data(browser.view.MimeType());
    });
    QCOMPARE(formats, QStringList{browser.view.MimeType()});
    QCOMPARE(payload, BigEndianRows({1, 3, 4}));
    QCOMPARE(browser.RowNames(), (QStringList{"A", "B", "C", "D", "E"}));
}

void TestIconListEditing::dragImageIsAtMost48_data()
{
    // Each ImageSpec reads as width, height, bit depth and a solid colour.
    QTest::addColumn<QList<ImageSpec>>("images");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<uint>("colour");
    // A 256 px image is scaled down to 48; at equal size the 32-bit image wins over the 1-bit one
    // listed first; a 48 px image keeps its size.
    QTest::newRow("only a 256 px image")
        << QList<ImageSpec>{{256, 256, 32, 0xFF2040C0u}} << QSize(48, 48) << 0xFF2040C0u;
    QTest::newRow("1-bit before 32-bit at 32 px")
        << QList<ImageSpec>{{32, 32, 1, 0xFF000000u}, {32, 32, 32, 0xFF10A010u}} << QSize(32, 32)
        << 0xFF10A010u;
    QTest::newRow("48 px as it is") << QList<ImageSpec>{{48, 48, 32, 0xFF808000u}} << QSize(48, 48)
                                    << 0xFF808000u;
}

void TestIconListEditing::dragImageIsAtMost48()
{
    QFETCH(QList<ImageSpec>, images);
    QFETCH(QSize, size);
    QFETCH(uint, colour);
    // Starts empty so the only row is the icon added below.
    DragBrowser browser({});
    CDataIconList extra(nullptr);
    extra.Add(MakeIcon("dragged", images));
    browser.view.AddIcons(extra, -1);
    browser.Select({0});
    QImage picture;
    QPoint hotSpot;
    WhileDragging(browser.view, [&](QMimeData const*) {
        QDrag* drag = browser.view.findChild<QDrag*>();
        picture = drag->pixmap().toImage();
        hotSpot = drag->hotSpot();
    });
    QCOMPARE(picture.size(), size);
    // The hot spot is the picture's centre, for example (24, 24) for 48 px; the centre pixel shows
    // that the chosen image, not another, was drawn.
    QCOMPARE(hotSpot, QPoint(size.width() / 2, size.height() / 2));
    QCOMPARE(picture.pixel(size.width() / 2, size.height() / 2), QRgb(colour));
}

// What a drag of files holds is decided when it enters; moving over the view reads none of it.
void TestIconListEditing::dragMoveReusesTheDecisionOfTheEntry_data()
{
    QTest::addColumn<QString>("known");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("an icon file among unknown files") << "x.ico" << true;
    QTest::newRow("only unknown files") << "x.unknown" << false;
}

void TestIconListEditing::dragMoveReusesTheDecisionOfTheEntry()
{
    QFETCH(QString, known);
    QFETCH(bool, accepted);
    // Two hundred unknown names plus one last entry: the entry has to look through all of them to
    // reach the one that decides.
    DragBrowser browser({"A", "B"});
    QList<QUrl> urls;
    for (int i = 0; i < 200; ++i)
        urls.append(QUrl::fromLocalFile(dir.filePath(QString("file%1.unknown").arg(i))));
    urls.append(QUrl::fromLocalFile(dir.filePath(known)));
    CountingMimeData data;
    data.setUrls(urls);
    QCOMPARE(browser.dragger.Enter(&data), accepted);
    int const readsOnEntry = data.urlReads;
    // Created after the entry, so only debug lines written during the moves are counted.
    DebugLineCounter debugLines;
    for (int step = 0; step < 5; ++step) {
        QCOMPARE(browser.dragger.Move(&data, browser.dragger.RowPoint(step % 2)), accepted);
        // Moves alternate between rows 0 and 1 (0, 1, 0, 1, 0); an accepted drag follows with the
        // mark, a refused one leaves DropRow at -1.
        QCOMPARE(browser.view.DropRow(), accepted ? step % 2 : -1);
    }
    QCOMPARE(data.urlReads, readsOnEntry);
    QCOMPARE(DebugLineCounter::lines, 0);
}

void TestIconListEditing::noSelectionStartsNoDrag()
{
    DragBrowser browser({"A", "B"});
    // With nothing selected no QDrag is created, so no drag loop runs and no timer is needed.
    browser.view.startDrag(Qt::MoveAction);
    QVERIFY(!browser.view.findChild<QDrag*>());
}

void TestIconListEditing::dropMovesTheBlockBeforeTheMarkedRow_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("rows");
    // The selected block is taken out and put, in its order, before the row under the drop; -1
    // drops on empty space, which appends. Example for rows 1 and 2 onto 4: removing B and C
    // leaves A D E F, and inserting them before E gives A D B C E F.
    QTest::newRow("C and F onto A") << QList<int>{2, 5} << 0
                                    << QStringList{"C", "F", "A", "B", "D", "E"};
    QTest::newRow("three rows onto F") << QList<int>{0, 1, 3} << 5
                                       << QStringList{"C", "E", "A", "B", "D", "F"};
    QTest::newRow("A onto the end") << QList<int>{0} << -1
                                    << QStringList{"B", "C", "D", "E", "F", "A"};
    QTest::newRow("rows down past others") << QList<int>{1, 2} << 4
                                           << QStringList{"A", "D", "B", "C", "E", "F"};
}

void TestIconListEditing::dropMovesTheBlockBeforeTheMarkedRow()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, target);
    QFETCH(QStringList, rows);
    DragBrowser browser({"A", "B", "C", "D", "E", "F"});
    browser.Select(selected);
    Qt::DropAction action = Qt::IgnoreAction;
    WhileDragging(browser.view, [&](QMimeData const* data) {
        // The view's own rows are offered only as a move here, and the entry must still be
        // accepted.
        QVERIFY(browser.dragger.Enter(data, Qt::MoveAction));
        QPoint const point = target < 0 ? browser.dragger.EmptyPoint()
                                        : browser.dragger.RowPoint(target);
        browser.dragger.Move(data, point);
        action = browser.dragger.Drop(data, point);
    });
    QCOMPARE(action, Qt::MoveAction);
    QCOMPARE(browser.RowNames(), rows);
    // Both the row texts and the icons behind the rows must follow the move.
    QCOMPARE(browser.RowIconNames(), rows);
    QStringList selectedNames;
    for (QListWidgetItem* rowItem : browser.view.selectedItems())
        selectedNames.append(rowItem->text());
    selectedNames.sort();
    QStringList expected;
    // Builds the expected names from the original rows, row 0 being A, so the moved rows must stay
    // selected.
    for (int row : selected)
        expected.append(QString(QChar('A' + row)));
    QCOMPARE(selectedNames, expected);
    // The library keeps its order but is marked modified, since only the view's order changed.
    QVERIFY(browser.library.IsModified());
    QCOMPARE(browser.LibraryNames(), (QStringList{"A", "B", "C", "D", "E", "F"}));
    QVERIFY(!AnyRowMarked(browser.view));
}

void TestIconListEditing::dropOnADraggedRowMovesNothing()
{
    DragBrowser browser({"A", "B", "C", "D"});
    // Row 2 is one of the dragged rows, so dropping on it is no move.
    browser.Select({1, 2});
    bool markedDuringDrag = false;
    WhileDragging(browser.view, [&](QMimeData const* data) {
        browser.dragger.Enter(data, Qt::MoveAction);
        browser.dragger.Move(data, browser.dragger.RowPoint(2));
        // Read while the drag is over row 2: the mark shows even on a dragged row.
        markedDuringDrag = browser.view.item(2)->data(CWidgetIconList::DropTargetRole).toBool();
        browser.dragger.Drop(data, browser.dragger.RowPoint(2));
    });
    QVERIFY(markedDuringDrag);
    QCOMPARE(browser.RowNames(), (QStringList{"A", "B", "C", "D"}));
    QVERIFY(!AnyRowMarked(browser.view));
    QCOMPARE(browser.view.DropRow(), -1);
    // Beyond order, the drop must clear the mark and DropRow and leave the library unmodified.
    QVERIFY(!browser.library.IsModified());
}

void TestIconListEditing::markVanishesOverEmptySpaceButTheDropGoesThere()
{
    DragBrowser browser({"A", "B", "C", "D", "E"});
    browser.Select({0});
    bool markedOverRow = false;
    // Starts true so the check fails unless the move over empty space really cleared the mark.
    bool markedOverEmpty = true;
    WhileDragging(browser.view, [&](QMimeData const* data) {
        browser.dragger.Enter(data, Qt::MoveAction);
        browser.dragger.Move(data, browser.dragger.RowPoint(3));
        markedOverRow = browser.view.item(3)->data(CWidgetIconList::DropTargetRole).toBool();
        browser.dragger.Move(data, browser.dragger.EmptyPoint());
        markedOverEmpty = AnyRowMarked(browser.view);
        browser.dragger.Drop(data, browser.dragger.EmptyPoint());
    });
    QVERIFY(markedOverRow);
    QVERIFY(!markedOverEmpty);
    // Though no row was marked just before, the drop still moves A; the expected order fixes where
    // this layout places a drop at EmptyPoint.
    QCOMPARE(browser.RowNames(), (QStringList{"B", "C", "A", "D", "E"}));
}

void TestIconListEditing::leavingClearsTheMark()
{
    DragBrowser browser({"A", "B"});
    // A file drag is used because it can be entered without a running drag of the view's own rows.
    QScopedPointer<QMimeData> data(UrlData({QUrl::fromLocalFile(dir.filePath("x.ico"))}));
    QVERIFY(browser.dragger.Enter(data.get()));
    browser.dragger.Move(data.get(), browser.dragger.RowPoint(1));
    QCOMPARE(browser.view.DropRow(), 1);
    browser.dragger.Leave();
    // Leaving must reset DropRow and also clear the flag on the row that carried it.
    QCOMPARE(browser.view.DropRow(), -1);
    QVERIFY(!AnyRowMarked(browser.view));
}

void TestIconListEditing::forgedPayloadMovesNothing_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Each payload breaks one rule the reader must enforce: rows within range, no negative rows,
    // strictly ascending, no duplicates, a length that is a whole number of rows, and at least one
    // row; cut short keeps only three of row 1's four bytes.
    QTest::newRow("row past the end") << BigEndianRows({1, 9});
    QTest::newRow("negative row") << BigEndianRows({-1});
    QTest::newRow("descending") << BigEndianRows({3, 1});
    QTest::newRow("row twice") << BigEndianRows({1, 1});
    QTest::newRow("cut short") << BigEndianRows({1}).left(3);
    QTest::newRow("empty") << QByteArray();
}

void TestIconListEditing::forgedPayloadMovesNothing()
{
    QFETCH(QByteArray, payload);
    DragBrowser browser({"A", "B", "C", "D"});
    browser.Select({1});
    // Starts as CopyAction so the final check proves Drop really returned IgnoreAction.
    Qt::DropAction action = Qt::CopyAction;
    WhileDragging(browser.view, [&](QMimeData const*) {
        // The drag of row 1 stays live, but moves and the drop carry this separate data object,
        // never entered, holding the forged payload.
        QMimeData forged;
        forged.setData(browser.view.MimeType(), payload);
        browser.dragger.Move(&forged, browser.dragger.RowPoint(0));
        action = browser.dragger.Drop(&forged, browser.dragger.RowPoint(0));
    });
    QCOMPARE(action, Qt::IgnoreAction);
    QCOMPARE(browser.RowNames(), (QStringList{"A", "B", "C", "D"}));
    QVERIFY(!browser.library.IsModified());
}

void TestIconListEditing::rowListFromElsewhereIsNoMove()
{
    DragBrowser browser({"A", "B", "C"});
    // No drag of this view is running, so even a well-formed list in this instance's own format
    // must be refused on entry and on drop.
    QMimeData data;
    data.setData(browser.view.MimeType(), BigEndianRows({2}));
    QVERIFY(!browser.dragger.Enter(&data));
    browser.dragger.Move(&data, browser.dragger.RowPoint(0));
    QCOMPARE(browser.dragger.Drop(&data, browser.dragger.RowPoint(0)), Qt::IgnoreAction);
    QCOMPARE(browser.RowNames(), (QStringList{"A", "B", "C"}));
}

void TestIconListEditing::droppedFilesLandAtTheMarkInOneChange()
{
    QString const x = WriteIcon(dir.filePath("x.icl"), {"X1", "X2"});
    QString const y = WriteIcon(dir.filePath("y.ico"), {"Y1"});
    QVERIFY(!x.isEmpty() && !y.isEmpty());
    DragBrowser browser({"A", "B"});
    QScopedPointer<QMimeData> data(UrlData({QUrl::fromLocalFile(x), QUrl::fromLocalFile(y)}));
    QVERIFY(browser.dragger.Enter(data.get()));
    browser.dragger.Move(data.get(), browser.dragger.RowPoint(0));
    // Created after entry and move, so only what the drop emits is counted; both files must arrive
    // in a single change.
    QSignalSpy changes(&browser.library, &CDataIconList::iconListChanged);
    QCOMPARE(browser.dragger.Drop(data.get(), browser.dragger.RowPoint(0)), Qt::CopyAction);
    QCOMPARE(changes.count(), 1);
    // The ICO's icon is named after its file, so the name checks skip it: it is row 0 in the view
    // and index 4 in the library, which the next check ties to the same object.
    QCOMPARE(browser.RowNames().mid(1), (QStringList{"X1", "X2", "A", "B"}));
    QCOMPARE(browser.LibraryNames().mid(0, 4), (QStringList{"A", "B", "X1", "X2"}));
    QCOMPARE(browser.LibraryNames().size(), 5);
    // An ICO file names its icon after the file.
    QCOMPARE(browser.view.GetRowIcon(0), browser.library.icons.at(4));
    QVERIFY(!AnyRowMarked(browser.view));
}

void TestIconListEditing::fileDragIsTakenAsCopy()
{
    // Not shown on screen: synthetic events sent to the viewport reach the view without a window.
    EditBrowser browser({"A"});
    Dragger dragger(browser.view);
    QScopedPointer<QMimeData> data(UrlData({QUrl::fromLocalFile(dir.filePath("some.ico"))}));
    QVERIFY(dragger.Enter(data.get(), Qt::CopyAction | Qt::MoveAction));
    QCOMPARE(dragger.lastAction, Qt::CopyAction);
    // Offered only a move, a file drag is refused, since files can only be copied in.
    QVERIFY(!dragger.Enter(data.get(), Qt::MoveAction));
}

void TestIconListEditing::remoteUrlsAreRefused_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("http") << QUrl("http://127.0.0.1/icons/x.ico");
    QTest::newRow("smb") << QUrl("smb://127.0.0.1/share/x.ico");
}

void TestIconListEditing::remoteUrlsAreRefused()
{
    QFETCH(QUrl, url);
    // A local file at the URL's path must not be read in its place.
    QDir().mkpath(dir.filePath("icons"));
    QVERIFY(!WriteIcon(dir.filePath("icons/x.ico"), {"L"}).isEmpty());
    QUrl remote = url;
    // Keeps the remote scheme and host but points the path at a local file that exists, so reading
    // the path as local would add an icon.
    remote.setPath(dir.filePath("icons/x.ico"));
    DragBrowser browser({"A"});
    QScopedPointer<QMimeData> data(UrlData({remote}));
    QVERIFY(!browser.dragger.Enter(data.get()));
    // A drop is sent even after the refused entry, and it too must add nothing.
    browser.dragger.Drop(data.get(), browser.dragger.RowPoint(0));
    QCOMPARE(browser.RowNames(), QStringList{"A"});
    QCOMPARE(browser.library.icons.size(), 1);
}

void TestIconListEditing::unknownKindAndNonRegularFilesAddNothing()
{
    QString const icon = WriteIcon(dir.filePath("good.ico"), {"G"});
    QFile text(dir.filePath("notes.xyz"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not an icon");
    text.close();
    QString const fifo = dir.filePath("pipe.ico");
    // A reader that opened this FIFO for reading would wait for a writer, so the drop must not
    // open it.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QDir().mkpath(dir.filePath("folder.ico"));
    DragBrowser browser({"A"});
    // A remote address whose path names the good file must not be read as that file.
    QUrl remote("http://127.0.0.1");
    remote.setPath(icon);
    // Five URLs: a remote address, a file of unknown kind, a FIFO and a directory with .ico names,
    // and one good icon; only the good icon may be added.
    QScopedPointer<QMimeData> data(UrlData({remote, QUrl::fromLocalFile(text.fileName()),
                                            QUrl::fromLocalFile(fifo),
                                            QUrl::fromLocalFile(dir.filePath("folder.ico")),
                                            QUrl::fromLocalFile(icon)}));
    QVERIFY(browser.dragger.Enter(data.get()));
    browser.dragger.Drop(data.get(), browser.dragger.EmptyPoint());
    // One icon added to the one row already present; dropping on empty space keeps A first.
    QCOMPARE(browser.library.icons.size(), 2);
    QCOMPARE(browser.view.count(), 2);
    QCOMPARE(browser.RowNames().first(), QString("A"));
}

void TestIconListEditing::dropTellsWhatAddIconsTells_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("icons");        // added by the drop
    QTest::addColumn<QString>("heading");  // the box's first line; empty when no box comes

    // A library read in part keeps its four readable icons and warns; a whole .ico adds one icon
    // quietly; an unreadable picture adds none and warns; a mix adds the good icon and warns about
    // the other file.
    QTest::newRow("a library read in part") << QStringList{"cut.icl"} << 4 << "These files were read in part:";
    QTest::newRow("a whole .ico") << QStringList{"whole.ico"} << 1 << QString();
    QTest::newRow("an unreadable picture") << QStringList{"broken.png"} << 0 << "Can not find any icon";
    QTest::newRow("a whole .ico and an unreadable picture")
        << QStringList{"whole.ico", "broken.png"} << 1 << "These files could not be read:";
}

// A drop keeps the icons of a file read in part and shows the box that Add Icons shows for the
// same files, once the drop has ended; a drop of files read whole says nothing.
void TestIconListEditing::dropTellsWhatAddIconsTells()
{
    QFETCH(QStringList, files);
    QFETCH(int, icons);
    QFETCH(QString, heading);

    // A ten-icon library with a group header altered by the fixture, so only part of it can be
    // read.
    QByteArray damaged = IclLossFixtures::TenIconLibrary();
    IclLossFixtures::GroupHeader(4, 1)(damaged);
    QVERIFY(IclFixtures::WriteAll(dir.filePath("cut.icl"), damaged));
    QVERIFY(!WriteIcon(dir.filePath("whole.ico"), {"W"}).isEmpty());
    QVERIFY(IclFixtures::WriteAll(dir.filePath("broken.png"), "not a picture"));
    QStringList paths;
    QList<QUrl> urls;
    for (QString const& file : std::as_const(files)) {
        paths << dir.filePath(file);
        urls << QUrl::fromLocalFile(dir.filePath(file));
    }
    PromptScript script;
    // The script answers a warning with Ok only in rows where a box is expected.
    if (!heading.isEmpty())
        script.button(QMessageBox::Ok);
    DragBrowser dropped({"A"});
    QScopedPointer<QMimeData> data(UrlData(urls));
    QVERIFY(dropped.dragger.Enter(data.get()));

    QCOMPARE(dropped.dragger.Drop(data.get(), dropped.dragger.EmptyPoint()), Qt::CopyAction);
    // No box may show while the drop is being handled; it comes once the drop has ended.
    QCOMPARE(script.requests.size(), 0);
    // Lets the deferred box run, so its request is recorded.
    QCoreApplication::processEvents();

    QCOMPARE(dropped.library.icons.size(), 1 + icons);
    QCOMPARE(dropped.view.count(), 1 + icons);
    QCOMPARE(script.requests.size(), heading.isEmpty() ? 0 : 1);
    EditBrowser added({"A"});
    // The same paths are fed to Add Icon Files on a fresh browser, so both ways of adding can be
    // compared.
    script.paths(paths);
    if (!heading.isEmpty())
        script.button(QMessageBox::Ok);
    added.view.OnCommand(CWidgetIconList::CmdAddIconFiles);
    QCOMPARE(dropped.LibraryNames(), added.LibraryNames());
    // Without a box, the only request is Add Icons asking for paths; with one, there are three:
    // the drop's box, the path request and Add Icons' box, so first and last are the two boxes
    // compared below.
    QCOMPARE(script.requests.size(), heading.isEmpty() ? 1 : 3);
    if (heading.isEmpty())
        return;
    CServicePrompt::Request const& box = script.requests.first();
    QCOMPARE(box.kind, CServicePrompt::Warning);
    QCOMPARE(box.text.section('\n', 0, 0), heading);
    QCOMPARE(box.text, script.requests.last().text);
    QCOMPARE(box.details, script.requests.last().details);
}

void TestIconListEditing::copyThenPasteTwice()
{
    EditBrowser browser({"A", "B", "C"});
    browser.Select({0, 2});
    browser.view.OnCommand(CWidgetIconList::CmdCopy);
    // Copying alone must not mark the library as changed.
    QVERIFY(!browser.library.IsModified());
    browser.view.OnCommand(CWidgetIconList::CmdPaste);
    browser.view.OnCommand(CWidgetIconList::CmdPaste);
    // Each paste appends copies of the clipboard's icons at the end, in clipboard order.
    QCOMPARE(browser.LibraryNames(), (QStringList{"A", "B", "C", "A", "C", "A", "C"}));
    QCOMPARE(browser.RowNames(), browser.LibraryNames());
    QSet<CDataIcon*> distinct(browser.library.icons.cbegin(), browser.library.icons.cend());
    // Seven distinct objects: pasted icons equal their originals in content but are separate, as
    // the rename shows, and the clipboard still holds its two icons.
    QCOMPARE(distinct.size(), 7);
    QVERIFY(*browser.library.icons.at(3) == *browser.library.icons.at(0));
    browser.library.icons.at(0)->SetName("changed");
    QCOMPARE(browser.library.icons.at(3)->name(), QString("A"));
    QCOMPARE(browser.clipboard.icons.size(), 2);
}

void TestIconListEditing::copyFollowsTheOrderOfSelecting()
{
    EditBrowser browser({"A", "B", "C"});
    browser.Select({2, 0});
    browser.view.OnCommand(CWidgetIconList::CmdCopy);
    // The clipboard follows the order of selecting, C then A, unlike a drag payload, which lists
    // rows ascending.
    QCOMPARE(EditBrowser::Names(browser.clipboard.icons), (QStringList{"C", "A"}));
}

void TestIconListEditing::cutThenUndelete()
{
    EditBrowser browser({"A", "B", "C", "D", "E"});
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    browser.Select({4, 1, 2});
    browser.view.OnCommand(CWidgetIconList::CmdCut);
    QCOMPARE(browser.RowNames(), (QStringList{"A", "D"}));
    QCOMPARE(browser.LibraryNames(), (QStringList{"A", "D"}));
    // The clipboard holds the cut icons in selection order.
    QCOMPARE(EditBrowser::Names(browser.clipboard.icons), (QStringList{"E", "B", "C"}));
    QCOMPARE(undo.takeLast().at(0).toBool(), true);
    browser.view.OnCommand(CWidgetIconList::CmdUndelete);
    // Undelete appends the removed icons at the end, in their former row order B, C, E, and
    // restores them in the library too.
    QCOMPARE(browser.RowNames(), (QStringList{"A", "D", "B", "C", "E"}));
    QCOMPARE(browser.LibraryNames(), browser.RowNames());
    // The single undo entry is used up, so undo is no longer available.
    QCOMPARE(undo.takeLast().at(0).toBool(), false);
    browser.view.OnCommand(CWidgetIconList::CmdUndelete);
    // A second undelete with an empty stack emits nothing and adds nothing.
    QCOMPARE(undo.count(), 0);
    QCOMPARE(browser.view.count(), 5);
}

void TestIconListEditing::deleteTwiceThenUndelete()
{
    EditBrowser browser({"A", "B", "C", "D"});
    browser.Select({1});
    browser.view.OnCommand(CWidgetIconList::CmdDelete);
    browser.Select({2});
    browser.view.OnCommand(CWidgetIconList::CmdDelete);
    QCOMPARE(browser.RowNames(), (QStringList{"A", "C"}));
    // Each delete pushes its own entry.
    QCOMPARE(browser.view.GetUndoStack().size(), 2);
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    browser.view.OnCommand(CWidgetIconList::CmdUndelete);
    // Only the latest delete, D's, is restored; B's entry remains, so undo stays available.
    QCOMPARE(browser.RowNames(), (QStringList{"A", "C", "D"}));
    QCOMPARE(undo.takeLast().at(0).toBool(), true);
}

void TestIconListEditing::deleteWithoutSelectionStillReports()
{
    EditBrowser browser({"A"});
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    browser.view.OnCommand(CWidgetIconList::CmdDelete);
    // Even a delete that removes nothing reports undo availability once, as false.
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.at(0).at(0).toBool(), false);
    QVERIFY(!browser.library.IsModified());
}

void TestIconListEditing::bindingEmptiesTheUndoStack()
{
    EditBrowser browser({"A", "B"});
    browser.Select({0, 1});
    browser.view.OnCommand(CWidgetIconList::CmdCut);
    CDataIconList other(nullptr);
    FillLibrary(other, {"O"});
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    // Binding another list empties the undo stack and reports undo as unavailable.
    browser.view.SetIconList(&other);
    QVERIFY(browser.view.GetUndoStack().isEmpty());
    QVERIFY(!undo.isEmpty());
    QCOMPARE(undo.last().at(0).toBool(), false);
    // With the stack empty, undelete leaves the new list as it is.
    browser.view.OnCommand(CWidgetIconList::CmdUndelete);
    QCOMPARE(browser.RowNames(), QStringList{"O"});
    // The clipboard from the cut survives the rebinding and pastes onto the new list.
    browser.view.OnCommand(CWidgetIconList::CmdPaste);
    QCOMPARE(browser.RowNames(), (QStringList{"O", "A", "B"}));
    // Rebinds before other goes out of scope, since other is destroyed before browser.
    browser.view.SetIconList(&browser.library);
}

void TestIconListEditing::favoritesWrittenOnFirstAdd()
{
    QString const path = dir.filePath("favorites.icl");
    {
        CDataIconFavorite favorites(path);
        QList<CDataIcon*> first{MakeIcon("star", 0xFFFF0000u)};
        // The first Add writes the file at once and leaves the list unmodified.
        favorites.Add(first);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!favorites.list.IsModified());
        favorites.list.SetModified(true);
        QList<CDataIcon*> second{MakeIcon("moon", 0xFF00FF00u)};
        // After the list is marked modified, this Add still puts moon into the list, but the
        // reread below expects the file to hold only star.
        favorites.Add(second);
        QCOMPARE(favorites.list.icons.size(), 2);
    }
    CDataIconFavorite reread(path);
    reread.Load();
    QCOMPARE(EditBrowser::Names(reread.list.icons), QStringList{"star"});
    QVERIFY(!reread.list.IsModified());
    // Loading a file that does not exist gives an empty list.
    CDataIconFavorite missing(dir.filePath("none.icl"));
    missing.Load();
    QVERIFY(missing.list.icons.isEmpty());
}

PICTAVO_XVFB_TEST_MAIN(TestIconListEditing)
#include "tst_iconlistediting.moc"
