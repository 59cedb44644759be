/*
 * Counts how many icons hold each image format (width, height, depth), so the caller learns when a
 * format first appears in the library or leaves it. Update subtracts the formats of icons no
 * longer present and adds those of icons not yet indexed. An icon already indexed is not looked at
 * again.
 */
#include "ui/CMainWindowFormats.h"

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"

#include <QSet>

QList<CMainWindowFormats::Format> CMainWindowFormats::FormatsOf(CDataIcon const& icon)
{
    QList<Format> list;
    for (CDataIconImage const* image : icon.images) {
        Format const format{image->width(), image->height(), image->depth};
        // A format held twice by one icon counts that icon once, so a count falls to zero just
        // when the last icon holding it goes.
        if (!list.contains(format))
            list.append(format);
    }
    return list;
}

// Adds step to the icon count of each format; true when a format appeared or vanished.
bool CMainWindowFormats::Count(QList<Format> const& list, int step)
{
    bool changed = false;
    for (Format const& format : list) {
        // A format not yet counted starts at 0 here.
        int& count = iconsPerFormat[format];
        count += step;
        if (count == 0) {
            iconsPerFormat.remove(format);
            changed = true;
        } else if (count == step && step > 0) {
            changed = true;
        }
    }
    return changed;
}

bool CMainWindowFormats::Update(QList<CDataIcon*> const& icons)
{
    QSet<CDataIcon const*> const present(icons.cbegin(), icons.cend());
    bool changed = false;
    for (auto it = perIcon.begin(); it != perIcon.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        changed |= Count(it.value(), -1);
        // Erasing returns the next entry, so the loop goes on without a separate increment.
        it = perIcon.erase(it);
    }
    for (CDataIcon const* icon : icons) {
        if (perIcon.contains(icon))
            continue;
        QList<Format> const list = FormatsOf(*icon);
        perIcon.insert(icon, list);
        changed |= Count(list, 1);
    }
    return changed;
}
