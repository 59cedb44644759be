/*
 * Checks that a path names a regular file, maps it read-only and private, then serves its bytes to
 * FreeImage through static callbacks that receive the object as their handle. Io rewinds the
 * position and clears the past-end flag, so it is called before each decode. Read copies from the
 * mapped or substituted bytes and records reads past the end. Seek allows positions beyond the
 * end, and Write accepts nothing.
 */
#include "formats/CPictureSource.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// What a path that is no regular file names, in the user's words.
QString NotAFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return CPictureSource::tr("it is a named pipe, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return CPictureSource::tr("it is a device, not a regular file");
    if (S_ISDIR(mode))
        return CPictureSource::tr("it is a folder, not a regular file");
    return CPictureSource::tr("it is not a regular file");
}

} // namespace

CPictureSource::~CPictureSource()
{
    // The mapping is unmapped at mappedLength, not length, because Substitute changes length while
    // the mapping keeps its own size.
    if (mapping)
        munmap(mapping, size_t(mappedLength));
}

bool CPictureSource::Open(QString const& path, QString& reason)
{
    QByteArray const name = QFile::encodeName(path);
    struct stat status = {};
    // The kind is looked at before the file is opened: opening a pipe waits for a writer.
    if (stat(name.constData(), &status) != 0) {
        reason = tr("the file could not be opened");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = NotAFile(status.st_mode);
        return false;
    }
    // Not blocking, and looked at again once open, in case the path came to name a pipe between.
    int const fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // When open or fstat fails, the error is reported only after the descriptor is closed below,
    // with the generic reason.
    bool const opened = fd >= 0 && fstat(fd, &status) == 0;
    if (opened && !S_ISREG(status.st_mode)) {
        close(fd);
        reason = NotAFile(status.st_mode);
        return false;
    }
    // An empty file is not mapped and opens with no data and a length of 0.
    if (opened && status.st_size > 0) {
        void* const mapped = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            mapping = mapped;
            mappedLength = status.st_size;
            data = static_cast<unsigned char const*>(mapped);
            length = status.st_size;
        }
    }
    // The mapping stays valid after the descriptor is closed.
    if (fd >= 0)
        close(fd);
    if (!opened || (status.st_size > 0 && !mapping)) {
        reason = tr("the file could not be opened");
        return false;
    }
    return true;
}

void CPictureSource::Substitute(QByteArray const& bytes)
{
    // Only the position is rewound here; pastEnd is cleared by Io.
    data = reinterpret_cast<unsigned char const*>(bytes.constData());
    length = bytes.size();
    position = 0;
}

FreeImageIO* CPictureSource::Io()
{
    position = 0;
    pastEnd = false;
    return &io;
}

unsigned CPictureSource::Read(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* const source = static_cast<CPictureSource*>(handle);
    // Computed in 64 bits, so the product of two unsigned values cannot wrap.
    std::int64_t const wanted = std::int64_t(size) * count;
    if (wanted == 0)
        return 0;
    std::int64_t const left = std::max<std::int64_t>(0, source->length - source->position);
    // With 10 bytes left, a read of 4096 one-byte items copies 10, returns 10 and notes nothing. A
    // read of one 4-byte record with 2 bytes left notes pastEnd, copies 2 and returns 0.
    if (wanted > left && (size > 1 || left == 0))
        source->pastEnd = true;
    std::int64_t const given = std::min(wanted, left);
    if (given > 0) {
        unsigned char const* const bytes = source->Bytes().Span(source->position, given);
        if (!bytes)
            return 0;
        std::memcpy(buffer, bytes, size_t(given));
        source->position += given;
    }
    // Integer division counts only whole items, though the position has already moved past every
    // byte copied.
    return unsigned(given / size);
}

unsigned CPictureSource::Write(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int CPictureSource::Seek(fi_handle handle, long offset, int origin)
{
    auto* const source = static_cast<CPictureSource*>(handle);
    std::int64_t base = 0;
    if (origin == SEEK_CUR)
        base = source->position;
    else if (origin == SEEK_END)
        base = source->length;
    else if (origin != SEEK_SET)
        return -1;
    // Past the end is allowed, as for a file: a read there finds nothing.
    if (offset < 0 && base < -std::int64_t(offset))
        return -1;
    // The position is kept within long's range, so Tell can always report it.
    if (offset > 0 && base > std::numeric_limits<long>::max() - offset)
        return -1;
    source->position = base + offset;
    return 0;
}

long CPictureSource::Tell(fi_handle handle)
{
    return long(static_cast<CPictureSource*>(handle)->position);
}
