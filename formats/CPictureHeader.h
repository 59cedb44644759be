#pragma once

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
};
