#pragma once

#include "model/CByteReader.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>

// The bytes of one picture file as the image library's decoders read them: the file is mapped
// once and read through FreeImage's handle I/O, which notes every read that asks for bytes the
// file does not hold, so that a picture cut short is told apart from a whole one. Only a regular
// file is opened: a pipe or a device is named by what it is, without opening it for reading.
class CPictureSource
{
    Q_DECLARE_TR_FUNCTIONS(CPictureSource)
public:
    CPictureSource() = default;
    ~CPictureSource();
    CPictureSource(CPictureSource const&) = delete;
    CPictureSource& operator=(CPictureSource const&) = delete;

    // Maps the file; false, with the reason in the user's words, when it is not a regular file or
    // cannot be opened.
    bool Open(QString const& path, QString& reason);
    // Serves these bytes instead of the file's, from their start; the caller keeps them alive.
    void Substitute(QByteArray const& bytes);

    CByteReader Bytes() const { return CByteReader(data, length); }
    // The handle I/O over the bytes, rewound to their start with no read past the end noted.
    FreeImageIO* Io();
    fi_handle Handle() { return this; }
    // Whether a read since the last rewind asked for bytes past the end. A read that only fills
    // a buffer (bytes one by one, starting inside the file) may ask for more than is left: the
    // readers that buffer ask so at the end of every whole file. One that starts at the end, or
    // asks for a record the file holds only in part, finds the file cut short.
    bool ReadPastEnd() const { return pastEnd; }

private:
    static unsigned Read(void* buffer, unsigned size, unsigned count, fi_handle handle);
    static unsigned Write(void* buffer, unsigned size, unsigned count, fi_handle handle);
    static int Seek(fi_handle handle, long offset, int origin);
    static long Tell(fi_handle handle);

    FreeImageIO io = {&Read, &Write, &Seek, &Tell};
    void* mapping = nullptr;
    std::int64_t mappedLength = 0;
    unsigned char const* data = nullptr;
    std::int64_t length = 0;
    std::int64_t position = 0;
    bool pastEnd = false;
};
