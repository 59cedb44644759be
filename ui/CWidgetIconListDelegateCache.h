#pragma once

#include <QHash>
#include <QtGlobal>

#include <list>

class QImage;

// Thumbnails keyed by icon reference, bounded by the bytes they own: beyond the bound the
// least recently used entries are dropped (they are rendered again when next painted).
class CWidgetIconListDelegateCache
{
public:
    explicit CWidgetIconListDelegateCache(qint64 maxBytes);
    ~CWidgetIconListDelegateCache();
    CWidgetIconListDelegateCache(CWidgetIconListDelegateCache const&) = delete;
    CWidgetIconListDelegateCache& operator=(CWidgetIconListDelegateCache const&) = delete;

    bool Contains(long long key) const;
    // The entry, marked as most recently used; null when there is none.
    QImage* Find(long long key);
    // Takes ownership. The new entry itself is never dropped by its own insertion.
    void Insert(long long key, QImage* image, qint64 cost);
    void Remove(long long key);
    void Clear();

    int Count() const;
    qint64 Bytes() const;
    qint64 MaxBytes() const;
    void SetMaxBytes(qint64 maxBytes);

    // What an entry costs: the pixels it owns (none for a view on an icon's buffer) and its record.
    static qint64 Cost(QImage const& image, bool ownsPixels);

private:
    struct Entry
    {
        QImage* image;
        qint64 cost;
        std::list<long long>::iterator use;
    };

    void DropBeyondBound(long long keep);
    void Drop(QHash<long long, Entry>::iterator entry);

    QHash<long long, Entry> entries;
    std::list<long long> useOrder;   // most recently used first
    qint64 bytes = 0;
    qint64 maxBytes;
};
