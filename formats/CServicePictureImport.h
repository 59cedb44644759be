#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

struct FIBITMAP;

// The picture road of an import through the image library: a picture file becomes the bytes of
// an icon file of one image, scaled down to 256 pixels a side. It runs inside the picture helper
// program, where a decoder that takes too much memory or time, or faults, ends that program
// alone; it needs Qt Core and FreeImage only.
class CServicePictureImport
{
    Q_DECLARE_TR_FUNCTIONS(CServicePictureImport)
public:
    enum class Kind : std::uint8_t {
        Icon,     // `icon` holds an icon file; with a reason, of a picture read in part
        NotRead,  // the picture could not be decoded, or costs more than its budget
        Skipped   // the picture decoded but does not become an icon
    };
    struct _Result
    {
        Kind kind = Kind::NotRead;
        QByteArray icon;
        // In the user's words: why the picture was not read, or what of it was not, for an icon
        // of a picture read in part; empty for a whole picture and one outside the size limit.
        QString reason;
        // The image library's own messages about the picture, for the developer's traces.
        QStringList messages;
    };

    // The pixel words (4 bytes each) one decoded pixel of the bitmap takes: 1 for up to 32 bits,
    // 4 for floating-point RGBA.
    static std::int64_t WordsPerPixel(FIBITMAP* bitmap);
    // The words the bitmap's pixels take.
    static std::int64_t Words(FIBITMAP* bitmap);
    // The budget's reason, shared with the helper's client, which also refuses by it.
    static QString BeyondBudgetReason();

    // Whether the image library reported a failed allocation since the last call; each import
    // starts by clearing it.
    static bool TakeAllocationFailure();

    static _Result Import(QString const& path, QSize maxImageSize);
};
