#include "model/CDataIconList.h"

#include "model/CDataIcon.h"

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
    for (CDataIcon* icon : list)
        icons.removeOne(icon);
    SetModified(true);
}

void CDataIconList::TakeAll()
{
    icons.clear();
    SetModified(true);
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
    *count = 0;
    for (int i = 0; i < icons.size(); ++i) {
        for (int j = icons.size() - 1; j > i; --j) {
            if (*icons[j] == *icons[i]) {
                delete icons.takeAt(j);
                ++*count;
            }
        }
    }
    if (*count > 0)
        SetModified(true);
}
