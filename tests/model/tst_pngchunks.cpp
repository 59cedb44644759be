#include "tst_pngfixtures.h"

#include "model/CByteReader.h"
#include "model/CPngChunks.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace PngFixtures;

QByteArray RealPng()
{
    return PngFixtures::RealPng(20, 12, QColor(1, 2, 3, 4));
}

CByteReader ReaderOf(QByteArray const& bytes)
{
    return CByteReader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
}

} // namespace

class TestPngChunks : public QObject
{
    Q_OBJECT
private slots:
    void chunkBytes_data();
    void chunkBytes();
    void walk_data();
    void walk();
    void wholeFile();
    void statedPixels_data();
    void statedPixels();
};

void TestPngChunks::chunkBytes_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("empty chunk") << 0u << qint64(12);
    QTest::newRow("largest length") << 0x7FFFFFFFu << qint64(0x8000000B);
    QTest::newRow("largest length less framing") << 0x7FFFFFF3u << qint64(0x7FFFFFFF);
    QTest::newRow("one above the largest") << 0x80000000u << qint64(-1);
    QTest::newRow("wraps 32 bits with framing") << 0xFFFFFFF4u << qint64(-1);
    QTest::newRow("all ones") << 0xFFFFFFFFu << qint64(-1);
}

void TestPngChunks::chunkBytes()
{
    QFETCH(quint32, length);
    QFETCH(qint64, bytes);
    QCOMPARE(CPngChunks::ChunkBytes(length), bytes);
}

void TestPngChunks::walk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    QByteArray const real = RealPng();
    QTest::newRow("real picture") << real << true;
    QTest::newRow("bytes after IEND") << real + "trailing" << true;
    QTest::newRow("ends on a chunk boundary before IEND") << real.left(SignatureAndHeader) << true;
    QTest::newRow("no signature") << real.mid(1) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("IEND cut short") << real.chopped(1) << false;
    QTest::newRow("chunk header cut short") << real.left(SignatureAndHeader + 5) << false;
    QTest::newRow("claims 1.6 GB") << Claiming(0x64000019u, 400) << false;
    QTest::newRow("claims one byte more than there is") << Claiming(8, 7 + 4) << false;
    QTest::newRow("claims what there is") << Claiming(8, 8 + 4) << true;
    QTest::newRow("largest length") << Claiming(0x7FFFFFFFu, 64) << false;
    QTest::newRow("largest length less framing") << Claiming(0x7FFFFFF3u, 64) << false;
    QTest::newRow("one above the largest") << Claiming(0x80000000u, 64) << false;
    QTest::newRow("wraps 32 bits with framing") << Claiming(0xFFFFFFF4u, 64) << false;
    QTest::newRow("all ones") << Claiming(0xFFFFFFFFu, 64) << false;
}

void TestPngChunks::walk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(CPngChunks::IsWhole(ReaderOf(bytes)), whole);
}

void TestPngChunks::wholeFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString const real = dir.filePath("real.png");
    QString const claims = dir.filePath("claims.png");
    QFile realFile(real);
    QVERIFY(realFile.open(QIODevice::WriteOnly) && realFile.write(RealPng()) > 0);
    realFile.close();
    QFile claimsFile(claims);
    QVERIFY(claimsFile.open(QIODevice::WriteOnly) && claimsFile.write(Claiming(0x64000019u, 400)) > 0);
    claimsFile.close();
    QVERIFY(CPngChunks::IsWholeFile(real));
    QVERIFY(!CPngChunks::IsWholeFile(claims));
    QVERIFY(!CPngChunks::IsWholeFile(dir.filePath("missing.png")));
    QVERIFY(!CPngChunks::IsWholeFile(dir.path()));
}

void TestPngChunks::statedPixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("pixels");
    QByteArray const real = RealPng();
    // The signature, the header chunk's length and type, then width and height.
    auto const sides = [&real](quint32 width, quint32 height) {
        return real.left(16) + BigEndian(width) + BigEndian(height);
    };
    QTest::newRow("real picture") << real << qint64(20 * 12);
    QTest::newRow("header only") << sides(512, 256) << qint64(512 * 256);
    QTest::newRow("no signature") << real.mid(1) << qint64(0);
    QTest::newRow("height cut short") << sides(512, 256).chopped(1) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("no columns") << sides(0, 256) << qint64(0);
    QTest::newRow("largest sides") << sides(0x7FFFFFFFu, 0x7FFFFFFFu) << qint64(0x7FFFFFFF) * 0x7FFFFFFF;
    QTest::newRow("width one above the largest") << sides(0x80000000u, 2) << qint64(0x7FFFFFFF) * 2;
    QTest::newRow("all ones") << sides(0xFFFFFFFFu, 0xFFFFFFFFu) << qint64(0x7FFFFFFF) * 0x7FFFFFFF;
}

void TestPngChunks::statedPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, pixels);
    QCOMPARE(CPngChunks::StatedPixels(ReaderOf(bytes)), pixels);
}

QTEST_MAIN(TestPngChunks)
#include "tst_pngchunks.moc"
