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

    // What a Load of an icon file read of what it holds: where it ended, and the entries of its
    // directory that gave no image, counted by why.
    struct _FileRead {
        enum class End {
            Whole,          // the directory was read to its end
            NotOpened,      // not a regular file, or one that cannot be opened or seeked
            NoHeader,       // shorter than the header
            DirectoryCut    // the directory lists more entries than the file holds
        };
        End end = End::Whole;
        int listed = 0;        // the entries the header counts
        int outside = 0;       // pointing at or past the end of the file
        int undecoded = 0;     // neither a PNG nor a DIB image that can be decoded
        int repeated = 0;      // pointing at an image read before
        int overlapping = 0;   // beyond the bytes a file of this size may hand the decoders
        int overBudget = 0;    // beyond the pixels a file of this size may decode
    };

    // formats/CDataIconFile.cpp
    bool Load(QIODevice* device, _FileRead* read = nullptr);
    bool Load(QString path, _FileRead* read = nullptr);
    // Whether an icon file has room for the image: at most 256 pixels a side.
    static bool IsWritable(CDataIconImage const* image);
    bool Save(QIODevice* device, ImageType type, int index, int hotspotX, int hotspotY);
    bool Save(QString path, ImageType type, int index, int hotspotX, int hotspotY);

    QList<CDataIconImage*> images;
    QString iconName;
    bool modified;
};
