#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CByteReader;
class CDataIcon;
class CDataIconImage;
class CDataPixel;

// An Apple icon family file (icns) bound to one path. Load turns its elements into the images of
// an icon; Save writes the images of an icon as elements.
class CDataIcns
{
public:
    // The description of one element type.
    struct icns_icon_info_t
    {
        std::uint32_t type;
        bool hasImage;
        bool hasMask;
        std::uint32_t width;
        std::uint32_t height;
        std::uint8_t channels;
        std::uint16_t pixelDepth;
        std::uint16_t bitDepth;
        std::uint64_t rawDataSize;
    };

    // The largest side accepted from an embedded PNG or JPEG 2000 picture, so that a hostile
    // header cannot ask for an image of gigabytes.
    static constexpr int maxEmbeddedSide = 1024;

    explicit CDataIcns(QString path);
    ~CDataIcns();
    CDataIcns(CDataIcns const&) = delete;
    CDataIcns& operator=(CDataIcns const&) = delete;

    enum ErrorCode {
        NoError = 0,
        NothingWritten = 1,
        FileOpenFailed = 2,
        WriteFailed = 3,
        DamagedElementList = 4
    };

    // NoError (also for data that is not icns), FileOpenFailed or DamagedElementList; fault then
    // says why nothing was read.
    int Load(CDataIcon* icon);
    // NoError when written; NothingWritten when no image could be written or encoding failed;
    // WriteFailed when the file cannot be opened or written (errorString then says why). After a
    // write, leftOut holds the positions of the icon's images that the file does not hold: those
    // of no element type, and those whose element a later image of the same type took.
    int Save(CDataIcon* icon);

    static icns_icon_info_t GetImageInfoForType(unsigned type);
    static unsigned GetMaskTypeForIconType(unsigned type);
    static int GetElementOrder(unsigned type);
    static unsigned GetIconTypeFromIconInfo(icns_icon_info_t info);
    static bool IconImage2IconInfo(CDataIconImage const& image, icns_icon_info_t* info, unsigned* type,
                                   unsigned* maskType);

    bool IsIcnsDataOk() const;
    // The header of the first element of that type among those the last Load indexed, or null.
    unsigned char const* FindDataPointerByElementType(unsigned type) const;

    // n-byte values: 1 reads into a uint8_t, 2 into a uint16_t, 3 and 4 into a uint32_t.
    static void ReadBE(void* out, void const* in, int n);
    static void ReadLE(void* out, void const* in, int n);
    // Stores a uint8_t, uint16_t or uint32_t (n = 1, 2, 4) big-endian.
    static void WriteBE(void* out, void const* value, int n);

    // Buffers handed back by these two are released with free(). DecodeRLE24 is false when the
    // code ends before its three channels do.
    static bool DecodeRLE24(int dataLength, unsigned char const* data, int pixelCount, int* bufferSize,
                            unsigned char** buffer);
    static bool EncodeRLE24(int length, unsigned char const* data, int* codeSize, unsigned char** code);
    // The JP2 file is followed by jp2CdefSize spare bytes; length counts both.
    static constexpr int jp2CdefSize = 34;
    static void PlaceJp2Cdef(unsigned char* buffer, int length);
    // The pixel words as a lossless JP2 file; with alpha, its channel definitions tell readers
    // that the fourth component is the opacity. False when encoding fails.
    static bool Jp2File(CDataPixel const& pixel, bool withAlpha, QByteArray& file);

    // Each adds at most one image to the icon and tells whether it did.
    bool ReadIconImage48_12(unsigned type, int dataLength, unsigned char const* data);
    bool ReadIconImage128_16_32Bits(unsigned type, int dataLength, unsigned char const* data);
    bool ReadIconImage512_256_32Bits(unsigned type, int dataLength, unsigned char const* data);
    bool ReadMask(unsigned type, CDataPixel* pixel) const;

    QString path;
    QByteArray data;
    CDataIcon* icon;
    QList<qsizetype> leftOut;
    QString errorString;
    // Why the last Load read nothing of the file (not icns data, damaged...), in the user's words.
    QString fault;

    // What the last Load made of the file's image elements: how many it holds, how many became
    // images, how many the pixel budget left undecoded, how many are of image types that are not
    // read here (whose codes unreadTypes keeps, once each, in file order), how many could not be
    // decoded, how many PNG or JPEG 2000 pictures state a side beyond maxEmbeddedSide, and how
    // many classic ones lack a usable mask element.
    int imageElements = 0;
    int imagesRead = 0;
    int leftByBudget = 0;
    int leftOfType = 0;
    QList<unsigned> unreadTypes;
    int leftDamaged = 0;
    int leftTooLarge = 0;
    int leftWithoutMask = 0;
    // The element headers the last Load walked: each once, however many masks were looked up.
    int elementVisits = 0;
    // In the user's words, how many images the last Load read of how many and why it left the
    // others, or why it read nothing of the file; empty when it left none.
    QString CutReason() const;

private:
    using Elements = QMap<unsigned, QByteArray>;

    // One element of the file: its type and where its data lies.
    struct IndexedElement
    {
        unsigned type;
        std::int64_t offset;
        std::int64_t size;
    };
    // What became of one element, or what is to be done with it.
    enum class Fate { NoImage, OfType, ByBudget, WithoutMask, TooLarge, Decode, Added, Damaged };

    CByteReader Bytes() const;
    CByteReader DataOf(IndexedElement const& element) const;
    int ReadFile();
    bool HeaderFits();
    int IndexElements();
    IndexedElement const* FirstOfType(unsigned type) const;
    void ReadIndexedElements();
    std::vector<Fate> PlanElements() const;
    Fate Read(IndexedElement const& element, std::unique_ptr<CDataPixel>& picture);
    void Count(unsigned type, Fate fate);
    static bool IsEmbeddedPicture(unsigned type);
    std::vector<std::unique_ptr<CDataPixel>> DecodeEmbeddedPictures(std::vector<Fate> const& fates) const;
    // A new buffer holding the PNG or JPEG 2000 picture of an element's data, or null.
    static CDataPixel* DecodeEmbedded(int dataLength, unsigned char const* data);
    bool AddEmbedded(std::unique_ptr<CDataPixel> pixel);
    static void TraceElement(unsigned type);
    Fate ReadClassic(unsigned type, CByteReader const& element);
    Fate ReadIndexed(unsigned type, CByteReader const& element);
    Fate ReadTrueColour(unsigned type, CByteReader const& element);
    Fate AddMasked(std::unique_ptr<CDataPixel> pixel, unsigned type, int depth);

    static std::vector<QByteArray> EncodeEmbeddedPictures(QList<CDataIconImage*> const& images);
    static bool PutElement(Elements& elements, CDataPixel const& pixel, unsigned type, unsigned maskType,
                           QByteArray const& coded);
    static void PutOneBit(Elements& elements, CDataPixel const& pixel, unsigned type);
    static void PutIndexed(Elements& elements, CDataPixel const& pixel, unsigned type, int depth);
    static void PutMaskBits(Elements& elements, CDataPixel const& pixel, unsigned maskType);
    static bool PutRle(Elements& elements, CDataPixel const& pixel, unsigned type);
    static void PutAlphaMask(Elements& elements, CDataPixel const& pixel, unsigned maskType);
    // The whole element (header, JP2 file, channel definitions), or empty when encoding fails.
    static QByteArray Jp2Element(CDataPixel const& pixel, unsigned type);
    int WriteElements(Elements const& elements);

    std::vector<IndexedElement> index;
    QHash<unsigned, std::size_t> firstIndexOfType;
};

// The four characters of a type code and a terminating zero; null for a null buffer.
char* icns_type_str(unsigned type, char* buffer);
