#pragma once

#include <QHash>
#include <QList>

class CDataIcon;

// Which image formats (width, height, depth) the icons of a library hold, kept per icon so that
// a change of the library costs a look at its icon list, not at every image.
class CMainWindowFormats
{
public:
    // Brings the index up to the given icons; true when the set of formats has changed.
    bool Update(QList<CDataIcon*> const& icons);

private:
    struct Format
    {
        int width;
        int height;
        int depth;
        bool operator==(Format const& other) const = default;
    };
    friend size_t qHash(Format const& format, size_t seed)
    {
        return qHashMulti(seed, format.width, format.height, format.depth);
    }

    static QList<Format> FormatsOf(CDataIcon const& icon);
    bool Count(QList<Format> const& list, int step);

    QHash<CDataIcon const*, QList<Format>> perIcon;
    QHash<Format, int> iconsPerFormat;
};
