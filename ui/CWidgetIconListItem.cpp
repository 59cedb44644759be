/*
 * Rows compare by their order key alone, and the other row is taken to be of this type too.
 */
#include "ui/CWidgetIconListItem.h"

CWidgetIconListItem::CWidgetIconListItem(QString const& text)
    : QListWidgetItem(text)
{
}

bool CWidgetIconListItem::operator<(QListWidgetItem const& other) const
{
    return orderKey < static_cast<CWidgetIconListItem const&>(other).orderKey;
}
