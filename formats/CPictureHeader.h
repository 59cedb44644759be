#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class CByteReader;

// What the header of a picture file states about the cost of decoding it, read before any image
// library decoder sees the bytes: a few bytes may claim gigabytes of pixels, or a decoder may
// spin for ever on data that ends too soon.
class CPictureHeader
{
public:
    struct _Cost
    {
        enum Verdict {
            Unknown,  // the kind states nothing that can be read cheaply: measure it as it loads
            Stated,   // decoding takes about `words` pixel words (4 bytes each) of memory
            Refused   // the data cannot be decoded safely; `reason` says why
        };
        Verdict verdict = Unknown;
        std::int64_t width = 0;
        std::int64_t height = 0;
        // The memory the decoder's image takes, in 4-byte words: wider pixels (16-bit or floating
        // point samples) count for more than one word each.
        std::int64_t words = 0;
        QString reason;  // in the user's words, when refused
    };

    // The cost of the file's bytes as the picture of that FreeImage format.
    static _Cost Examine(int freeImageFormat, CByteReader const& bytes);
    // The FreeImage formats whose headers are examined; the others always cost Unknown.
    static QList<int> Formats();

    // The helpers of the readers of each kind. The words of a bitmap of that many bits per pixel,
    // its rows padded to 4 bytes as the image library pads them; every sum and product saturates
    // at the largest int64, so no side up to 2^32 - 1 can wrap it.
    static _Cost Bitmap(std::int64_t width, std::int64_t height, int bitsPerPixel);
    static std::int64_t BitmapWords(std::int64_t width, std::int64_t height, int bitsPerPixel);
    static std::int64_t Sum(std::int64_t a, std::int64_t b);
    static std::int64_t Product(std::int64_t a, std::int64_t b);
    // The cost with further buffers the decoder takes beside its bitmap.
    static _Cost Plus(_Cost cost, std::int64_t words);
    // The dearer of two costs: a refusal outweighs any size, a stated size an unknown one.
    static _Cost Dearer(_Cost const& a, _Cost const& b);
    static _Cost Refuse(QString const& reason);
    // The reason given for a header whose fields contradict the file.
    static QString Damaged();
};
