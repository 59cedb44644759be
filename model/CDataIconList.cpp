/*
 * Owns the icons of a library and deletes them on destruction, Clear, Remove and duplicate
 * removal. Take, TakeAll and TakeIcons only unlink them, so whoever receives them, a caller or a
 * CDataIconBatch, owns them next. Each change ends in SetModified(true), which marks the list and
 * emits iconListChanged.
 */
#include "model/CDataIconList.h"

#include "model/CDataIcon.h"
#include "model/CServiceIconDuplicates.h"

#include <QSet>

CDataIconList::CDataIconList(QObject* parent)
    : QObject(parent), modified(false)
{
}

CDataIconList::~CDataIconList()
{
    qDeleteAll(icons);
}

void CDataIconList::SetModified(bool modified)
{
    this->modified = modified;
    emit iconListChanged();
}

void CDataIconList::Add(QList<CDataIcon*> const& list)
{
    icons.append(list);
    SetModified(true);
}

void CDataIconList::Add(CDataIcon* icon)
{
    icons.append(icon);
    SetModified(true);
}

void CDataIconList::Take(QList<CDataIcon*>& list)
{
    // Only unlinks: the caller still holds the icons and must dispose of them. removeOne drops the
    // first match, and an icon not in the list is passed over.
    for (CDataIcon* icon : list)
        icons.removeOne(icon);
    SetModified(true);
}

void CDataIconList::TakeAll()
{
    icons.clear();
    SetModified(true);
}

CDataIconBatch CDataIconList::TakeIcons()
{
    // The batch is built before TakeAll clears the list, so it receives every icon and the list no
    // longer deletes them.
    CDataIconBatch batch(icons);
    TakeAll();
    return batch;
}

CDataIconBatch CDataIconList::TakeIcons(QList<CDataIcon*> const& given)
{
    QSet<CDataIcon*> pending(given.cbegin(), given.cend());
    QSet<CDataIcon*> found;
    // Example: given a, b, a, x over a list b, a, c, this removes b and a and leaves c. The loop
    // below then yields a, b in the given order, and the second a finds nothing left in found.
    icons.removeIf([&](CDataIcon* icon) {
        if (!pending.remove(icon))
            return false;
        found.insert(icon);
        return true;
    });
    QList<CDataIcon*> taken;
    taken.reserve(found.size());
    for (CDataIcon* icon : given) {
        if (found.remove(icon))
            taken.append(icon);
    }
    SetModified(true);
    return CDataIconBatch(taken);
}

void CDataIconList::Append(CDataIconBatch&& batch)
{
    Add(batch.Release());
}

void CDataIconList::Clear()
{
    qDeleteAll(icons);
    icons.clear();
    SetModified(true);
}

void CDataIconList::Remove(QList<CDataIcon*>& list)
{
    Take(list);
    // An icon listed twice is still one icon, deleted once.
    QSet<CDataIcon*> const distinct(list.cbegin(), list.cend());
    qDeleteAll(distinct);
}

CDataIcon* CDataIconList::operator[](int index) const
{
    return icons[index];
}

int CDataIconList::numBytes() const
{
    int total = 0;
    for (CDataIcon const* icon : icons)
        total += icon->numBytes();
    return total;
}

void CDataIconList::DeleteDuplicateIcons(int* count)
{
    // count is set before the early return, so it reads 0 when Find reports nothing, and then the
    // list stays unsignalled.
    QList<int> const found = CServiceIconDuplicates::Find(icons);
    *count = int(found.size());
    if (found.isEmpty())
        return;
    QList<bool> duplicate(icons.size(), false);
    for (int index : found)
        duplicate[index] = true;
    QList<CDataIcon*> kept;
    kept.reserve(icons.size() - found.size());
    // Example: four icons with indices 1 and 3 reported keep icons 0 and 2, in order, and delete
    // the other two.
    for (int index = 0; index < icons.size(); ++index) {
        if (duplicate.at(index))
            delete icons.at(index);
        else
            kept.append(icons.at(index));
    }
    icons = kept;
    SetModified(true);
}
