/*
 * An icon owns its images through raw pointers: the destructor deletes them, and the copy
 * constructor copies each one. Add, Take and Remove mark the icon modified. Take hands the image
 * back to the caller, while Remove deletes it. IndexOf and ImageToDraw pick an image for a wanted
 * size and depth: exact first, then the deepest of that size, then the nearest by area.
 */
#include "model/CDataIcon.h"

#include "model/CDataIconImage.h"

#include <cstdlib>

CDataIcon::CDataIcon()
    : modified(false)
{
}

// The copy gets the name and copies of the images, but starts unmodified.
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

// Marks the icon modified even when the name is unchanged.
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

// The index must lie in [0, images.size()).
CDataIconImage* CDataIcon::operator[](int index) const
{
    return images[index];
}

void CDataIcon::Add(CDataIconImage* image)
{
    images.append(image);
    SetModified(true);
}

// Removes the first matching pointer; from then on the caller owns the image.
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

// Images are compared pairwise in order, so the same images in another order differ; name and flag
// are not compared.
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
    // A 6-byte header plus a 16-byte directory entry per image, as in an icon file. For example,
    // images of 1000 and 2000 bytes give 6 + 32 + 3000 = 3038.
    int total = 6 + 16 * int(images.size());
    for (CDataIconImage const* image : images)
        total += image->numBytes();
    return total;
}

CDataIconImage* CDataIcon::ImageToDraw(int width, int height, int depth) const
{
    // Wanting 32x32 at depth 8 with only 48x48 images at depths 4 and 32, the first call returns
    // the depth-4 one. The second call, for 48x48, then returns the depth-32 one.
    CDataIconImage* nearest = IndexOf(width, height, depth, false);
    if (!nearest || (nearest->width() == width && nearest->height() == height))
        return nearest;
    return IndexOf(nearest->width(), nearest->height(), depth, false);
}

CDataIconImage* CDataIcon::IndexOf(int width, int height, int depth, bool exact) const
{
    CDataIconImage* deepest = nullptr;
    for (CDataIconImage* image : images) {
        if (image->width() != width || image->height() != height)
            continue;
        if (image->depth == depth)
            return image;
        // Among images of the right size, the first of the greatest depth is kept.
        if (!deepest || image->depth > deepest->depth)
            deepest = image;
    }
    // An exact search returns null even when only the depth differs.
    if (exact)
        return nullptr;
    if (deepest)
        return deepest;
    // On an empty icon nothing is found and null is returned. Ties go to the earlier image.
    CDataIconImage* nearest = nullptr;
    qint64 nearestDifference = 0;
    qint64 const wanted = qint64(width) * height;
    for (CDataIconImage* image : images) {
        // 64-bit products cannot overflow. A 16x64 image matches a wanted 32x32 with difference 0,
        // since the areas are equal.
        qint64 const difference = std::llabs(qint64(image->width()) * image->height() - wanted);
        if (!nearest || difference < nearestDifference) {
            nearest = image;
            nearestDifference = difference;
        }
    }
    return nearest;
}
