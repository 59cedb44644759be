/*
 * Implements the thumbnail cache on top of QCache, plus one side slot for an entry whose cost
 * exceeds the whole bound. Find and Put record the newest key. SetMaxBytes uses that key to take
 * the newest entry out before changing the bound and put it back afterwards, so it survives any
 * bound.
 */
#include "ui/CWidgetIconListDelegateCache.h"

namespace {
// The record of an entry: the QImage object, its data header and the bookkeeping here.
constexpr qint64 kEntryOverhead = 256;
}

CWidgetIconListDelegateCache::CWidgetIconListDelegateCache(qint64 maxBytes)
    : entries(maxBytes)
{
}

// An owned 32x32 ARGB32 image costs 4096 + 256 = 4352; a wrapper that does not own its pixels
// costs 256.
qint64 CWidgetIconListDelegateCache::Cost(QImage const& image, bool ownsPixels)
{
    return kEntryOverhead + (ownsPixels ? image.sizeInBytes() : 0);
}

bool CWidgetIconListDelegateCache::Contains(long long key) const
{
    return entries.contains(key) || (large && largeKey == key);
}

QImage* CWidgetIconListDelegateCache::Find(long long key)
{
    // QCache::object also marks the entry as most recently used.
    Entry* entry = large && largeKey == key ? large.get() : entries.object(key);
    if (!entry)
        return nullptr;
    newest = key;
    hasNewest = true;
    return entry->image.get();
}

void CWidgetIconListDelegateCache::Insert(long long key, QImage* image, qint64 cost)
{
    Put(key, std::make_unique<Entry>(Entry{std::unique_ptr<QImage>(image), cost}));
}

void CWidgetIconListDelegateCache::Put(long long key, std::unique_ptr<Entry> entry)
{
    // Any insertion drops the side entry, so at most one over-bound entry exists, and only while
    // it is the newest.
    large.reset();
    newest = key;
    hasNewest = true;
    // QCache would delete an object costing more than its maximum, so such an entry is kept aside
    // and the QCache is emptied.
    if (entry->cost > entries.maxCost()) {
        entries.clear();
        large = std::move(entry);
        largeKey = key;
        return;
    }
    qint64 const cost = entry->cost;
    // QCache takes ownership and may evict older entries to make room, but never the one it is
    // inserting.
    entries.insert(key, entry.release(), cost);
}

void CWidgetIconListDelegateCache::Remove(long long key)
{
    if (large && largeKey == key)
        large.reset();
    entries.remove(key);
    if (newest == key)
        hasNewest = false;
}

void CWidgetIconListDelegateCache::Clear()
{
    large.reset();
    entries.clear();
    hasNewest = false;
}

int CWidgetIconListDelegateCache::Count() const
{
    return int(entries.count()) + (large ? 1 : 0);
}

qint64 CWidgetIconListDelegateCache::Bytes() const
{
    return entries.totalCost() + (large ? large->cost : 0);
}

qint64 CWidgetIconListDelegateCache::MaxBytes() const
{
    return entries.maxCost();
}

std::unique_ptr<CWidgetIconListDelegateCache::Entry> CWidgetIconListDelegateCache::TakeNewest()
{
    if (!hasNewest)
        return nullptr;
    if (large && largeKey == newest)
        return std::move(large);
    return std::unique_ptr<Entry>(entries.take(newest));
}

// The newest entry stays, whatever the new bound.
void CWidgetIconListDelegateCache::SetMaxBytes(qint64 value)
{
    long long const key = newest;
    std::unique_ptr<Entry> keep = TakeNewest();
    // Shrinking the bound evicts the least recently used entries; the newest is outside QCache at
    // that moment, and Put puts it back, into the side slot if it now exceeds the bound.
    entries.setMaxCost(value);
    if (keep)
        Put(key, std::move(keep));
}
