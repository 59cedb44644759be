#include "ui/CDataIconClipboard.h"

#include "model/CDataIcon.h"

CDataIconClipboard::CDataIconClipboard()
    : QObject(nullptr)
{
}

CDataIconClipboard::~CDataIconClipboard()
{
    Clear();
}

void CDataIconClipboard::Add(QList<CDataIcon*>& list)
{
    // Copy before clearing: the list given may be our own.
    QList<CDataIcon*> copies;
    copies.reserve(list.size());
    for (CDataIcon* icon : list)
        copies.append(new CDataIcon(*icon));
    Clear();
    icons = copies;
    emit pasteAvailable(true);
}

void CDataIconClipboard::Add(CDataIcon* icon)
{
    QList<CDataIcon*> list{icon};
    Add(list);
}

void CDataIconClipboard::Clear()
{
    qDeleteAll(icons);
    icons.clear();
}

void CDataIconClipboard::UpdateUI()
{
    emit pasteAvailable(!icons.isEmpty());
}
