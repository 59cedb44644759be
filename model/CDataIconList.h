#pragma once

#include "model/CDataIconBatch.h"

#include <QList>
#include <QObject>

class CDataIcon;

// An icon library in memory; every call of SetModified, and so every change, emits iconListChanged().
class CDataIconList : public QObject
{
    Q_OBJECT
public:
    explicit CDataIconList(QObject* parent);
    ~CDataIconList() override;

    void SetModified(bool modified);
    bool IsModified() const { return modified; }
    void Add(QList<CDataIcon*> const& list);
    void Add(CDataIcon* icon);
    void Take(QList<CDataIcon*>& list);
    void TakeAll();
    // Icons handed from one owner to another go as a batch: TakeIcons empties the list into one,
    // Append takes a batch's icons over; each signals as TakeAll and Add do.
    CDataIconBatch TakeIcons();
    // Takes the given icons of the list out, in one pass, into a batch in the given order; an
    // icon not in the list, or given twice, is taken once or not at all. Signals as Take does.
    CDataIconBatch TakeIcons(QList<CDataIcon*> const& icons);
    void Append(CDataIconBatch&& batch);
    void Clear();
    void Remove(QList<CDataIcon*>& list);
    CDataIcon* operator[](int index) const;
    int numBytes() const;
    void DeleteDuplicateIcons(int* count);

    QList<CDataIcon*> icons;
    bool modified;

signals:
    void iconListChanged();
};
