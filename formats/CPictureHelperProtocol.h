#pragma once

#include "formats/CServicePictureImport.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>

// The messages between the program and its picture helper, over one stream: each is a frame of a
// 32-bit little-endian length and that many bytes. Either side checks a length against the
// largest it takes before it reads the bytes, so a broken peer cannot make the other reserve
// more.
//   request: its number (32 bits), maximum width and height (32-bit signed each), then the path
//            as the file system's bytes
//   reply:   the number of the request it answers (32 bits), kind (8 bits), whether the helper
//            ends after it (8 bits), the helper's peak resident memory in KiB (64 bits), the
//            processor time it has used in microseconds (64 bits), then three fields of a 32-bit
//            length and that many bytes: the icon file, the reason in UTF-8 and the image
//            library's messages in UTF-8, one a line; each length is checked against the bytes
//            that follow it, and none may follow the last
class CPictureHelperProtocol
{
public:
    static constexpr std::int64_t LengthBytes = 4;
    static constexpr std::int64_t LargestRequest = 64 * 1024;
    // An icon of one 256-pixel image, even uncompressed, stays far below it.
    static constexpr std::int64_t LargestReply = 16 * 1024 * 1024;

    // The memory the decoding of one picture may take beyond the helper's own at rest: four bytes
    // per pixel word of the load's budget, and the decoder's buffers, the standard bitmap and the
    // scaled copy of a picture near its budget besides.
    static std::int64_t DecodingBytes(std::int64_t budget);

    // The processor time this process has used, user and system, in microseconds.
    static std::int64_t OwnCpuMicroseconds();

    // A field of this process's /proc/self/status in KiB (the peak resident memory "VmHWM:" that
    // a reply carries, the size "VmSize:"), 0 when it cannot be read.
    static std::int64_t OwnStatusKiB(QByteArray const& field);

    struct _Request
    {
        std::uint32_t number = 0;
        QString path;
        QSize maxImageSize;
    };
    struct _Reply
    {
        std::uint32_t number = 0;
        CServicePictureImport::_Result result;
        bool ending = false;
        std::int64_t peakKiB = 0;
        std::int64_t cpuMicroseconds = 0;
    };

    // The payload's frame, or an empty array when the payload is longer than the largest.
    static QByteArray Frame(QByteArray const& payload, std::int64_t largest);
    // The payload's length from a frame's first bytes; -1 when it exceeds the largest.
    static std::int64_t PayloadLength(unsigned char const* lengthBytes, std::int64_t largest);

    static QByteArray RequestPayload(_Request const& request);
    static bool ParseRequest(QByteArray const& payload, _Request& request);
    static QByteArray ReplyPayload(_Reply const& reply);
    static bool ParseReply(QByteArray const& payload, _Reply& reply);
};
