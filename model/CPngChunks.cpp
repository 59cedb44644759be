#include "model/CPngChunks.h"

#include "model/CByteReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::int64_t SignatureSize = sizeof Signature;
constexpr unsigned char EndType[] = {'I', 'E', 'N', 'D'};

} // namespace

bool CPngChunks::HasSignature(CByteReader const& bytes)
{
    unsigned char const* const head = bytes.Span(0, SignatureSize);
    return head && std::memcmp(head, Signature, SignatureSize) == 0;
}

std::int64_t CPngChunks::StatedPixels(CByteReader const& bytes)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!HasSignature(bytes) || !bytes.U32BE(16, width) || !bytes.U32BE(20, height))
        return 0;
    return std::int64_t(std::min(width, LargestLength)) * std::min(height, LargestLength);
}

std::int64_t CPngChunks::ChunkBytes(std::uint32_t length)
{
    return length > LargestLength ? -1 : Framing + std::int64_t(length);
}

bool CPngChunks::IsWhole(CByteReader const& bytes)
{
    if (!HasSignature(bytes))
        return false;
    for (std::int64_t at = SignatureSize; at < bytes.size();) {
        std::uint32_t length = 0;
        if (!bytes.U32BE(at, length))
            return false;
        std::int64_t const chunk = ChunkBytes(length);
        if (chunk < 0 || !bytes.Has(at, chunk))
            return false;
        if (std::memcmp(bytes.Span(at + 4, 4), EndType, sizeof EndType) == 0)
            return true;
        at += chunk;
    }
    return true;
}

bool CPngChunks::IsWholeFile(QString const& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    unsigned char const* const mapped = file.map(0, file.size());
    return mapped && IsWhole(CByteReader(mapped, file.size()));
}
