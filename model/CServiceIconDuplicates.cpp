/*
 * Finds repeated icons in two hashing passes. A cheap key over each icon's shape and first pixel
 * words sorts the icons into buckets, and only buckets of two or more are split again by the full
 * key and compared with operator==. FirstEqual maps each index to the earliest equal icon, and
 * Find turns that map into the list of duplicates.
 */
#include "model/CServiceIconDuplicates.h"

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QByteArrayView>
#include <QHash>

#include <algorithm>

size_t CServiceIconDuplicates::Key(CDataIcon const& icon, bool full)
{
    constexpr qsizetype kPrefixWords = 16;
    // Seeding with the image count and chaining each image's width, height and depth makes the key
    // depend on the order and shape of the images. Images without pixels add only their shape.
    size_t key = qHash(icon.images.size());
    for (CDataIconImage const* image : icon.images) {
        key = qHashMulti(key, image->width(), image->height(), image->depth);
        CDataPixel const* pixel = image->pixel;
        if (!pixel || !pixel->pixels || pixel->count <= 0)
            continue;
        // Pixel words are 4 bytes each: the short key reads at most 16 of them, 64 bytes, whatever
        // the image size.
        qsizetype const words = full ? pixel->count : qMin<qsizetype>(pixel->count, kPrefixWords);
        key = qHash(QByteArrayView(reinterpret_cast<char const*>(pixel->pixels),
                                   words * qsizetype(sizeof(unsigned int))),
                    key);
    }
    return key;
}

QList<int> CServiceIconDuplicates::FirstEqual(QList<CDataIcon*> const& icons)
{
    int const n = int(icons.size());
    QList<int> first(n);
    QHash<size_t, QList<int>> byPrefix;
    for (int i = 0; i < n; ++i) {
        first[i] = i;
        // Null icons get no key, so each stays its own first.
        if (CDataIcon const* icon = icons.at(i))
            byPrefix[Key(*icon, false)].append(i);
    }
    for (QList<int> const& candidates : std::as_const(byPrefix)) {
        if (candidates.size() < 2)
            continue;
        QHash<size_t, QList<int>> groups;   // full key -> the icons that stay, in index order
        for (int i : candidates) {
            CDataIcon const& icon = *icons.at(i);
            QList<int>& kept = groups[Key(icon, true)];
            // Candidates arrive in index order, so the kept icon matched is the earliest.
            // Comparing with operator== keeps icons apart that merely share a hash.
            auto const equal = std::find_if(kept.cbegin(), kept.cend(),
                                            [&](int other) { return *icons.at(other) == icon; });
            if (equal == kept.cend())
                kept.append(i);
            else
                first[i] = *equal;
        }
    }
    return first;
}

QList<int> CServiceIconDuplicates::Find(QList<CDataIcon*> const& icons)
{
    QList<int> const first = FirstEqual(icons);
    QList<int> found;
    for (int i = 0; i < first.size(); ++i) {
        if (first.at(i) != i)
            found.append(i);
    }
    // Example: first = [0, 1, 0, 1, 0] gives [2, 3, 4], sorted to [2, 4, 3].
    std::stable_sort(found.begin(), found.end(),
                     [&first](int a, int b) { return first.at(a) < first.at(b); });
    return found;
}
