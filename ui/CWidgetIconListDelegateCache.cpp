#include "ui/CWidgetIconListDelegateCache.h"

#include <QImage>

namespace {
// The record of an entry: the QImage object, its data header and the bookkeeping here.
constexpr qint64 kEntryOverhead = 256;
}

CWidgetIconListDelegateCache::CWidgetIconListDelegateCache(qint64 maxBytes)
    : maxBytes(maxBytes)
{
}

CWidgetIconListDelegateCache::~CWidgetIconListDelegateCache()
{
    Clear();
}

qint64 CWidgetIconListDelegateCache::Cost(QImage const& image, bool ownsPixels)
{
    return kEntryOverhead + (ownsPixels ? image.sizeInBytes() : 0);
}

bool CWidgetIconListDelegateCache::Contains(long long key) const
{
    return entries.contains(key);
}

QImage* CWidgetIconListDelegateCache::Find(long long key)
{
    auto const entry = entries.find(key);
    if (entry == entries.end())
        return nullptr;
    useOrder.splice(useOrder.begin(), useOrder, entry->use);
    return entry->image;
}

void CWidgetIconListDelegateCache::Insert(long long key, QImage* image, qint64 cost)
{
    Remove(key);
    useOrder.push_front(key);
    entries.insert(key, Entry{image, cost, useOrder.begin()});
    bytes += cost;
    DropBeyondBound(key);
}

void CWidgetIconListDelegateCache::Remove(long long key)
{
    auto const entry = entries.find(key);
    if (entry != entries.end())
        Drop(entry);
}

void CWidgetIconListDelegateCache::Clear()
{
    for (Entry const& entry : std::as_const(entries))
        delete entry.image;
    entries.clear();
    useOrder.clear();
    bytes = 0;
}

int CWidgetIconListDelegateCache::Count() const
{
    return int(entries.size());
}

qint64 CWidgetIconListDelegateCache::Bytes() const
{
    return bytes;
}

qint64 CWidgetIconListDelegateCache::MaxBytes() const
{
    return maxBytes;
}

void CWidgetIconListDelegateCache::SetMaxBytes(qint64 value)
{
    maxBytes = value;
    DropBeyondBound(useOrder.empty() ? 0 : useOrder.front());
}

void CWidgetIconListDelegateCache::DropBeyondBound(long long keep)
{
    while (bytes > maxBytes && !useOrder.empty() && useOrder.back() != keep)
        Drop(entries.find(useOrder.back()));
}

void CWidgetIconListDelegateCache::Drop(QHash<long long, Entry>::iterator entry)
{
    bytes -= entry->cost;
    useOrder.erase(entry->use);
    delete entry->image;
    entries.erase(entry);
}
