#pragma once

#include <QByteArray>
#include <QIODevice>

// Whether the device took all the bytes: the icon writers treat a short write as a failed one.
inline bool WriteAll(QIODevice* device, QByteArray const& bytes)
{
    return device->write(bytes) == bytes.size();
}
