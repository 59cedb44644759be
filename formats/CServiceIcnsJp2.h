#pragma once

#include <QByteArray>

#include <cstdint>

class CDataPixel;

// The JPEG 2000 (JP2 file) codec of the 256- and 512-pixel icns elements: four 8-bit components
// red, green, blue and alpha, coded losslessly. Files of three components (red, green, blue), as
// macOS writes them, are read as opaque pictures.
class CServiceIcnsJp2
{
public:
    // A new buffer holding the picture of the JP2 file, or null when the file is refused: not three
    // or four components of one size, a side above maxSide, or data the library rejects.
    static CDataPixel* Decode(unsigned char const* data, int length, int maxSide);
    // The bytes the library holds while it decodes the JP2 file, from the size its header states;
    // 0 for a file that Decode refuses before the library sees it.
    static std::int64_t WorkingBytes(unsigned char const* data, int length, int maxSide);
    // Whether the image size segment of the JP2 file can be read and states a side above maxSide.
    static bool IsLargerThan(unsigned char const* data, int length, int maxSide);
    // The pixel words as a lossless JP2 file (no channel-definition box), or as a bare codestream:
    // red, green, blue and, with alpha, the alpha byte; false when encoding fails.
    static bool Encode(CDataPixel const& pixel, QByteArray& jp2, bool withAlpha = true, bool codestream = false);
};

// The library's messages are dropped.
void icns_opj_error_callback(char const* message, void* client);
void icns_opj_warning_callback(char const* message, void* client);
void icns_opj_info_callback(char const* message, void* client);
