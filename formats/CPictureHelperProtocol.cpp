#include "formats/CPictureHelperProtocol.h"

#include "model/CByteReader.h"

#include <QFile>

namespace {

constexpr std::int64_t theRequestHeader = 8;
constexpr std::int64_t theReplyHeader = 10;

void AppendU32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

void AppendU64(QByteArray& bytes, std::uint64_t value)
{
    AppendU32(bytes, std::uint32_t(value & 0xFFFFFFFFu));
    AppendU32(bytes, std::uint32_t(value >> 32));
}

CByteReader ReaderOf(QByteArray const& bytes)
{
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
}

} // namespace

std::int64_t CPictureHelperProtocol::DecodingBytes(std::int64_t budget)
{
    constexpr std::int64_t slack = std::int64_t(64) << 20;
    return 4 * budget + slack;
}

std::int64_t CPictureHelperProtocol::OwnStatusKiB(QByteArray const& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray CPictureHelperProtocol::Frame(QByteArray const& payload, std::int64_t largest)
{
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
    return std::int64_t(length) > largest ? -1 : std::int64_t(length);
}

QByteArray CPictureHelperProtocol::RequestPayload(_Request const& request)
{
    QByteArray payload;
    AppendU32(payload, std::uint32_t(request.maxImageSize.width()));
    AppendU32(payload, std::uint32_t(request.maxImageSize.height()));
    return payload + request.path.toUtf8();
}

bool CPictureHelperProtocol::ParseRequest(QByteArray const& payload, _Request& request)
{
    CByteReader const bytes = ReaderOf(payload);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!bytes.U32LE(0, width) || !bytes.U32LE(4, height) || payload.size() > LargestRequest)
        return false;
    request.maxImageSize = QSize(int(std::int32_t(width)), int(std::int32_t(height)));
    request.path = QString::fromUtf8(payload.mid(theRequestHeader));
    return !request.path.isEmpty();
}

QByteArray CPictureHelperProtocol::ReplyPayload(_Reply const& reply)
{
    QByteArray payload;
    payload.append(char(reply.result.kind));
    payload.append(char(reply.ending ? 1 : 0));
    AppendU64(payload, std::uint64_t(reply.peakKiB));
    if (reply.result.kind == CServicePictureImport::Kind::Icon)
        return payload + reply.result.icon;
    return payload + reply.result.reason.toUtf8();
}

bool CPictureHelperProtocol::ParseReply(QByteArray const& payload, _Reply& reply)
{
    CByteReader const bytes = ReaderOf(payload);
    std::uint8_t kind = 0;
    std::uint8_t ending = 0;
    std::uint32_t peakLow = 0;
    std::uint32_t peakHigh = 0;
    if (!bytes.U8(0, kind) || !bytes.U8(1, ending) || !bytes.U32LE(2, peakLow) || !bytes.U32LE(6, peakHigh))
        return false;
    if (kind > std::uint8_t(CServicePictureImport::Kind::Skipped) || ending > 1 || peakHigh > 0x7FFFFFFFu)
        return false;
    reply.result = CServicePictureImport::_Result();
    reply.result.kind = CServicePictureImport::Kind(kind);
    reply.ending = ending == 1;
    reply.peakKiB = std::int64_t((std::uint64_t(peakHigh) << 32) | peakLow);
    QByteArray const rest = payload.mid(theReplyHeader);
    if (reply.result.kind == CServicePictureImport::Kind::Icon)
        reply.result.icon = rest;
    else
        reply.result.reason = QString::fromUtf8(rest);
    return true;
}
