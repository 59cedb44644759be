#include "model/CDataIconBatch.h"

#include "model/CDataIcon.h"

CDataIconBatch::CDataIconBatch() = default;

CDataIconBatch::CDataIconBatch(QList<CDataIcon*> const& icons)
{
    this->icons.reserve(icons.size());
    for (CDataIcon* icon : icons)
        this->icons.emplace_back(icon);
}

CDataIconBatch::CDataIconBatch(CDataIconBatch&& other) noexcept = default;

CDataIconBatch& CDataIconBatch::operator=(CDataIconBatch&& other) noexcept = default;

CDataIconBatch::~CDataIconBatch() = default;

QList<CDataIcon*> CDataIconBatch::Release()
{
    QList<CDataIcon*> released;
    released.reserve(size());
    for (std::unique_ptr<CDataIcon>& icon : icons)
        released.append(icon.release());
    icons.clear();
    return released;
}
