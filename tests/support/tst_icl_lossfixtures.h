#pragma once

// A library of ten icons as the writer lays it out, and the damage the tests of the import and of
// the main window do to it.

#include "formats/CDataIcl.h"
#include "model/CDataIconList.h"
#include "tst_icl_cutfixtures.h"
#include "tst_icl_fixtures.h"
#include "tst_pngfixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace IclLossFixtures {

using Patch = std::function<void(QByteArray& bytes)>;

// Ten icons "I1" to "I10" of two 32-bit images each, 16 and 32 pixels, as the writer lays them out:
// the data of image i of icon k is resource 2k + i, that of group k resource 20 + k, the names 30.
constexpr int kLossIcons = 10;
constexpr int kLossImages = 2 * kLossIcons;
constexpr int kNamesResource = kLossImages + kLossIcons;

inline QByteArray TenIconLibrary()
{
    CDataIconList list(nullptr);
    for (int k = 0; k < kLossIcons; ++k)
        list.Add(IclFixtures::MakeIcon(QString("I%1").arg(k + 1), {IclFixtures::MakeImage(16, 16, 32, unsigned(2 * k)),
                                                                  IclFixtures::MakeImage(32, 32, 32, unsigned(2 * k + 1))}));
    QTemporaryDir folder;
    QString const path = folder.filePath("ten.icl");
    return CDataIcl(path).Save(list.icons) == CDataIcl::NoError ? IclFixtures::ReadAll(path) : QByteArray();
}

// Where the data of the resource lies, in the writer's layout (its RVAs are file offsets).
inline qsizetype ResourceAt(QByteArray const& bytes, int resource)
{
    return IclFixtures::U32At(bytes, IclCutFixtures::DataEntry(kLossImages, kLossIcons, resource));
}

inline Patch BitCount(QList<int> const& images, quint32 bits)
{
    return [=](QByteArray& bytes) {
        for (int image : images)
            IclFixtures::PutU16At(bytes, ResourceAt(bytes, image) + 14, bits);
    };
}

inline Patch Planes(QList<int> const& images, quint32 planes)
{
    return [=](QByteArray& bytes) {
        for (int image : images)
            IclFixtures::PutU16At(bytes, ResourceAt(bytes, image) + 12, planes);
    };
}

// The images replaced by the first half of a PNG picture.
inline Patch DamagedPng(QList<int> const& images)
{
    return [=](QByteArray& bytes) {
        QByteArray const png = PngFixtures::RealPng(32, 32, Qt::red);
        QList<QByteArray> data;
        for (int resource = 0; resource <= images.last(); ++resource) {
            qsizetype const size = IclFixtures::U32At(bytes, IclCutFixtures::DataEntry(kLossImages, kLossIcons, resource) + 4);
            data += images.contains(resource) ? png.left(png.size() / 2) : bytes.mid(ResourceAt(bytes, resource), size);
        }
        bytes = IclCutFixtures::WithResourceData(bytes, kLossImages, kLossIcons, data);
    };
}

// The group's records all list an image ID that no image resource has.
inline Patch MissingId(int icon)
{
    return [=](QByteArray& bytes) {
        qsizetype const group = ResourceAt(bytes, kLossImages + icon);
        for (int k = 0; k < 2; ++k)
            IclFixtures::PutU16At(bytes, group + 6 + 14 * k + 12, 999);
    };
}

// The data entry of the resource points far past the end of the file.
inline Patch DataOutside(int resource)
{
    return [=](QByteArray& bytes) {
        IclFixtures::PutU32At(bytes, IclCutFixtures::DataEntry(kLossImages, kLossIcons, resource), 0x7FFFFF00);
    };
}

inline Patch GroupHeader(int icon, quint32 reserved)
{
    return [=](QByteArray& bytes) { IclFixtures::PutU16At(bytes, ResourceAt(bytes, kLossImages + icon), reserved); };
}

inline Patch Both(Patch const& first, Patch const& second)
{
    return [=](QByteArray& bytes) {
        first(bytes);
        second(bytes);
    };
}

// The library as a PE32+ file: a 240-byte optional header moves the section table and the section
// 16 bytes on, and the section's VirtualAddress keeps its RVAs.
inline void AsPe32Plus(QByteArray& bytes)
{
    bytes.insert(312, QByteArray(16, '\0'));
    IclFixtures::PutU16At(bytes, 84, 240);
    IclFixtures::PutU16At(bytes, 88, 0x020B);
    IclFixtures::PutU32At(bytes, 332 + 16, 368);
}

} // namespace IclLossFixtures
