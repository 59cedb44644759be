#pragma once

#include <QList>
#include <QString>

class CDataIconImage;
class QIODevice;

// A named icon: an owned, ordered list of images of the same picture. The list and its queries are
// defined in model/CDataIcon.cpp; the icon and cursor file (Load, IsWritable, Save: the directory
// and the entries it points at) in formats/CDataIconFile.cpp.
class CDataIcon
{
public:
    enum ImageType {
        Unknown = 0,
        Icon = 1,
        Cursor = 2
    };

    CDataIcon();
    CDataIcon(CDataIcon& other);
    ~CDataIcon();
    CDataIcon& operator=(CDataIcon const&) = delete;

    QString name() const;
    void SetName(QString name);
    void SetModified(bool modified);
    bool IsModified() const;

    CDataIconImage* operator[](int index) const;
    void Add(CDataIconImage* image);
    void Take(CDataIconImage* image);
    void Remove(CDataIconImage* image);
    bool operator==(CDataIcon const& other) const;
    int numBytes() const;
    CDataIconImage* IndexOf(int width, int height, int depth, bool exact) const;
    // The image to draw at a size: as IndexOf, but when no image has that size, the one of the
    // wanted depth, else the deepest, among those of the nearest size.
    CDataIconImage* ImageToDraw(int width, int height, int depth) const;

    // formats/CDataIconFile.cpp
    bool Load(QIODevice* device);
    bool Load(QString path);
    // Whether an icon file has room for the image: at most 256 pixels a side.
    static bool IsWritable(CDataIconImage const* image);
    bool Save(QIODevice* device, ImageType type, int index, int hotspotX, int hotspotY);
    bool Save(QString path, ImageType type, int index, int hotspotX, int hotspotY);

    QList<CDataIconImage*> images;
    QString iconName;
    bool modified;
};
