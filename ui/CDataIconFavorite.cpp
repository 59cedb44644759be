#include "ui/CDataIconFavorite.h"

#include "formats/CDataIcl.h"

CDataIconFavorite::CDataIconFavorite(QString const& fileName)
    : fileName(fileName)
{
}

CDataIconFavorite::~CDataIconFavorite() = default;

// Neither reading nor writing reports an error: a favourites file that cannot be read is empty.
void CDataIconFavorite::Load()
{
    CDataIcl(fileName).Load(&list);
    list.SetModified(false);
}

void CDataIconFavorite::Save()
{
    CDataIcl(fileName).Save(list.icons);
    list.SetModified(false);
}

void CDataIconFavorite::Add(QList<CDataIcon*>& icons)
{
    bool const wasModified = list.IsModified();
    list.Add(icons);
    if (!wasModified)
        Save();
}
