#pragma once

#include "model/CDataIconBatch.h"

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

    // The copies held, in the order given, to be read; they stay the clipboard's.
    QList<CDataIcon*> icons;

signals:
    void pasteAvailable(bool enabled);

private:
    CDataIconBatch copies;
};
