/*
 * Tests CDataPalette: exact and nearest colour searches, creation and copying, reading and writing
 * 4-byte colour entries on a QIODevice, and the fixed palettes its builders produce. It also
 * covers lookups by mode with and without the 15-bit lookup cache, loading RIFF palette files and
 * debug printing. PaletteOf sets colours directly, and Rgb packs opaque ARGB words. RiffPalette
 * writes file bytes with separate announced and stored entry counts, so short or oversized files
 * can be built.
 */
#include "model/CDataPalette.h"

#include <QBuffer>
#include <QDataStream>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

using Colours = QVector<unsigned int>;

namespace {

// Stores the colour words straight into colors, skipping any builder, so a row can hold padding or
// repeated entries.
CDataPalette PaletteOf(Colours const& colours)
{
    CDataPalette palette;
    palette.colors = colours;
    return palette;
}

// Packs channels into an opaque 0xAARRGGBB word; for example, Rgb(1, 2, 3) is 0xFF010203.
unsigned int Rgb(int r, int g, int b)
{
    return 0xFF000000u | unsigned(r) << 16 | unsigned(g) << 8 | unsigned(b);
}

// A Microsoft RIFF palette announcing `announced` entries and holding `present` of them.
QByteArray RiffPalette(int announced, int present)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows it: 8 bytes of form and chunk tag, 4 of chunk size, 2 + 2
    // of header and 4 per stored entry. For three entries that is 16 + 12 = 28.
    out << quint32(16 + 4 * present);
    out.writeRawData("PAL data", 8);
    // The count written is the announced one, which may differ from the number of entries actually
    // stored.
    out << quint32(4 + 4 * present) << quint16(0x300) << quint16(announced);
    for (int i = 0; i < present; ++i)
        out << quint8(i) << quint8(2 * i) << quint8(255 - i) << quint8(0);
    return bytes;
}

} // namespace

// Each private slot is one test; a _data slot supplies the rows for the slot of the same name.
class TestPalette : public QObject
{
    Q_OBJECT

private slots:
    void indexOf_data();
    void indexOf();
    void createAndAssign();
    void loadQuads_data();
    void loadQuads();
    void saveQuads_data();
    void saveQuads();
    void builders_data();
    void builders();
    void macIcns256Rule();
    void webSafeAndGrey();
    void vgaHalves();
    void setAndContains();
    void lookup_data();
    void lookup();
    void cachedLookup();
    void cacheDroppedOnChange();
    void loadPal_data();
    void loadPal();
    void debugOutput();
};

// An empty palette answers 0. An exact hit counts only when opaque, so opaque black at index 1
// beats transparent black at index 0. Otherwise the smallest sum of absolute channel differences
// wins, alpha ignored, with the first of equal distances taken. For 100,100,100 the distances are
// 300, 84 and 276, so index 1 is picked.
void TestPalette::indexOf_data()
{
    QTest::addColumn<Colours>("colours");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("index");
    QTest::newRow("empty palette") << Colours{} << 10 << 20 << 30 << 0;
    QTest::newRow("opaque black preferred over padding")
        << Colours{0x00000000u, 0xFF000000u} << 0 << 0 << 0 << 1;
    QTest::newRow("nearest by channel sum")
        << Colours{0xFF000000u, 0xFF808080u, 0xFFC0C0C0u} << 100 << 100 << 100 << 1;
    QTest::newRow("single colour, far away") << Colours{0xFF000000u} << 255 << 255 << 255 << 0;
    QTest::newRow("first of equal distances")
        << Colours{Rgb(10, 0, 0), Rgb(0, 10, 0)} << 5 << 5 << 0 << 0;
    QTest::newRow("first exact occurrence")
        << Colours{Rgb(1, 2, 3), Rgb(9, 9, 9), Rgb(9, 9, 9)} << 9 << 9 << 9 << 1;
    QTest::newRow("alpha ignored for nearest")
        << Colours{0x00FFFFFFu, Rgb(200, 200, 200)} << 255 << 255 << 254 << 0;
}

void TestPalette::indexOf()
{
    QFETCH(Colours, colours);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, index);
    QCOMPARE(PaletteOf(colours).IndexOf(r, g, b), index);
}

// Create with a zero or negative count leaves the palette empty.
void TestPalette::createAndAssign()
{
    CDataPalette palette;
    palette.Create(5, 0x12345678u);
    QCOMPARE(palette.colors, Colours(5, 0x12345678u));
    palette.Create(0, 7);
    QVERIFY(palette.colors.isEmpty());
    palette.Create(-3, 7);
    QVERIFY(palette.colors.isEmpty());

    CDataPalette other = PaletteOf({Rgb(1, 2, 3), Rgb(4, 5, 6)});
    palette.Assign(other);
    QCOMPARE(palette.colors, other.colors);
    CDataPalette const copy(other);
    QCOMPARE(copy.colors, other.colors);
    palette.Clear();
    QVERIFY(palette.colors.isEmpty());
}

// Each entry on the device is blue, green, red and an ignored fourth byte, read as an opaque
// colour, so 030201ee gives Rgb(1, 2, 3). Asking for 16 entries from 40 bytes (10 entries) returns
// false, keeps the 10 read and leaves the other 6 as 0, not opaque black. A count of 0 or less
// reads nothing and succeeds.
void TestPalette::loadQuads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<Colours>("colours");
    QByteArray forty;
    for (int i = 0; i < 10; ++i)
        forty += QByteArray::fromHex("030201ee");
    Colours tenThenZero(16, 0u);
    std::fill(tenThenZero.begin(), tenThenZero.begin() + 10, Rgb(1, 2, 3));
    QTest::newRow("16 colours from 40 bytes") << forty << 16 << false << tenThenZero;
    QTest::newRow("reserved byte ignored, alpha FF")
        << QByteArray::fromHex("30201080ffffff00") << 2 << true << Colours{Rgb(0x10, 0x20, 0x30), 0xFFFFFFFFu};
    QTest::newRow("count 0") << QByteArray("abcd") << 0 << true << Colours{};
    QTest::newRow("negative count") << QByteArray("abcd") << -4 << true << Colours{};
}

void TestPalette::loadQuads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(bool, complete);
    QFETCH(Colours, colours);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CDataPalette palette;
    QCOMPARE(palette.Load(&buffer, count), complete);
    QCOMPARE(palette.colors, colours);
}

// Save writes blue, green, red and 0 for each entry, dropping alpha; an empty palette writes no
// bytes and still returns true.
void TestPalette::saveQuads_data()
{
    QTest::addColumn<Colours>("colours");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty palette writes nothing") << Colours{} << QByteArray();
    QTest::newRow("alpha not written") << Colours{0x80FF0000u} << QByteArray::fromHex("0000ff00");
    QTest::newRow("blue, green, red, 0") << Colours{Rgb(1, 2, 3), 0u} << QByteArray::fromHex("0302010000000000");
}

void TestPalette::saveQuads()
{
    QFETCH(Colours, colours);
    QFETCH(QByteArray, bytes);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(PaletteOf(colours).Save(&buffer));
    QCOMPARE(buffer.data(), bytes);
}

// The builder column picks the switch branch in builders: 0 monochrome, 1 CreateMacIcns16, 2
// CreateMacIcns256, and any other value CreateWindowsGrayScale.
void TestPalette::builders_data()
{
    QTest::addColumn<int>("builder");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<unsigned int>("colour");
    QTest::newRow("monochrome black") << 0 << 2 << 0 << 0xFF000000u;
    QTest::newRow("monochrome white") << 0 << 2 << 1 << 0xFFFFFFFFu;
    QTest::newRow("Mac 16 white") << 1 << 16 << 0 << 0xFFFFFFFFu;
    QTest::newRow("Mac 16 tan") << 1 << 16 << 11 << Rgb(0x90, 0x71, 0x3A);
    QTest::newRow("Mac 16 black") << 1 << 16 << 15 << 0xFF000000u;
    QTest::newRow("Mac 256 white") << 2 << 256 << 0 << 0xFFFFFFFFu;
    QTest::newRow("Mac 256 index 1") << 2 << 256 << 1 << Rgb(0xFF, 0xFF, 0xCC);
    QTest::newRow("Mac 256 index 5") << 2 << 256 << 5 << Rgb(0xFF, 0xFF, 0x00);
    QTest::newRow("Mac 256 index 6") << 2 << 256 << 6 << Rgb(0xFF, 0xCC, 0xFF);
    QTest::newRow("Mac 256 index 214") << 2 << 256 << 214 << Rgb(0x00, 0x00, 0x33);
    QTest::newRow("Mac 256 red ramp start") << 2 << 256 << 215 << Rgb(0xEE, 0, 0);
    QTest::newRow("Mac 256 green ramp end") << 2 << 256 << 234 << Rgb(0, 0x11, 0);
    QTest::newRow("Mac 256 blue ramp start") << 2 << 256 << 235 << Rgb(0, 0, 0xEE);
    QTest::newRow("Mac 256 last grey") << 2 << 256 << 254 << Rgb(0x11, 0x11, 0x11);
    QTest::newRow("Mac 256 black") << 2 << 256 << 255 << 0xFF000000u;
    QTest::newRow("Windows greys") << 3 << 4 << 2 << 0xFFC0C0C0u;
}

void TestPalette::builders()
{
    QFETCH(int, builder);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(unsigned int, colour);
    CDataPalette palette;
    switch (builder) {
    case 0: palette.CreateMonochrome(); break;
    case 1: palette.CreateMacIcns16(); break;
    case 2: palette.CreateMacIcns256(); break;
    default: palette.CreateWindowsGrayScale(); break;
    }
    QCOMPARE(palette.colors.size(), count);
    QCOMPARE(palette.colors[index], colour);
}

// The first 215 entries count down a 6×6×6 cube in steps of 0x33, with red changing slowest; k =
// 214 has digits 5, 5, 4 and so gives Rgb(0, 0, 0x33). Next come ten-step ramps for red, green,
// blue and grey, using the multiples of 0x11 that are not multiples of 0x33. Index 255 is black.
void TestPalette::macIcns256Rule()
{
    CDataPalette palette;
    palette.CreateMacIcns256();
    for (int k = 0; k < 215; ++k) {
        QCOMPARE(palette.colors[k], Rgb(0xFF - 0x33 * (k / 36), 0xFF - 0x33 * (k / 6 % 6),
                                        0xFF - 0x33 * (k % 6)));
    }
    int const ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(palette.colors[215 + i], Rgb(ramp[i], 0, 0));
        QCOMPARE(palette.colors[225 + i], Rgb(0, ramp[i], 0));
        QCOMPARE(palette.colors[235 + i], Rgb(0, 0, ramp[i]));
        QCOMPARE(palette.colors[245 + i], Rgb(ramp[i], ramp[i], ramp[i]));
    }
}

// A web-safe index is 36·r + 6·g + b in steps of 51, rising from black to white, so 36 + 12 + 3 =
// 51 holds Rgb(51, 102, 153). Changing a single grey-scale entry is enough to make IsGrayScale
// fail.
void TestPalette::webSafeAndGrey()
{
    CDataPalette palette;
    palette.CreateWebSafe();
    QCOMPARE(palette.colors.size(), 216);
    QCOMPARE(palette.colors.first(), 0xFF000000u);
    QCOMPARE(palette.colors.last(), 0xFFFFFFFFu);
    QCOMPARE(palette.colors[36 * 1 + 6 * 2 + 3], Rgb(51, 102, 153));
    QVERIFY(!palette.IsGrayScale());

    palette.CreateGrayScale();
    QVERIFY(palette.IsGrayScale());
    QCOMPARE(palette.colors[128], Rgb(128, 128, 128));
    palette.Set(3, 0u);
    QVERIFY(!palette.IsGrayScale());
}

// p16ColorLow8 and p16ColorHigh8 each write eight entries starting at the given index; entries 0
// and 17 keep their 0.
void TestPalette::vgaHalves()
{
    CDataPalette palette;
    palette.Create(18, 0);
    palette.p16ColorLow8(1);
    palette.p16ColorHigh8(9);
    QCOMPARE(palette.colors[0], 0u);
    QCOMPARE(palette.colors[2], Rgb(0x80, 0, 0));
    QCOMPARE(palette.colors[8], Rgb(0xC0, 0xC0, 0xC0));
    QCOMPARE(palette.colors[9], Rgb(0x80, 0x80, 0x80));
    QCOMPARE(palette.colors[16], Rgb(0xFF, 0xFF, 0xFF));
    QCOMPARE(palette.colors[17], 0u);
}

// Set with three channels stores an opaque colour, while Set with a word stores it as given, alpha
// 0 included.
void TestPalette::setAndContains()
{
    CDataPalette palette;
    palette.Create(2, 0);
    palette.Set(0, 10, 20, 30);
    palette.Set(1, 0x00405060u);
    QVERIFY(palette.Contains(10, 20, 30));
    // Contains asks for the opaque colour only.
    QVERIFY(!palette.Contains(0x40, 0x50, 0x60));
    QCOMPARE(palette.colors[1], 0x00405060u);
}

// Mode numbers are cast to ColorLookup. The Windows grey mode sends white to 0x808080 at index 1,
// not to the white entry. Grey level maps 100, 50, 200 to 82, in line with 0.299·100 + 0.587·50 +
// 0.114·200 ≈ 82.05. Monochrome splits between 127 and 128. Web safe rounds each channel to a
// multiple of 51, 49 to 51 and 22 to 0, giving index 186.
void TestPalette::lookup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Colours>("colours");
    QTest::addColumn<unsigned int>("input");
    QTest::addColumn<int>("index");
    QTest::addColumn<unsigned int>("output");
    Colours const greys{0xFF000000u, 0xFF808080u, 0xFFC0C0C0u, 0xFFFFFFFFu};
    QTest::newRow("nearest") << 0 << greys << Rgb(150, 140, 130) << 1 << 0xFF808080u;
    QTest::newRow("Windows grey weights the channels")
        << 1 << greys << Rgb(255, 255, 255) << 1 << 0xFF808080u;
    QTest::newRow("grey level") << 2 << Colours{} << Rgb(100, 50, 200) << 82 << Rgb(82, 82, 82);
    QTest::newRow("grey level of white") << 2 << Colours{} << Rgb(255, 255, 255) << 255 << 0xFFFFFFFFu;
    QTest::newRow("monochrome just above half") << 3 << Colours{} << Rgb(128, 128, 128) << 1 << 0xFFFFFFFFu;
    QTest::newRow("monochrome at half") << 3 << Colours{} << Rgb(127, 127, 127) << 0 << 0xFF000000u;
    QTest::newRow("web safe") << 4 << Colours{} << Rgb(255, 49, 22) << 36 * 5 + 6 * 1 + 0 << Rgb(255, 51, 0);
    QTest::newRow("nearest in an empty palette") << 0 << Colours{} << Rgb(1, 2, 3) << 0 << 0xFF000000u;
}

void TestPalette::lookup()
{
    QFETCH(int, mode);
    QFETCH(Colours, colours);
    QFETCH(unsigned int, input);
    QFETCH(int, index);
    QFETCH(unsigned int, output);
    CDataPalette palette = PaletteOf(colours);
    // The outputs start non-zero so the empty-palette row shows that Lookup writes black.
    unsigned char r = 1, g = 2, b = 3;
    QCOMPARE(int(palette.Lookup(CDataPalette::ColorLookup(mode), input >> 16 & 0xFF, input >> 8 & 0xFF,
                                input & 0xFF, &r, &g, &b)),
             index);
    QCOMPARE(Rgb(r, g, b), output);
}

void TestPalette::cachedLookup()
{
    CDataPalette palette = PaletteOf({Rgb(0, 0, 0), Rgb(250, 250, 250), Rgb(255, 0, 0), Rgb(255, 255, 255)});
    unsigned char r = 0, g = 0, b = 0;
    // A colour's own key finds its index; others search every colour but the last.
    QCOMPARE(int(palette.Lookup(CDataPalette::LookupCachedNearest, 255, 0, 0, &r, &g, &b)), 2);
    QCOMPARE(int(palette.Lookup(CDataPalette::LookupCachedNearest, 240, 240, 240, &r, &g, &b)), 1);
    QCOMPARE(Rgb(r, g, b), Rgb(250, 250, 250));
    // The cache holds one entry per 15-bit key, five high bits per channel; 240 >> 3 is 30 in each
    // field.
    QCOMPARE(palette.lookupCache.size(), 32768);
    QCOMPARE(palette.lookupCache[240 >> 3 | (240 >> 3) << 5 | (240 >> 3) << 10], 1);
    // 250 and 255 share a key, which the first of them took when the cache was built.
    QCOMPARE(int(palette.Lookup(CDataPalette::LookupCachedNearest, 255, 255, 255, &r, &g, &b)), 1);

    CDataPalette single = PaletteOf({Rgb(9, 9, 9)});
    QCOMPARE(int(single.Lookup(CDataPalette::LookupCachedNearest, 200, 0, 0, &r, &g, &b)), 0);
    r = g = b = 7;
    // An unknown mode returns 0 and leaves the output channels as they were.
    QCOMPARE(int(single.Lookup(CDataPalette::ColorLookup(9), 200, 0, 0, &r, &g, &b)), 0);
    QCOMPARE(Rgb(r, g, b), Rgb(7, 7, 7));
}

// Set and a builder both empty the cache, so the next cached lookup rebuilds it from the new
// colours.
void TestPalette::cacheDroppedOnChange()
{
    CDataPalette palette = PaletteOf({Rgb(0, 0, 0), Rgb(200, 200, 200), Rgb(255, 255, 255)});
    unsigned char r = 0, g = 0, b = 0;
    palette.Lookup(CDataPalette::LookupCachedNearest, 10, 10, 10, &r, &g, &b);
    QVERIFY(!palette.lookupCache.isEmpty());
    palette.Set(0, 100, 100, 100);
    QVERIFY(palette.lookupCache.isEmpty());
    QCOMPARE(int(palette.Lookup(CDataPalette::LookupCachedNearest, 100, 100, 100, &r, &g, &b)), 0);
    QCOMPARE(Rgb(r, g, b), Rgb(100, 100, 100));
    palette.CreateMonochrome();
    QVERIFY(palette.lookupCache.isEmpty());
}

// 256 announced and stored entries load, and 300 fail even when all are stored. So do four
// announced entries with three stored. The header runs 24 bytes, so cutting it to 23 loses the
// last byte of the count.
void TestPalette::loadPal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("entries");
    QTest::newRow("three entries") << RiffPalette(3, 3) << true << 3;
    QTest::newRow("256 entries") << RiffPalette(256, 256) << true << 256;
    QTest::newRow("300 entries announced") << RiffPalette(300, 300) << false << 0;
    QTest::newRow("entries cut short") << RiffPalette(4, 3) << false << 0;
    QTest::newRow("header cut short") << RiffPalette(3, 3).left(23) << false << 0;
}

// A loaded palette has 256 entries, the read ones followed by zeros.
void TestPalette::loadPal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QFETCH(int, entries);
    QTemporaryDir dir;
    QString const path = dir.filePath("test.pal");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    CDataPalette palette;
    QCOMPARE(palette.LoadPal(path), loads);
    if (!loads)
        return;
    QCOMPARE(palette.colors.size(), 256);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(palette.colors[i], i < entries ? Rgb(i, 2 * i & 0xFF, 255 - i) : 0u);
}

// Debug prints the colour count and then one line per entry while the debug category is enabled.
// The filter rules are reset afterwards, and a missing file makes LoadPal return false.
void TestPalette::debugOutput()
{
    CDataPalette palette = PaletteOf({Rgb(1, 2, 3), Rgb(255, 0, 16)});
    QLoggingCategory::setFilterRules("pictavo.model.debug=true");
    QTest::ignoreMessage(QtDebugMsg, "2");
    QTest::ignoreMessage(QtDebugMsg, "r=1, g=2, b=3");
    QTest::ignoreMessage(QtDebugMsg, "r=255, g=0, b=16");
    palette.Debug();
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(!palette.LoadPal("/nonexistent/folder/x.pal"));
}

QTEST_GUILESS_MAIN(TestPalette)
#include "tst_palette.moc"
