/*
 * Builds the permutations that the list view applies in one pass. Move and Remove first mark the
 * chosen rows in a list of flags. They then give the unchosen rows consecutive new positions in
 * their old order and the chosen rows one consecutive block, again in their given order. Insert
 * needs no marks, because the added rows are always the tail.
 */
#include "ui/CWidgetIconListRows.h"

bool CWidgetIconListRows::Move(int count, QList<int> const& rows, int position, QList<int>& target)
{
    if (rows.contains(position))
        return false;
    QList<bool> moved(count, false);
    for (int row : rows)
        moved[row] = true;
    // Counting the unmoved rows ahead of position gives the index where the block starts. For
    // count 5, rows {1,3} and position 4, rows 0 and 2 count, so before is 2.
    int before = 0;
    for (int row = 0; row < position && row < count; ++row)
        before += moved.at(row) ? 0 : 1;
    target.resize(count);
    int next = 0;
    for (int row = 0; row < count; ++row) {
        // Skipping rows.size() numbers here leaves room for the block. In the example, rows 0 and
        // 2 get 0 and 1, row 4 gets 4, and rows 1 and 3 get 2 and 3.
        if (row == position)
            next += int(rows.size());
        if (!moved.at(row))
            target[row] = next++;
    }
    int block = before;
    for (int row : rows)
        target[row] = block++;
    return true;
}

bool CWidgetIconListRows::Insert(int before, int added, int row, QList<int>& target)
{
    // When row equals before, the added rows already start there, so nothing moves.
    if (row < 0 || row >= before)
        return false;
    target.resize(before + added);
    // For before 3, added 2 and row 1, old rows 0, 1, 2 go to 0, 3, 4, and the new rows 3 and 4 go
    // to 1 and 2.
    for (int old = 0; old < before; ++old)
        target[old] = old < row ? old : old + added;
    for (int index = 0; index < added; ++index)
        target[before + index] = row + index;
    return true;
}

int CWidgetIconListRows::Remove(int count, QList<int> const& rows, QList<int>& target)
{
    QList<bool> removed(count, false);
    for (int row : rows)
        removed[row] = true;
    target.resize(count);
    int kept = 0;
    for (int row = 0; row < count; ++row) {
        if (!removed.at(row))
            target[row] = kept++;
    }
    // Removed rows follow the kept ones, so the caller can cut everything from the returned count
    // onward.
    int tail = kept;
    for (int row = 0; row < count; ++row) {
        if (removed.at(row))
            target[row] = tail++;
    }
    return kept;
}
