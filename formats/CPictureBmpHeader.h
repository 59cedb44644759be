#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

class CByteReader;

// BMP files whose info header is one of the longer ones after BITMAPINFOHEADER (the V2 and V3 of
// Adobe, BITMAPV4HEADER and BITMAPV5HEADER, which ImageMagick and GIMP write), which the image
// library refuses: the same picture with a BITMAPINFOHEADER, which it reads. The longer headers
// add colour masks, colour space and profile fields to the same first 40 bytes; the masks become
// the BI_BITFIELDS masks that follow a short header, or plain BI_RGB where they are its own.
class CPictureBmpHeader
{
    Q_DECLARE_TR_FUNCTIONS(CPictureBmpHeader)
public:
    enum class Outcome {
        AsIs,       // no longer header: the bytes go to the image library as they are
        Rewritten,  // `copy` holds the picture with a BITMAPINFOHEADER
        Refused     // masks of a layout the image library would guess at; `reason` says so
    };
    static Outcome ToInfoHeader(CByteReader const& bytes, QByteArray& copy, QString& reason);
};
