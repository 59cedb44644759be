#pragma once

#include <QList>
#include <QStringList>

// Sorting rows by name the way the list view's command does it: the rows it may move are put in
// case-insensitive name order among their own positions, and every other row keeps its place.
class CWidgetIconListSort
{
public:
    // names: the row names; movable: the rows that may move; target: out, the new position of
    // every row. Rows of equal names keep their order. Returns whether any row moved.
    static bool SortAmong(QStringList const& names, QList<bool> const& movable, QList<int>& target);
};
