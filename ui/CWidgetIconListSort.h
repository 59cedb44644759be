#pragma once

#include <QList>
#include <QStringList>

// Sorting rows by name the way the list view's command does it: for each selected position in
// turn, the first row of the smallest name from there on is exchanged into it. Reached in
// O(n log n) with a tree of minima instead of a scan per position.
class CWidgetIconListSort
{
public:
    // names: the row names; selected: in, the selected rows, out, the selection afterwards;
    // target: out, the new position of every row. Returns whether any row moved.
    static bool SelectionSort(QStringList const& names, QList<bool>& selected, QList<int>& target);

    // The rank of every name in case-insensitive order; equal names share a rank.
    static QList<int> Ranks(QStringList const& names);
};
