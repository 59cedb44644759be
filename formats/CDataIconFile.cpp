#include "model/CDataIcon.h"

#include "formats/WriteAll.h"
#include "model/CByteReader.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"
#include "model/CPixelBudget.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <set>

namespace {

constexpr int IcoHeaderSize = 6;
constexpr int IcoEntrySize = 16;
constexpr int IcoLargestSide = 256;
// The image count is 16 bits, sizes and offsets 32 bits.
constexpr qsizetype IcoMostImages = 0xFFFF;
constexpr quint64 IcoLargestStream = 0xFFFFFFFFu;

// The PNG stream of an image, or an empty array when it has no pixels or the toolkit cannot encode it.
QByteArray EncodePng(CDataIconImage* image)
{
    if (!image->pixel || !image->pixel->pixels)
        return QByteArray();
    std::unique_ptr<QImage> wrapper(CDataPixel::DataPixel2QImage32b(*image->pixel));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!wrapper->save(&buffer, "PNG", -1))
        bytes.clear();
    return bytes;
}

// A well-formed file hands each byte of its images to the decoders once. Entries may point into
// one another's data, so a file could ask for far more; beyond this many times its size the
// remaining entries are skipped.
constexpr qint64 IcoReadAmplification = 16;

// What an ICO reader has decoded: the offsets of the images read, and the bytes it may still
// hand to the decoders.
struct IcoReadState {
    std::set<qint64> decoded;
    qint64 fileBytes = 0;
    qint64 budget = 0;
    CPixelBudget pixels{0};
};

// No image, counted under why.
CDataIconImage* Refused(int& counter)
{
    ++counter;
    return nullptr;
}

// Reads the image an entry points at, trying PNG first, then DIB; an entry that gives none is
// counted by why. An offset already decoded is not read again, so a directory whose entries all
// point at one large image cannot multiply the memory and time it costs. Bytes that are neither
// PNG nor a DIB header are passed over at once.
CDataIconImage* ReadEntryImage(QIODevice* device, qint64 offset, quint32 bytes, IcoReadState& state,
                               CDataIcon::_FileRead& read)
{
    if (offset >= state.fileBytes || !device->seek(offset))
        return Refused(read.outside);
    if (state.decoded.count(offset))
        return Refused(read.repeated);
    int const pngSize = bytes > quint32(INT_MAX) ? -1 : int(bytes);
    // Read into the stack rather than peeked: a peek at a device without a buffer costs a buffer.
    char headBytes[CDataIconImage::HeadBytes];
    qint64 const headSize = qMax<qint64>(device->read(headBytes, CDataIconImage::HeadBytes), 0);
    QByteArray const head = QByteArray::fromRawData(headBytes, headSize);
    qint64 const stored = CDataIconImage::StoredBytes(head, pngSize);
    // An image whose data would run past the end of the file is cut, not one that overlaps others.
    if ((stored == 0 && !CDataIconImage::IsPng(head)) || stored > state.fileBytes - offset || !device->seek(offset))
        return Refused(read.undecoded);
    if (stored > state.budget)
        return Refused(read.overlapping);
    if (!state.pixels.Take(CDataIconImage::StatedPixels(head.constData(), int(head.size()))))
        return Refused(read.overBudget);
    state.budget -= stored;
    auto image = std::make_unique<CDataIconImage>();
    bool loaded = CDataIconImage::IsPng(head) && image->LoadPNG(*device, pngSize);
    if (!loaded && (device->pos() == offset || device->seek(offset)))
        loaded = image->Load(device);
    if (!loaded)
        return Refused(read.undecoded);
    state.decoded.insert(offset);
    return image.release();
}

// The images of the entries in the directory's bytes, read from a device that seeks at no cost.
// Fewer bytes than the entries need end the read with false, keeping the images read before.
bool ReadEntries(QIODevice* device, int count, QByteArray const& directory, QList<CDataIconImage*>& images,
                 CDataIcon::_FileRead& read)
{
    IcoReadState state;
    state.fileBytes = device->size();
    state.budget = IcoReadAmplification * state.fileBytes;
    state.pixels = CPixelBudget(state.fileBytes);
    CByteReader const fields(reinterpret_cast<unsigned char const*>(directory.constData()), directory.size());
    for (int i = 0; i < count; ++i) {
        quint32 bytes = 0;
        quint32 offset = 0;
        qint64 const entry = qint64(i) * IcoEntrySize;
        if (!fields.U32LE(entry + 8, bytes) || !fields.U32LE(entry + 12, offset)) {
            read.end = CDataIcon::_FileRead::End::DirectoryCut;
            return false;
        }
        if (CDataIconImage* image = ReadEntryImage(device, offset, bytes, state, read))
            images.append(image);
    }
    return true;
}

// The bytes of a random-access stream, for looks at its entries that cost what they read: a
// buffer's own array without a copy, any other device read once. A buffered device would read
// ahead a chunk at every seek, and a file would ask the system its size; a mapping would cost
// more to release than a small file costs to read.
QByteArray StreamBytes(QIODevice* device)
{
    if (auto* buffer = qobject_cast<QBuffer*>(device))
        return buffer->data();
    qint64 const at = device->pos();
    QByteArray const bytes = device->seek(0) ? device->readAll() : QByteArray();
    device->seek(at);
    return bytes;
}

} // namespace

// A device that cannot seek reaches no image; any other is read through an unbuffered view of its
// bytes, so that a directory of 65,535 entries costs what its entries point at.
bool CDataIcon::Load(QIODevice* device, _FileRead* read)
{
    _FileRead own;
    _FileRead& counts = read ? *read : own;
    counts = _FileRead();
    counts.end = _FileRead::End::NotOpened;
    if (device->isSequential())
        return false;
    QByteArray bytes = StreamBytes(device);
    QBuffer view(&bytes);
    if (!view.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !view.seek(device->pos()))
        return false;
    counts.end = _FileRead::End::NoHeader;
    QByteArray const header = view.read(IcoHeaderSize);
    if (header.size() != IcoHeaderSize)
        return false;
    counts.end = _FileRead::End::Whole;
    counts.listed = quint8(header[4]) | quint8(header[5]) << 8;
    if (!ReadEntries(&view, counts.listed, view.read(qint64(counts.listed) * IcoEntrySize), images, counts))
        return false;
    SetModified(false);
    return !images.isEmpty();
}

bool CDataIcon::Load(QString path, _FileRead* read)
{
    // Only a regular file can hold an icon: opening a pipe would wait for a writer, and a device
    // would be read without end.
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        return Load(&file, read);
    if (read)
        *read = _FileRead{_FileRead::End::NotOpened};
    return false;
}

bool CDataIcon::IsWritable(CDataIconImage const* image)
{
    return image->width() <= IcoLargestSide && image->height() <= IcoLargestSide;
}

bool CDataIcon::Save(QIODevice* device, ImageType type, int index, int hotspotX, int hotspotY)
{
    QList<CDataIconImage*> selected;
    if (index < 0) {
        std::copy_if(images.cbegin(), images.cend(), std::back_inserter(selected), IsWritable);
    } else if (index < images.size() && IsWritable(images[index])) {
        selected.append(images[index]);
    }

    if (selected.size() > IcoMostImages)
        return false;

    QByteArray directory;
    QDataStream out(&directory, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(type) << quint16(selected.size());

    // Large images and those read as PNG go out as PNG; the encoded bytes are kept for the data part.
    QList<QByteArray> encoded;
    quint64 offset = IcoHeaderSize + IcoEntrySize * selected.size();
    for (CDataIconImage* image : selected) {
        bool const asPng = image->png || image->width() > 255 || image->height() > 255;
        encoded.append(asPng ? EncodePng(image) : QByteArray());
        if (asPng && encoded.last().isEmpty())
            return false;
        quint64 const size = asPng ? quint64(encoded.last().size()) : quint64(image->numBytes());
        if (offset + size > IcoLargestStream)
            return false;
        bool const icon = type == Icon;
        out << quint8(image->width() % 256) << quint8(image->height() % 256) << quint8(0) << quint8(0)
            << quint16(icon ? 1 : hotspotX) << quint16(icon ? image->depth : hotspotY) << quint32(size)
            << quint32(offset);
        offset += size;
    }
    if (!WriteAll(device, directory))
        return false;

    for (int i = 0; i < selected.size(); ++i) {
        bool const written = encoded[i].isEmpty() ? selected[i]->Save(device) : WriteAll(device, encoded[i]);
        if (!written)
            return false;
    }
    SetModified(false);
    return true;
}

bool CDataIcon::Save(QString path, ImageType type, int index, int hotspotX, int hotspotY)
{
    // Written aside and renamed over the old file only when complete, so a failure keeps it whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!Save(&file, type, index, hotspotX, hotspotY)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
