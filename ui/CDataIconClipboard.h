#pragma once

#include <QList>
#include <QObject>

class CDataIcon;

// The program's own clipboard: deep copies of icons, independent of any library.
class CDataIconClipboard : public QObject
{
    Q_OBJECT
public:
    CDataIconClipboard();
    ~CDataIconClipboard() override;

    void Add(QList<CDataIcon*>& list);
    void Add(CDataIcon* icon);
    void Clear();
    void UpdateUI();

    QList<CDataIcon*> icons;

signals:
    void pasteAvailable(bool enabled);
};
