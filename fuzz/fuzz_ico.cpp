/*
 * Fuzzes the ICO reader straight from memory: the input is wrapped without copying in a read-only
 * buffer and loaded into an icon.
 */
#include "model/CDataIcon.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<char const*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    CDataIcon icon;
    icon.Load(&buffer);
    return 0;
}
