#include "formats/CServicePictureImport.h"

#include "formats/CPictureBmpHeader.h"
#include "formats/CPictureHeader.h"
#include "formats/CPictureKind.h"
#include "formats/CPictureSource.h"
#include "formats/CServiceConversion.h"
#include "formats/CServicePictureEncoder.h"
#include "model/CByteReader.h"
#include "model/CPixelBudget.h"
#include "model/CPngChunks.h"

#include <FreeImage.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

using Bitmap = CServiceConversion::Bitmap;
using Memory = CServicePictureEncoder::Memory;

// The icon writer keeps pictures up to this side; larger ones are scaled down to it.
constexpr int theLargestIconSide = 256;

std::atomic<bool> theAllocationFailed{false};

// The first messages of the picture being decoded, kept in place: a reader may speak when the
// memory limit leaves nothing to allocate.
constexpr int theKeptMessages = 8;
constexpr std::size_t theMessageBytes = 240;
char theMessages[theKeptMessages][theMessageBytes];
std::atomic<int> theMessageCount{0};

// The image library's readers say why they gave up, or what they passed over, only through
// this message; an allocation that failed under the memory limit is told apart by it.
void WatchMessages(FREE_IMAGE_FORMAT, char const* message)
{
    if (!message)
        return;
    if (std::strstr(message, "allocation failed"))
        theAllocationFailed = true;
    int const index = theMessageCount;
    if (index >= theKeptMessages)
        return;
    std::strncpy(theMessages[index], message, theMessageBytes - 1);
    theMessages[index][theMessageBytes - 1] = '\0';
    theMessageCount = index + 1;
}

// The messages since the last call, each once, trimmed; the store is emptied.
QStringList TakeMessages()
{
    QStringList messages;
    for (int i = 0; i < std::min(theMessageCount.load(), theKeptMessages); ++i) {
        QString const message = QString::fromUtf8(theMessages[i]).trimmed();
        if (!message.isEmpty() && !messages.contains(message))
            messages += message;
    }
    theMessageCount = 0;
    return messages;
}

// Whether the bytes bear the signature of another kind than the name's; reason then names both.
bool HoldsAnotherKind(FREE_IMAGE_FORMAT named, CPictureSource& source, QString& reason)
{
    return CPictureKind::Misnamed(named, FreeImage_GetFileTypeFromHandle(source.Io(), source.Handle(), 0), reason);
}

// Whether the decoder asked for bytes past the end of the file. The JPEG 2000 file reader looks
// for further boxes after its picture, at the end of every whole file.
bool EndsEarly(FREE_IMAGE_FORMAT format, CPictureSource const& source)
{
    return format != FIF_JP2 && source.ReadPastEnd();
}

bool SaysDataEnds(QString const& message)
{
    static char const* const words[] = {"premature end", "unexpected end", "end of file", "eof ", "read error"};
    return std::any_of(std::begin(words), std::end(words),
                       [&message](char const* word) { return message.contains(QLatin1String(word), Qt::CaseInsensitive); });
}

bool SaysNotOfItsKind(QString const& message)
{
    return message.startsWith(QLatin1String("Invalid magic number")) || message.startsWith(QLatin1String("Not a "));
}

// Why a decoder refused the picture: its own first message, in clearer words for a file that
// ends too soon or a header not of its kind.
QString RefusalReason(FREE_IMAGE_FORMAT format, bool cut, QStringList const& messages)
{
    QString const message = messages.value(0);
    if (cut || SaysDataEnds(message))
        return CServicePictureImport::tr("the file ends before the picture does");
    QString const name = CPictureKind::Name(format);
    if (!name.isEmpty() && SaysNotOfItsKind(message))
        return CServicePictureImport::tr("its header is not that of %1 picture").arg(name);
    if (message.isEmpty())
        return CServicePictureImport::tr("the picture could not be decoded");
    return CServicePictureImport::tr("the picture could not be decoded: %1").arg(message);
}

// What of a decoded picture is not the file's, or an empty reason for a whole one.
QString PartReason(bool cut, QStringList const& messages)
{
    if (cut || std::any_of(messages.begin(), messages.end(), SaysDataEnds))
        return CServicePictureImport::tr("the file ends before the picture does; the rest is blank");
    if (!messages.isEmpty())
        return CServicePictureImport::tr("its data is damaged: %1").arg(messages.first());
    return QString();
}

// The picture scaled so that its longer side is at most 256 pixels, or the picture itself.
// The factor and the products are single precision on purpose: 282 pixels become 255, not 256.
FIBITMAP* ScaledToIconSize(FIBITMAP* bitmap, Bitmap& scaled)
{
    int const width = static_cast<int>(FreeImage_GetWidth(bitmap));
    int const height = static_cast<int>(FreeImage_GetHeight(bitmap));
    int const longer = std::max(width, height);
    if (longer <= theLargestIconSide)
        return bitmap;
    float const factor = static_cast<float>(theLargestIconSide) / static_cast<float>(longer);
    int const newWidth = std::min(theLargestIconSide, static_cast<int>(static_cast<float>(width) * factor));
    int const newHeight = std::min(theLargestIconSide, static_cast<int>(static_cast<float>(height) * factor));
    scaled.reset(FreeImage_Rescale(bitmap, newWidth, newHeight, FILTER_BOX));
    return scaled.get();
}

// The tone-mapped colours of a floating-point picture with alpha, with its alpha carried over:
// the tone mapping gives 24 bits.
FIBITMAP* ToneMappedWithAlpha(FIBITMAP* bitmap)
{
    Bitmap const colour(FreeImage_ToneMapping(bitmap, FITMO_DRAGO03, 0, 0));
    FIBITMAP* const result = colour ? FreeImage_ConvertTo32Bits(colour.get()) : nullptr;
    if (!result)
        return nullptr;
    unsigned const width = FreeImage_GetWidth(bitmap);
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
        auto const* source = reinterpret_cast<FIRGBAF const*>(FreeImage_GetScanLine(bitmap, int(y)));
        BYTE* target = FreeImage_GetScanLine(result, int(y));
        for (unsigned x = 0; x < width; ++x)
            target[4 * x + FI_RGBA_ALPHA] = BYTE(std::clamp(source[x].alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return result;
}

// The ICO writer stores whatever bits it is given, so a picture of 16 bits per channel, of
// floating-point samples or of 16 bits per pixel would come back as an unreadable or garbled
// icon. Such pictures are first turned into ordinary 8-, 24- or 32-bit bitmaps.
FIBITMAP* StandardBitmap(FIBITMAP* bitmap, Bitmap& converted)
{
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        if (FreeImage_GetBPP(bitmap) != 16)
            return bitmap;
        converted.reset(FreeImage_ConvertTo24Bits(bitmap));
        break;
    case FIT_UINT16:
        // The high byte of each grey level, as for 16-bit colour channels; the standard
        // conversion would stretch the levels over the whole range.
        converted.reset(FreeImage_ConvertTo8Bits(bitmap));
        break;
    case FIT_RGB16:
        converted.reset(FreeImage_ConvertTo24Bits(bitmap));
        break;
    case FIT_RGBA16:
        converted.reset(FreeImage_ConvertTo32Bits(bitmap));
        break;
    case FIT_RGBF:
        converted.reset(FreeImage_ToneMapping(bitmap, FITMO_DRAGO03, 0, 0));
        break;
    case FIT_RGBAF:
        converted.reset(ToneMappedWithAlpha(bitmap));
        break;
    default:
        converted.reset(FreeImage_ConvertToStandardType(bitmap, TRUE));
        break;
    }
    return converted.get();
}

bool ExceedsLimit(FIBITMAP* bitmap, QSize maxImageSize)
{
    int const width = static_cast<int>(FreeImage_GetWidth(bitmap));
    int const height = static_cast<int>(FreeImage_GetHeight(bitmap));
    return (maxImageSize.width() > 0 && width > maxImageSize.width())
        || (maxImageSize.height() > 0 && height > maxImageSize.height());
}

// Whether a picture takes more pixel words than one load of its file may decode. The import
// scales every picture down to 256 pixels a side, and a real picture of that many pixels takes
// far more bytes than a few kilobytes whose header claims millions.
bool BeyondBudget(FIBITMAP* bitmap, std::int64_t fileBytes)
{
    return !CPixelBudget(fileBytes).Take(CServicePictureImport::Words(bitmap));
}

// The refusal of what the header states, before any decoder sees the bytes, or false when
// decoding may go on.
bool RefusedByHeader(FREE_IMAGE_FORMAT format, CByteReader const& bytes, std::int64_t fileBytes, QString& reason)
{
    CPictureHeader::_Cost const cost = CPictureHeader::Examine(format, bytes);
    if (cost.verdict == CPictureHeader::_Cost::Refused) {
        reason = cost.reason;
        return true;
    }
    if (cost.verdict == CPictureHeader::_Cost::Stated && !CPixelBudget(fileBytes).Take(cost.words)) {
        reason = CServicePictureImport::BeyondBudgetReason();
        return true;
    }
    return false;
}

// FreeImage's ICO writer turns the picture into an icon file in memory; it refuses every
// picture that is not square or whose side lies outside 16 to 256 pixels.
bool EncodeAsIconFile(FIBITMAP* bitmap, QByteArray& bytes)
{
    Memory const memory(FreeImage_OpenMemory(nullptr, 0));
    if (!memory || !FreeImage_SaveToMemory(FIF_ICO, bitmap, memory.get(), 0))
        return false;
    long const length = FreeImage_TellMemory(memory.get());
    if (length < 0 || !FreeImage_SeekMemory(memory.get(), 0, SEEK_SET))
        return false;
    bytes.resize(static_cast<qsizetype>(length));
    unsigned const read = FreeImage_ReadMemory(bytes.data(), 1, static_cast<unsigned>(length), memory.get());
    return read == static_cast<unsigned>(length);
}

// FreeImage's ICO writer takes only square pictures of 16 to 256 pixels a side.
bool BecomesIcon(FIBITMAP* picture)
{
    unsigned const side = FreeImage_GetWidth(picture);
    return side == FreeImage_GetHeight(picture) && side >= 16 && side <= unsigned(theLargestIconSide);
}

CServicePictureImport::_Result NotRead(QString const& reason)
{
    return {CServicePictureImport::Kind::NotRead, QByteArray(), reason, QStringList()};
}

CServicePictureImport::_Result Skipped(QString const& reason = QString())
{
    return {CServicePictureImport::Kind::Skipped, QByteArray(), reason, QStringList()};
}

// The reason of a load or conversion that gave up: for lack of memory, or the decoder's.
CServicePictureImport::_Result FailedLoad(FREE_IMAGE_FORMAT format, bool cut = false)
{
    QStringList const messages = TakeMessages();
    CServicePictureImport::_Result result = NotRead(CServicePictureImport::TakeAllocationFailure()
                                                        ? CServicePictureImport::BeyondBudgetReason()
                                                        : RefusalReason(format, cut, messages));
    result.messages = messages;
    return result;
}

CServicePictureImport::_Result Encoded(FREE_IMAGE_FORMAT format, FIBITMAP* loaded)
{
    Bitmap converted;
    FIBITMAP* const standard = StandardBitmap(loaded, converted);
    if (!standard)
        return FailedLoad(format);
    Bitmap scaled;
    FIBITMAP* const picture = ScaledToIconSize(standard, scaled);
    if (!picture)
        return FailedLoad(format);
    if (!BecomesIcon(picture))
        return Skipped(CServicePictureImport::tr("not an icon's shape: %1×%2")
                           .arg(FreeImage_GetWidth(loaded))
                           .arg(FreeImage_GetHeight(loaded)));
    CServicePictureImport::_Result result{CServicePictureImport::Kind::Icon, QByteArray(), QString(), QStringList()};
    if (!EncodeAsIconFile(picture, result.icon))
        return FailedLoad(format);
    return result;
}

// Whether a picture's header, as the image library reads it alone, refuses the picture or states
// more than one load may decode. Formats whose reader cannot read the header alone pass, and are
// measured once loaded.
bool RefusedWithoutPixels(FREE_IMAGE_FORMAT format, CPictureSource& source, std::int64_t fileBytes,
                          CServicePictureImport::_Result& refusal)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return false;
    Bitmap const header(FreeImage_LoadFromHandle(format, source.Io(), source.Handle(), FIF_LOAD_NOPIXELS));
    if (header && !BeyondBudget(header.get(), fileBytes))
        return false;
    refusal = header ? NotRead(CServicePictureImport::BeyondBudgetReason()) : FailedLoad(format, EndsEarly(format, source));
    return true;
}

// The bytes of a BMP as the image library reads them: one with a longer info header is served
// as the same picture with a BITMAPINFOHEADER, kept in copy.
bool ReadableBmp(CPictureSource& source, QByteArray& copy, QString& reason)
{
    CPictureBmpHeader::Outcome const outcome = CPictureBmpHeader::ToInfoHeader(source.Bytes(), copy, reason);
    if (outcome == CPictureBmpHeader::Outcome::Rewritten)
        source.Substitute(copy);
    return outcome != CPictureBmpHeader::Outcome::Refused;
}

// The picture decoded from the source, which the name's kind and the header checks passed.
CServicePictureImport::_Result Decoded(FREE_IMAGE_FORMAT format, CPictureSource& source, std::int64_t fileBytes,
                                       QSize maxImageSize)
{
    CServicePictureImport::TakeAllocationFailure();
    TakeMessages();
    Bitmap const loaded(FreeImage_LoadFromHandle(format, source.Io(), source.Handle(), 0));
    bool const cut = EndsEarly(format, source);
    if (!loaded || !FreeImage_HasPixels(loaded.get()))
        return FailedLoad(format, cut);
    QStringList const messages = TakeMessages();
    // Scaling down a picture beyond the budget would take seconds: it is refused as it loaded.
    if (BeyondBudget(loaded.get(), fileBytes))
        return NotRead(CServicePictureImport::BeyondBudgetReason());
    if (ExceedsLimit(loaded.get(), maxImageSize))
        return Skipped();
    CServicePictureImport::_Result result = Encoded(format, loaded.get());
    if (result.kind == CServicePictureImport::Kind::Icon)
        result.reason = PartReason(cut, messages);
    result.messages = messages;
    return result;
}

} // namespace

std::int64_t CServicePictureImport::WordsPerPixel(FIBITMAP* bitmap)
{
    std::int64_t const bits = FreeImage_GetBPP(bitmap);
    return std::max<std::int64_t>(1, (bits + 31) / 32);
}

std::int64_t CServicePictureImport::Words(FIBITMAP* bitmap)
{
    return std::int64_t(FreeImage_GetWidth(bitmap)) * FreeImage_GetHeight(bitmap) * WordsPerPixel(bitmap);
}

QString CServicePictureImport::BeyondBudgetReason()
{
    return tr("beyond the memory budget");
}

bool CServicePictureImport::TakeAllocationFailure()
{
    // Most readers give up on a failed allocation without a word; the allocator's errno tells.
    bool const failed = errno == ENOMEM;
    errno = 0;
    return theAllocationFailed.exchange(false) || failed;
}

CServicePictureImport::_Result CServicePictureImport::Import(QString const& path, QSize maxImageSize)
{
    FreeImage_SetOutputMessage(&WatchMessages);
    TakeAllocationFailure();
    TakeMessages();
    CPictureSource source;
    QString reason;
    if (!source.Open(path, reason))
        return NotRead(reason);
    FREE_IMAGE_FORMAT const format = FreeImage_GetFIFFromFilename(QFileInfo(path).fileName().toUtf8().constData());
    if (format == FIF_UNKNOWN)
        return NotRead(tr("the image library does not read this kind of picture"));
    if (HoldsAnotherKind(format, source, reason))
        return NotRead(reason);
    // The image library's PNG reader trusts the chunk lengths, and inflates image data beyond the
    // rows, so both are checked first.
    if (format == FIF_PNG && !CPngChunks::IsWholeFile(path))
        return NotRead(tr("its PNG data is damaged"));
    std::int64_t const fileBytes = source.Bytes().size();
    QByteArray copy;
    if (format == FIF_BMP && !ReadableBmp(source, copy, reason))
        return NotRead(reason);
    if (RefusedByHeader(format, source.Bytes(), fileBytes, reason))
        return NotRead(reason);
    _Result refusal;
    if (RefusedWithoutPixels(format, source, fileBytes, refusal))
        return refusal;
    return Decoded(format, source, fileBytes, maxImageSize);
}
