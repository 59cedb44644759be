/*
 * Keeps the copies made by CDataIconBatch::CopiesOf in copies, with icons listing them; Add
 * replaces both and reports paste available, Clear empties both without a signal, and UpdateUI
 * reports whether any are held.
 */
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
    CDataIconBatch made = CDataIconBatch::CopiesOf(list);
    icons = made.Icons();
    copies = std::move(made);
    emit pasteAvailable(true);
}

void CDataIconClipboard::Add(CDataIcon* icon)
{
    QList<CDataIcon*> list{icon};
    Add(list);
}

void CDataIconClipboard::Clear()
{
    icons.clear();
    copies = CDataIconBatch();
}

void CDataIconClipboard::UpdateUI()
{
    emit pasteAvailable(!icons.isEmpty());
}
