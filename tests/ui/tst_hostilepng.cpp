#include "tst_browserfixture.h"
#include "tst_icl_fixtures.h"
#include "tst_pngfixtures.h"

#include "formats/CDataIcl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// PNG data whose text chunk claims 1.6 GB behind a valid header, as a picture, as the entry of
// an icon file and as four entries of a library: each is refused as damaged, with the warning
// any file without icons gets, and costs the process no memory to speak of.
namespace {

using PngFixtures::RealPng;

constexpr quint32 theClaimedLength = 0x64000019u;
constexpr qint64 theMostGrowthKb = 100 * 1024;

// The signature and IHDR of a real 32 x 32 picture, then a tEXt chunk whose length field says
// 1,677,721,625 bytes, of which the data holds a few hundred.
QByteArray HostilePng()
{
    return PngFixtures::Claiming(theClaimedLength, 409 - PngFixtures::SignatureAndHeader - 8);
}

QByteArray IcoOf(QList<QByteArray> const& pngs)
{
    QByteArray bytes("\0\0\1\0", 4);
    bytes += char(pngs.size());
    bytes += '\0';
    QByteArray data;
    for (QByteArray const& png : pngs) {
        QByteArray entry(16, '\0');
        entry[0] = 32;
        entry[1] = 32;
        IclFixtures::PutU16At(entry, 4, 1);
        IclFixtures::PutU16At(entry, 6, 32);
        IclFixtures::PutU32At(entry, 8, quint32(png.size()));
        IclFixtures::PutU32At(entry, 12, quint32(6 + 16 * pngs.size() + data.size()));
        bytes += entry;
        data += png;
    }
    return bytes + data;
}

// A library written by our writer with four 16 x 16 images, each DIB then overwritten by the PNG
// data; the resources keep their sizes.
QByteArray LibraryOf(QByteArray const& png)
{
    QTemporaryDir dir;
    QString const path = dir.filePath("four.dll");
    CDataIconList list(nullptr);
    QList<CDataIconImage*> images;
    for (unsigned int seed = 1; seed <= 4; ++seed)
        images.append(IclFixtures::MakeImage(16, 16, 32, seed));
    list.Add(IclFixtures::MakeIcon("four", images));
    if (CDataIcl(path).Save(list.icons) != CDataIcl::NoError)
        return QByteArray();
    QByteArray bytes = IclFixtures::ReadAll(path);
    QByteArray const dibHeader("\x28\0\0\0\x10\0\0\0\x20\0\0\0", 12);
    for (qsizetype at = bytes.indexOf(dibHeader); at >= 0; at = bytes.indexOf(dibHeader, at + png.size()))
        bytes.replace(at, png.size(), png);
    return bytes;
}

// A 24-bit BMP whose header claims 2,555,920 by 16 pixels, with a few bytes of them.
QByteArray HugeBmp()
{
    QByteArray bytes("BM", 2);
    bytes += QByteArray(52, '\0');
    IclFixtures::PutU32At(bytes, 2, 120);
    IclFixtures::PutU32At(bytes, 10, 54);
    IclFixtures::PutU32At(bytes, 14, 40);
    IclFixtures::PutU32At(bytes, 18, 2555920);
    IclFixtures::PutU32At(bytes, 22, 16);
    IclFixtures::PutU16At(bytes, 26, 1);
    IclFixtures::PutU16At(bytes, 28, 24);
    return bytes + QByteArray(66, '\x40');
}

// The peak resident memory of the process in kB since the last reset.
qint64 PeakKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Sets the peak back to what the process holds now, so that earlier work does not hide growth.
void ResetPeak()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace

class TestHostilePng : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedAsDamaged_data();
    void refusedAsDamaged();
    void readersRefuseTheEntry();
    void realPngStillReads();
    void entriesShareOneBudget();

private:
    QTemporaryDir dir;
};

void TestHostilePng::initTestCase()
{
    StartImageTest("tst_hostilepng");
    QVERIFY(dir.isValid());
    QByteArray const png = HostilePng();
    QCOMPARE(png.size(), 409);
    QCOMPARE(IcoOf({png}).size(), 431);
    QByteArray const library = LibraryOf(png);
    QCOMPARE(library.count(png), 4);
    QVERIFY(IclFixtures::WriteAll(dir.filePath("claims.png"), png));
    QVERIFY(IclFixtures::WriteAll(dir.filePath("claims.ico"), IcoOf({png})));
    QVERIFY(IclFixtures::WriteAll(dir.filePath("claims.dll"), library));
    QVERIFY(IclFixtures::WriteAll(dir.filePath("claims.bmp"), HugeBmp()));
    QVERIFY(PeakKb() > 0);
}

void TestHostilePng::cleanupTestCase()
{
    EndImageTest();
}

void TestHostilePng::refusedAsDamaged_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file");
    // The reason beside the file's name.
    QTest::addColumn<QString>("reason");
    QTest::newRow("picture") << int(CWidgetIconList::CmdImportPictures) << "claims.png"
                             << " (its PNG data is damaged)";
    QTest::newRow("icon file entry") << int(CWidgetIconList::CmdAddIconFiles) << "claims.ico"
                                     << " (0 of 1 image: 1 could not be decoded)";
    QTest::newRow("picture claiming 40 million pixels") << int(CWidgetIconList::CmdImportPictures) << "claims.bmp"
                                                        << " (beyond the memory budget)";
    QTest::newRow("four library entries") << int(CWidgetIconList::CmdAddIconFiles) << "claims.dll"
                                          << " (0 of 1 icon: 1 could not be decoded)";
}

void TestHostilePng::refusedAsDamaged()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    EditBrowser browser({"A"});
    PromptScript script;
    script.paths({dir.filePath(file)}).button(QMessageBox::Ok);
    ResetPeak();
    qint64 const before = PeakKb();
    browser.view.OnCommand(command);
    qint64 const growth = PeakKb() - before;
    QVERIFY2(growth < theMostGrowthKb, qPrintable(QString("peak grew by %1 kB").arg(growth)));
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QString const notRead = "\n\nThese files could not be read:\n" + dir.filePath(file) + reason;
    QCOMPARE(script.requests.at(1).text, "Can not find any icon" + notRead);
    QCOMPARE(browser.LibraryNames(), QStringList{"A"});
}

// The readers underneath give the same answer as for a truncated picture.
void TestHostilePng::readersRefuseTheEntry()
{
    QByteArray const png = HostilePng();
    QByteArray const truncated = RealPng(32, 32, Qt::red).chopped(20);
    for (QByteArray const& bytes : {png, truncated}) {
        CDataIconImage image;
        QVERIFY(!image.Load(bytes.constData(), int(bytes.size())));
    }
    CDataIcon icon;
    QVERIFY(!icon.Load(dir.filePath("claims.ico")));
    CDataIconList list(nullptr);
    QCOMPARE(CDataIcl(dir.filePath("claims.dll")).Load(&list), int(CDataIcl::NoError));
    QCOMPARE(list.icons.size(), 0);
}

void TestHostilePng::realPngStillReads()
{
    QByteArray const png = RealPng(48, 48, QColor(200, 40, 90, 160));
    CDataIconImage image;
    QVERIFY(image.Load(png.constData(), int(png.size())));
    QCOMPARE(image.width(), 48);
    QVERIFY(image.png);
    QCOMPARE(image.pixel->pixels[0], QColor(200, 40, 90, 160).rgba());
}

// Twenty whole PNG entries of 4 million pixels each, in a file of a few kilobytes: four fit what
// one load may decode (16.7 million pixels and 64 a byte), the others are skipped undecoded. The
// four hold 64 MB, and their conversion from one bit a pixel as much again for a moment.
void TestHostilePng::entriesShareOneBudget()
{
    QByteArray const big = PngFixtures::BlackPng(2000, 2000);
    QString const path = dir.filePath("twenty-big.ico");
    QVERIFY(IclFixtures::WriteAll(path, IcoOf(QList<QByteArray>(20, big))));
    QVERIFY(QFileInfo(path).size() < 20000);
    ResetPeak();
    qint64 const before = PeakKb();
    CDataIcon icon;
    QVERIFY(icon.Load(path));
    qint64 const growth = PeakKb() - before;
    QVERIFY2(growth < 2 * theMostGrowthKb, qPrintable(QString("peak grew by %1 kB").arg(growth)));
    QCOMPARE(icon.images.size(), 4);
    // Sides beyond the largest a PNG may have count as the largest.
    QByteArray const claims = PngFixtures::RealPng(1, 1, Qt::red).left(16) + PngFixtures::BigEndian(0xFFFFFFFFu).repeated(2);
    QCOMPARE(CDataIconImage::StatedPixels(claims.constData(), int(claims.size())), qint64(0x7FFFFFFF) * 0x7FFFFFFF);
    QCOMPARE(icon.images.at(3)->width(), 2000);
}

QTEST_MAIN(TestHostilePng)
#include "tst_hostilepng.moc"
