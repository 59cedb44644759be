#pragma once

#include <QList>

// The row arithmetic of the list view's reorders, apart from any widget. Each result is a target:
// the new position of every row, a permutation of 0 to count - 1, which the view applies in one
// pass.
class CWidgetIconListRows
{
public:
    // Rows of a drop, ascending and unique, taken out and put back as one block in their order,
    // just before the row at position (count puts them at the end). False, and no target, when the
    // position is one of the rows: nothing moves.
    static bool Move(int count, QList<int> const& rows, int position, QList<int>& target);

    // The rows added after the first before rows, moved so that they start at row. False when they
    // stay where they are: row is negative, beyond before, or before itself.
    static bool Insert(int before, int added, int row, QList<int>& target);

    // The given rows moved behind the others, each part in its order, so that they can be taken
    // off the end at once. Returns how many rows stay in front.
    static int Remove(int count, QList<int> const& rows, QList<int>& target);
};
