/*
 * Tests for CServiceConversion, the conversions from a CDataIconImage to a FreeImage bitmap at 1,
 * 4, 8, 24 and 32 bits per pixel. MakeImage builds an icon image from top-row-first 0xAARRGGBB
 * words and a palette. Convert runs one conversion. IndexAt, Indices, Shown and PaletteWord read
 * the result back as words, flipping rows because FreeImage stores the bottom row first. Each test
 * slot takes its rows from the matching _data slot. FreeImage must be initialised in initTestCase
 * before any slot runs. Some tests also write the bitmap to a file with ThroughFile and compare
 * what is read back.
 */
#include "formats/CServiceConversion.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Bitmap = CServiceConversion::Bitmap;
using Words = QVector<unsigned int>;

// Colours are 0xAARRGGBB words, alpha in the top byte, matching the packing of Word and Quad.
unsigned int constexpr Black = 0xFF000000;
unsigned int constexpr White = 0xFFFFFFFF;
// The tests expect this grey in the transparent palette entry of indexed results, for example at
// index 2 in fromDepth1 and in the last entry in quantized.
unsigned int constexpr Gray238 = 0xFFEEEEEE;
// Fully transparent; Shown reports every pixel whose alpha is 0 as this value, whatever its colour
// bits.
unsigned int constexpr Clear = 0x00000000;

// An icon image of width x height words, top row first, with a palette when one is given.
std::unique_ptr<CDataIconImage> MakeImage(int width, int height, int depth, Words const& words,
                                          Words const& palette = {})
{
    auto* pixel = new CDataPixel(width, height);
    // The copy fills pixels row by row, top row first, with no bound, so words must hold at least
    // width * height entries.
    std::copy(words.begin(), words.end(), pixel->pixels);
    // A palette is attached only when one is given; most true-colour cases pass none.
    if (!palette.isEmpty()) {
        pixel->palette = new CDataPalette;
        pixel->palette->colors = palette;
    }
    return std::make_unique<CDataIconImage>(pixel, depth, false);
}

// 16 distinct opaque colours, the red components 0 to 15.
Words SixteenColors()
{
    Words colors;
    for (int i = 0; i < 16; ++i)
        colors.append(0xFF000000u | unsigned(i) << 16 | unsigned(i * 16) << 8 | unsigned(255 - i));
    return colors;
}

// Packs a FreeImage colour into a word. Alpha is passed separately because palette entries and
// 24-bit pixels do not carry a usable alpha in rgbReserved.
unsigned int Word(RGBQUAD quad, unsigned int alpha)
{
    return alpha << 24 | unsigned(quad.rgbRed) << 16 | unsigned(quad.rgbGreen) << 8 | quad.rgbBlue;
}

// Pixel (x, y) counted from the top row, as the icon image counts.
int IndexAt(FIBITMAP* bitmap, int x, int y)
{
    BYTE index = 0;
    // FreeImage counts rows from the bottom, so in a 2-row bitmap y = 0 reads scanline 1.
    FreeImage_GetPixelIndex(bitmap, x, FreeImage_GetHeight(bitmap) - 1 - y, &index);
    return index;
}

unsigned int PaletteWord(FIBITMAP* bitmap, int index)
{
    // Alpha is forced to 0xFF so that palette comparisons look only at colour.
    return Word(FreeImage_GetPalette(bitmap)[index], 0xFF);
}

// Intended for indexed bitmaps. Indices come out in the same top-row-first order as the words
// given to MakeImage, so the two can be compared element by element.
Words Indices(FIBITMAP* bitmap)
{
    Words indices;
    for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
        for (unsigned x = 0; x < FreeImage_GetWidth(bitmap); ++x)
            indices.append(unsigned(IndexAt(bitmap, int(x), int(y))));
    }
    return indices;
}

// What each pixel shows, top row first: its colour and alpha, or 0 when it is transparent; or,
// without alpha, only its colour.
Words Shown(FIBITMAP* bitmap, bool withAlpha = true)
{
    Words shown;
    unsigned const height = FreeImage_GetHeight(bitmap);
    // Bitmaps of 8 bpp or less are read through their palette; deeper ones are read through their
    // pixel colours.
    bool const indexed = FreeImage_GetBPP(bitmap) <= 8;
    BYTE const* table = FreeImage_GetTransparencyTable(bitmap);
    // A bitmap that is not transparent gets a table size of 0, so every palette pixel counts as
    // opaque, as does any index past the end of the table.
    int const tableSize = FreeImage_IsTransparent(bitmap) ? FreeImage_GetTransparencyCount(bitmap) : 0;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < FreeImage_GetWidth(bitmap); ++x) {
            unsigned int word;
            if (indexed) {
                int const index = IndexAt(bitmap, int(x), int(y));
                // A palette pixel takes its alpha from the transparency table entry of its index,
                // not from rgbReserved of the palette entry.
                word = Word(FreeImage_GetPalette(bitmap)[index], index < tableSize ? table[index] : 0xFF);
            } else {
                RGBQUAD color;
                FreeImage_GetPixelColor(bitmap, x, height - 1 - y, &color);
                // A 24-bit pixel has no alpha channel, so it is always shown as opaque.
                word = Word(color, FreeImage_GetBPP(bitmap) == 32 ? color.rgbReserved : 0xFF);
            }
            // Without alpha, transparent pixels keep their stored colour. This lets files whose
            // formats drop transparency still be compared by colour.
            if (!withAlpha)
                word |= 0xFF000000;
            // Any word with alpha 0 collapses to 0; for example 0x00123456 becomes 0, so hidden
            // colour bits never affect a comparison.
            shown.append(word < 0x01000000 ? 0 : word);
        }
    }
    return shown;
}

// Inverse of Word: splits a 0xAARRGGBB word into an RGBQUAD with the alpha in rgbReserved, as the
// conversions take their background colour.
RGBQUAD Quad(unsigned int word)
{
    RGBQUAD quad;
    quad.rgbRed = BYTE(word >> 16);
    quad.rgbGreen = BYTE(word >> 8);
    quad.rgbBlue = BYTE(word);
    quad.rgbReserved = BYTE(word >> 24);
    return quad;
}

// A 3 x 2 picture: the top row red, transparent, half-transparent blue; the bottom row green,
// black, white. The colours differ enough for the quantizer to keep each of them.
Words Picture()
{
    // A 3 x 2 picture in row-major order, so index 1 is the transparent pixel at (1, 0).
    return {0xFFFF0000, Clear, 0x800000FF, 0xFF00FF00, Black, White};
}

// How the picture looks once flattened over white, transparency kept.
Words PictureFlattened()
{
    // Blue at alpha 0x80 over white leaves red and green at 0x7F and blue at 0xFF, giving
    // 0xFF7F7FFF. The transparent pixel stays Clear because it maps to the transparent entry.
    return {0xFFFF0000, Clear, 0xFF7F7FFF, 0xFF00FF00, Black, White};
}

// Lets data rows name a conversion as an int, which Convert dispatches.
enum Conversion { To1, To4, To8, To24, To32 };

Bitmap Convert(Conversion conversion, CDataIconImage* image, bool keep, RGBQUAD back)
{
    CServiceConversion service;
    switch (conversion) {
    case To1:
        return Bitmap(service.IconImageto1(image, keep, back));
    case To4:
        return Bitmap(service.IconImageto4(image, keep, back));
    case To8:
        return Bitmap(service.IconImageto8(image, keep, back));
    case To24:
        return Bitmap(service.IconImageto24(image, keep, back));
    case To32:
        // The 32-bit conversion takes neither keep nor a background, so both are ignored for To32.
        return Bitmap(service.IconImageto32(image));
    }
    // Reached only for a value outside the enum; it yields an empty bitmap.
    return nullptr;
}

// Opaque near-white greys, the pure reserved grey among them, beside transparent pixels and other
// colours.
Words NearWhiteGrays()
{
    // Eight words for a 4 x 2 image: the reserved grey itself, two greys one step either side in
    // each channel, and a transparent pixel in each row.
    return {Gray238, Clear, 0xFFE9E9E9, 0xFFEFEFEF, Black, 0xFFFF0000, White, Clear};
}

// More colours than a palette holds, so the quantizer must merge: a colour ramp broken by
// near-white greys and transparent pixels.
Words ManyColorsWithGrays(int width, int height)
{
    Words const grays{Gray238, 0xFFE9E9E9, 0xFFEFEFEF};
    Words words;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int const i = y * width + x;
            // The red steps by 8 per column and the green by 8 per row, so a width and height of
            // 32 keep both at 248 or below. The blue is the pixel number modulo 256.
            unsigned int const ramp = 0xFF000000u | unsigned(x * 8) << 16 | unsigned(y * 8) << 8 | unsigned(i & 0xFF);
            // Transparency wins over grey: i = 55 is a multiple of both 11 and 5 and becomes
            // Clear. Otherwise every fifth pixel cycles through the greys; for example i = 5 takes
            // grays[1] and i = 10 takes grays[2].
            words.append(i % 11 == 0 ? Clear : i % 5 == 0 ? grays[i / 5 % 3] : ramp);
        }
    }
    return words;
}

// Written to a file of this format by FreeImage and read back by it.
Bitmap ThroughFile(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, QByteArray const& path)
{
    // A failed save returns an empty bitmap, so the caller's QVERIFY fails instead of reading a
    // stale file. Flags of 0 select the default save and load options.
    if (!FreeImage_Save(format, bitmap, path.constData(), 0))
        return nullptr;
    return Bitmap(FreeImage_Load(format, path.constData(), 0));
}

// Whether a FreeImage writer of this format keeps the transparency of a bitmap of this depth.
bool KeepsTransparency(FREE_IMAGE_FORMAT format, unsigned bpp)
{
    // These are the outcomes the tests expect from FreeImage's writers. PNG and GIF keep
    // transparency at any depth, TIFF only at 8 and 32 bits, and any other format only at 32 bits.
    switch (format) {
    case FIF_PNG:
    case FIF_GIF:
        return true;
    case FIF_TIFF:
        return bpp == 8 || bpp == 32;
    default:
        return bpp == 32;
    }
}

} // namespace

// Qt Test runs the private slots in declaration order and calls each X once per row that X_data
// adds.
class TestConversion : public QObject
{
    Q_OBJECT

private slots:
    // FreeImage is initialised once before the first test and deinitialised after the last, so
    // every slot runs with the library ready.
    void initTestCase() { FreeImage_Initialise(FALSE); }
    void cleanupTestCase() { FreeImage_DeInitialise(); }

    void to32KeepsEveryChannelUpright();
    void to24Flattens_data();
    void to24Flattens();
    void missingPixelBuffer_data();
    void missingPixelBuffer();
    void to1Thresholds_data();
    void to1Thresholds();
    void to1FromDepth1_data();
    void to1FromDepth1();
    void ownDepth1();
    void ownDepthLeastUsedEntry_data();
    void ownDepthLeastUsedEntry();
    void ownDepthTrueColor();
    void ownDepthUnsupported();
    void fromDepth1_data();
    void fromDepth1();
    void depth4To8GrayAt16_data();
    void depth4To8GrayAt16();
    void strayColorTakesNearestEntry();
    void quantized_data();
    void quantized();
    void quantizedKeepsOpaquePixelsOpaque_data();
    void quantizedKeepsOpaquePixelsOpaque();
    void withoutKeep_data();
    void withoutKeep();
    void depthChoice_data();
    void depthChoice();
    void roundTrip_data();
    void roundTrip();
};

void TestConversion::to32KeepsEveryChannelUpright()
{
    auto image = MakeImage(3, 2, 32, Picture());
    Bitmap bitmap(CServiceConversion().IconImageto32(image.get()));
    QVERIFY(bitmap);
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), 32u);
    QVERIFY(FreeImage_IsTransparent(bitmap.get()));
    // Shown flips rows back, so matching Picture shows that every channel, alpha included, came
    // through in top-row-first order.
    QCOMPARE(Shown(bitmap.get()), Picture());
    // FreeImage keeps the bottom row first in memory.
    RGBQUAD const* bottom = reinterpret_cast<RGBQUAD const*>(FreeImage_GetScanLine(bitmap.get(), 0));
    QCOMPARE(Word(bottom[0], bottom[0].rgbReserved), 0xFF00FF00u);
}

void TestConversion::to24Flattens_data()
{
    QTest::addColumn<unsigned int>("pixel");
    QTest::addColumn<unsigned int>("back");
    QTest::addColumn<unsigned int>("expected");
    // The background only fills fully transparent pixels. Partly transparent ones blend over white
    // even when back is black. For example, 0x80FF0000 gives green and blue of 255 * 127 / 255 =
    // 0x7F, and alpha 0x01 over white gives 0xFE.
    QTest::newRow("opaque keeps its colour") << 0xFF123456u << White << 0xFF123456u;
    QTest::newRow("transparent shows the background") << 0x00123456u << 0xFF102030u << 0xFF102030u;
    QTest::newRow("half red blends over white") << 0x80FF0000u << 0xFF000000u << 0xFFFF7F7Fu;
    QTest::newRow("faint black blends over white") << 0x01000000u << Black << 0xFFFEFEFEu;
    // Alpha 0xFE leaves one part in 255 of white, so black becomes 0x010101.
    QTest::newRow("nearly opaque black") << 0xFE000000u << White << 0xFF010101u;
}

void TestConversion::to24Flattens()
{
    QFETCH(unsigned int, pixel);
    QFETCH(unsigned int, back);
    QFETCH(unsigned int, expected);
    auto image = MakeImage(1, 1, 32, {pixel});
    Bitmap bitmap(CServiceConversion().IconImageto24(image.get(), true, Quad(back)));
    QVERIFY(bitmap);
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), 24u);
    QCOMPARE(Shown(bitmap.get()), Words{expected});
}

void TestConversion::missingPixelBuffer_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("bpp");
    // Each row pairs a conversion and a source depth with the depth FreeImage is asked to allocate
    // for the reference empty bitmap.
    QTest::newRow("32 bits") << int(To32) << 32 << 32;
    QTest::newRow("24 bits") << int(To24) << 32 << 24;
    QTest::newRow("1 bit of a 32-bit image") << int(To1) << 32 << 1;
    QTest::newRow("4 bits of a 4-bit image") << int(To4) << 4 << 4;
    QTest::newRow("8 bits of a 1-bit image") << int(To8) << 1 << 8;
    QTest::newRow("8 bits of a 4-bit image") << int(To8) << 4 << 8;
    QTest::newRow("8 bits of an 8-bit image") << int(To8) << 8 << 8;
    QTest::newRow("4 bits of a 32-bit image") << int(To4) << 32 << 4;
}

// An image without a buffer is 0 x 0; callers get what FreeImage gives for that size.
void TestConversion::missingPixelBuffer()
{
    QFETCH(int, conversion);
    QFETCH(int, depth);
    QFETCH(int, bpp);
    // A default-constructed image has no pixel buffer; only its depth is set.
    CDataIconImage image;
    image.depth = depth;
    // FreeImage's own result for a 0 x 0 allocation at the target depth serves as the reference,
    // which may be empty.
    Bitmap const empty(FreeImage_Allocate(0, 0, bpp));
    Bitmap const bitmap = Convert(Conversion(conversion), &image, true, CServiceConversion::theWhiteColor);
    // Only whether a bitmap exists is compared, not its contents.
    QCOMPARE(bool(bitmap), bool(empty));
}

void TestConversion::to1Thresholds_data()
{
    QTest::addColumn<unsigned int>("pixel");
    QTest::addColumn<int>("index");
    QTest::newRow("black") << Black << 1;
    // The threshold is on red * green * blue. 0x80 * 0x80 * 0x80 = 0x200000 maps to white (index
    // 0), while 0x7F * 0x80 * 0x80 = 0x1FC000 maps to black.
    QTest::newRow("product just below 0x200000") << 0xFF7F8080u << 1;
    QTest::newRow("product 0x200000 is white") << 0xFF808080u << 0;
    // Green 0 makes the product 0, so pure red goes to black.
    QTest::newRow("pure red has no green or blue") << 0xFFFF0000u << 1;
    QTest::newRow("transparent shows white") << 0x00000000u << 0;
    // Half black blends over white to grey 0x7F, and 0x7F cubed is below 0x200000, so it goes to
    // black.
    QTest::newRow("half black blends to grey 0x7F") << 0x80000000u << 1;
}

void TestConversion::to1Thresholds()
{
    QFETCH(unsigned int, pixel);
    QFETCH(int, index);
    auto image = MakeImage(1, 1, 32, {pixel});
    Bitmap bitmap(CServiceConversion().IconImageto1(image.get(), true, CServiceConversion::theWhiteColor));
    QVERIFY(bitmap);
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), 1u);
    // The 1-bit palette is fixed: white at 0 and black at 1.
    QCOMPARE(PaletteWord(bitmap.get(), 0), White);
    QCOMPARE(PaletteWord(bitmap.get(), 1), Black);
    QCOMPARE(IndexAt(bitmap.get(), 0, 0), index);
}

void TestConversion::to1FromDepth1_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("keep");
    QTest::newRow("32-bit image, kept") << 32 << true;
    QTest::newRow("32-bit image, not kept") << 32 << false;
    QTest::newRow("1-bit image, kept") << 1 << true;
    QTest::newRow("1-bit image, not kept") << 1 << false;
}

// A transparent background becomes index 0, white, transparent only where the target keeps it.
void TestConversion::to1FromDepth1()
{
    QFETCH(int, depth);
    QFETCH(bool, keep);
    // The palette is black then white, yet white and transparent pixels both end at index 0 and
    // black at index 1, whether the source is 1 or 32 bits deep.
    auto image = MakeImage(2, 2, depth, {Clear, Black, White, Clear}, {Black, White});
    Bitmap bitmap(CServiceConversion().IconImageto1(image.get(), keep, CServiceConversion::theWhiteColor));
    QVERIFY(bitmap);
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), 1u);
    QCOMPARE(Indices(bitmap.get()), (Words{0, 1, 0, 0}));
    // The transparency flag follows keep exactly. When it is set, index 0 is the transparent one.
    QCOMPARE(bool(FreeImage_IsTransparent(bitmap.get())), keep);
    if (keep)
        QCOMPARE(FreeImage_GetTransparentIndex(bitmap.get()), 0);
}

// Only opaque pure black takes index 1; white and transparent pixels share index 0.
void TestConversion::ownDepth1()
{
    // The fourth pixel is black at alpha 0x7F. It lands on index 1 like opaque black, so only
    // alpha 0 is treated as transparent here.
    auto image = MakeImage(4, 1, 1, {Black, White, Clear, 0x7F000000}, {Black, White});
    Bitmap bitmap(CServiceConversion().ConvertIconImagetoFreeImage(image.get()));
    QVERIFY(bitmap);
    QCOMPARE(Indices(bitmap.get()), (Words{1, 0, 0, 1}));
    QCOMPARE(PaletteWord(bitmap.get(), 0), White);
    // Entry 0 stays opaque in the palette itself; its transparency comes only from the
    // transparency table.
    QCOMPARE(FreeImage_GetPalette(bitmap.get())[0].rgbReserved, BYTE(255));
    QCOMPARE(PaletteWord(bitmap.get(), 1), Black);
    QVERIFY(FreeImage_IsTransparent(bitmap.get()));
    QCOMPARE(FreeImage_GetTransparentIndex(bitmap.get()), 0);
}

void TestConversion::ownDepthLeastUsedEntry_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<Words>("uses");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("nearest");
    // Uses of palette entry i; the last entry is never chosen, however rarely used. The colours
    // step by one in red and blue, so the nearest other entry of the chosen one is the one
    // before it (the first of two as near).
    Words fewest(16, 3);
    fewest[2] = 2;
    fewest[15] = 1;
    QTest::newRow("least used of the first 15") << 4 << fewest << 2 << 1;
    // Entries 5 and 9 tie at two uses; the lower index, 5, is chosen, and its nearest entry is 4.
    Words tie(16, 4);
    tie[5] = 2;
    tie[9] = 2;
    QTest::newRow("tie takes the lowest index") << 4 << tie << 5 << 4;
    Words unused(256, 0);
    // Entries 0 to 2 are used once and the rest never, so 3 is the first least-used entry, and its
    // nearest is 2.
    unused[0] = unused[1] = unused[2] = 1;
    QTest::newRow("8 bits: first unused entry") << 8 << unused << 3 << 2;
    Words all(256, 2);
    // Entry 0 has no entry before it, so its nearest is entry 1.
    all[0] = 1;
    QTest::newRow("8 bits: every entry used, the first least") << 8 << all << 0 << 1;
}

// The chosen entry turns white and takes the transparent pixels; its own opaque pixels take the
// nearest of the other entries, so that only transparent pixels are transparent.
void TestConversion::ownDepthLeastUsedEntry()
{
    QFETCH(int, depth);
    QFETCH(Words, uses);
    QFETCH(int, chosen);
    QFETCH(int, nearest);
    Words palette;
    for (int i = 0; i < uses.size(); ++i)
        palette.append(0xFF000000u | unsigned(i) << 16 | 0x4000u | unsigned(255 - i));
    Words words;
    Words indices;
    Words shown;
    for (int i = 0; i < uses.size(); ++i) {
        // Opaque pixels of the chosen colour are expected at the nearest entry's index, showing
        // that entry's colour.
        int const stored = i == chosen ? nearest : i;
        words.append(Words(int(uses[i]), palette[i]));
        indices.append(Words(int(uses[i]), unsigned(stored)));
        shown.append(Words(int(uses[i]), palette[stored]));
    }
    // A single transparent pixel goes last; it must take the chosen index and show as 0.
    words.append(Clear);
    indices.append(unsigned(chosen));
    shown.append(0);
    // All pixels form one row. For the fewest row that is 14 * 3 + 2 + 1 pixels of colour plus the
    // transparent one, 46 in all.
    auto image = MakeImage(words.size(), 1, depth, words, palette);
    Bitmap bitmap(CServiceConversion().ConvertIconImagetoFreeImage(image.get()));
    QVERIFY(bitmap);
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), unsigned(depth));
    QCOMPARE(Indices(bitmap.get()), indices);
    QCOMPARE(Shown(bitmap.get()), shown);
    QCOMPARE(FreeImage_GetTransparentIndex(bitmap.get()), chosen);
    QVERIFY(FreeImage_IsTransparent(bitmap.get()));
    for (int i = 0; i < palette.size(); ++i)
        QCOMPARE(PaletteWord(bitmap.get(), i), i == chosen ? White : palette[i]);
    // Entry 1 is never the chosen one in these rows, so its rgbReserved shows the opaque entries
    // keep alpha 255.
    QCOMPARE(FreeImage_GetPalette(bitmap.get())[1].rgbReserved, BYTE(255));
}

void TestConversion::ownDepthTrueColor()
{
    // Both 24-bit and 32-bit sources come out at 32 bpp with transparency.
    for (int depth : {24, 32}) {
        auto image = MakeImage(3, 2, depth, Picture());
        Bitmap bitmap(CServiceConversion().ConvertIconImagetoFreeImage(image.get()));
        QVERIFY(bitmap);
        QCOMPARE(FreeImage_GetBPP(bitmap.get()), 32u);
        QVERIFY(FreeImage_IsTransparent(bitmap.get()));
        // The half-transparent blue comes out fully opaque 0xFF0000FF rather than blended; only
        // the transparent pixel shows as 0.
        QCOMPARE(Shown(bitmap.get()), (Words{0xFFFF0000, 0, 0xFF0000FF, 0xFF00FF00, Black, White}));
        RGBQUAD color;
        // FreeImage row 1 of a 2-row bitmap is the top row, so (1, 1) is the transparent pixel.
        // The test expects it to hold theTranColor at alpha 0.
        FreeImage_GetPixelColor(bitmap.get(), 1, 1, &color);
        QCOMPARE(Word(color, color.rgbReserved), Word(CServiceConversion::theTranColor, 0));
    }
}

void TestConversion::ownDepthUnsupported()
{
    CServiceConversion service;
    // Depths 0, 2 and 16 are not handled, and each of the three conversions is expected to return
    // an empty bitmap.
    for (int depth : {0, 2, 16}) {
        auto image = MakeImage(1, 1, depth, {Black}, {Black, White});
        QVERIFY(!service.ConvertIconImagetoFreeImage(image.get()));
        QVERIFY(!service.IconImageto4(image.get(), true, CServiceConversion::theWhiteColor));
        QVERIFY(!service.IconImageto8(image.get(), true, CServiceConversion::theWhiteColor));
    }
}

void TestConversion::fromDepth1_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<Words>("palette");
    QTest::newRow("8 bits, black then white") << int(To8) << Words{Black, White};
    QTest::newRow("4 bits, black then white") << int(To4) << Words{Black, White};
    QTest::newRow("8 bits, white then black") << int(To8) << Words{White, Black};
    QTest::newRow("8 bits, two colours") << int(To8) << Words{0xFF102030, 0xFFC0B0A0};
}

// The two colours of a 1-bit image stay where they were; transparent pixels take the grey at 2.
void TestConversion::fromDepth1()
{
    QFETCH(int, conversion);
    QFETCH(Words, palette);
    // Pixels alternate the two palette colours with transparent ones at (2, 0) and (1, 1).
    auto image = MakeImage(3, 2, 1, {palette[0], palette[1], Clear, palette[1], Clear, palette[0]}, palette);
    Bitmap bitmap = Convert(Conversion(conversion), image.get(), true, CServiceConversion::theWhiteColor);
    QVERIFY(bitmap);
    unsigned const bpp = conversion == To8 ? 8 : 4;
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), bpp);
    // The full 2^bpp palette is allocated even though only three entries are used.
    QCOMPARE(FreeImage_GetColorsUsed(bitmap.get()), 1u << bpp);
    QCOMPARE(Indices(bitmap.get()), (Words{0, 1, 2, 1, 2, 0}));
    QCOMPARE(PaletteWord(bitmap.get(), 0), palette[0]);
    QCOMPARE(PaletteWord(bitmap.get(), 1), palette[1]);
    QCOMPARE(PaletteWord(bitmap.get(), 2), Gray238);
    // Entries past the grey are expected to be black.
    for (unsigned i = 3; i < 1u << bpp; ++i)
        QCOMPARE(PaletteWord(bitmap.get(), int(i)), Black);
    QVERIFY(FreeImage_IsTransparent(bitmap.get()));
    QCOMPARE(FreeImage_GetTransparentIndex(bitmap.get()), 2);
    // Through the transparency table, index 2 shows as 0, and the two colours keep their exact
    // values.
    QCOMPARE(Shown(bitmap.get()), (Words{palette[0], palette[1], 0, palette[1], 0, palette[0]}));
}

void TestConversion::depth4To8GrayAt16_data()
{
    QTest::addColumn<Words>("palette");
    QTest::addColumn<unsigned int>("gray");
    Words gap = SixteenColors();
    gap[3] = 0xFF140000;
    // In each row the expected grey level is the lowest value missing from the palette's red
    // components: 3 when entry 3's red moves to 0x14, 16 when the reds run 0 to 15, and 0 when
    // entry 0's red is 0x20.
    QTest::newRow("red 3 unused gives grey 3") << gap << 0xFF030303u;
    QTest::newRow("reds 0 to 15 give grey 16") << SixteenColors() << 0xFF101010u;
    Words noZero = SixteenColors();
    noZero[0] = 0xFF200000;
    QTest::newRow("red 0 unused gives black") << noZero << 0xFF000000u;
}

void TestConversion::depth4To8GrayAt16()
{
    QFETCH(Words, palette);
    QFETCH(unsigned int, gray);
    Words words = palette;
    words.append(Clear);
    // The image has 17 pixels: one per palette entry, then a transparent one that must take index
    // 16.
    auto image = MakeImage(17, 1, 4, words, palette);
    Bitmap bitmap(CServiceConversion().IconImageto8(image.get(), true, CServiceConversion::theWhiteColor));
    QVERIFY(bitmap);
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), 8u);
    Words indices;
    for (unsigned i = 0; i <= 16; ++i)
        indices.append(i);
    QCOMPARE(Indices(bitmap.get()), indices);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(PaletteWord(bitmap.get(), i), palette[i]);
    QCOMPARE(PaletteWord(bitmap.get(), 16), gray);
    // Entry 17, past the grey, is expected to be black.
    QCOMPARE(PaletteWord(bitmap.get(), 17), Black);
    QCOMPARE(FreeImage_GetTransparentIndex(bitmap.get()), 16);
}

// A colour that is not in the palette of an indexed image takes the nearest palette entry.
void TestConversion::strayColorTakesNearestEntry()
{
    Words const palette = SixteenColors();
    // The middle pixel 0xFF0A9FF6 is not in the palette. Entry 10 is 0xFF0AA0F5, one step away in
    // green and in blue, so it must map to index 10.
    auto image = MakeImage(3, 1, 4, {palette[7], 0xFF0A9FF6, palette[2]}, palette);
    Bitmap bitmap(CServiceConversion().IconImageto8(image.get(), true, CServiceConversion::theWhiteColor));
    QVERIFY(bitmap);
    QCOMPARE(Indices(bitmap.get()), (Words{7, 10, 2}));
}

void TestConversion::quantized_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<int>("depth");
    QTest::newRow("4 bits of a 32-bit image") << int(To4) << 32;
    QTest::newRow("4 bits of an 8-bit image") << int(To4) << 8;
    QTest::newRow("4 bits of a 24-bit image") << int(To4) << 24;
    QTest::newRow("8 bits of a 32-bit image") << int(To8) << 32;
    QTest::newRow("8 bits of a 24-bit image") << int(To8) << 24;
}

// Flattened over white and quantized: the few colours survive exactly, transparent pixels take
// the reserved grey in the last palette entry.
void TestConversion::quantized()
{
    QFETCH(int, conversion);
    QFETCH(int, depth);
    // The sixteen-colour palette is attached even to the true-colour sources; the 8-bit row reads
    // Picture through it.
    auto image = MakeImage(3, 2, depth, Picture(), SixteenColors());
    Bitmap bitmap = Convert(Conversion(conversion), image.get(), true, CServiceConversion::theWhiteColor);
    QVERIFY(bitmap);
    unsigned const bpp = conversion == To8 ? 8u : 4u;
    QCOMPARE(FreeImage_GetBPP(bitmap.get()), bpp);
    QCOMPARE(FreeImage_GetColorsUsed(bitmap.get()), 1u << bpp);
    int const transparent = FreeImage_GetTransparentIndex(bitmap.get());
    // The transparent entry is the last one: 15 at 4 bits, 255 at 8 bits.
    QCOMPARE(transparent, (1 << bpp) - 1);
    QVERIFY(FreeImage_IsTransparent(bitmap.get()));
    // The top middle pixel, Clear in Picture, must use the transparent index.
    QCOMPARE(IndexAt(bitmap.get(), 1, 0), transparent);
    QCOMPARE(PaletteWord(bitmap.get(), transparent), Gray238);
    QCOMPARE(FreeImage_GetPalette(bitmap.get())[transparent].rgbReserved, BYTE(255));
    QCOMPARE(Shown(bitmap.get()), PictureFlattened());
}

void TestConversion::quantizedKeepsOpaquePixelsOpaque_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("width");
    QTest::addColumn<Words>("words");
    std::pair<char const*, Conversion> const conversions[] = {{"4 bits", To4}, {"8 bits", To8}};
    for (auto const& [name, conversion] : conversions) {
        for (int depth : {24, 32}) {
            // The near-white rows are 4 wide, so their 8 words make 2 rows.
            QTest::addRow("%s of %d bits, near-white greys", name, depth)
                << int(conversion) << depth << 4 << NearWhiteGrays();
            QTest::addRow("%s of %d bits, the pure reserved grey alone", name, depth)
                << int(conversion) << depth << 2 << Words{Gray238, Clear};
            // A 32 x 32 ramp yields more colours than even 256 entries hold, so the quantizer has
            // to merge colours.
            QTest::addRow("%s of %d bits, near-white greys among many colours", name, depth)
                << int(conversion) << depth << 32 << ManyColorsWithGrays(32, 32);
        }
    }
}

// Opaque pixels of every colour, the reserved grey and its neighbours too, stay off the
// transparent entry, also once written to PNG and read back.
void TestConversion::quantizedKeepsOpaquePixelsOpaque()
{
    QFETCH(int, conversion);
    QFETCH(int, depth);
    QFETCH(int, width);
    QFETCH(Words, words);
    // The height follows from the word count: 8 / 4 = 2, 2 / 2 = 1 and 1024 / 32 = 32.
    int const height = int(words.size()) / width;
    auto image = MakeImage(width, height, depth, words);
    Bitmap bitmap = Convert(Conversion(conversion), image.get(), true, CServiceConversion::theWhiteColor);
    QVERIFY(bitmap);
    int const transparent = FreeImage_GetTransparentIndex(bitmap.get());
    QCOMPARE(transparent, conversion == To8 ? 255 : 15);
    QCOMPARE(PaletteWord(bitmap.get(), transparent), Gray238);
    QCOMPARE(FreeImage_GetPalette(bitmap.get())[transparent].rgbReserved, BYTE(255));
    Words const indices = Indices(bitmap.get());
    Words const shown = Shown(bitmap.get());
    // A pixel must use the transparent index exactly when its source word is Clear. This holds
    // even for opaque Gray238, whose colour equals that entry's colour.
    for (int i = 0; i < words.size(); ++i) {
        bool const clear = words[i] == Clear;
        QCOMPARE(int(indices[i]) == transparent, clear);
        QCOMPARE(shown[i] == 0, clear);
    }

    QTemporaryDir dir;
    // After a PNG write and read, the pixels, indices and transparent entry must all match the
    // bitmap before saving.
    Bitmap const read = ThroughFile(bitmap.get(), FIF_PNG, dir.filePath("picture.png").toLocal8Bit());
    QVERIFY(read);
    QCOMPARE(Shown(read.get()), shown);
    QCOMPARE(Indices(read.get()), indices);
    QCOMPARE(FreeImage_GetTransparentIndex(read.get()), transparent);
    QCOMPARE(PaletteWord(read.get(), transparent), Gray238);
}

void TestConversion::withoutKeep_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<int>("depth");
    QTest::newRow("4 bits of a 1-bit image") << int(To4) << 1;
    QTest::newRow("4 bits of a 4-bit image") << int(To4) << 4;
    QTest::newRow("4 bits of a 32-bit image") << int(To4) << 32;
    QTest::newRow("8 bits of a 1-bit image") << int(To8) << 1;
    QTest::newRow("8 bits of a 4-bit image") << int(To8) << 4;
    QTest::newRow("8 bits of an 8-bit image") << int(To8) << 8;
    QTest::newRow("8 bits of a 32-bit image") << int(To8) << 32;
}

// Without transparency in the target, the transparent entry holds the background colour.
void TestConversion::withoutKeep()
{
    QFETCH(int, conversion);
    QFETCH(int, depth);
    unsigned int const back = 0xFF102030;
    // Green, used by no pixel, is the least used entry of an indexed image.
    Words palette(1 << std::min(depth, 8), 0xFF00FF00);
    palette[0] = Black;
    palette[1] = White;
    auto image = MakeImage(2, 2, depth, {Black, Clear, White, Black}, palette);
    // The run with keep set reveals which index serves as the transparent one, which is then
    // looked up in the run without keep.
    Bitmap kept = Convert(Conversion(conversion), image.get(), true, Quad(back));
    Bitmap bitmap = Convert(Conversion(conversion), image.get(), false, Quad(back));
    QVERIFY(kept && bitmap);
    int const transparent = FreeImage_GetTransparentIndex(kept.get());
    QVERIFY(transparent >= 0);
    QVERIFY(!FreeImage_IsTransparent(bitmap.get()));
    // Without keep, that entry holds the background colour at full alpha, and the bitmap carries
    // no transparency.
    QCOMPARE(PaletteWord(bitmap.get(), transparent), back);
    QCOMPARE(FreeImage_GetPalette(bitmap.get())[transparent].rgbReserved, BYTE(0xFF));
    // Both runs must place every pixel at the same index; only the entry's colour and the
    // transparency differ.
    QCOMPARE(Indices(bitmap.get()), Indices(kept.get()));
    QCOMPARE(Shown(bitmap.get()), (Words{Black, back, White, Black}));
}

void TestConversion::depthChoice_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QVector<int>>("depths");
    QTest::addColumn<unsigned>("bpp");
    QVector<int> const all{1, 4, 8, 24, 32};
    // The rows show the choice: the last listed depth that holds the image, or the last one when
    // none does. An empty list or an unknown depth gives no bitmap.
    QTest::newRow("8-bit image, all depths: the last") << 8 << all << 32u;
    QTest::newRow("32-bit image, 8 only") << 32 << QVector<int>{8} << 8u;
    QTest::newRow("4-bit image, 1 only") << 4 << QVector<int>{1} << 1u;
    QTest::newRow("4-bit image, 24 then 8: the last that holds it") << 4 << QVector<int>{24, 8} << 8u;
    QTest::newRow("32-bit image, 8 then 1: none holds it, the last") << 32 << QVector<int>{8, 1} << 1u;
    // Both depths hold a 1-bit image, and the last one, 4, is taken.
    QTest::newRow("1-bit image, 1 and 4") << 1 << QVector<int>{1, 4} << 4u;
    QTest::newRow("24 bits") << 32 << QVector<int>{1, 24} << 24u;
    QTest::newRow("empty list") << 8 << QVector<int>{} << 0u;
    QTest::newRow("unknown depth") << 8 << QVector<int>{16} << 0u;
}

void TestConversion::depthChoice()
{
    QFETCH(int, depth);
    QFETCH(QVector<int>, depths);
    QFETCH(unsigned, bpp);
    Words palette(1 << std::min(depth, 8), Black);
    // The second pixel is transparent, which the result must keep when its depth allows.
    auto image = MakeImage(2, 1, depth, {Black, Clear}, palette);
    Bitmap bitmap(CServiceConversion().ConvertIconImageToFreeImage(image.get(), true, depths));
    QCOMPARE(bitmap ? FreeImage_GetBPP(bitmap.get()) : 0u, bpp);
    // A 24-bit bitmap has no alpha, and Shown reports all its pixels as opaque, so the
    // transparency check is skipped for it.
    if (bpp > 0 && bpp != 24)
        QCOMPARE(Shown(bitmap.get())[1], 0u);
}

void TestConversion::roundTrip_data()
{
    QTest::addColumn<int>("conversion");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("format");
    struct Case
    {
        char const* name;
        Conversion conversion;
        int depth;
        bool keep;
    };
    // There are 13 cases, each run in 4 formats, for 52 rows.
    Case const cases[] = {
        {"1 bit of 32 bits", To1, 32, true},
        {"1 bit of 1 bit", To1, 1, true},
        {"1 bit of 1 bit, not kept", To1, 1, false},
        {"4 bits of 4 bits", To4, 4, true},
        {"4 bits of 32 bits", To4, 32, true},
        {"4 bits of 32 bits, not kept", To4, 32, false},
        {"8 bits of 1 bit", To8, 1, true},
        {"8 bits of 4 bits", To8, 4, true},
        {"8 bits of 8 bits", To8, 8, true},
        {"8 bits of 32 bits", To8, 32, true},
        {"8 bits of 32 bits, not kept", To8, 32, false},
        {"24 bits", To24, 32, true},
        {"32 bits", To32, 32, true},
    };
    std::pair<char const*, FREE_IMAGE_FORMAT> const formats[] = {
        {"PNG", FIF_PNG}, {"GIF", FIF_GIF}, {"BMP", FIF_BMP}, {"TIFF", FIF_TIFF}};
    for (Case const& c : cases) {
        for (auto const& [formatName, format] : formats) {
            QTest::addRow("%s, %s", c.name, formatName)
                << int(c.conversion) << c.depth << c.keep << int(format);
        }
    }
}

// Written by FreeImage and read back by it, a bitmap shows the same pixels, palette and
// transparent entry wherever the format can hold them; PNG files are also read by Qt.
void TestConversion::roundTrip()
{
    QFETCH(int, conversion);
    QFETCH(int, depth);
    QFETCH(bool, keep);
    QFETCH(int, format);
    FREE_IMAGE_FORMAT const fif = FREE_IMAGE_FORMAT(format);
    // Indexed images hold only their palette colours; pixel 1 is transparent.
    Words words = Picture();
    Words palette = SixteenColors();
    if (depth <= 8) {
        // Indexed sources get palettes sized to 2^depth. QVector::resize pads the 4-bit palette
        // after its five colours with 0 words.
        palette = depth == 1 ? Words{Black, White} : Words{0xFFFF0000, 0xFF00FF00, Black, White, 0xFF0000FF};
        palette.resize(1 << depth);
        // The words are limited to colours the palette holds, so no quantizing is involved.
        words = {0xFFFF0000, Clear, White, 0xFF00FF00, Black, White};
        if (depth == 1)
            words = {Black, Clear, White, White, Black, Black};
    }
    auto image = MakeImage(3, 2, depth, words, palette);
    Bitmap bitmap = Convert(Conversion(conversion), image.get(), keep, CServiceConversion::theWhiteColor);
    QVERIFY(bitmap);
    unsigned const bpp = FreeImage_GetBPP(bitmap.get());
    // Depths the format's writer cannot export are skipped rather than failed.
    if (!FreeImage_FIFSupportsExportBPP(fif, int(bpp)))
        QSKIP("The format does not hold this depth");
    QTemporaryDir dir;
    QByteArray const path = dir.filePath("picture").toLocal8Bit();
    Bitmap const read = ThroughFile(bitmap.get(), fif, path);
    QVERIFY(read);

    Words const shown = Shown(bitmap.get());
    bool const transparent = FreeImage_IsTransparent(bitmap.get());
    // When the format drops transparency, only colours are compared, with alpha forced opaque on
    // both sides.
    if (KeepsTransparency(fif, bpp))
        QCOMPARE(Shown(read.get()), shown);
    else
        QCOMPARE(Shown(read.get(), false), Shown(bitmap.get(), false));
    // FreeImage writes a white-and-black 1-bit bitmap to PNG as inverted grey levels.
    bool const inverted = fif == FIF_PNG && bpp == 1;
    // Palette entries and indices are compared only when the reader returns the same depth. The
    // inverted 1-bit PNG case is left out.
    if (bpp <= 8 && FreeImage_GetBPP(read.get()) == bpp && !inverted) {
        for (unsigned i = 0; i < FreeImage_GetColorsUsed(bitmap.get()); ++i)
            QCOMPARE(PaletteWord(read.get(), int(i)), PaletteWord(bitmap.get(), int(i)));
        QCOMPARE(Indices(read.get()), Indices(bitmap.get()));
    }
    // The transparent index must survive only where the format keeps transparency.
    if (bpp <= 8 && transparent && KeepsTransparency(fif, bpp))
        QCOMPARE(FreeImage_GetTransparentIndex(read.get()), FreeImage_GetTransparentIndex(bitmap.get()));
    if (fif == FIF_PNG) {
        // Qt reads the same PNG independently of FreeImage.
        QImage const picture(QString::fromLocal8Bit(path));
        QCOMPARE(picture.size(), QSize(3, 2));
        for (int i = 0; i < shown.size(); ++i) {
            QRgb const pixel = picture.pixel(i % 3, i / 3);
            // QRgb uses the same 0xAARRGGBB layout as these words. Pixels are read in row-major
            // order, and pixels with alpha 0 compare as 0, as in Shown.
            QCOMPARE(qAlpha(pixel) == 0 ? 0u : unsigned(pixel), shown[i]);
        }
    }
}

// The test main needs no GUI application. The moc file is included because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
