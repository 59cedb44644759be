/*
 * Builds and parses the messages exchanged with the picture helper, and reads the figures a reply
 * reports about the helper's own process. A sender builds a payload with RequestPayload or
 * ReplyPayload and wraps it with Frame. A receiver reads LengthBytes, calls PayloadLength to
 * refuse an oversized frame before reading the body, then calls ParseRequest or ParseReply. All
 * integers are written least significant byte first. The parsers read each fixed offset through
 * CByteReader and return false on a short or malformed payload.
 */
#include "formats/CPictureHelperProtocol.h"

#include "model/CByteReader.h"

#include <QFile>

#include <sys/resource.h>

namespace {

// Number, width and height sit at offsets 0, 4 and 8, so the path starts at byte 12.
constexpr std::int64_t theRequestHeader = 12;
// The reply's fixed part is 4 + 1 + 1 + 8 + 8 = 22 bytes, so its three length-prefixed fields
// start at offset 22.
constexpr std::int64_t theReplyHeader = 22;

void AppendU32(QByteArray& bytes, std::uint32_t value)
{
    // Least significant byte first: 0x11223344 appends the bytes 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

void AppendU64(QByteArray& bytes, std::uint64_t value)
{
    // The low word goes first, so the 64-bit value is little-endian as a whole.
    AppendU32(bytes, std::uint32_t(value & 0xFFFFFFFFu));
    AppendU32(bytes, std::uint32_t(value >> 32));
}

CByteReader ReaderOf(QByteArray const& bytes)
{
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
}

// A field of a 32-bit length and its bytes at offset, which moves past it.
bool ReadField(QByteArray const& payload, std::int64_t& offset, QByteArray& field)
{
    std::uint32_t length = 0;
    // The length is compared with the bytes left after its own four, so a length near 2^32 is
    // refused without any sum overflowing. For example, a 30-byte payload read at offset 22
    // accepts lengths up to 4.
    if (!ReaderOf(payload).U32LE(offset, length) || std::int64_t(length) > payload.size() - offset - 4)
        return false;
    field = payload.mid(qsizetype(offset + 4), qsizetype(length));
    offset += 4 + std::int64_t(length);
    return true;
}

void AppendField(QByteArray& payload, QByteArray const& field)
{
    AppendU32(payload, std::uint32_t(field.size()));
    payload += field;
}

std::int64_t Microseconds(timeval const& time)
{
    return std::int64_t(time.tv_sec) * 1000000 + time.tv_usec;
}

// A count of at most 63 bits.
bool ReadCount(CByteReader const& bytes, std::int64_t offset, std::int64_t& value)
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // A high word of at most 0x7FFFFFFF keeps the value non-negative as a signed 64-bit count.
    if (!bytes.U32LE(offset, low) || !bytes.U32LE(offset + 4, high) || high > 0x7FFFFFFFu)
        return false;
    value = std::int64_t((std::uint64_t(high) << 32) | low);
    return true;
}

} // namespace

std::int64_t CPictureHelperProtocol::DecodingBytes(std::int64_t budget)
{
    // 64 MiB.
    constexpr std::int64_t slack = std::int64_t(64) << 20;
    // A budget of 10,000,000 gives 40,000,000 + 67,108,864 = 107,108,864 bytes.
    return 4 * budget + slack;
}

std::int64_t CPictureHelperProtocol::OwnCpuMicroseconds()
{
    rusage usage = {};
    // The result of getrusage is not checked. Because usage starts zeroed, a failed call yields 0.
    getrusage(RUSAGE_SELF, &usage);
    return Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
}

std::int64_t CPictureHelperProtocol::OwnStatusKiB(QByteArray const& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The field carries its colon. A line "VmHWM:   12345 kB" yields 12345: the field is cut off,
    // the rest trimmed, and only the first word parsed. The unit is not read.
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray CPictureHelperProtocol::Frame(QByteArray const& payload, std::int64_t largest)
{
    // The check runs on the signed size before the 32-bit cast, so any largest below 2^32 also
    // keeps the length word exact.
    if (payload.size() > largest)
        return QByteArray();
    QByteArray frame;
    frame.reserve(LengthBytes + payload.size());
    AppendU32(frame, std::uint32_t(payload.size()));
    return frame + payload;
}

std::int64_t CPictureHelperProtocol::PayloadLength(unsigned char const* lengthBytes, std::int64_t largest)
{
    std::uint32_t length = 0;
    CByteReader(lengthBytes, LengthBytes).U32LE(0, length);
    // The comparison is in 64 bits, so a length word of 0xFFFFFFFF is compared as 4294967295 and
    // refused against any smaller largest.
    return std::int64_t(length) > largest ? -1 : std::int64_t(length);
}

QByteArray CPictureHelperProtocol::RequestPayload(_Request const& request)
{
    QByteArray payload;
    AppendU32(payload, request.number);
    AppendU32(payload, std::uint32_t(request.maxImageSize.width()));
    AppendU32(payload, std::uint32_t(request.maxImageSize.height()));
    // The path has no length of its own; it runs to the end of the payload.
    return payload + QFile::encodeName(request.path);
}

bool CPictureHelperProtocol::ParseRequest(QByteArray const& payload, _Request& request)
{
    CByteReader const bytes = ReaderOf(payload);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!bytes.U32LE(0, request.number) || !bytes.U32LE(4, width) || !bytes.U32LE(8, height)
        || payload.size() > LargestRequest)
        return false;
    // The values are read back as signed, so a width of -1, sent as 0xFFFFFFFF, comes back as -1.
    request.maxImageSize = QSize(int(std::int32_t(width)), int(std::int32_t(height)));
    request.path = QFile::decodeName(payload.mid(theRequestHeader));
    // A payload of exactly 12 bytes carries an empty path and is refused.
    return !request.path.isEmpty();
}

QByteArray CPictureHelperProtocol::ReplyPayload(_Reply const& reply)
{
    QByteArray payload;
    AppendU32(payload, reply.number);
    payload.append(char(reply.result.kind));
    payload.append(char(reply.ending ? 1 : 0));
    AppendU64(payload, std::uint64_t(reply.peakKiB));
    AppendU64(payload, std::uint64_t(reply.cpuMicroseconds));
    AppendField(payload, reply.result.icon);
    AppendField(payload, reply.result.reason.toUtf8());
    // An empty message list becomes an empty field, which ParseReply turns back into an empty list
    // rather than one empty line.
    AppendField(payload, reply.result.messages.join(QLatin1Char('\n')).toUtf8());
    return payload;
}

bool CPictureHelperProtocol::ParseReply(QByteArray const& payload, _Reply& reply)
{
    CByteReader const bytes = ReaderOf(payload);
    std::uint8_t kind = 0;
    std::uint8_t ending = 0;
    if (!bytes.U32LE(0, reply.number) || !bytes.U8(4, kind) || !bytes.U8(5, ending)
        || !ReadCount(bytes, 6, reply.peakKiB) || !ReadCount(bytes, 14, reply.cpuMicroseconds))
        return false;
    // Kinds above Skipped are refused, and ending must be exactly 0 or 1.
    if (kind > std::uint8_t(CServicePictureImport::Kind::Skipped) || ending > 1)
        return false;
    // The result is reset so that nothing from an earlier parse into the same reply lingers.
    reply.result = CServicePictureImport::_Result();
    reply.result.kind = CServicePictureImport::Kind(kind);
    reply.ending = ending == 1;
    std::int64_t offset = theReplyHeader;
    QByteArray reason;
    QByteArray messages;
    // The three fields must end exactly at the payload's end; any trailing byte refuses the reply.
    if (!ReadField(payload, offset, reply.result.icon) || !ReadField(payload, offset, reason)
        || !ReadField(payload, offset, messages) || offset != payload.size())
        return false;
    reply.result.reason = QString::fromUtf8(reason);
    if (!messages.isEmpty())
        reply.result.messages = QString::fromUtf8(messages).split(QLatin1Char('\n'));
    return true;
}
