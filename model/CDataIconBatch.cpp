/*
 * A batch owns icons through unique_ptr and deletes any it still holds when it is destroyed.
 * Constructing from a list takes over the given pointers, while CopiesOf copies them and leaves
 * the originals with the caller. Icons lends pointers that stay owned, Release gives ownership
 * back and empties the batch, and Append moves another batch's icons to the end.
 */
#include "model/CDataIconBatch.h"

#include "model/CDataIcon.h"

#include <iterator>

CDataIconBatch::CDataIconBatch() = default;

// The batch now owns each pointer: the caller must not delete them, and each may appear only once.
CDataIconBatch::CDataIconBatch(QList<CDataIcon*> const& icons)
{
    this->icons.reserve(icons.size());
    for (CDataIcon* icon : icons)
        this->icons.emplace_back(icon);
}

CDataIconBatch CDataIconBatch::CopiesOf(QList<CDataIcon*> const& icons)
{
    CDataIconBatch copies;
    copies.icons.reserve(icons.size());
    for (CDataIcon* icon : icons)
        copies.icons.push_back(std::make_unique<CDataIcon>(*icon));
    return copies;
}

CDataIconBatch::CDataIconBatch(CDataIconBatch&& other) noexcept = default;

CDataIconBatch& CDataIconBatch::operator=(CDataIconBatch&& other) noexcept = default;

CDataIconBatch::~CDataIconBatch() = default;

QList<CDataIcon*> CDataIconBatch::Icons() const
{
    QList<CDataIcon*> held;
    held.reserve(size());
    for (std::unique_ptr<CDataIcon> const& icon : icons)
        held.append(icon.get());
    return held;
}

void CDataIconBatch::Append(CDataIconBatch&& other)
{
    // Appending a batch to itself would move its icons onto itself and then clear them all.
    if (&other == this)
        return;
    icons.insert(icons.end(), std::make_move_iterator(other.icons.begin()), std::make_move_iterator(other.icons.end()));
    // The moved-from entries are null; clearing them leaves the other batch empty.
    other.icons.clear();
}

QList<CDataIcon*> CDataIconBatch::Release()
{
    QList<CDataIcon*> released;
    released.reserve(size());
    // After release each entry is null; clearing drops them, and the caller must delete the icons.
    for (std::unique_ptr<CDataIcon>& icon : icons)
        released.append(icon.release());
    icons.clear();
    return released;
}
