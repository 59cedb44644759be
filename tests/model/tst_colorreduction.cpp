/*
 * Tests the colour reduction code in four groups: octree quantizer nodes (child index, the
 * reduction list), the octree and web-safe quantizers that turn a QImage into a palette and a
 * mapped image, the dithering classes (serpentine walk, Floyd-Steinberg error diffusion), and
 * CDataPixel::QImage2DataPixel8b, which combines a reduction with a dither mode. The helpers in
 * the anonymous namespace build ARGB32 images from lists of 32-bit words and read them back, so
 * each test states its input and expected output as words. The diffusion test recomputes every
 * output pixel with its own error array and compares it with what the ditherer returns at each
 * step.
 */
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceColorQuantizer.h"
#include "model/CServiceDither.h"
#include "model/CServiceDitherFloydSteinberg.h"

#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using Words = QVector<unsigned int>;
using Node = CServiceColorQuantizer::COctreeNode;

// A width x height ARGB32 image of the given words, top row first.
QImage MakeImage(int width, int height, Words const& words)
{
    // The image buffer is not cleared, so callers pass exactly width * height words; any pixel not
    // covered keeps whatever the buffer held.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < words.size(); ++i)
        image.setPixel(i % width, i / width, words[i]);
    return image;
}

Words WordsOf(QImage const& image)
{
    Words words;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            words.append(image.pixel(x, y));
    }
    return words;
}

Words WordsOf(CDataPixel const& pixel)
{
    // Copies the count words of the 8-bit conversion's output buffer, which already hold ARGB
    // values rather than palette indices.
    return Words(pixel.pixels, pixel.pixels + pixel.count);
}

std::unique_ptr<CServiceDither> MakeDitherer(bool floydSteinberg, int width, CDataPalette* palette,
                                             CDataPalette::ColorLookup mode)
{
    if (floydSteinberg)
        return std::make_unique<CServiceDitherFloydSteinberg>(width, palette, mode);
    return std::make_unique<CServiceDither>(width, palette, mode);
}

// Colours whose channels differ above bit 0 and whose 15-bit keys differ, so that both the octree
// and the cached lookup keep each of them exactly.
Words DistinctColors()
{
    return {0xFF102030, 0xFFF0E0D0, 0xFF808080, 0xFF20C040, 0xFFFFFFFF, 0xFF000000};
}

QImage PatternOf(Words const& colors, int width, int height)
{
    Words words;
    for (int i = 0; i < width * height; ++i)
        words.append(colors[(i * 7 + i / width) % colors.size()]);
    return MakeImage(width, height, words);
}

} // namespace

class TestColorReduction : public QObject
{
    Q_OBJECT

private slots:
    void childIndex_data();
    void childIndex();
    void octreeFewColors_data();
    void octreeFewColors();
    void octreeManyColors_data();
    void octreeManyColors();
    void octreePartlyTransparent_data();
    void octreePartlyTransparent();
    void reductionListOrder();
    void listMovesPastEqualNodes();
    void webSafe_data();
    void webSafe();
    void quantizedChoosesQuantizer_data();
    void quantizedChoosesQuantizer();
    void serpentineWalk_data();
    void serpentineWalk();
    void floydSteinbergExactPalette();
    void exactOctreeLeavesImageUnchanged_data();
    void exactOctreeLeavesImageUnchanged();
    void floydSteinbergMatchesWholeImageDiffusion();
    void floydSteinbergSpreadsError_data();
    void floydSteinbergSpreadsError();
    void reductions_data();
    void reductions();
    void unknownReduction_data();
    void unknownReduction();
    void partlyTransparentBlendsOverWhite();
    void transparentImageHasNoOctreePalette();
    void windowsGrayYieldsBlackOrDarkGray_data();
    void windowsGrayYieldsBlackOrDarkGray();
};

void TestColorReduction::childIndex_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("index");
    // The index adds 4 for red, 2 for green and 1 for blue when that channel's bit at the node's
    // level is set; 0x80, 0x7F, 0xFF at bit 7 give 4 + 0 + 1 = 5, and 0x02, 0x03, 0x01 at bit 1
    // give 4 + 2 + 0 = 6.
    QTest::newRow("root, red and blue top bits") << 7 << 0x80 << 0x7F << 0xFF << 5;
    QTest::newRow("root, green top bit") << 7 << 0x7F << 0x80 << 0x00 << 2;
    QTest::newRow("level 1 splits on bit 1") << 1 << 0x02 << 0x03 << 0x01 << 6;
    QTest::newRow("level 1 ignores bit 0") << 1 << 0x01 << 0x01 << 0x01 << 0;
}

void TestColorReduction::childIndex()
{
    QFETCH(int, level);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, index);
    int leafCount = 0;
    // No list head is given because only ChildIndex is exercised.
    Node const node(level, nullptr, leafCount);
    QCOMPARE(node.ChildIndex(r, g, b), index);
}

void TestColorReduction::octreeFewColors_data()
{
    QTest::addColumn<Words>("pixels");
    QTest::addColumn<Words>("palette");
    QTest::addColumn<Words>("mapped");
    QTest::newRow("two colours differing in bit 1")
        << Words{0xFF4080C0, 0x00FF0000, 0xFF4080C2} << Words{0xFF4080C0, 0xFF4080C2}
        << Words{0xFF4080C0, 0, 0xFF4080C2};
    // The bit-0 differences land in one leaf, and the per-channel average truncates: (0x41 + 0x40)
    // / 2 = 0x40, and likewise 0x80 and 0xC0.
    QTest::newRow("two colours differing in bit 0 share their average")
        << Words{0xFF4181C1, 0x00FF0000, 0xFF4080C0} << Words{0xFF4080C0}
        << Words{0xFF4080C0, 0, 0xFF4080C0};
    // Blue takes child 1 and red child 4 at the root, so blue leads the palette although red is
    // seen first.
    QTest::newRow("palette in child order")
        << Words{0xFFFF0000, 0xFF0000FF, 0xFFFF0000} << Words{0xFF0000FF, 0xFFFF0000}
        << Words{0xFFFF0000, 0xFF0000FF, 0xFFFF0000};
}

// Transparent pixels count for nothing and map to 0.
void TestColorReduction::octreeFewColors()
{
    QFETCH(Words, pixels);
    QFETCH(Words, palette);
    QFETCH(Words, mapped);
    QImage source = MakeImage(pixels.size(), 1, pixels);
    QImage target;
    CDataPalette result;
    // With 256 allowed and at most two opaque colours, no leaves need to be merged.
    QVERIFY(CServiceColorQuantizer::OctreeQuantized(source, target, result, 256));
    QCOMPARE(result.colors, palette);
    QCOMPARE(target.size(), source.size());
    QCOMPARE(WordsOf(target), mapped);
}

void TestColorReduction::octreeManyColors_data()
{
    QTest::addColumn<int>("maxColors");
    QTest::newRow("256 colours") << 256;
    QTest::newRow("16 colours") << 16;
    QTest::newRow("8 colours") << 8;
}

// Each palette colour is the average of the pixels that its leaf took in.
void TestColorReduction::octreeManyColors()
{
    QFETCH(int, maxColors);
    QRandomGenerator random(1234);
    Words pixels;
    for (int i = 0; i < 48 * 48; ++i)
        pixels.append(0xFF000000u | (random.generate() & 0xFFFFFF));
    QImage source = MakeImage(48, 48, pixels);
    QImage target;
    CDataPalette palette;
    QVERIFY(CServiceColorQuantizer::OctreeQuantized(source, target, palette, maxColors));
    QVERIFY(palette.colors.size() <= maxColors);
    QVERIFY(!palette.colors.isEmpty());
    // Distinct palette colours let each target colour name its leaf.
    QCOMPARE(QSet<unsigned int>(palette.colors.begin(), palette.colors.end()).size(), palette.colors.size());
    struct Sums
    {
        qint64 red = 0, green = 0, blue = 0, count = 0;
    };
    QHash<unsigned int, Sums> sums;
    Words const mapped = WordsOf(target);
    for (int i = 0; i < pixels.size(); ++i) {
        Sums& s = sums[mapped[i]];
        s.red += qRed(pixels[i]);
        s.green += qGreen(pixels[i]);
        s.blue += qBlue(pixels[i]);
        ++s.count;
    }
    QCOMPARE(sums.size(), palette.colors.size());
    for (unsigned int color : palette.colors) {
        Sums const s = sums.value(color);
        QVERIFY(s.count > 0);
        // Integer division truncates the mean just as the few-colours case shows; qRgb gives alpha
        // 0xFF, matching the opaque palette entries.
        QCOMPARE(color, unsigned(qRgb(int(s.red / s.count), int(s.green / s.count), int(s.blue / s.count))));
    }
}

void TestColorReduction::octreePartlyTransparent_data()
{
    QTest::addColumn<Words>("pixels");
    QTest::addColumn<unsigned int>("mapped");
    QTest::newRow("colour known to the tree") << Words{0xFFFF0000, 0x80FF0000} << 0x80FF0000u;
    QTest::newRow("missing child takes the only colour") << Words{0xFFFF0000, 0x800000FF} << 0x80FF0000u;
    // 0x000AFA has no path of its own in the tree, so the lookup falls back to the nearer of red
    // and blue, and blue wins.
    QTest::newRow("missing child takes the nearest colour")
        << Words{0xFFFF0000, 0xFF0000FF, 0x80000AFA} << 0x800000FFu;
}

// The last pixel, partly transparent, is not counted but is mapped with its own alpha.
void TestColorReduction::octreePartlyTransparent()
{
    QFETCH(Words, pixels);
    QFETCH(unsigned int, mapped);
    QImage source = MakeImage(pixels.size(), 1, pixels);
    QImage target;
    CDataPalette palette;
    QVERIFY(CServiceColorQuantizer::OctreeQuantized(source, target, palette, 256));
    // Each opaque pixel is a distinct colour that adds one entry, while the partly transparent one
    // adds none.
    QCOMPARE(palette.colors.size(), pixels.size() - 1);
    QCOMPARE(WordsOf(target).last(), mapped);
}

// The list behind the head runs from deep, little used nodes to the root.
void TestColorReduction::reductionListOrder()
{
    int leafCount = 0;
    Node head;
    auto const root = std::make_unique<Node>(7, &head, leafCount);
    QRandomGenerator random(99);
    for (int i = 0; i < 300; ++i) {
        // Two of every three colours are masked to 0xF0F0F0, so they repeat and raise counts,
        // while the full-precision ones reach the deepest levels.
        unsigned const color = random.generate() & (i % 3 ? 0xF0F0F0 : 0xFFFFFF);
        root->SetColor(qRed(color), qGreen(color), qBlue(color), &head, leafCount);
    }
    Node const* previous = &head;
    int inner = 0;
    // Walking forward from the head also checks each back link, so the list is consistent in both
    // directions.
    for (Node const* node = head.next; node; node = node->next) {
        QCOMPARE(node->prev, previous);
        QVERIFY(!node->leaf);
        if (previous != &head) {
            QVERIFY(previous->level <= node->level);
            // Levels never fall along the list, and within one level the counts never fall, so the
            // cheapest merge candidates come first.
            QVERIFY(previous->level < node->level || previous->count <= node->count);
        }
        previous = node;
        ++inner;
    }
    // More than 100 inner nodes means the ordering checks ran across many neighbours, not a short
    // list.
    QCOMPARE(previous, root.get());
    QVERIFY(inner > 100);
}

QList<Node const*> ListOf(Node const& head)
{
    QList<Node const*> nodes;
    for (Node const* node = head.next; node; node = node->next)
        nodes.append(node);
    return nodes;
}

// A node whose count grows goes behind the nodes of its level that have as many pixels, so
// that of equal nodes the one that grew last is merged last.
void TestColorReduction::listMovesPastEqualNodes()
{
    int leafCount = 0;
    Node head;
    // Each constructor links the node into the list behind head by level: the root, created first,
    // still ends up last, and the two level-1 nodes keep their creation order.
    Node const root(7, &head, leafCount);
    Node first(1, &head, leafCount);
    Node second(1, &head, leafCount);
    Node const deeper(2, &head, leafCount);
    QCOMPARE(leafCount, 0);
    QCOMPARE(ListOf(head), (QList<Node const*>{&first, &second, &deeper, &root}));
    ++first.count;
    // With count 1 against second's 0, first moves behind second.
    first.UpdatePosition();
    QCOMPARE(ListOf(head), (QList<Node const*>{&second, &first, &deeper, &root}));
    ++second.count;
    // Now equal at 1, second moves behind first; a tie sends the node that grew last further back.
    second.UpdatePosition();
    QCOMPARE(ListOf(head), (QList<Node const*>{&first, &second, &deeper, &root}));
    second.count += 5;
    // The next node is level 2, so second stays put; a node never moves past its own level.
    second.UpdatePosition();
    QCOMPARE(ListOf(head), (QList<Node const*>{&first, &second, &deeper, &root}));
    // Remove unlinks only this node and leaves its neighbours joined to each other.
    second.Remove();
    QCOMPARE(ListOf(head), (QList<Node const*>{&first, &deeper, &root}));
    // InsertBefore puts second straight in front of first and sets first's back link, as the last
    // check shows.
    second.InsertBefore(&first);
    QCOMPARE(ListOf(head), (QList<Node const*>{&second, &first, &deeper, &root}));
    QCOMPARE(first.prev, &second);
}

void TestColorReduction::webSafe_data()
{
    QTest::addColumn<unsigned int>("pixel");
    QTest::addColumn<unsigned int>("mapped");
    // Each channel maps to one of the six multiples of 0x33; 0x2A and 0x2B both become 0x33.
    QTest::newRow("0, 42, 43") << 0xFF002A2Bu << 0xFF003333u;
    QTest::newRow("255, 214, 213") << 0xFFFFD6D5u << 0xFFFFFFCCu;
    // The alpha 0x4D passes through unchanged while 0x0A, 0x64 and 0xC8 become 0x00, 0x66 and
    // 0xCC.
    QTest::newRow("alpha kept") << 0x4D0A64C8u << 0x4D0066CCu;
    QTest::newRow("transparent gives 0") << 0x00FFFFFFu << 0u;
}

void TestColorReduction::webSafe()
{
    QFETCH(unsigned int, pixel);
    QFETCH(unsigned int, mapped);
    QImage source = MakeImage(1, 1, {pixel});
    QImage target;
    CDataPalette palette;
    // The web-safe palette has 6 * 6 * 6 = 216 entries whatever the last argument, here 0.
    QVERIFY(CServiceColorQuantizer::WebSafeQuantized(source, target, palette, 0));
    QCOMPARE(palette.colors.size(), 216);
    QCOMPARE(WordsOf(target), Words{mapped});
}

void TestColorReduction::quantizedChoosesQuantizer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("colors");
    // Two distinct opaque pixels give the octree a two-colour palette.
    QTest::newRow("octree") << int(CServiceColorQuantizer::QuantizeOctree) << 2;
    QTest::newRow("web-safe") << int(CServiceColorQuantizer::QuantizeWebSafe) << 216;
    // Casting 7 to QuantizeType still reaches the web-safe quantizer, which is the fallback for
    // values other than QuantizeOctree.
    QTest::newRow("any other value is web-safe") << 7 << 216;
}

void TestColorReduction::quantizedChoosesQuantizer()
{
    QFETCH(int, type);
    QFETCH(int, colors);
    QImage source = MakeImage(2, 1, {0xFF102030, 0xFFF0E0D0});
    QImage target;
    CDataPalette palette;
    QVERIFY(CServiceColorQuantizer::Quantized(CServiceColorQuantizer::QuantizeType(type), source,
                                              target, palette, 256));
    QCOMPARE(palette.colors.size(), colors);
    QCOMPARE(target.size(), source.size());
}

void TestColorReduction::serpentineWalk_data()
{
    QTest::addColumn<bool>("floydSteinberg");
    QTest::newRow("plain") << false;
    QTest::newRow("Floyd-Steinberg") << true;
}

void TestColorReduction::serpentineWalk()
{
    QFETCH(bool, floydSteinberg);
    CDataPalette palette;
    // With a monochrome palette and one fixed colour, only the walk order is under test, not the
    // colours chosen.
    palette.CreateMonochrome();
    auto const ditherer = MakeDitherer(floydSteinberg, 10, &palette, CDataPalette::LookupMonochrome);
    QList<int> visited;
    for (int row = 0; row < 3; ++row) {
        // Each Dither call moves column one step along the row, and it leaves 0..9 after the last
        // pixel; NextLine then reverses the direction for the following row.
        while (ditherer->column >= 0 && ditherer->column < 10) {
            visited.append(ditherer->column);
            unsigned char r, g, b;
            ditherer->Dither(200, 100, 50, &r, &g, &b);
        }
        ditherer->NextLine();
    }
    QList<int> expected;
    for (int x = 0; x < 10; ++x)
        expected.append(x);
    for (int x = 9; x >= 0; --x)
        expected.append(x);
    for (int x = 0; x < 10; ++x)
        expected.append(x);
    QCOMPARE(visited, expected);
}

// With every colour of the image in the palette no error arises, so nothing is spread.
void TestColorReduction::floydSteinbergExactPalette()
{
    CDataPalette palette;
    palette.colors = DistinctColors();
    QImage const image = PatternOf(palette.colors, 7, 5);
    CServiceDitherFloydSteinberg ditherer(7, &palette, CDataPalette::LookupNearest);
    for (int y = 0; y < 5; ++y) {
        while (ditherer.column >= 0 && ditherer.column < 7) {
            QRgb const pixel = image.pixel(ditherer.column, y);
            unsigned char r, g, b;
            int const index = ditherer.Dither(qRed(pixel), qGreen(pixel), qBlue(pixel), &r, &g, &b);
            // With LookupNearest and an exact match in the palette, the returned index points at
            // the pixel's own colour and the output channels equal the input.
            QCOMPARE(palette.colors[index], unsigned(pixel));
            QCOMPARE(unsigned(qRgb(r, g, b)), unsigned(pixel));
        }
        ditherer.NextLine();
    }
}

void TestColorReduction::exactOctreeLeavesImageUnchanged_data()
{
    QTest::addColumn<int>("reduction");
    QTest::addColumn<int>("dither");
    QTest::newRow("octree, Floyd-Steinberg") << int(CDataPixel::ReductionOctree) << int(CDataPixel::DitherFloydSteinberg);
    QTest::newRow("cached octree, Floyd-Steinberg") << int(CDataPixel::ReductionOctreeCached) << int(CDataPixel::DitherFloydSteinberg);
    QTest::newRow("octree, no dithering") << int(CDataPixel::ReductionOctree) << int(CDataPixel::DitherNone);
}

void TestColorReduction::exactOctreeLeavesImageUnchanged()
{
    QFETCH(int, reduction);
    QFETCH(int, dither);
    QImage source = PatternOf(DistinctColors(), 9, 4);
    CDataPixel target;
    QVERIFY(CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ColorReduction(reduction),
                                           CDataPixel::DitherMode(dither)));
    // All six colours appear in the 9 x 4 pattern, and since none is merged the palette holds
    // exactly six entries.
    QCOMPARE(target.palette->colors.size(), DistinctColors().size());
    QCOMPARE(WordsOf(target), WordsOf(source));
}

// The same diffusion told with an error array over the whole image: each pixel takes 7/16 of
// the error ahead in its row and 3/16, 5/16 and 1/16 below behind, below and ahead; what
// falls outside the image is lost.
void TestColorReduction::floydSteinbergMatchesWholeImageDiffusion()
{
    int const width = 17, height = 9;
    QRandomGenerator random(5);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFF));
    }
    CDataPalette palette;
    palette.CreateWebSafe();
    // The spare row lets the last row spread error below without a bounds check; spread drops only
    // columns outside the image.
    QVector<int> errors(width * (height + 1) * 3, 0);
    auto spread = [&](int x, int y, int channel, int amount) {
        if (x >= 0 && x < width)
            errors[(y * width + x) * 3 + channel] += amount;
    };
    CServiceDitherFloydSteinberg ditherer(width, &palette, CDataPalette::LookupWebSafe);
    for (int y = 0; y < height; ++y) {
        // Odd rows run right to left, so step turns "ahead" and "behind" around to follow the
        // serpentine walk.
        int const step = y % 2 ? -1 : 1;
        for (int i = 0; i < width; ++i) {
            int const x = step == 1 ? i : width - 1 - i;
            QCOMPARE(ditherer.column, x);
            QRgb const pixel = image.pixel(x, y);
            int const input[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            int output[3];
            for (int c = 0; c < 3; ++c) {
                // Accumulated error is kept in sixteenths; adding 8 before dividing rounds it, and
                // the clamp keeps the corrected value a valid channel.
                int const value = std::clamp(input[c] + (errors[(y * width + x) * 3 + c] + 8) / 16, 0, 255);
                // Rounds to the nearest web-safe level, with the thresholds at 48, 99, 150, 201
                // and 252; for example value 100 gives 103 / 51 * 51 = 102 and an error of -2.
                output[c] = (value + 3) / 51 * 51;
                int const error = value - output[c];
                spread(x + step, y, c, 7 * error);
                spread(x - step, y + 1, c, 3 * error);
                spread(x, y + 1, c, 5 * error);
                spread(x + step, y + 1, c, error);
            }
            unsigned char r, g, b;
            int const index = ditherer.Dither(input[0], input[1], input[2], &r, &g, &b);
            QCOMPARE(QVector<int>({r, g, b}), QVector<int>({output[0], output[1], output[2]}));
            // The index counts red levels in 36s, green in 6s and blue in 1s; (102, 0, 255) gives
            // 2 * 36 + 0 + 5 = 77.
            QCOMPARE(index, output[0] / 51 * 36 + output[1] / 51 * 6 + output[2] / 51);
        }
        ditherer.NextLine();
    }
}

void TestColorReduction::floydSteinbergSpreadsError_data()
{
    QTest::addColumn<int>("dither");
    QTest::addColumn<Words>("expected");
    unsigned int const k = 0xFF000000, w = 0xFFFFFFFF;
    QTest::newRow("Floyd-Steinberg") << int(CDataPixel::DitherFloydSteinberg) << Words{k, w, k, k, w, k};
    // Grey 100 is nearer black than white, so without diffusion every pixel turns black.
    QTest::newRow("no dithering") << int(CDataPixel::DitherNone) << Words{k, k, k, k, k, k};
}

// Grey 100 in black and white: worked out by hand along the serpentine walk.
void TestColorReduction::floydSteinbergSpreadsError()
{
    QFETCH(int, dither);
    QFETCH(Words, expected);
    QImage source = MakeImage(3, 2, Words(6, 0xFF646464));
    CDataPixel target;
    QVERIFY(CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ReductionMonochrome,
                                           CDataPixel::DitherMode(dither)));
    QCOMPARE(WordsOf(target), expected);
}

void TestColorReduction::reductions_data()
{
    QTest::addColumn<int>("reduction");
    QTest::addColumn<int>("colors");
    QTest::newRow("Windows greys") << int(CDataPixel::ReductionWindowsGray) << 4;
    QTest::newRow("monochrome") << int(CDataPixel::ReductionMonochrome) << 2;
    QTest::newRow("grey scale") << int(CDataPixel::ReductionGrayScale) << 256;
    QTest::newRow("web-safe") << int(CDataPixel::ReductionWebSafe) << 216;
    QTest::newRow("cached octree") << int(CDataPixel::ReductionOctreeCached) << 300;
    QTest::newRow("octree") << int(CDataPixel::ReductionOctree) << 300;
}

// Every pixel becomes a palette colour, opaque or transparent.
void TestColorReduction::reductions()
{
    QFETCH(int, reduction);
    QFETCH(int, colors);
    QRandomGenerator random(7);
    Words pixels;
    for (int i = 0; i < 40 * 30; ++i) {
        // Multiples of 11 are fully transparent, other multiples of 13 half transparent, and all
        // the rest opaque.
        unsigned const alpha = i % 11 == 0 ? 0 : i % 13 == 0 ? 0x80 : 0xFF;
        pixels.append(alpha << 24 | (random.generate() & 0xFFFFFF));
    }
    QImage source = MakeImage(40, 30, pixels);
    // The same source goes through both dither modes, so each reduction is checked with and
    // without diffusion.
    for (auto dither : {CDataPixel::DitherFloydSteinberg, CDataPixel::DitherNone}) {
        CDataPixel target;
        QVERIFY(CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ColorReduction(reduction), dither));
        QCOMPARE(target.width, 40);
        QCOMPARE(target.height, 30);
        QVERIFY(target.palette);
        QVERIFY(target.palette->colors.size() <= colors);
        QSet<unsigned int> const palette(target.palette->colors.begin(), target.palette->colors.end());
        for (int i = 0; i < target.count; ++i) {
            // ORing in full alpha means even transparent output pixels must carry an RGB value
            // from the palette.
            QVERIFY(palette.contains(target.pixels[i] | 0xFF000000));
            // Half-transparent input comes out opaque; only input with alpha 0 stays transparent.
            QCOMPARE(qAlpha(target.pixels[i]), pixels[i] < 0x01000000 ? 0 : 255);
        }
    }
}

void TestColorReduction::unknownReduction_data()
{
    QTest::addColumn<int>("reduction");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("9") << 9;
}

void TestColorReduction::unknownReduction()
{
    QFETCH(int, reduction);
    QImage source = MakeImage(3, 2, Words(6, 0xFF646464));
    CDataPixel target;
    // The call fails for an unknown reduction, yet it still sizes the target and gives it an empty
    // palette.
    QVERIFY(!CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ColorReduction(reduction),
                                            CDataPixel::DitherFloydSteinberg));
    QCOMPARE(target.width, 3);
    QCOMPARE(target.height, 2);
    QVERIFY(target.palette);
    QVERIFY(target.palette->colors.isEmpty());
}

void TestColorReduction::partlyTransparentBlendsOverWhite()
{
    QImage source = MakeImage(3, 1, {0x80FF0000, 0x00123456, 0xFF000000});
    CDataPixel target;
    QVERIFY(CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ReductionOctree,
                                           CDataPixel::DitherNone));
    // Red at alpha 0x80 over white keeps red at 0xFF and brings green and blue to 0x7F; the
    // transparent pixel adds no entry, and black precedes the pink in child order.
    QCOMPARE(target.palette->colors, (Words{0xFF000000, 0xFFFF7F7F}));
    QCOMPARE(target.pixels[0], 0xFFFF7F7Fu);
    QCOMPARE(qAlpha(target.pixels[1]), 0);
    QCOMPARE(target.pixels[2], 0xFF000000u);
}

void TestColorReduction::transparentImageHasNoOctreePalette()
{
    QImage source = MakeImage(2, 2, Words(4, 0x00FFFFFF));
    CDataPixel target;
    // With no visible pixel the octree has no leaf, and the conversion fails.
    QVERIFY(!CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ReductionOctree,
                                            CDataPixel::DitherFloydSteinberg));
    QVERIFY(target.palette->colors.isEmpty());
}

void TestColorReduction::windowsGrayYieldsBlackOrDarkGray_data()
{
    QTest::addColumn<unsigned int>("pixel");
    QTest::addColumn<unsigned int>("mapped");
    QTest::newRow("white gives the dark grey") << 0xFFFFFFFFu << 0xFF808080u;
    QTest::newRow("very light grey gives the dark grey") << 0xFFE0E0E0u << 0xFF808080u;
    QTest::newRow("light grey gives black") << 0xFFC0C0C0u << 0xFF000000u;
    QTest::newRow("middle grey gives black") << 0xFF808080u << 0xFF000000u;
    QTest::newRow("black stays black") << 0xFF000000u << 0xFF000000u;
}

// The channels are weighted before the nearest of the four greys is sought.
void TestColorReduction::windowsGrayYieldsBlackOrDarkGray()
{
    QFETCH(unsigned int, pixel);
    QFETCH(unsigned int, mapped);
    QImage source = MakeImage(1, 1, {pixel});
    CDataPixel target;
    QVERIFY(CDataPixel::QImage2DataPixel8b(source, target, CDataPixel::ReductionWindowsGray,
                                           CDataPixel::DitherNone));
    // The palette always has four greys, though these rows only ever produce black or dark grey.
    QCOMPARE(target.palette->colors.size(), 4);
    QCOMPARE(target.pixels[0], mapped);
}

QTEST_GUILESS_MAIN(TestColorReduction)
#include "tst_colorreduction.moc"
