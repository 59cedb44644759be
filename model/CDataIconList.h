#pragma once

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
