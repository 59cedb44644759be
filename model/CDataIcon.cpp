#include "model/CDataIcon.h"

#include "model/CByteReader.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>

CDataIcon::CDataIcon()
    : modified(false)
{
}

CDataIcon::CDataIcon(CDataIcon& other)
    : iconName(other.iconName), modified(false)
{
    images.reserve(other.images.size());
    for (CDataIconImage* image : other.images)
        images.append(new CDataIconImage(*image));
}

CDataIcon::~CDataIcon()
{
    qDeleteAll(images);
}

QString CDataIcon::name() const
{
    return iconName;
}

void CDataIcon::SetName(QString name)
{
    iconName = name;
    SetModified(true);
}

void CDataIcon::SetModified(bool modified)
{
    this->modified = modified;
}

bool CDataIcon::IsModified() const
{
    return modified;
}

CDataIconImage* CDataIcon::operator[](int index) const
{
    return images[index];
}

void CDataIcon::Add(CDataIconImage* image)
{
    images.append(image);
    SetModified(true);
}

void CDataIcon::Take(CDataIconImage* image)
{
    images.removeOne(image);
    SetModified(true);
}

void CDataIcon::Remove(CDataIconImage* image)
{
    Take(image);
    delete image;
}

bool CDataIcon::operator==(CDataIcon const& other) const
{
    if (images.size() != other.images.size())
        return false;
    for (int i = 0; i < images.size(); ++i) {
        if (!(*images[i] == *other.images[i]))
            return false;
    }
    return true;
}

int CDataIcon::numBytes() const
{
    int total = 6 + 16 * int(images.size());
    for (CDataIconImage const* image : images)
        total += image->numBytes();
    return total;
}

CDataIconImage* CDataIcon::IndexOf(int width, int height, int depth, bool exact) const
{
    CDataIconImage* deepest = nullptr;
    for (CDataIconImage* image : images) {
        if (image->width() != width || image->height() != height)
            continue;
        if (image->depth == depth)
            return image;
        if (!deepest || image->depth > deepest->depth)
            deepest = image;
    }
    if (exact)
        return nullptr;
    if (deepest)
        return deepest;
    CDataIconImage* nearest = nullptr;
    qint64 nearestDifference = 0;
    qint64 const wanted = qint64(width) * height;
    for (CDataIconImage* image : images) {
        qint64 const difference = std::llabs(qint64(image->width()) * image->height() - wanted);
        if (!nearest || difference < nearestDifference) {
            nearest = image;
            nearestDifference = difference;
        }
    }
    return nearest;
}

namespace {

constexpr int IcoHeaderSize = 6;
constexpr int IcoEntrySize = 16;
constexpr int IcoLargestSide = 256;

bool Writable(CDataIconImage const* image)
{
    return image->width() <= IcoLargestSide && image->height() <= IcoLargestSide;
}

bool WriteAll(QIODevice* device, QByteArray const& bytes)
{
    return device->write(bytes) == bytes.size();
}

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

// The byte ranges, start to end, of the images an ICO reader has taken.
using TakenRanges = std::map<qint64, qint64>;

bool Overlaps(TakenRanges const& taken, qint64 start, qint64 end)
{
    auto const after = taken.upper_bound(start);
    if (after != taken.end() && after->first < end)
        return true;
    return after != taken.begin() && std::prev(after)->second > start;
}

// Reads the image an entry points at, trying PNG first, then DIB. Data that an image already
// read has taken are not read again, so a directory whose entries all point at one large image
// cannot multiply the memory and time it costs.
CDataIconImage* ReadEntryImage(QIODevice* device, qint64 offset, quint32 bytes, TakenRanges& taken)
{
    if (!device->isSequential() && offset > device->size())
        return nullptr;
    if (!device->seek(offset))
        return nullptr;
    int const pngSize = bytes > quint32(INT_MAX) ? -1 : int(bytes);
    qint64 const end = offset + CDataIconImage::StoredBytes(*device, pngSize);
    if (Overlaps(taken, offset, end))
        return nullptr;
    auto image = std::make_unique<CDataIconImage>();
    bool read = image->LoadPNG(*device, pngSize);
    if (!read && (device->pos() == offset || device->seek(offset)))
        read = image->Load(device);
    if (!read)
        return nullptr;
    taken[offset] = end;
    return image.release();
}

} // namespace

bool CDataIcon::Load(QIODevice* device)
{
    QByteArray const header = device->read(IcoHeaderSize);
    if (header.size() != IcoHeaderSize)
        return false;
    int const count = quint8(header[4]) | quint8(header[5]) << 8;
    TakenRanges taken;
    for (int i = 0; i < count; ++i) {
        QByteArray const entry = device->read(IcoEntrySize);
        CByteReader const fields(reinterpret_cast<unsigned char const*>(entry.constData()), entry.size());
        quint32 bytes = 0;
        quint32 offset = 0;
        if (entry.size() != IcoEntrySize || !fields.U32LE(8, bytes) || !fields.U32LE(12, offset))
            return false;
        qint64 const next = device->pos();
        if (CDataIconImage* image = ReadEntryImage(device, offset, bytes, taken))
            images.append(image);
        if (!device->seek(next))
            return false;
    }
    SetModified(false);
    return !images.isEmpty();
}

bool CDataIcon::Load(QString path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && Load(&file);
}

bool CDataIcon::Save(QIODevice* device, ImageType type, int index, int hotspotX, int hotspotY)
{
    QList<CDataIconImage*> selected;
    if (index < 0) {
        std::copy_if(images.cbegin(), images.cend(), std::back_inserter(selected), Writable);
    } else if (index < images.size() && Writable(images[index])) {
        selected.append(images[index]);
    }

    QByteArray directory;
    QDataStream out(&directory, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(type) << quint16(selected.size());

    // Large images and those read as PNG go out as PNG; the encoded bytes are kept for the data part.
    QList<QByteArray> encoded;
    quint32 offset = IcoHeaderSize + IcoEntrySize * selected.size();
    for (CDataIconImage* image : selected) {
        bool const asPng = image->png || image->width() > 255 || image->height() > 255;
        encoded.append(asPng ? EncodePng(image) : QByteArray());
        if (asPng && encoded.last().isEmpty())
            return false;
        quint32 const size = asPng ? quint32(encoded.last().size()) : quint32(image->numBytes());
        bool const icon = type == Icon;
        out << quint8(image->width() % 256) << quint8(image->height() % 256) << quint8(0) << quint8(0)
            << quint16(icon ? 1 : hotspotX) << quint16(icon ? image->depth : hotspotY) << size << offset;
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
