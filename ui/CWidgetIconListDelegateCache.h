#pragma once

#include <QCache>
#include <QImage>
#include <QtGlobal>

#include <memory>

// Thumbnails keyed by icon reference, bounded by the bytes they own: beyond the bound the
// least recently used entries are dropped (they are rendered again when next painted). The
// toolkit's cache keeps them; an entry larger than the whole bound, which it refuses, is held
// here while it is the newest, so that the row being painted always has its thumbnail.
class CWidgetIconListDelegateCache
{
public:
    explicit CWidgetIconListDelegateCache(qint64 maxBytes);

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
        std::unique_ptr<QImage> image;
        qint64 cost;
    };

    void Put(long long key, std::unique_ptr<Entry> entry);
    std::unique_ptr<Entry> TakeNewest();

    QCache<long long, Entry> entries;
    // The newest entry when it alone is above the bound; the toolkit's cache is empty then.
    std::unique_ptr<Entry> large;
    long long largeKey = 0;
    // The most recently used key, while it is still held.
    long long newest = 0;
    bool hasNewest = false;
};
