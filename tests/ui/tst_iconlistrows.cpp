/*
 * Checks the row arithmetic behind moving, inserting and removing icon rows, with plain integer
 * lists and no widgets. Each helper fills target with the new position of every old row. OrderOf
 * inverts that into the old row at each new position, so each expected order reads as the list
 * will look afterwards. A target that is not a permutation compares as an empty list.
 */
#include "ui/CWidgetIconListRows.h"

#include <QtTest>

namespace {

// The original row at each new position; empty when the target is no permutation.
QList<int> OrderOf(QList<int> const& target)
{
    // -1 marks a position no row has claimed yet. A second claim, or a position outside 0 to size
    // − 1, empties the result; for example, target {1, 1} gives {}.
    QList<int> order(target.size(), -1);
    for (int row = 0; row < target.size(); ++row) {
        int const position = target.at(row);
        if (position < 0 || position >= order.size() || order.at(position) != -1)
            return {};
        order[position] = row;
    }
    return order;
}

} // namespace

class TestIconListRows : public QObject
{
    Q_OBJECT

private slots:
    void move_data();
    void move();
    void insert_data();
    void insert();
    void remove_data();
    void remove();
};

void TestIconListRows::move_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QList<int>>("order");

    // The position indexes the list before the move: rows 1 and 2 land before old row 4, giving 0,
    // 3, 1, 2, 4, 5.
    QTest::newRow("block forward") << 6 << QList<int>({1, 2}) << 4 << true
                                   << QList<int>({0, 3, 1, 2, 4, 5});
    QTest::newRow("block backward") << 6 << QList<int>({3, 4}) << 1 << true
                                    << QList<int>({0, 3, 4, 1, 2, 5});
    // A position equal to count appends the rows at the end.
    QTest::newRow("to the end") << 6 << QList<int>({1, 2}) << 6 << true
                                << QList<int>({0, 3, 4, 5, 1, 2});
    QTest::newRow("to the front") << 4 << QList<int>({3}) << 0 << true
                                  << QList<int>({3, 0, 1, 2});
    // Non-contiguous rows are gathered into one block, kept in row order.
    QTest::newRow("non-contiguous rows onto the first") << 6 << QList<int>({2, 5}) << 0 << true
                                                        << QList<int>({2, 5, 0, 1, 3, 4});
    QTest::newRow("non-contiguous rows around the position")
        << 6 << QList<int>({0, 4}) << 2 << true << QList<int>({1, 0, 4, 2, 3, 5});
    // Moving row 2 before row 3 leaves the order as it was, yet Move still returns true, so true
    // does not mean anything changed.
    QTest::newRow("just before the next row") << 4 << QList<int>({2}) << 3 << true
                                              << QList<int>({0, 1, 2, 3});
    QTest::newRow("every row to the end") << 3 << QList<int>({0, 1, 2}) << 3 << true
                                          << QList<int>({0, 1, 2});
    // A position inside the selected span, or on any selected row, is refused with false.
    QTest::newRow("position inside the block") << 5 << QList<int>({1, 2, 3}) << 2 << false
                                               << QList<int>();
    QTest::newRow("position on the first moved row") << 5 << QList<int>({1, 3}) << 1 << false
                                                     << QList<int>();
    QTest::newRow("position on a later moved row") << 5 << QList<int>({1, 3}) << 3 << false
                                                   << QList<int>();
    QTest::newRow("no rows") << 3 << QList<int>() << 1 << true << QList<int>({0, 1, 2});
    QTest::newRow("empty list") << 0 << QList<int>() << 0 << true << QList<int>();
}

void TestIconListRows::move()
{
    QFETCH(int, count);
    QFETCH(QList<int>, rows);
    QFETCH(int, position);
    QFETCH(bool, moves);
    QFETCH(QList<int>, order);
    QList<int> target;
    QCOMPARE(CWidgetIconListRows::Move(count, rows, position, target), moves);
    // When Move refuses, the contents of target are not checked.
    if (!moves)
        return;
    QCOMPARE(target.size(), count);
    QCOMPARE(OrderOf(target), order);
}

void TestIconListRows::insert_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QList<int>>("order");

    // New rows are numbered before to before + added − 1 and go in ahead of the given row; for
    // example, 3 rows plus 2 at row 1 gives 0, 3, 4, 1, 2.
    QTest::newRow("at the front") << 3 << 2 << 0 << true << QList<int>({3, 4, 0, 1, 2});
    QTest::newRow("in the middle") << 3 << 2 << 1 << true << QList<int>({0, 3, 4, 1, 2});
    QTest::newRow("before the last row") << 3 << 1 << 2 << true << QList<int>({0, 1, 3, 2});
    // A row at or past the end, a negative row and an empty list all return false, each being a
    // case where the new rows already stand last.
    QTest::newRow("at the end") << 3 << 2 << 3 << false << QList<int>();
    QTest::newRow("negative means the end") << 3 << 2 << -1 << false << QList<int>();
    QTest::newRow("beyond the end") << 3 << 2 << 7 << false << QList<int>();
    QTest::newRow("into an empty list") << 0 << 2 << 0 << false << QList<int>();
    // Adding nothing still returns true, with an identity order.
    QTest::newRow("nothing added") << 3 << 0 << 1 << true << QList<int>({0, 1, 2});
}

void TestIconListRows::insert()
{
    QFETCH(int, before);
    QFETCH(int, added);
    QFETCH(int, row);
    QFETCH(bool, moves);
    QFETCH(QList<int>, order);
    QList<int> target;
    QCOMPARE(CWidgetIconListRows::Insert(before, added, row, target), moves);
    if (!moves)
        return;
    QCOMPARE(target.size(), before + added);
    QCOMPARE(OrderOf(target), order);
}

void TestIconListRows::remove_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QList<int>>("order");

    // Removed rows go after the kept ones in ascending row order, whatever order they were given
    // in. The return value counts the rows that stay.
    QTest::newRow("non-contiguous rows") << 5 << QList<int>({1, 3}) << 3
                                         << QList<int>({0, 2, 4, 1, 3});
    QTest::newRow("rows out of order") << 5 << QList<int>({3, 1}) << 3
                                       << QList<int>({0, 2, 4, 1, 3});
    // A row listed twice counts once, so removing {1, 1} from 3 rows keeps 2.
    QTest::newRow("a row given twice") << 3 << QList<int>({1, 1}) << 2 << QList<int>({0, 2, 1});
    QTest::newRow("the first row") << 3 << QList<int>({0}) << 2 << QList<int>({1, 2, 0});
    QTest::newRow("the last row") << 3 << QList<int>({2}) << 2 << QList<int>({0, 1, 2});
    QTest::newRow("every row") << 3 << QList<int>({0, 1, 2}) << 0 << QList<int>({0, 1, 2});
    QTest::newRow("no rows") << 3 << QList<int>() << 3 << QList<int>({0, 1, 2});
    QTest::newRow("empty list") << 0 << QList<int>() << 0 << QList<int>();
}

void TestIconListRows::remove()
{
    QFETCH(int, count);
    QFETCH(QList<int>, rows);
    QFETCH(int, kept);
    QFETCH(QList<int>, order);
    QList<int> target;
    QCOMPARE(CWidgetIconListRows::Remove(count, rows, target), kept);
    // The target always has count entries: removed rows get positions too, after the kept rows.
    QCOMPARE(target.size(), count);
    QCOMPARE(OrderOf(target), order);
}

// No application object is created, since these checks touch no widgets.
QTEST_APPLESS_MAIN(TestIconListRows)
#include "tst_iconlistrows.moc"
