#pragma once

#include <QList>

#include <cstddef>

class CDataIcon;

// Finds duplicate icons. An icon is a duplicate when it equals (CDataIcon::operator==: the same
// images in the same order, names aside) an earlier icon that is not a duplicate itself, so the
// first of each set of equal icons stays. Equal icons share a key, and only icons of one key are
// compared, which keeps a list of mostly different icons from being compared pair by pair.
class CServiceIconDuplicates
{
public:
    // The indices of the duplicates: grouped by the icon they repeat, in that icon's order, and in
    // index order within a group. A null entry is never a duplicate nor repeated.
    static QList<int> Find(QList<CDataIcon*> const& icons);

    // A hash that equal icons share: their shape and, in full, every pixel word; otherwise only the
    // first words of each image, enough to tell most different icons apart without reading them all.
    static size_t Key(CDataIcon const& icon, bool full);

private:
    // For each index, the index of the icon it repeats; itself when it repeats none.
    static QList<int> FirstEqual(QList<CDataIcon*> const& icons);
};
