/*
 * Tests CWidgetIconList bound to a CDataIconList: binding makes one row per icon, a name filter
 * hides rows and takes away their selection, and selection commands act only on shown rows.
 * View-style switches are written to QSettings, and sort by name reorders only the selected rows
 * while the library's own list keeps its order. Duplicate deletion pushes the removed icons onto
 * an undo stack, and auto-transparent rewrites pixels and drops the changed icon's cached
 * thumbnail. Browser builds the settings, library, clipboard and view afresh for each test.
 * SortedAmong is a separate model of the sort, checked against CWidgetIconListSort::SortAmong on
 * random input.
 */
#include "tst_iconlistfixtures.h"
#include "tst_uisupport.h"

#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetIconListDelegate.h"
#include "ui/CWidgetIconListSort.h"

#include <QImage>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

// A view bound to a library of its own, with settings of the test's own.
struct Browser
{
    // The library is filled before SetIconList, so the binding sees every name and the view starts
    // with one row per icon, in the given order.
    explicit Browser(QStringList const& names = {})
    {
        FillLibrary(library, names);
        view.resize(600, 400);
        view.SetIconList(&library);
    }
    // Unbinds in the destructor body, which runs while every member, the library among them, still
    // exists.
    ~Browser() { view.SetIconList(nullptr); }

    // Row order is read from the items' texts; after a sort it can differ from library order,
    // which LibraryNames reports.
    QStringList RowNames() const
    {
        QStringList names;
        for (int row = 0; row < view.count(); ++row)
            names.append(view.item(row)->text());
        return names;
    }
    // Gives the indices of filtered-out rows in ascending order, so tests can compare them with
    // literal lists.
    QList<int> HiddenRows() const
    {
        QList<int> rows;
        for (int row = 0; row < view.count(); ++row) {
            if (view.isRowHidden(row))
                rows.append(row);
        }
        return rows;
    }
    // Clears first, so exactly the listed rows end up selected; each row must be in range, since
    // item(row) is dereferenced.
    void Select(QList<int> const& rows)
    {
        view.clearSelection();
        for (int row : rows)
            view.item(row)->setSelected(true);
    }
    QStringList LibraryNames() const
    {
        QStringList names;
        for (CDataIcon* icon : library.icons)
            names.append(icon->name());
        return names;
    }

    // Declared first, so it is built before the view and delegate read or write the WidgetIconList
    // keys, and it is destroyed after them.
    IsolatedSettings settings;
    CDataIconList library{nullptr};
    CDataIconClipboard clipboard;
    // The view takes the clipboard's address; the clipboard is declared earlier, so it is built
    // before the view and destroyed after it.
    CWidgetIconList view{&clipboard, nullptr};
};

// What the sort must give: the movable rows' names in case-insensitive order, equal names in
// their order, at the movable rows' positions; every other row as it was.
QStringList SortedAmong(QStringList const& names, QList<bool> const& movable)
{
    QStringList moved;
    for (int row = 0; row < names.size(); ++row) {
        if (movable.at(row))
            moved.append(names.at(row));
    }
    // stable_sort keeps names equal but for case, such as "a" and "A", in their input order, which
    // is what sortByName's case-variant row depends on.
    std::stable_sort(moved.begin(), moved.end(), [](QString const& a, QString const& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList sorted = names;
    int next = 0;
    // Writes the sorted names back only into movable slots. With names {d, c, b, a} and movable
    // {yes, no, yes, no}, moved becomes {b, d}, so rows 0 and 2 get b and d: {b, c, d, a}.
    for (int row = 0; row < names.size(); ++row) {
        if (movable.at(row))
            sorted[row] = moved.at(next++);
    }
    return sorted;
}

} // namespace

class TestIconList : public QObject
{
    Q_OBJECT

private slots:
    void bindingMakesOneRowPerIcon();
    void rowsOutOfRangeHaveNoIcon();
    void viewWithoutLibrary();
    void nameFilter_data();
    void nameFilter();
    void hiddenRowLosesSelection();
    void selectAllAndInvert();
    void deselectAll();
    void sameViewStyleTwiceChangesNothing();
    void rawStyleIsListMode();
    void specialFormatFilter();
    void infoToggle();
    void sortByName_data();
    void sortByName();
    void sortKeepsFilter();
    void filteredSelectAllLeavesHiddenRows();
    void filteredSortDeselectsHiddenRows();
    void filteredSortLeavesHiddenRows();
    void sortMovesOnlyTheChosenRows();
    void deleteDuplicates();
    void deleteDuplicatesGroupsInRowOrder();
    void noDuplicates();
    void emptyingUndoDropsThumbnails();
    void autoTransparent();
    void autoTransparentOfTransparentCorner();
    void autoTransparentWithoutSelection();
    void styleSheetFollowsBackColor_data();
    void styleSheetFollowsBackColor();
    void updateUiReportsState();
    void addIconsAtRow();
};

void TestIconList::bindingMakesOneRowPerIcon()
{
    Browser browser({"a", "b", "c"});
    QCOMPARE(browser.view.count(), 3);
    for (int row = 0; row < 3; ++row) {
        // GetRowIcon must return the very pointer the library holds, and IconRole stores that
        // pointer as a qlonglong.
        QCOMPARE(browser.view.GetRowIcon(row), browser.library.icons.at(row));
        QCOMPARE(browser.view.item(row)->data(CWidgetIconList::IconRole).toLongLong(),
                 reinterpret_cast<qlonglong>(browser.library.icons.at(row)));
    }
    QCOMPARE(browser.RowNames(), QStringList({"a", "b", "c"}));

    // Unbinding empties the view and leaves no library bound, even though the library still
    // exists.
    browser.view.SetIconList(nullptr);
    QCOMPARE(browser.view.count(), 0);
    QVERIFY(!browser.view.GetIconList());
}

void TestIconList::rowsOutOfRangeHaveNoIcon()
{
    Browser browser({"a"});
    // Row -1 and row 1 (one past the single row) both lie outside the rows, and a null item also
    // gives no icon.
    QVERIFY(!browser.view.GetRowIcon(-1));
    QVERIFY(!browser.view.GetRowIcon(1));
    QVERIFY(!browser.view.GetRowIcon(static_cast<QListWidgetItem*>(nullptr)));
}

void TestIconList::viewWithoutLibrary()
{
    IsolatedSettings settings;
    CDataIconClipboard clipboard;
    CWidgetIconList view(&clipboard, nullptr);
    CDataIconList temporary(nullptr);
    temporary.Add(MakeIcon("stray"));
    // -1 asks for the icons to be appended; with no library bound they are not taken from the
    // source list.
    view.AddIcons(temporary, -1);
    QCOMPARE(temporary.icons.size(), 1);   // nothing to add it to: it stays where it was
    // Every command that asks nothing of the user.
    for (int command = CWidgetIconList::CmdViewStyle16; command <= CWidgetIconList::CmdSortByName;
         ++command) {
        if (command != CWidgetIconList::CmdDeleteDuplicates && command != CWidgetIconList::CmdRename)
            view.OnCommand(command);
    }
    QCOMPARE(view.count(), 0);
}

void TestIconList::nameFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("hidden");
    // Matching ignores case and looks for a substring: "ICON" is found in "my icon" and "Icons",
    // so only "cursor" is hidden.
    QTest::newRow("part of the name, any case") << "ICON" << QList<int>{2};
    QTest::newRow("empty shows every row") << "" << QList<int>{};
    QTest::newRow("nothing matches") << "zzz" << QList<int>{0, 1, 2};
}

void TestIconList::nameFilter()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, hidden);
    Browser browser({"my icon", "Icons", "cursor"});
    // Filtering by "cur" first shows that each new filter replaces the last one instead of
    // narrowing it; otherwise the empty filter could not show every row again.
    browser.view.Filter("cur");
    browser.view.Filter(filter);
    QCOMPARE(browser.HiddenRows(), hidden);
}

void TestIconList::hiddenRowLosesSelection()
{
    Browser browser({"my icon", "Icons", "cursor"});
    // Rows 0 and 2 start selected; "icon" hides row 2 ("cursor"), which must lose its selection,
    // with a single itemSelectionChanged for the change.
    browser.Select({0, 2});
    QSignalSpy selection(&browser.view, &QListWidget::itemSelectionChanged);
    browser.view.Filter("icon");
    QCOMPARE(browser.view.SelectedRows(), QList<int>{0});
    QCOMPARE(selection.count(), 1);
    QVERIFY(!browser.view.SetAllIconsShowState());   // nothing left to change
}

void TestIconList::selectAllAndInvert()
{
    Browser browser({"a1", "b", "a2", "c", "a3"});
    // "a" hides "b" and "c" (rows 1 and 3), so select-all reaches only rows 0, 2 and 4.
    browser.view.Filter("a");
    browser.view.OnCommand(CWidgetIconList::CmdSelectAll);
    QCOMPARE(browser.view.SelectedRows(), QList<int>({0, 2, 4}));

    browser.Select({0, 1});
    QSignalSpy selection(&browser.view, &QListWidget::itemSelectionChanged);
    browser.view.OnCommand(CWidgetIconList::CmdInvertSelection);
    // Shown rows 0, 2, 4 flip; hidden rows 1 (selected) and 3 (not) end unselected.
    QCOMPARE(browser.view.SelectedRows(), QList<int>({2, 4}));
    QCOMPARE(selection.count(), 1);

    // Every shown row selected: inverting empties the selection, and says so.
    browser.Select({0, 2, 4});
    selection.clear();
    browser.view.OnCommand(CWidgetIconList::CmdInvertSelection);
    QVERIFY(browser.view.SelectedRows().isEmpty());
    QCOMPARE(selection.count(), 1);
}

void TestIconList::deselectAll()
{
    Browser browser({"a", "b"});
    browser.view.OnCommand(CWidgetIconList::CmdSelectAll);
    browser.view.OnCommand(CWidgetIconList::CmdDeselectAll);
    QVERIFY(browser.view.SelectedRows().isEmpty());
}

void TestIconList::sameViewStyleTwiceChangesNothing()
{
    Browser browser({"a"});
    QSignalSpy style(&browser.view, &CWidgetIconList::viewStyleChanged);
    // Calling twice with the same style, size and depth emits viewStyleChanged only once; a change
    // of depth alone (8 to 4) still counts as a change and is saved as SpecialDepth.
    browser.view.SetViewStyle(1, QSize(-1, -1), 32);
    browser.view.SetViewStyle(1, QSize(-1, -1), 32);
    QCOMPARE(style.count(), 1);
    browser.view.SetViewStyle(4, QSize(32, 32), 8);
    browser.view.SetViewStyle(4, QSize(32, 32), 8);
    QCOMPARE(style.count(), 2);
    browser.view.SetViewStyle(4, QSize(32, 32), 4);
    QCOMPARE(style.count(), 3);
    QCOMPARE(QSettings().value("WidgetIconList/SpecialDepth").toInt(), 4);
}

void TestIconList::rawStyleIsListMode()
{
    Browser browser({"a"});
    // A fresh view starts in raw style, and raw is stored as 3 in settings.
    QCOMPARE(browser.view.GetViewStyle(), int(CWidgetIconListDelegate::ViewStyleRaw));
    QCOMPARE(browser.view.viewMode(), QListView::ListMode);
    browser.view.OnCommand(CWidgetIconList::CmdViewStyle16);
    QCOMPARE(browser.view.viewMode(), QListView::IconMode);
    QVERIFY(browser.view.dragEnabled());
    browser.view.OnCommand(CWidgetIconList::CmdViewStyleRaw);
    QCOMPARE(browser.view.viewMode(), QListView::ListMode);
    // Dragging rows stays on in every mode.
    QVERIFY(browser.view.dragEnabled());
    QVERIFY(browser.view.viewport()->acceptDrops());
    QCOMPARE(QSettings().value("WidgetIconList/ViewStyle").toInt(), 3);
}

void TestIconList::specialFormatFilter()
{
    Browser browser;
    CDataIconList extra(nullptr);
    extra.Add(MakeIcon("eight", {{48, 48, 8}}));
    extra.Add(MakeIcon("full", {{48, 48, 8}, {48, 48, 32}}));
    extra.Add(MakeIcon("empty", QList<ImageSpec>{}));
    browser.view.AddIcons(extra, -1);
    // In style 4 with 48 x 48 at depth 32, a row stays shown only if its icon has that format:
    // "eight" has only an 8-bit image and "empty" has none, so rows 0 and 2 are hidden; style 2
    // shows every row again.
    browser.view.SetViewStyle(4, QSize(48, 48), 32);
    QCOMPARE(browser.HiddenRows(), QList<int>({0, 2}));
    browser.view.SetViewStyle(2, QSize(-1, -1), 32);
    QCOMPARE(browser.HiddenRows(), QList<int>());
}

void TestIconList::infoToggle()
{
    Browser browser({"a"});
    QSignalSpy style(&browser.view, &CWidgetIconList::viewStyleChanged);
    // ShowInfo starts on; the command flips it, emits viewStyleChanged and saves false.
    QVERIFY(browser.view.IsShowInfo());
    browser.view.OnCommand(CWidgetIconList::CmdShowInfo);
    QVERIFY(!browser.view.IsShowInfo());
    QCOMPARE(style.count(), 1);
    QCOMPARE(QSettings().value("WidgetIconList/ShowInfo").toBool(), false);
}

void TestIconList::sortByName_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("sorted");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::newRow("all selected") << QStringList{"b", "A", "c"} << QList<int>{0, 1, 2}
                                  << QStringList{"A", "b", "c"} << QList<int>{0, 1, 2};
    QTest::newRow("rows 0 and 2: row 1 and 3 stay") << QStringList{"d", "c", "b", "a"} << QList<int>{0, 2}
                                                    << QStringList{"b", "c", "d", "a"} << QList<int>{0, 2};
    // A single selected row has nothing to trade places with, so the rows stay as they were even
    // though "a" would sort first.
    QTest::newRow("only the first row") << QStringList{"b", "c", "a"} << QList<int>{0}
                                        << QStringList{"b", "c", "a"} << QList<int>{0};
    QTest::newRow("already in order") << QStringList{"a", "B", "c"} << QList<int>{0, 1, 2}
                                      << QStringList{"a", "B", "c"} << QList<int>{0, 1, 2};
    // More rows than a sort takes by insertion alone: names equal but for their letter case
    // (the bits of their number say which letters are capitals) keep their order among them.
    QStringList caseVariants;
    // Bit k of i capitalises letter k; for example i = 5 (bits 0 and 2) gives "AbCde". The 20
    // values give 20 distinct spellings, all equal when case is ignored.
    for (int i = 0; i < 20; ++i) {
        QString name("abcde");
        for (int letter = 0; letter < name.size(); ++letter) {
            if (i >> letter & 1)
                name[letter] = name[letter].toUpper();
        }
        caseVariants.append(name);
    }
    QList<int> everyRow(22);
    std::iota(everyRow.begin(), everyRow.end(), 0);
    // "zed" first and "Aaron" last must swap ends, while the 20 variants between them keep their
    // relative order.
    QTest::newRow("22 rows, 20 equal but for case: their order stays")
        << QStringList{"zed"} + caseVariants + QStringList{"Aaron"} << everyRow
        << QStringList{"Aaron"} + caseVariants + QStringList{"zed"} << everyRow;
}

void TestIconList::sortByName()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, sorted);
    QFETCH(QList<int>, selectedAfter);
    Browser browser(names);
    browser.Select(selected);
    QSignalSpy changed(&browser.library, &CDataIconList::iconListChanged);
    browser.view.OnCommand(CWidgetIconList::CmdSortByName);
    QCOMPARE(browser.RowNames(), sorted);
    QCOMPARE(browser.view.SelectedRows(), selectedAfter);
    // The library's list keeps its order; only the rows move, yet the modified flag and exactly
    // one iconListChanged follow whether the row order changed.
    QCOMPARE(browser.LibraryNames(), names);
    QCOMPARE(browser.library.IsModified(), sorted != names);
    QCOMPARE(changed.count(), sorted != names ? 1 : 0);
    // Each row's icon pointer must travel with its text, not stay at the old row.
    for (int row = 0; row < browser.view.count(); ++row)
        QCOMPARE(browser.view.GetRowIcon(row)->name(), sorted.at(row));
}

void TestIconList::sortKeepsFilter()
{
    Browser browser({"d", "xc", "b", "xa"});
    // "x" hides rows 0 and 2; selecting all four rows includes the hidden ones, yet only the shown
    // "xc" and "xa" trade places, and the hidden rows end unselected.
    browser.view.Filter("x");
    browser.Select({0, 1, 2, 3});
    browser.view.OnCommand(CWidgetIconList::CmdSortByName);
    QCOMPARE(browser.RowNames(), QStringList({"d", "xa", "b", "xc"}));
    QCOMPARE(browser.HiddenRows(), QList<int>({0, 2}));
    QCOMPARE(browser.view.SelectedRows(), QList<int>({1, 3}));
}

void TestIconList::filteredSelectAllLeavesHiddenRows()
{
    Browser browser({"trader joe", "alpha", "Trader Vic", "beta", "gamma"});
    // "trader" matches rows 0 and 2 regardless of case; the check on selectedItems confirms that
    // no hidden item is selected behind SelectedRows.
    browser.view.Filter("trader");
    browser.view.OnCommand(CWidgetIconList::CmdSelectAll);
    QCOMPARE(browser.view.SelectedRows(), QList<int>({0, 2}));
    QCOMPARE(browser.view.selectedItems().size(), 2);

    browser.view.OnCommand(CWidgetIconList::CmdDelete);
    QCOMPARE(browser.LibraryNames(), QStringList({"alpha", "beta", "gamma"}));
    QCOMPARE(browser.view.count(), 3);
    // The filter still applies to the rows left after the delete; none of them contains "trader",
    // so all three are hidden until the filter is cleared.
    QCOMPARE(browser.HiddenRows(), QList<int>({0, 1, 2}));
    browser.view.Filter(QString());
    QCOMPARE(browser.RowNames(), QStringList({"alpha", "beta", "gamma"}));
}

// None of the hidden rows may stay selected for the next command after a sort.
void TestIconList::filteredSortDeselectsHiddenRows()
{
    QStringList names;
    // Names run from icon0 to icon39; "9" matches icon9, icon19, icon29 and icon39, which is the
    // count of four shown rows checked next.
    for (int i = 0; i < 40; ++i)
        names.append(QString("icon%1").arg(i));
    Browser browser(names);
    browser.view.Filter("9");
    QCOMPARE(browser.view.count() - browser.HiddenRows().size(), 4);
    browser.Select({9, 19});
    browser.view.OnCommand(CWidgetIconList::CmdSortByName);

    // Whatever the sort leaves selected must be shown, because the delete that follows acts on the
    // selection.
    QList<int> const selected = browser.view.SelectedRows();
    QVERIFY(!selected.isEmpty());
    for (int row : selected)
        QVERIFY2(!browser.view.isRowHidden(row), qPrintable(browser.view.item(row)->text()));
    QStringList selectedNames;
    for (QListWidgetItem* rowItem : browser.view.selectedItems())
        selectedNames.append(rowItem->text());
    QCOMPARE(selectedNames.size(), selected.size());

    // The delete must remove exactly the selected icons, each containing a '9', and nothing else.
    browser.view.OnCommand(CWidgetIconList::CmdDelete);
    QCOMPARE(browser.library.icons.size(), 40 - selected.size());
    for (CDataIcon* icon : std::as_const(browser.library.icons))
        QVERIFY2(!selectedNames.contains(icon->name()), qPrintable(icon->name()));
    for (QString const& name : std::as_const(selectedNames))
        QVERIFY2(name.contains('9'), qPrintable(name));
}

// Filtered to three icons, two of them selected: only those two change places, the hidden icons
// keep theirs, in the rows and in the saved order.
void TestIconList::filteredSortLeavesHiddenRows()
{
    // "star" leaves rows 1, 3 and 5 shown; only "star c" (row 1) and "star a" (row 5) are
    // selected, so they swap, and the unselected "star b" at row 3 stays.
    Browser browser({"zeta", "star c", "alpha", "star b", "gamma", "star a", "beta"});
    browser.view.Filter("star");
    QCOMPARE(browser.HiddenRows(), QList<int>({0, 2, 4, 6}));
    browser.Select({1, 5});
    browser.view.OnCommand(CWidgetIconList::CmdSortByName);
    QCOMPARE(browser.RowNames(), QStringList({"zeta", "star a", "alpha", "star b", "gamma", "star c", "beta"}));
    QCOMPARE(browser.HiddenRows(), QList<int>({0, 2, 4, 6}));
    QCOMPARE(browser.view.SelectedRows(), QList<int>({1, 5}));
    QVERIFY(browser.library.IsModified());
}

void TestIconList::sortMovesOnlyTheChosenRows()
{
    // A fixed seed makes the 200 rounds the same on every run; the pool mixes names differing only
    // in case, an empty name and digit suffixes.
    QRandomGenerator random(7);
    QStringList const pool{"a", "A", "b", "B", "ab", "Ab", "c", "", "b2", "B1"};
    for (int round = 0; round < 200; ++round) {
        int const n = 1 + random.bounded(12);
        QStringList names;
        QList<bool> movable;
        for (int i = 0; i < n; ++i) {
            names.append(pool.at(random.bounded(pool.size())));
            // About two rows in three are movable (values 1 and 2 of three), so most rounds mix
            // fixed and movable rows.
            movable.append(random.bounded(3) != 0);
        }
        QList<int> target;
        // target gives each source row's destination row, and the return value tells whether any
        // row moves.
        bool const changed = CWidgetIconListSort::SortAmong(names, movable, target);
        QStringList sorted(n);
        // Applies the permutation by placing each name at its target, so a target list that is not
        // a permutation leaves an empty slot or overwrites a name and fails the comparison.
        for (int row = 0; row < n; ++row)
            sorted[target.at(row)] = names.at(row);
        QCOMPARE(sorted, SortedAmong(names, movable));
        bool moved = false;
        // The reported change must be true exactly when some row's target differs from its own
        // index.
        for (int row = 0; row < n; ++row)
            moved = moved || target.at(row) != row;
        QCOMPARE(changed, moved);
    }
}

void TestIconList::deleteDuplicates()
{
    Browser browser;
    CDataIconList extra(nullptr);
    // A, A' and A'' are built from one pixel value and compare as duplicates; the first of them is
    // kept.
    extra.Add(MakeIcon("A", 0xFF0000FFu));
    extra.Add(MakeIcon("B", 0xFF00FF00u));
    extra.Add(MakeIcon("A'", 0xFF0000FFu));
    extra.Add(MakeIcon("C", 0xFFFF0000u));
    extra.Add(MakeIcon("A''", 0xFF0000FFu));
    browser.view.AddIcons(extra, -1);
    // Rows 2 and 4 hold A' and A''; their pointers are taken before the command so the undo stack
    // can be checked against them.
    CDataIcon* second = browser.library.icons.at(2);
    CDataIcon* third = browser.library.icons.at(4);
    browser.view.Filter("A");   // hidden rows take part too

    PromptScript prompts;
    prompts.button(QMessageBox::Ok);
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    browser.view.OnCommand(CWidgetIconList::CmdDeleteDuplicates);
    QCOMPARE(prompts.requests.size(), 1);
    QCOMPARE(prompts.requests.at(0).kind, CServicePrompt::Information);
    QCOMPARE(prompts.requests.at(0).title, QString());
    QCOMPARE(prompts.requests.at(0).text, QString("Find and delete 2 duplicate icons"));
    QCOMPARE(browser.RowNames(), QStringList({"A", "B", "C"}));
    QCOMPARE(browser.LibraryNames(), QStringList({"A", "B", "C"}));
    // After the two removals the rows are A, B and C; "A" hides B and C, at rows 1 and 2.
    QCOMPARE(browser.HiddenRows(), QList<int>({1, 2}));
    QCOMPARE(browser.view.GetUndoStack().size(), 1);
    QCOMPARE(browser.view.GetUndoStack().at(0)->icons, QList<CDataIcon*>({second, third}));
    // undoAvailable fires once, with true, because the removed icons now wait on the undo stack.
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.at(0).at(0).toBool(), true);
    QVERIFY(browser.library.IsModified());
}

void TestIconList::deleteDuplicatesGroupsInRowOrder()
{
    Browser browser;
    CDataIconList extra(nullptr);
    extra.Add(MakeIcon("A", 1));
    extra.Add(MakeIcon("B", 2));
    extra.Add(MakeIcon("B'", 2));
    extra.Add(MakeIcon("A'", 1));
    extra.Add(MakeIcon("B''", 2));
    // Two equal 16 x 16 images form a shape unlike the single-image icons, so this icon is no
    // duplicate of any of them.
    extra.Add(MakeIcon("other shape", {{16, 16, 32, 1}, {16, 16, 32, 1}}));
    browser.view.AddIcons(extra, -1);
    PromptScript prompts;
    prompts.button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdDeleteDuplicates);
    QCOMPARE(browser.RowNames(), QStringList({"A", "B", "other shape"}));
    QCOMPARE(browser.LibraryNames(), QStringList({"A", "B", "other shape"}));
    // The duplicates of A, then those of B: the order they are found in.
    QStringList grouped;
    for (CDataIcon* icon : browser.view.GetUndoStack().at(0)->icons)
        grouped.append(icon->name());
    QCOMPARE(grouped, QStringList({"A'", "B'", "B''"}));
}

void TestIconList::noDuplicates()
{
    Browser browser({"a", "b"});
    PromptScript prompts;
    prompts.button(QMessageBox::Ok);
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    browser.view.OnCommand(CWidgetIconList::CmdDeleteDuplicates);
    // Even with nothing found, the user is told, and undoAvailable still fires once, with false.
    QCOMPARE(prompts.requests.at(0).text, QString("Did not find any duplicate icons"));
    QCOMPARE(browser.view.count(), 2);
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.at(0).at(0).toBool(), false);
    QVERIFY(!browser.library.IsModified());
}

void TestIconList::emptyingUndoDropsThumbnails()
{
    Browser browser;
    CDataIconList extra(nullptr);
    extra.Add(MakeIcon("A", 1));
    extra.Add(MakeIcon("A'", 1));
    browser.view.AddIcons(extra, -1);
    // Showing and grabbing the view paints its rows, so the delegate caches a thumbnail for each
    // icon.
    browser.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser.view));
    browser.view.grab();
    CWidgetIconListDelegate& delegate = browser.view.GetDelegate();
    CDataIcon* kept = browser.library.icons.at(0);
    CDataIcon* duplicate = browser.library.icons.at(1);
    QVERIFY(delegate.CachedImage(duplicate));

    PromptScript prompts;
    prompts.button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdDeleteDuplicates);
    // The removed icon's thumbnail stays cached while the undo stack holds the icon; emptying the
    // undo stack drops that entry and leaves only the kept icon's.
    QVERIFY(delegate.Cache().Contains(reinterpret_cast<long long>(duplicate)));
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    browser.view.OnCommand(CWidgetIconList::CmdEmptyUndo);
    QCOMPARE(undo.count(), 1);
    QCOMPARE(delegate.Cache().Count(), 1);
    QVERIFY(delegate.CachedImage(kept));
}

void TestIconList::autoTransparent()
{
    Browser browser;
    CDataIconList extra(nullptr);
    CDataIcon* icon = MakeIcon("a", {{4, 4, 32, 0xFF112233u}, {2, 2, 32, 0x80112233u}});
    // Pixel 5 of the 4 x 4 image, at (1, 1), gets another colour, so it must stay opaque while
    // pixels of the corner colour turn transparent.
    icon->images.at(0)->pixel->pixels[5] = 0xFF445566u;
    extra.Add(icon);
    extra.Add(MakeIcon("untouched", {{4, 4, 32, 0xFF112233u}}));
    browser.view.AddIcons(extra, -1);
    // The flag is cleared after adding, so IsModified afterwards can only come from the command.
    browser.library.SetModified(false);
    browser.view.grab();
    QVERIFY(browser.view.GetDelegate().CachedImage(icon));

    browser.Select({0});
    // Only the selected row is changed: the second icon has the same colour and must keep its
    // opaque pixels.
    browser.view.OnCommand(CWidgetIconList::CmdAutoTransparent);
    CDataPixel const& first = *icon->images.at(0)->pixel;
    QCOMPARE(first.pixels[0], 0x00112233u);
    QCOMPARE(first.pixels[5], 0xFF445566u);
    QCOMPARE(first.pixels[15], 0x00112233u);
    // The 2 x 2 image's half-transparent pixel of the same colour also ends fully transparent.
    QCOMPARE(icon->images.at(1)->pixel->pixels[0], 0x00112233u);
    QCOMPARE(browser.library.icons.at(1)->images.at(0)->pixel->pixels[0], 0xFF112233u);
    QVERIFY(browser.library.IsModified());
    // The thumbnail is made again from the changed pixels.
    QVERIFY(!browser.view.GetDelegate().CachedImage(icon));
    browser.view.grab();
    QImage const* strip = browser.view.GetDelegate().CachedImage(icon);
    QVERIFY(strip);
    QCOMPARE(qAlpha(strip->pixel(20, 0)), 0);
    // Pixel 5 of the 4 x 4 image, at column 1 and row 1 of that image, lands at (21, 1) of the
    // strip.
    QCOMPARE(strip->pixel(21, 1), 0xFF445566u);   // pixel 5, in its slot from x 20
}

void TestIconList::autoTransparentOfTransparentCorner()
{
    Browser browser;
    CDataIconList extra(nullptr);
    extra.Add(MakeIcon("clear", {{4, 4, 32, 0x00FFFFFFu}}));
    browser.view.AddIcons(extra, -1);
    browser.library.SetModified(false);
    browser.Select({0});
    browser.view.OnCommand(CWidgetIconList::CmdAutoTransparent);
    // A corner that is already transparent leaves pixel 3 as it was, yet the icon is still marked
    // modified.
    QCOMPARE(browser.library.icons.at(0)->images.at(0)->pixel->pixels[3], 0x00FFFFFFu);
    QVERIFY(browser.library.IsModified());
}

void TestIconList::autoTransparentWithoutSelection()
{
    Browser browser({"a"});
    // With no row selected the command changes nothing and does not mark the library modified.
    browser.view.OnCommand(CWidgetIconList::CmdAutoTransparent);
    QVERIFY(!browser.library.IsModified());
}

void TestIconList::styleSheetFollowsBackColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<uint>("stored");
    // Each channel is written as two lowercase hex digits, so 10, 11 and 12 become 0a0b0c; the
    // value saved in settings is opaque.
    QTest::newRow("single digits get a zero") << QColor(10, 11, 12) << "background-color:#0a0b0c"
                                              << 0xFF0A0B0Cu;
    QTest::newRow("alpha is dropped") << QColor(255, 128, 0, 40) << "background-color:#ff8000"
                                      << 0xFFFF8000u;
}

void TestIconList::styleSheetFollowsBackColor()
{
    QFETCH(QColor, color);
    QFETCH(QString, sheet);
    QFETCH(uint, stored);
    Browser browser;
    QCOMPARE(browser.view.styleSheet(), QString("background-color:#ffffff"));
    browser.view.OnBackColorChanged(color);
    QCOMPARE(browser.view.styleSheet(), sheet);
    QCOMPARE(QSettings().value("WidgetIconList/BackColor").toUInt(), stored);

    CDataIconClipboard clipboard;
    // A second view built afterwards reads BackColor from settings, so it starts with the same
    // style sheet.
    CWidgetIconList next(&clipboard, nullptr);
    QCOMPARE(next.styleSheet(), sheet);
}

void TestIconList::updateUiReportsState()
{
    Browser browser({"a"});
    QSignalSpy undo(&browser.view, &CWidgetIconList::undoAvailable);
    QSignalSpy selection(&browser.view, &QListWidget::itemSelectionChanged);
    QSignalSpy style(&browser.view, &CWidgetIconList::viewStyleChanged);
    // UpdateUI emits each state signal once even though nothing changed, so listeners can take the
    // current state from it.
    browser.view.UpdateUI();
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.at(0).at(0).toBool(), false);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(style.count(), 1);
}

void TestIconList::addIconsAtRow()
{
    Browser browser({"a", "b"});
    CDataIconList extra(nullptr);
    extra.Add(MakeIcon("x"));
    extra.Add(MakeIcon("y"));
    QSignalSpy changed(&browser.library, &CDataIconList::iconListChanged);
    // Inserting at row 1 places x and y between a and b in the view, while the library appends
    // them at its end and empties the source list.
    browser.view.AddIcons(extra, 1);
    QCOMPARE(browser.RowNames(), QStringList({"a", "x", "y", "b"}));
    QCOMPARE(browser.LibraryNames(), QStringList({"a", "b", "x", "y"}));
    QVERIFY(extra.icons.isEmpty());
    QCOMPARE(changed.count(), 1);
    CDataIconList empty(nullptr);
    // Adding an empty list still emits iconListChanged once.
    browser.view.AddIcons(empty, -1);
    QCOMPARE(changed.count(), 2);
}

QTEST_MAIN(TestIconList)
#include "tst_iconlist.moc"
