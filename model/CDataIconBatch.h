#pragma once

#include <QList>

#include <memory>
#include <vector>

class CDataIcon;

// Icons on their way from one owner to another. Whoever holds the batch holds the icons: it can
// only be moved, and the icons it still holds when it ends are deleted with it.
class CDataIconBatch
{
public:
    CDataIconBatch();
    explicit CDataIconBatch(QList<CDataIcon*> const& icons);
    // A deep copy of each icon, in order; the icons given stay their owner's.
    static CDataIconBatch CopiesOf(QList<CDataIcon*> const& icons);
    CDataIconBatch(CDataIconBatch&& other) noexcept;
    CDataIconBatch& operator=(CDataIconBatch&& other) noexcept;
    CDataIconBatch(CDataIconBatch const&) = delete;
    CDataIconBatch& operator=(CDataIconBatch const&) = delete;
    ~CDataIconBatch();

    bool isEmpty() const { return icons.empty(); }
    qsizetype size() const { return qsizetype(icons.size()); }
    // The icons held, in order, to be read; they stay the batch's.
    QList<CDataIcon*> Icons() const;
    // Takes the other batch's icons over, after its own; the other batch is empty.
    void Append(CDataIconBatch&& other);
    // Gives every icon, in order, to the caller, who owns them from now on; the batch is empty.
    QList<CDataIcon*> Release();

private:
    std::vector<std::unique_ptr<CDataIcon>> icons;
};
