#include "tst_icl_cutfixtures.h"
#include "tst_icl_fixtures.h"
#include "tst_icns_fixtures.h"
#include "tst_imageservices.h"
#include "tst_pngfixtures.h"

#include "formats/CDataIcl.h"
#include "io/CServiceIcon.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(CServiceIcon::ReadOutcome)

namespace {

using PngFixtures::BigEndian;
using PngFixtures::Chunk;

// Opaque green, as the pixel words hold it.
constexpr unsigned theColour = 0xFF20C040u;

// The rows of a side x side RGBA picture of one colour, each behind its filter byte.
QByteArray Rows(int side)
{
    QByteArray const pixel("\x20\xC0\x40\xFF", 4);
    QByteArray const row = QByteArray(1, '\0') + pixel.repeated(side);
    return row.repeated(side);
}

// A side x side RGBA picture whose image data inflates to its rows and that many bytes more.
QByteArray SurplusPng(int side, int surplus)
{
    QByteArray const stream = qCompress(Rows(side) + QByteArray(surplus, '\0'), 9).mid(4);
    return PngFixtures::PngHeader(quint32(side), quint32(side), 8, 6) + Chunk("IDAT", stream)
         + Chunk("IEND", QByteArray());
}

// Writes deflate's bits, least significant first, as a raw stream packs them.
class BitWriter
{
public:
    void Put(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i)
            PutBit((value >> i) & 1);
    }
    // A Huffman code goes out from its most significant bit.
    void PutCode(quint32 code, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            PutBit((code >> i) & 1);
    }
    QByteArray bytes;

private:
    void PutBit(quint32 bit)
    {
        if (used % 8 == 0)
            bytes.append('\0');
        bytes[bytes.size() - 1] = char(quint8(bytes.back()) | bit << (used % 8));
        ++used;
    }
    qint64 used = 0;
};

// A zlib stream of 1 + 258 x matches zeros: one zero, then matches of 258 bytes at distance 1,
// 13 bits each in one block of the fixed codes. Made bit by bit, so that the test
// never holds what it inflates to.
QByteArray ZerosStream(qint64 matches)
{
    qint64 const inflated = 1 + 258 * matches;
    BitWriter writer;
    writer.Put(1, 1);             // the last block
    writer.Put(1, 2);             // of the fixed codes
    writer.PutCode(0x30, 8);      // the literal 0
    for (qint64 i = 0; i < matches; ++i) {
        writer.PutCode(0xC5, 8);  // length 258
        writer.PutCode(0, 5);     // distance 1
    }
    writer.PutCode(0, 7);         // end of the block
    // Adler-32 of zeros: a stays 1, b grows by 1 a byte.
    quint32 const adler = quint32(inflated % 65521) << 16 | 1;
    return QByteArray("\x78\x01", 2) + writer.bytes + BigEndian(adler);
}

constexpr qint64 theBombMatches = 4'161'790;

// A 32-pixel picture whose image data, under 7 MB of it, inflates to a gigabyte.
QByteArray const& BombPng()
{
    static QByteArray const bomb = PngFixtures::PngHeader(32, 32, 8, 6) + Chunk("IDAT", ZerosStream(theBombMatches))
                                 + Chunk("IEND", QByteArray());
    return bomb;
}

// A Windows icon of one entry, the PNG data.
QByteArray IcoOf(QByteArray const& png, int side)
{
    QByteArray ico(6 + 16, '\0');
    IclFixtures::PutU16At(ico, 2, 1);
    IclFixtures::PutU16At(ico, 4, 1);
    ico[6] = char(side % 256);
    ico[7] = char(side % 256);
    IclFixtures::PutU16At(ico, 6 + 4, 1);
    IclFixtures::PutU16At(ico, 6 + 6, 32);
    IclFixtures::PutU32At(ico, 6 + 8, quint32(png.size()));
    IclFixtures::PutU32At(ico, 6 + 12, quint32(ico.size()));
    return ico + png;
}

// An icon library of one icon whose one image is the PNG data.
QByteArray LibraryOf(QByteArray const& png, int side, QString const& path)
{
    CDataIconList list(nullptr);
    list.Add(IclFixtures::MakeIcon("Only", {IclFixtures::MakeImage(1, 1, 32, 1)}));
    if (CDataIcl(path).Save(list.icons) != CDataIcl::NoError)
        return QByteArray();
    QByteArray group = IclCutFixtures::PngGroup(1, 1, int(png.size()));
    group[6] = char(side % 256);
    group[7] = char(side % 256);
    return IclCutFixtures::WithResourceData(IclFixtures::ReadAll(path), 1, 1, {png, group});
}

// The file of each road holding the PNG data of a picture of that side; icns elements of PNG
// data are of 256 pixels or more.
using Wrapper = std::function<QByteArray(QByteArray const& png, int side, QString const& path)>;

} // namespace

Q_DECLARE_METATYPE(Wrapper)

// PNG data whose image data runs a little past the rows its header states is read as those rows
// on every road, alone and inside the files that hold PNG images; a data bomb stays refused.
class TestPngSurplus : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void bombInflatesToZeros();
    void everyRoad_data();
    void everyRoad();
};

void TestPngSurplus::initTestCase()
{
    StartImageServices();
}

void TestPngSurplus::cleanupTestCase()
{
    StopImageServices();
}

void TestPngSurplus::init()
{
    QVERIFY(RenewFolder());
}

// The bomb's stream is a real one: a short run of it inflates, checksum and all, to its zeros.
void TestPngSurplus::bombInflatesToZeros()
{
    qint64 const matches = 1000;
    QByteArray const inflated = qUncompress(BigEndian(quint32(1 + 258 * matches)) + ZerosStream(matches));
    QCOMPARE(inflated, QByteArray(1 + 258 * matches, '\0'));
    QVERIFY(BombPng().size() < 7'000'000);
}

void TestPngSurplus::everyRoad_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Wrapper>("wrap");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("bomb");

    Wrapper const alone = [](QByteArray const& png, int, QString const&) { return png; };
    Wrapper const ico = [](QByteArray const& png, int side, QString const&) { return IcoOf(png, side); };
    Wrapper const library = LibraryOf;
    Wrapper const icns = [](QByteArray const& png, int, QString const&) {
        return IcnsFixtures::IcnsFile({IcnsFixtures::Element("ic08", png)});
    };
    for (bool const bomb : {false, true}) {
        char const* const what = bomb ? "a gigabyte bomb" : "100 bytes of surplus";
        QTest::addRow("picture, %s", what) << "surplus.png" << alone << 32 << bomb;
        QTest::addRow("Windows icon entry, %s", what) << "surplus.ico" << ico << 32 << bomb;
        QTest::addRow("icon library entry, %s", what) << "surplus.icl" << library << 32 << bomb;
        QTest::addRow("icns element, %s", what) << "surplus.icns" << icns << 256 << bomb;
    }
}

void TestPngSurplus::everyRoad()
{
    QFETCH(QString, fileName);
    QFETCH(Wrapper, wrap);
    QFETCH(int, side);
    QFETCH(bool, bomb);

    QString const path = Path(fileName);
    QByteArray const png = bomb ? BombPng() : SurplusPng(side, 100);
    QByteArray const file = wrap(png, side, path);
    QVERIFY(!file.isEmpty());
    QVERIFY(IclFixtures::WriteAll(path, file));

    CDataIconList imported(nullptr);
    int count = -1;
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::Skipped;
    QString reason;
    bool const result = theServiceIcon.ImportFromFile(path, imported, QSize(-1, -1), &count, &outcome, &reason);

    if (bomb) {
        QCOMPARE(count, 0);
        return;
    }
    QVERIFY2(result, qPrintable(reason));
    QCOMPARE(count, 1);
    QVERIFY2(outcome == CServiceIcon::ReadOutcome::Read, qPrintable(reason));
    CDataIcon const* const icon = imported.icons.first();
    QCOMPARE(icon->images.size(), 1);
    CDataPixel const* const pixel = icon->images.first()->pixel;
    QVERIFY(pixel);
    QCOMPARE(QSize(pixel->width, pixel->height), QSize(side, side));
    QCOMPARE(QList<unsigned>(pixel->pixels, pixel->pixels + pixel->count), QList<unsigned>(pixel->count, theColour));
}

QTEST_MAIN(TestPngSurplus)
#include "tst_pngsurplus.moc"
