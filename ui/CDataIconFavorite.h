#pragma once

#include "model/CDataIconList.h"

#include <QList>
#include <QObject>
#include <QString>

class CDataIcon;

// A favourites library kept in an icon library file.
class CDataIconFavorite : public QObject
{
    Q_OBJECT
public:
    explicit CDataIconFavorite(QString const& fileName);
    ~CDataIconFavorite() override;

    void Load();
    void Save();
    // Takes the icons over; an unmodified list is written out at once.
    void Add(QList<CDataIcon*>& icons);

    CDataIconList list{nullptr};
    QString fileName;
};
