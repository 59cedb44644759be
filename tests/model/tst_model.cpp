/*
 * Exercises the image model as a Qt test case: pixel buffers, icon images built on them, icons
 * holding images, and icon lists that own icons and pass them around in batches. Small helpers
 * build filled buffers, images and icons. Data-driven slots feed tables of inputs and expected
 * results to a single check each. The tests pin down which calls deep-copy and which take or give
 * up ownership. They also pin down when the modified flag is set and how many times
 * iconListChanged is emitted. Each slot builds its own objects, so slots share no state.
 */
#include "model/CDataIcon.h"
#include "model/CDataIconBatch.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Allocates a width×height buffer and fills every entry with one ARGB word; the caller owns the
// result, and Image hands it on to the new image.
CDataPixel* Buffer(int width, int height, unsigned int fill = 0xFF336699u)
{
    auto* pixel = new CDataPixel(width, height);
    // count is width×height, for example 16 for 4×4, so every pixel gets the fill.
    std::fill(pixel->pixels, pixel->pixels + pixel->count, fill);
    return pixel;
}

// Wraps a fresh filled buffer in a heap image of the given depth with the png flag off; the caller
// owns it, usually until passing it to CDataIcon::Add.
CDataIconImage* Image(int width, int height, int depth, unsigned int fill = 0xFF336699u)
{
    return new CDataIconImage(Buffer(width, height, fill), depth, false);
}

// Builds an icon with one 4×4, 32-bit image per fill value, kept in the given order, so in the
// equality tests the fill list alone tells icons apart.
CDataIcon* IconOf(QList<unsigned int> const& fills)
{
    auto* icon = new CDataIcon;
    for (unsigned int fill : fills)
        icon->Add(Image(4, 4, 32, fill));
    return icon;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestModel : public QObject
{
    Q_OBJECT

private slots:
    void pixelConstruction();
    void pixelCopyIsDeep();
    void autoTransparent_data();
    void autoTransparent();
    void setBackColor();
    void qimageConversions();
    void imageAssign_data();
    void imageAssign();
    void imageCopy();
    void imageEquality_data();
    void imageEquality();
    void imageNumBytes_data();
    void imageNumBytes();
    void iconIndexOf_data();
    void iconIndexOf();
    void iconImageToDraw_data();
    void iconImageToDraw();
    void iconEditing();
    void iconCopyOfPngImages();
    void iconEquality();
    void listSignals();
    void listTakeHandsIconsBack();
    void listRemoveDeletesEachIconOnce();
    void listBatchHandsIconsOver();
    void listTakesGivenIconsAsBatch();
    void batchCopiesAndJoins();
    void listDeleteDuplicates();
};

// A default buffer holds nothing. Create resizes and also drops any palette, and Clear frees the
// pixels and zeroes the count.
void TestModel::pixelConstruction()
{
    CDataPixel empty;
    QCOMPARE(empty.count, 0);
    QVERIFY(!empty.pixels);
    QVERIFY(!empty.palette);

    CDataPixel pixel(3, 5);
    QCOMPARE(pixel.width, 3);
    QCOMPARE(pixel.height, 5);
    QCOMPARE(pixel.count, 15);
    QVERIFY(pixel.pixels);
    pixel.palette = new CDataPalette;
    pixel.Create(2, 2);
    QCOMPARE(pixel.count, 4);
    QVERIFY(!pixel.palette);
    pixel.Clear();
    QVERIFY(!pixel.pixels);
    QCOMPARE(pixel.count, 0);
}

// Copying a buffer duplicates both the pixel array and the palette, so later writes to the source
// leave the copy alone; copying an empty buffer yields no pixel array.
void TestModel::pixelCopyIsDeep()
{
    CDataPixel source(2, 1);
    source.pixels[0] = 1;
    source.pixels[1] = 2;
    source.palette = new CDataPalette;
    source.palette->CreateMonochrome();
    CDataPixel copy(source);
    QVERIFY(copy.pixels != source.pixels);
    QVERIFY(copy.palette != source.palette);
    QCOMPARE(copy.pixels[1], 2u);
    QCOMPARE(copy.palette->colors, source.palette->colors);
    source.pixels[1] = 9;
    QCOMPARE(copy.pixels[1], 2u);

    CDataPixel const none;
    CDataPixel const copyOfNone(none);
    QVERIFY(!copyOfNone.pixels);
}

// Rows give a 2×2 buffer in row order, a start point and the expected buffer. AutoTransparent
// clears the alpha byte of each pixel whose whole word equals the start pixel's word. That is why
// 0x80112233 keeps its alpha in the first row, and why a start point outside 0..1 on either axis
// changes nothing.
void TestModel::autoTransparent_data()
{
    QTest::addColumn<QList<unsigned int>>("before");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QList<unsigned int>>("after");
    QTest::newRow("same word loses its alpha, colour stays")
        << QList<unsigned int>{0xFF112233u, 0xFF445566u, 0xFF112233u, 0x80112233u} << 0 << 0
        << QList<unsigned int>{0x00112233u, 0xFF445566u, 0x00112233u, 0x80112233u};
    // The opaque pixels share the start pixel's colour but not its word, so they keep their alpha.
    QTest::newRow("transparent start pixel changes nothing")
        << QList<unsigned int>{0x00112233u, 0xFF112233u, 0xFF112233u, 0xFF112233u} << 0 << 0
        << QList<unsigned int>{0x00112233u, 0xFF112233u, 0xFF112233u, 0xFF112233u};
    // Point (1, 1) is index 3 in a 2-wide buffer and holds 0xFF000000, so indexes 0 and 3 lose
    // their alpha.
    QTest::newRow("start pixel on the second row")
        << QList<unsigned int>{0xFF000000u, 0xFF000001u, 0xFF000001u, 0xFF000000u} << 1 << 1
        << QList<unsigned int>{0x00000000u, 0xFF000001u, 0xFF000001u, 0x00000000u};
    QList<unsigned int> const black(4, 0xFF000000u);
    QTest::newRow("point outside the image") << black << 2 << 0 << black;
    QTest::newRow("negative point") << black << 0 << -1 << black;
}

void TestModel::autoTransparent()
{
    QFETCH(QList<unsigned int>, before);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QList<unsigned int>, after);
    CDataPixel pixel(2, 2);
    std::copy(before.begin(), before.end(), pixel.pixels);
    pixel.AutoTransparent(x, y);
    QCOMPARE(QList<unsigned int>(pixel.pixels, pixel.pixels + pixel.count), after);
}

// Only pixels with alpha 0 take the back colour, whatever their colour bits; 0x01000000 has alpha
// 1 and stays.
void TestModel::setBackColor()
{
    CDataPixel pixel(3, 1);
    pixel.pixels[0] = 0x00FFFFFFu;
    pixel.pixels[1] = 0x01000000u;
    pixel.pixels[2] = 0x00000000u;
    pixel.SetBackColor(0xFF00FF00u);
    QCOMPARE(QList<unsigned int>(pixel.pixels, pixel.pixels + 3),
             (QList<unsigned int>{0xFF00FF00u, 0x01000000u, 0xFF00FF00u}));
}

void TestModel::qimageConversions()
{
    CDataPixel pixel(2, 2);
    pixel.pixels[0] = 0x80FF0000u;
    pixel.pixels[1] = 0xFF00FF00u;
    pixel.pixels[2] = 0x00000000u;
    pixel.pixels[3] = 0xFF0000FFu;

    // DataPixel2QImage32b wraps the buffer without copying, as the constBits check shows, so the
    // image must go before pixel does. Declaring it later makes the unique_ptr release it first.
    std::unique_ptr<QImage> wrapped(CDataPixel::DataPixel2QImage32b(pixel));
    QCOMPARE(wrapped->format(), QImage::Format_ARGB32);
    QCOMPARE(wrapped->constBits(), reinterpret_cast<uchar const*>(pixel.pixels));
    QCOMPARE(wrapped->pixel(0, 0), 0x80FF0000u);
    QCOMPARE(wrapped->pixel(1, 1), 0xFF0000FFu);

    // Reading the wrapped image back gives the same four words.
    CDataPixel back;
    CDataPixel::QImage2DataPixel32b(*wrapped, back);
    QCOMPARE(QList<unsigned int>(back.pixels, back.pixels + 4),
             QList<unsigned int>(pixel.pixels, pixel.pixels + 4));

    // The 24-bit form blends each pixel over the given background. Half-alpha red on white keeps
    // red 255 and gives green of about 255×(1−0x80/255) ≈ 127, and the fully transparent pixel
    // comes out white.
    std::unique_ptr<QImage> flat(CDataPixel::DataPixel2QImage24b(pixel, QColor(Qt::white)));
    QCOMPARE(flat->format(), QImage::Format_RGB32);
    QCOMPARE(flat->pixel(1, 0), 0xFF00FF00u);
    QCOMPARE(flat->pixel(0, 1), 0xFFFFFFFFu);
    QCOMPARE(qRed(flat->pixel(0, 0)), 255);
    QVERIFY(qAbs(qGreen(flat->pixel(0, 0)) - 127) <= 1);

    CDataPixel flattened;
    // Blending onto black turns the half-alpha red into red ≈ 128 and the transparent pixel into
    // opaque black, while opaque pixels pass through unchanged.
    CDataPixel::QImage2DataPixel24b(*wrapped, flattened, QColor(0, 0, 0));
    QCOMPARE(flattened.count, 4);
    QCOMPARE(flattened.pixels[2], 0xFF000000u);
    QCOMPARE(flattened.pixels[3], 0xFF0000FFu);
    QVERIFY(qAbs(qRed(flattened.pixels[0]) - 128) <= 1);

    // An indexed image is expanded through its colour table, alpha included, so index 1 yields
    // 0x00405060.
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorTable({0xFF102030u, 0x00405060u});
    indexed.fill(1);
    CDataPixel fromIndexed;
    CDataPixel::QImage2DataPixel32b(indexed, fromIndexed);
    QCOMPARE(fromIndexed.pixels[2], 0x00405060u);
}

// Rows: colours in the source palette (−1 for none), requested depth, expected image depth and
// expected palette size (−1 for none). Below true colour the palette is padded to 2^depth entries.
// Depth 0 becomes 8 with a non-empty palette and 32 otherwise.
void TestModel::imageAssign_data()
{
    QTest::addColumn<int>("paletteColours");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("resultDepth");
    QTest::addColumn<int>("resultColours");
    QTest::newRow("2 colours at depth 4 padded to 16") << 2 << 4 << 4 << 16;
    QTest::newRow("depth 0 with a palette gives 8") << 3 << 0 << 8 << 256;
    QTest::newRow("depth 0 without palette gives 32") << -1 << 0 << 32 << -1;
    QTest::newRow("depth 0 with an empty palette gives 32") << 0 << 0 << 32 << 0;
    QTest::newRow("full palette stays") << 2 << 1 << 1 << 2;
    QTest::newRow("true colour keeps the palette as it is") << 5 << 24 << 24 << 5;
}

void TestModel::imageAssign()
{
    QFETCH(int, paletteColours);
    QFETCH(int, depth);
    QFETCH(int, resultDepth);
    QFETCH(int, resultColours);
    CDataPixel source(2, 2);
    std::fill(source.pixels, source.pixels + 4, 0xFFABCDEFu);
    if (paletteColours >= 0) {
        source.palette = new CDataPalette;
        source.palette->Create(paletteColours, 0xFF111111u);
    }
    // The image starts with its own 1×1 buffer, which Assign replaces with a deep copy of source.
    CDataIconImage image(Buffer(1, 1), 32, true);
    image.Assign(source, depth);
    QCOMPARE(image.depth, resultDepth);
    QVERIFY(image.pixel != &source);
    QCOMPARE(image.pixel->pixels[3], 0xFFABCDEFu);
    QCOMPARE(image.pixel->palette ? int(image.pixel->palette->colors.size()) : -1, resultColours);
    // When padding took place, the source's colours keep their places and the added entries are
    // 0x00000000.
    if (resultColours > paletteColours && paletteColours > 0) {
        QCOMPARE(image.pixel->palette->colors[paletteColours - 1], 0xFF111111u);
        QCOMPARE(image.pixel->palette->colors.last(), 0x00000000u);
    }
    // Assign never alters the source palette in these rows.
    QCOMPARE(source.palette ? int(source.palette->colors.size()) : -1, paletteColours);
}

// Copies keep depth and pixels but not the png flag. An image made from a bare buffer with a
// 16-colour palette becomes 8-bit with 256 colours. Create resizes without touching depth, and
// copying an empty image leaves pixel null.
void TestModel::imageCopy()
{
    CDataIconImage source(Buffer(3, 3), 4, true);
    source.pixel->palette = new CDataPalette;
    source.pixel->palette->Create(16, 0);
    CDataIconImage copy(source);
    QCOMPARE(copy.depth, 4);
    QVERIFY(!copy.png);
    QVERIFY(copy == source);
    QVERIFY(copy.pixel != source.pixel);

    CDataIconImage fromBuffer(*source.pixel);
    QCOMPARE(fromBuffer.depth, 8);
    QCOMPARE(fromBuffer.pixel->palette->colors.size(), 256);

    CDataIconImage sized(5, 6, 24);
    QCOMPARE(sized.width(), 5);
    QCOMPARE(sized.height(), 6);
    QVERIFY(!sized.pixel->palette);
    sized.Create(7, 8);
    QCOMPARE(sized.width(), 7);
    QCOMPARE(sized.depth, 24);

    CDataIconImage empty;
    QCOMPARE(empty.width(), 0);
    QVERIFY(!empty.png);
    CDataIconImage copyOfEmpty(empty);
    QVERIFY(!copyOfEmpty.pixel);
}

// Equality compares width, depth and pixel words including alpha. In every row b carries the png
// flag and a monochrome palette, and the "same" row shows that neither matters.
void TestModel::imageEquality_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("depth");
    QTest::addColumn<unsigned int>("fill");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << 4 << 32 << 0xFF336699u << true;
    QTest::newRow("other width") << 5 << 32 << 0xFF336699u << false;
    QTest::newRow("other depth") << 4 << 24 << 0xFF336699u << false;
    QTest::newRow("other alpha") << 4 << 32 << 0xFE336699u << false;
}

void TestModel::imageEquality()
{
    QFETCH(int, width);
    QFETCH(int, depth);
    QFETCH(unsigned int, fill);
    QFETCH(bool, equal);
    std::unique_ptr<CDataIconImage> const a(Image(4, 4, 32));
    std::unique_ptr<CDataIconImage> const b(Image(width, 4, depth, fill));
    b->png = true;
    b->pixel->palette = new CDataPalette;
    b->pixel->palette->CreateMonochrome();
    QCOMPARE(*a == *b, equal);
}

// The expected sizes read as 40 bytes, plus 4 bytes per palette colour for depths up to 8 (2^depth
// colours), plus pixel rows padded to 4 bytes, plus a 1-bit mask with rows padded to 4 bytes. For
// 5×5 at 24 bits, a 15-byte row pads to 16 and a 5-bit mask row to 4, giving 40 + 80 + 20.
void TestModel::imageNumBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("bytes");
    QTest::newRow("16x16 1-bit") << 16 << 1 << 40 + 8 + 64 + 64;
    QTest::newRow("16x16 4-bit") << 16 << 4 << 40 + 64 + 128 + 64;
    QTest::newRow("32x32 8-bit") << 32 << 8 << 40 + 1024 + 1024 + 128;
    QTest::newRow("5x5 24-bit") << 5 << 24 << 40 + 5 * 16 + 5 * 4;
    QTest::newRow("32x32 32-bit carries its mask too") << 32 << 32 << 40 + 4096 + 128;
}

void TestModel::imageNumBytes()
{
    QFETCH(int, size);
    QFETCH(int, depth);
    QFETCH(int, bytes);
    std::unique_ptr<CDataIconImage> const image(Image(size, size, depth));
    QCOMPARE(image->numBytes(), bytes);
}

// Images are width, height, depth triples, so three holds 16×16×4, 16×16×32 and 32×32×8. With
// exact set, only a full match counts. Otherwise IndexOf takes the deepest image of the wanted
// size, or else the first image whose area is nearest the wanted area, ignoring shape. For 24×24
// (576 pixels) the 16×16 images are 320 away and 32×32 is 448 away, so index 0 wins. For 12×12
// (144 pixels), 10×10 and 2×94 are both 44 away, so the first wins.
void TestModel::iconIndexOf_data()
{
    QTest::addColumn<QList<int>>("images");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("result");
    QList<int> const three{16, 16, 4, 16, 16, 32, 32, 32, 8};
    QTest::newRow("exact match") << three << 16 << 16 << 32 << true << 1;
    QTest::newRow("exact, no match") << three << 16 << 16 << 8 << true << -1;
    QTest::newRow("same size, deepest") << three << 16 << 16 << 8 << false << 1;
    QTest::newRow("nearest area") << three << 24 << 24 << 8 << false << 0;
    QTest::newRow("first of two equal depths") << QList<int>{16, 16, 8, 16, 16, 8} << 16 << 16 << 32 << false << 0;
    QTest::newRow("same area, other shape") << QList<int>{8, 8, 32, 32, 2, 32} << 4 << 16 << 8 << false << 0;
    QTest::newRow("first of equal area distances")
        << QList<int>{10, 10, 32, 2, 94, 32} << 12 << 12 << 32 << false << 0;
    QTest::newRow("smallest area distance") << QList<int>{10, 10, 32, 12, 13, 32} << 12 << 12 << 32 << false << 1;
    QTest::newRow("no images, loose") << QList<int>{} << 16 << 16 << 32 << false << -1;
    QTest::newRow("no images, exact") << QList<int>{} << 16 << 16 << 32 << true << -1;
}

void TestModel::iconIndexOf()
{
    QFETCH(QList<int>, images);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(bool, exact);
    QFETCH(int, result);
    CDataIcon icon;
    // Values short of a full triple are skipped; each image's ownership passes to the icon.
    for (int i = 0; i + 2 < images.size(); i += 3)
        icon.Add(Image(images[i], images[i + 1], images[i + 2]));
    CDataIconImage* const found = icon.IndexOf(width, height, depth, exact);
    QCOMPARE(found, result < 0 ? nullptr : icon[result]);
}

// ImageToDraw lands on the same nearest size as loose IndexOf, but among images of that size it
// takes the wanted depth. For 48×48 the 32×32 images are nearest: IndexOf returns the first of
// them (index 1, 1-bit), while ImageToDraw returns the 32-bit one at index 2.
void TestModel::iconImageToDraw_data()
{
    QTest::addColumn<QList<int>>("images");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("indexOf");
    QList<int> const icns{16, 16, 32, 32, 32, 1, 32, 32, 32, 128, 128, 32};
    QTest::newRow("nearest size, deepest") << icns << 48 << 48 << 32 << 2 << 1;
    QTest::newRow("nearest size, wanted depth")
        << QList<int>{32, 32, 1, 32, 32, 8, 32, 32, 32} << 48 << 48 << 8 << 1 << 0;
    QTest::newRow("wanted size as IndexOf") << icns << 32 << 32 << 8 << 2 << 2;
    QTest::newRow("exact match as IndexOf") << icns << 32 << 32 << 1 << 1 << 1;
    QTest::newRow("no images") << QList<int>{} << 48 << 48 << 32 << -1 << -1;
}

void TestModel::iconImageToDraw()
{
    QFETCH(QList<int>, images);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(int, result);
    QFETCH(int, indexOf);
    CDataIcon icon;
    for (int i = 0; i + 2 < images.size(); i += 3)
        icon.Add(Image(images[i], images[i + 1], images[i + 2]));
    QCOMPARE(icon.ImageToDraw(width, height, depth), result < 0 ? nullptr : icon[result]);
    QCOMPARE(icon.IndexOf(width, height, depth, false), indexOf < 0 ? nullptr : icon[indexOf]);
}

// An empty icon counts 6 bytes, and two images add 32 on top of their own sizes. Renaming and each
// Take mark the icon modified, even a Take of an image no longer held. Take hands the image back,
// so the test deletes first itself.
void TestModel::iconEditing()
{
    CDataIcon icon;
    QVERIFY(!icon.IsModified());
    QCOMPARE(icon.numBytes(), 6);
    CDataIconImage* const first = Image(16, 16, 32);
    CDataIconImage* const second = Image(16, 16, 4);
    icon.Add(first);
    QVERIFY(icon.IsModified());
    icon.Add(second);
    QCOMPARE(icon.numBytes(), 6 + 32 + first->numBytes() + second->numBytes());

    icon.SetModified(false);
    icon.SetName("Folder");
    QCOMPARE(icon.name(), QString("Folder"));
    QVERIFY(icon.IsModified());

    icon.SetModified(false);
    icon.Take(first);
    QCOMPARE(icon.images.size(), 1);
    QVERIFY(icon.IsModified());
    icon.SetModified(false);
    icon.Take(first);
    QVERIFY(icon.IsModified());
    delete first;

    icon.Remove(second);
    QVERIFY(icon.images.isEmpty());
}

// Copying an icon keeps its name and images, starts unmodified, makes a new object per image and
// clears every png flag. The copy still compares equal, since image equality ignores png.
void TestModel::iconCopyOfPngImages()
{
    CDataIcon icon;
    icon.SetName("Drive");
    // As the PNG reader leaves an image it read (its test is the icon codec's).
    auto* image = new CDataIconImage(Buffer(8, 8, 0x80FF8000u), 32, true);
    icon.Add(image);
    icon.Add(Image(16, 16, 24));
    icon[1]->png = true;

    CDataIcon const copy(icon);
    QCOMPARE(copy.name(), QString("Drive"));
    QVERIFY(!copy.IsModified());
    QCOMPARE(copy.images.size(), 2);
    for (CDataIconImage* copied : copy.images)
        QVERIFY(!copied->png);
    QVERIFY(copy == icon);
    QVERIFY(copy[0] != icon[0]);
}

// Icon equality depends on image order and count but not on the name.
void TestModel::iconEquality()
{
    std::unique_ptr<CDataIcon> const ab(IconOf({1, 2}));
    std::unique_ptr<CDataIcon> const ba(IconOf({2, 1}));
    std::unique_ptr<CDataIcon> const abAgain(IconOf({1, 2}));
    std::unique_ptr<CDataIcon> const a(IconOf({1}));
    abAgain->SetName("another name");
    QVERIFY(!(*ab == *ba));
    QVERIFY(*ab == *abAgain);
    QVERIFY(!(*ab == *a));
}

// SetModified emits iconListChanged even when the flag keeps its value. Add emits once per call,
// whether given one icon or a list. Take emits even for an empty list, and Remove and Clear emit
// too. Here the list's byte count is three times one icon's.
void TestModel::listSignals()
{
    CDataIconList list(nullptr);
    QSignalSpy spy(&list, &CDataIconList::iconListChanged);
    QVERIFY(!list.IsModified());
    list.SetModified(false);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!list.IsModified());

    CDataIcon* const one = IconOf({1});
    list.Add(one);
    list.Add(QList<CDataIcon*>{IconOf({2}), IconOf({3})});
    QCOMPARE(spy.count(), 3);
    QVERIFY(list.IsModified());
    QCOMPARE(list[0], one);
    QCOMPARE(list.icons.size(), 3);
    QCOMPARE(list.numBytes(), 3 * one->numBytes());

    QList<CDataIcon*> nothing;
    list.Take(nothing);
    QCOMPARE(spy.count(), 4);
    QList<CDataIcon*> gone{list[1]};
    list.Remove(gone);
    QCOMPARE(list.icons.size(), 2);
    QCOMPARE(spy.count(), 5);
    list.Clear();
    QVERIFY(list.icons.isEmpty());
    QCOMPARE(spy.count(), 6);
}

// Take and TakeAll remove icons without deleting them, so after the list is deleted the test still
// owns and frees all three. Take finds the given icons wherever they sit and leaves second in
// place.
void TestModel::listTakeHandsIconsBack()
{
    QObject parent;
    auto* list = new CDataIconList(&parent);
    QCOMPARE(list->parent(), &parent);
    CDataIcon* const first = IconOf({1});
    CDataIcon* const second = IconOf({2});
    CDataIcon* const third = IconOf({3});
    list->Add(QList<CDataIcon*>{first, second, third});

    QList<CDataIcon*> taken{third, first};
    list->Take(taken);
    QCOMPARE(list->icons, QList<CDataIcon*>{second});
    list->Add(third);
    list->TakeAll();
    QVERIFY(list->icons.isEmpty());
    delete list;
    // The list is gone; the icons handed back are still whole.
    QCOMPARE(first->images.size(), 1);
    QCOMPARE(second->images.size(), 1);
    QCOMPARE(third->images.size(), 1);
    qDeleteAll(QList<CDataIcon*>{first, second, third});
}

// Passing the same pointer twice removes and deletes only that icon, leaving first and third in
// order.
void TestModel::listRemoveDeletesEachIconOnce()
{
    CDataIconList list(nullptr);
    CDataIcon* const first = IconOf({1});
    CDataIcon* const third = IconOf({3});
    list.Add(QList<CDataIcon*>{first, IconOf({2}), third});
    QList<CDataIcon*> twice{list[1], list[1]};
    list.Remove(twice);
    QCOMPARE(list.icons, (QList<CDataIcon*>{first, third}));
}

// The batch is the icons' one owner on their way: the source lets go of them, the destination
// takes them over in order, and a batch nobody takes deletes what it holds (seen by the leak
// checker of the sanitizer build).
void TestModel::listBatchHandsIconsOver()
{
    CDataIconList source(nullptr);
    CDataIconList destination(nullptr);
    CDataIcon* const first = IconOf({1});
    CDataIcon* const second = IconOf({2});
    source.Add(QList<CDataIcon*>{first, second});
    source.SetModified(false);
    QSignalSpy sourceSpy(&source, &CDataIconList::iconListChanged);
    QSignalSpy destinationSpy(&destination, &CDataIconList::iconListChanged);

    // TakeIcons with no argument empties the list, marks it modified and emits once.
    CDataIconBatch batch = source.TakeIcons();
    QVERIFY(source.icons.isEmpty());
    QVERIFY(source.IsModified());
    QCOMPARE(sourceSpy.count(), 1);
    QCOMPARE(batch.size(), 2);
    // Moving a batch leaves the moved-from batch empty, so one batch at a time holds the icons.
    CDataIconBatch moved = std::move(batch);
    QVERIFY(batch.isEmpty());
    destination.Append(std::move(moved));
    QVERIFY(moved.isEmpty());
    QCOMPARE(destination.icons, (QList<CDataIcon*>{first, second}));
    QCOMPARE(destinationSpy.count(), 1);

    // Appending an empty batch leaves the icons as they are but still emits.
    destination.Append(CDataIconBatch());
    QCOMPARE(destinationSpy.count(), 2);
    QCOMPARE(destination.icons.size(), 2);

    // No list takes this batch, so its destructor is left to delete both icons when the slot ends.
    CDataIconBatch dropped(QList<CDataIcon*>{IconOf({3}), IconOf({4})});
    QCOMPARE(dropped.size(), 2);
}

// The given icons leave the list in one pass and travel in the order given; one the list does
// not hold, or one given twice, is not taken twice.
void TestModel::listTakesGivenIconsAsBatch()
{
    CDataIconList owner(nullptr);
    CDataIcon* const a = IconOf({1});
    CDataIcon* const b = IconOf({2});
    CDataIcon* const c = IconOf({3});
    CDataIcon* const d = IconOf({4});
    owner.Add(QList<CDataIcon*>{a, b, c, d});
    owner.SetModified(false);
    // stranger is never taken, so the unique_ptr keeps owning and deleting it.
    std::unique_ptr<CDataIcon> const stranger(IconOf({5}));
    QSignalSpy spy(&owner, &CDataIconList::iconListChanged);

    // The expected {d, b} follows the order given, with stranger skipped and the second d dropped.
    CDataIconBatch taken = owner.TakeIcons(QList<CDataIcon*>{d, stranger.get(), b, d});
    QCOMPARE(owner.icons, (QList<CDataIcon*>{a, c}));
    QVERIFY(owner.IsModified());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(taken.Icons(), (QList<CDataIcon*>{d, b}));

    CDataIconList group(nullptr);
    group.Append(std::move(taken));
    QCOMPARE(group.icons, (QList<CDataIcon*>{d, b}));
    // The icons move whole; appending does not copy or empty them.
    QCOMPARE(d->images.size(), 1);
}

// Copies belong to the batch and stay as they were made; joining moves the other batch's icons
// to the end, and a batch joined to itself keeps what it holds.
void TestModel::batchCopiesAndJoins()
{
    CDataIconList owner(nullptr);
    owner.Add(QList<CDataIcon*>{IconOf({1}), IconOf({2, 3})});
    owner[0]->SetName("first");
    // CopiesOf deep-copies each icon with its name. IconOf({1}) filled pixels with 1, and the
    // later changes to the original (pixel 9, new name) do not reach the copy.
    CDataIconBatch copies = CDataIconBatch::CopiesOf(owner.icons);
    QList<CDataIcon*> const held = copies.Icons();
    QCOMPARE(held.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(held[i] != owner[i]);
        QVERIFY(*held[i] == *owner[i]);
    }
    QCOMPARE(held[0]->name(), QString("first"));
    owner[0]->images[0]->pixel->pixels[0] = 9;
    owner[0]->SetName("changed");
    QCOMPARE(held[0]->images[0]->pixel->pixels[0], 1u);
    QCOMPARE(held[0]->name(), QString("first"));

    CDataIconBatch more(QList<CDataIcon*>{IconOf({4})});
    CDataIcon* const fourth = more.Icons().first();
    copies.Append(std::move(more));
    QVERIFY(more.isEmpty());
    // Appending a batch to itself keeps its three icons once each, in order.
    copies.Append(std::move(copies));
    QCOMPARE(copies.Icons(), (QList<CDataIcon*>{held[0], held[1], fourth}));
    QVERIFY(CDataIconBatch::CopiesOf({}).isEmpty());
}

// Duplicates are icons equal under CDataIcon's == operator, and the first of each set is kept. The
// two later {1, 2} icons go and count reports 2, while c, {2, 1}, differs by order and stays. A
// second run finds none, reports 0, leaves the list unmodified and emits nothing.
void TestModel::listDeleteDuplicates()
{
    CDataIconList list(nullptr);
    CDataIcon* const a = IconOf({1, 2});
    CDataIcon* const b = IconOf({3});
    CDataIcon* const c = IconOf({2, 1});
    list.Add(QList<CDataIcon*>{a, b, IconOf({1, 2}), c, IconOf({1, 2})});
    list.SetModified(false);
    QSignalSpy spy(&list, &CDataIconList::iconListChanged);
    int count = -1;
    list.DeleteDuplicateIcons(&count);
    QCOMPARE(count, 2);
    QCOMPARE(list.icons, (QList<CDataIcon*>{a, b, c}));
    QVERIFY(list.IsModified());
    QCOMPARE(spy.count(), 1);

    list.SetModified(false);
    spy.clear();
    list.DeleteDuplicateIcons(&count);
    QCOMPARE(count, 0);
    QVERIFY(!list.IsModified());
    QCOMPARE(spy.count(), 0);
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestModel)
#include "tst_model.moc"
