#pragma once

// Icons and byte helpers shared by the icon-library tests.

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace IclFixtures {

inline unsigned int Mix(unsigned int value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    return value;
}

// An image whose pixels vary with the seed, with transparent pixels and, for indexed depths,
// a full palette, so that every part of the DIB codec is exercised.
inline CDataIconImage* MakeImage(int width, int height, int depth, unsigned int seed, bool png = false)
{
    auto* pixel = new CDataPixel(width, height);
    int const colours = depth <= 8 ? 1 << depth : 0;
    if (colours) {
        pixel->palette = new CDataPalette();
        pixel->palette->Create(colours, 0xFF000000);
        for (int i = 0; i < colours; ++i)
            pixel->palette->Set(i, 0xFF000000 | (Mix(seed * 977 + i) & 0xFFFFFF));
    }
    for (int i = 0; i < pixel->count; ++i) {
        unsigned int const noise = Mix(seed * 7919 + i);
        unsigned int word = colours ? pixel->palette->colors[noise % colours] : noise | 0xFF000000;
        if (depth == 32)
            word = noise;
        else if (noise % 5 == 0)
            word &= 0x00FFFFFF;
        pixel->pixels[i] = word;
    }
    return new CDataIconImage(pixel, depth, png);
}

inline CDataIcon* MakeIcon(QString const& name, QList<CDataIconImage*> const& images)
{
    auto* icon = new CDataIcon();
    icon->SetName(name);
    for (CDataIconImage* image : images)
        icon->Add(image);
    return icon;
}

// The image as the DIB codec gives it back after writing and reading it.
inline std::unique_ptr<CDataIconImage> StoredAsDib(CDataIconImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    image.Save(&buffer);
    buffer.seek(0);
    auto stored = std::make_unique<CDataIconImage>();
    stored->Load(&buffer);
    return stored;
}

// True when the read icon holds the written icon's images as the DIB codec stores them.
inline bool SameAsStored(CDataIcon const& read, CDataIcon const& written)
{
    if (read.images.count() != written.images.count())
        return false;
    for (int i = 0; i < read.images.count(); ++i) {
        if (!(*read.images[i] == *StoredAsDib(*written.images[i])))
            return false;
    }
    return true;
}

inline QStringList Names(CDataIconList const& list)
{
    QStringList names;
    for (CDataIcon const* icon : list.icons)
        names << icon->name();
    return names;
}

inline QByteArray ReadAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteAll(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline quint32 U32At(QByteArray const& bytes, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(bytes.at(offset + i));
    return value;
}

inline quint32 U16At(QByteArray const& bytes, qsizetype offset)
{
    return quint8(bytes.at(offset)) | quint32(quint8(bytes.at(offset + 1))) << 8;
}

inline void PutU16At(QByteArray& bytes, qsizetype offset, quint32 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8 & 0xFF);
}

inline void PutU32At(QByteArray& bytes, qsizetype offset, quint32 value)
{
    PutU16At(bytes, offset, value & 0xFFFF);
    PutU16At(bytes, offset + 2, value >> 16);
}

} // namespace IclFixtures
