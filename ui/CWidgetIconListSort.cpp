/*
 * Sorts only the movable rows and hands them back exactly the positions they held, so every fixed
 * row keeps a target equal to its own index. The target starts as the identity. The movable
 * positions are collected in ascending order, and a copy is sorted by name.
 */
#include "ui/CWidgetIconListSort.h"

#include <algorithm>
#include <numeric>

bool CWidgetIconListSort::SortAmong(QStringList const& names, QList<bool> const& movable,
                                    QList<int>& target)
{
    int const n = int(names.size());
    target.resize(n);
    std::iota(target.begin(), target.end(), 0);
    QList<int> positions;
    for (int row = 0; row < n; ++row) {
        if (movable.at(row))
            positions.append(row);
    }
    QList<int> order = positions;
    // A stable sort keeps rows with names equal ignoring case in their row order.
    std::stable_sort(order.begin(), order.end(), [&names](int a, int b) {
        return QString::compare(names.at(a), names.at(b), Qt::CaseInsensitive) < 0;
    });
    bool changed = false;
    for (int i = 0; i < order.size(); ++i) {
        // The i-th row by name takes the i-th movable slot. With positions [0,2] and names "b" and
        // "a", order is [2,0], so target[2] is 0 and target[0] is 2.
        target[order.at(i)] = positions.at(i);
        changed = changed || order.at(i) != positions.at(i);
    }
    return changed;
}
