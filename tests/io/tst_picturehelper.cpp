#include "tst_imageservices.h"
#include "tst_importfixtures.h"
#include "tst_picturefixtures.h"
#include "tst_pngfixtures.h"

#include "formats/CPictureHelperProtocol.h"
#include "formats/CServicePictureImport.h"
#include "io/CServiceIcon.h"
#include "io/CServicePictureHelper.h"
#include "io/CThreadImportIcons.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"
#include "model/CPixelBudget.h"

#include <QBuffer>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace fixtures;

Q_DECLARE_METATYPE(fixtures::Layout)

namespace {

using Kind = CServicePictureImport::Kind;

#ifdef PICTAVO_ADDRESS_SANITIZER
// The sanitizer's own memory at rest: its shadow and quarantine.
constexpr qint64 theRestKiB = 512 * 1024;
#else
constexpr qint64 theRestKiB = 100 * 1024;
#endif

void PutLE16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
}

void PutLE32(QByteArray& bytes, quint32 value)
{
    PutLE16(bytes, quint16(value & 0xFFFF));
    PutLE16(bytes, quint16(value >> 16));
}

void PutBE16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8)).append(char(value & 0xFF));
}

// An X bitmap whose hex data stops after two of its 512 bytes.
QByteArray ShortXbm()
{
    return "#define t_width 64\n#define t_height 64\nstatic char t_bits[] = {\n0x00,0x00";
}

// A DirectDraw surface of 32-bit pixels stating side x side, with 16 bytes of pixels.
QByteArray HugeDds(quint32 side)
{
    QByteArray bytes("DDS ");
    PutLE32(bytes, 124);
    PutLE32(bytes, 0x100F);  // caps, height, width, pitch, pixel format
    PutLE32(bytes, side);
    PutLE32(bytes, side);
    PutLE32(bytes, side * 4);
    PutLE32(bytes, 0);  // depth
    PutLE32(bytes, 0);  // mipmaps
    bytes.append(QByteArray(44, 0));
    PutLE32(bytes, 32);
    PutLE32(bytes, 0x41);  // RGB with alpha
    PutLE32(bytes, 0);
    PutLE32(bytes, 32);
    PutLE32(bytes, 0x00FF0000);
    PutLE32(bytes, 0x0000FF00);
    PutLE32(bytes, 0x000000FF);
    PutLE32(bytes, 0xFF000000);
    PutLE32(bytes, 0x1000);  // texture
    bytes.append(QByteArray(16, 0));
    return bytes.append(QByteArray(16, char(0x7F)));
}

// A wireless bitmap of 65535 x 65535 pixels with no pixels at all.
QByteArray HugeWbmp()
{
    return QByteArray("\x00\x00\x83\xFF\x7F\x83\xFF\x7F", 8);
}

// An SGI image of 16000 x 16000 pixels and four channels, stored verbatim, with 64 bytes of them.
QByteArray HugeSgi()
{
    QByteArray bytes;
    PutBE16(bytes, 474);
    bytes.append(char(0)).append(char(1));  // verbatim, one byte per channel
    PutBE16(bytes, 3);
    PutBE16(bytes, 16000);
    PutBE16(bytes, 16000);
    PutBE16(bytes, 4);
    PutBE32(bytes, 0);
    PutBE32(bytes, 255);
    bytes.append(QByteArray(512 - bytes.size(), 0));
    return bytes.append(QByteArray(64, char(0x55)));
}

// An interleaved bitmap of 20000 x 20000 pixels in 24 planes, its body a few bytes.
QByteArray HugeIff()
{
    QByteArray header;
    PutBE16(header, 20000);
    PutBE16(header, 20000);
    PutBE32(header, 0);
    header.append(char(24)).append(char(0)).append(char(1)).append(char(0));
    PutBE16(header, 0);
    header.append(char(1)).append(char(1));
    PutBE16(header, 20000);
    PutBE16(header, 20000);
    QByteArray const body(64, char(0x01));
    QByteArray form("ILBM");
    form.append("BMHD");
    PutBE32(form, quint32(header.size()));
    form.append(header).append("BODY");
    PutBE32(form, quint32(body.size()));
    form.append(body);
    QByteArray bytes("FORM");
    PutBE32(bytes, quint32(form.size()));
    return bytes.append(form);
}

// A GIF screen and frame of 65535 x 65535 pixels with a 16-colour table and one data block.
QByteArray HugeGif()
{
    QByteArray bytes("GIF89a");
    PutLE16(bytes, 65535);
    PutLE16(bytes, 65535);
    bytes.append(char(0xF3)).append(char(0)).append(char(0));
    for (int i = 0; i < 16; ++i)
        bytes.append(char(i * 16)).append(char(i * 16)).append(char(i * 16));
    bytes.append(',');
    PutLE16(bytes, 0);
    PutLE16(bytes, 0);
    PutLE16(bytes, 65535);
    PutLE16(bytes, 65535);
    bytes.append(char(0)).append(char(4)).append(char(2)).append(char(0x10)).append(char(0x01));
    return bytes.append(char(0)).append(';');
}

// A run-length Targa of 65535 x 65535 pixels of 32 bits whose data is one packet.
QByteArray HugeTga()
{
    QByteArray bytes(2, 0);
    bytes.append(char(10));
    bytes.append(QByteArray(9, 0));
    PutLE16(bytes, 65535);
    PutLE16(bytes, 65535);
    bytes.append(char(32)).append(char(8));
    return bytes.append(QByteArray("\xFF\x01\x02\x03", 4));
}

std::unique_ptr<CDataIcon> IconOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    auto icon = std::make_unique<CDataIcon>();
    if (!buffer.open(QIODevice::ReadOnly) || !icon->Load(&buffer))
        return nullptr;
    return icon;
}

// A program that stands in for the helper and never answers.
QStringList const theSilentHelper = {"-c", "exec sleep 1000"};

} // namespace

// The picture helper program and its session: pictures decoded in the helper come back as
// they would decode in the program; a helper that faults, hangs or runs out of its memory limit
// ends alone, the picture is not read with the reason, and the next picture gets a new helper.
class TestPictureHelper : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void picturesAsDecodedInProcess_data();
    void picturesAsDecodedInProcess();
    void shapeThatIsNoIcon();
    void faultingHelperLeavesFileNotRead();
    void killedHelperIsStartedAgain();
    void stopEndsAPictureThatNeverEnds();
    void workerStopDuringAPictureThatNeverEnds();
    void craftedPictures_data();
    void craftedPictures();
    void reportNamesEveryCraftedPicture();
    void protocolRefusesOverLongFrames();
};

void TestPictureHelper::initTestCase()
{
    StartImageServices();
    QVERIFY2(QFileInfo(CServicePictureHelper::DefaultProgram()).isExecutable(),
             qPrintable(CServicePictureHelper::DefaultProgram()));
}

void TestPictureHelper::cleanupTestCase()
{
    StopImageServices();
}

void TestPictureHelper::init()
{
    QVERIFY(RenewFolder());
}

void TestPictureHelper::picturesAsDecodedInProcess_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<int>("side");

    struct Row
    {
        char const* extension;
        Layout layout;
    };
    Row const rows[] = {
        {"bmp", Layout::Palette}, {"png", Layout::Rgba},   {"png", Layout::Rgb16},  {"gif", Layout::Palette},
        {"jp2", Layout::Rgb},     {"jpg", Layout::Rgb},    {"psd", Layout::Rgb},    {"tga", Layout::Rgba},
        {"tif", Layout::Rgba},    {"tiff", Layout::Rgb16}, {"pbm", Layout::Mono},   {"pgm", Layout::Gray},
        {"ppm", Layout::Rgb},     {"wbmp", Layout::Mono},  {"xpm", Layout::Rgb},    {"hdr", Layout::Float},
        {"exr", Layout::Float},   {"pfm", Layout::Float},  {"bmp", Layout::Bits565},
    };
    for (Row const& row : rows) {
        for (int side : {48, 300}) {
            QTest::addRow("%s %d layout %d", row.extension, side, int(row.layout))
                << QString(row.extension) << row.layout << side;
        }
    }
}

// Every picture kind FreeImage writes, at an icon's size and at one scaled down: the icon that
// comes back from the helper holds the pixels that the same steps give in this process.
void TestPictureHelper::picturesAsDecodedInProcess()
{
    QFETCH(QString, extension);
    QFETCH(Layout, layout);
    QFETCH(int, side);

    QString const path = Path("picture." + extension);
    QVERIFY(SavePicture(path, side, side, layout));
    CServicePictureImport::_Result const inProcess = CServicePictureImport::Import(path, QSize(-1, -1));
    QCOMPARE(inProcess.kind, Kind::Icon);
    std::unique_ptr<CDataIcon> const expected = IconOf(inProcess.icon);
    QVERIFY(expected);

    CServicePictureHelper pictures;
    CDataIconList list(nullptr);
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::NotRead;
    QVERIFY(theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr, &outcome, nullptr, &pictures));
    QCOMPARE(outcome, CServiceIcon::ReadOutcome::Read);
    QCOMPARE(list.icons.size(), 1);
    CDataIcon const* const icon = list.icons.first();
    QCOMPARE(icon->name(), QString("picture"));
    QCOMPARE(icon->images.size(), expected->images.size());
    for (qsizetype i = 0; i < icon->images.size(); ++i) {
        CDataIconImage const* const got = icon->images[i];
        CDataIconImage const* const want = expected->images[i];
        QCOMPARE(got->depth, want->depth);
        QCOMPARE(got->pixel->width, want->pixel->width);
        QCOMPARE(got->pixel->height, want->pixel->height);
        QCOMPARE(got->pixel->width, side > 256 ? 256 : side);
        QVERIFY(std::equal(got->pixel->pixels, got->pixel->pixels + got->pixel->count, want->pixel->pixels));
    }
}

// A picture that loads but does not become an icon is skipped, with its size as loaded.
void TestPictureHelper::shapeThatIsNoIcon()
{
    QString const path = Path("wide.png");
    QVERIFY(SavePicture(path, 600, 20, Layout::Rgb));
    CServicePictureHelper pictures;
    CDataIconList list(nullptr);
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::Read;
    QString reason;
    QVERIFY(!theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr, &outcome, &reason, &pictures));
    QCOMPARE(outcome, CServiceIcon::ReadOutcome::Skipped);
    QCOMPARE(reason, QString("not an icon's shape: 600×20"));
    QVERIFY(list.icons.isEmpty());
}

// A helper that faults (here one that kills itself) costs the picture, not the program, and the
// next picture gets a helper that works.
void TestPictureHelper::faultingHelperLeavesFileNotRead()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    CServicePictureHelper faulting("/bin/sh", {"-c", "kill -SEGV $$"});
    CDataIconList list(nullptr);
    CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::Read;
    QString reason;
    QVERIFY(!theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr, &outcome, &reason, &faulting));
    QCOMPARE(outcome, CServiceIcon::ReadOutcome::NotRead);
    QCOMPARE(reason, QString("the picture decoder stopped unexpectedly"));
    QCOMPARE(faulting.helperPid(), 0);

    CServicePictureHelper missing(Path("no such helper"), {});
    QVERIFY(!theServiceIcon.ImportFromFile(path, list, QSize(-1, -1), nullptr, &outcome, &reason, &missing));
    QCOMPARE(outcome, CServiceIcon::ReadOutcome::NotRead);
    QVERIFY(!reason.isEmpty());
    QVERIFY(list.icons.isEmpty());
}

// A helper killed between two pictures is started again for the second.
void TestPictureHelper::killedHelperIsStartedAgain()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    CServicePictureHelper pictures;
    QCOMPARE(pictures.Import(path, QSize(-1, -1)).kind, Kind::Icon);
    pid_t const first = pictures.helperPid();
    QVERIFY(first > 0);
    QCOMPARE(pictures.Import(path, QSize(-1, -1)).kind, Kind::Icon);
    QCOMPARE(pictures.helperPid(), first);
    QCOMPARE(kill(first, SIGKILL), 0);
    QCOMPARE(pictures.Import(path, QSize(-1, -1)).kind, Kind::Icon);
    QVERIFY(pictures.helperPid() > 0);
    QVERIFY(pictures.helperPid() != first);
}

// Stop, set on another thread while the helper never answers, ends the picture, not the
// deadline.
void TestPictureHelper::stopEndsAPictureThatNeverEnds()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    std::atomic<bool> stop{false};
    CServicePictureHelper silent("/bin/sh", theSilentHelper, &stop);
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    CServicePictureImport::_Result const result = silent.Import(path, QSize(-1, -1));
    stopper.join();
    QCOMPARE(result.kind, Kind::NotRead);
    QCOMPARE(result.reason, QString("the import was stopped"));
    QCOMPARE(silent.helperPid(), 0);
}

// The worker's Stop at its first picture, one on which the image library would spin for ever
// were its header not checked: the run ends with nothing added and the file named as not read,
// whether the stop or the header check came first. (The stand-in helper above shows the stop
// reaching a picture that decodes.)
void TestPictureHelper::workerStopDuringAPictureThatNeverEnds()
{
    QVERIFY(WriteBytes(Path("spins.xbm"), ShortXbm()));
    CDataIconList destination(nullptr);
    CThreadImportIcons worker;
    worker.paths = {Path("spins.xbm")};
    worker.destination = &destination;
    QSignalSpy begun(&worker, &CThreadImportIcons::workBegin);
    worker.start();
    QTRY_COMPARE(begun.count(), 1);
    worker.StopAndWait();
    QVERIFY(destination.icons.isEmpty());
    QCOMPARE(worker.report.notRead.size(), 1);
    QVERIFY2(worker.report.notRead.first().startsWith(Path("spins.xbm") + " ("), qPrintable(worker.report.notRead.first()));
}

void TestPictureHelper::craftedPictures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    // How the reason of a picture not read begins; empty where any reason will do.
    QString const memory = "beyond the memory budget";
    QTest::addColumn<QString>("reasonStart");

    QTest::newRow("xbm whose data stops early") << "spins.xbm" << ShortXbm()
                                                << "its pixel data ends before the picture does";
    QTest::newRow("dds stating 16384 squared") << "huge.dds" << HugeDds(16384) << memory;
    QTest::newRow("dds stating 30000 squared") << "huger.dds" << HugeDds(30000) << memory;
    QTest::newRow("wbmp stating 65535 squared") << "huge.wbmp" << HugeWbmp() << memory;
    QTest::newRow("sgi stating 16000 squared by 4") << "huge.sgi" << HugeSgi() << "";
    QTest::newRow("iff stating 20000 squared") << "huge.iff" << HugeIff() << "";
    QTest::newRow("gif stating 65535 squared") << "huge.gif" << HugeGif() << "";
    QTest::newRow("tga stating 65535 squared") << "huge.tga" << HugeTga() << "";
    QTest::newRow("mng whose image states 30000 squared") << "huge.mng" << PictureFixtures::Mng(16, 30000) << "";
    QTest::newRow("tiff of 16 squared in one 32768 squared tile")
        << "tile.tif" << PictureFixtures::TiffTile(32768) << "";
    QTest::newRow("progressive jpeg 4096 squared, 1,000 scans") << "scans.jpg" << PictureFixtures::Jpeg(4096, 1000) << "";
    QTest::newRow("progressive jpeg 4096 squared, 10,000 scans")
        << "more.jpg" << PictureFixtures::Jpeg(4096, 10000) << "";
    QTest::newRow("exr 4096 squared of float samples") << "float.exr" << PictureFixtures::Exr(0, 0, 4095, 4095) << "";
    QTest::newRow("tiff 4096 squared of float rgba") << "float.tif" << PictureFixtures::TiffFloatRgba(4096) << "";
    QTest::newRow("png 32 squared whose image data inflates to 64 MB")
        << "inflates.png" << PngFixtures::InflatingPng(qsizetype(64) << 20) << "";
}

// Each crafted picture is refused (or decoded) without the helper growing beyond its budget; one
// that is not read says why.
void TestPictureHelper::craftedPictures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reasonStart);

    QString const path = Path(fileName);
    QVERIFY(WriteBytes(path, bytes));
    CServicePictureHelper pictures;
    CServicePictureImport::_Result const result = pictures.Import(path, QSize(-1, -1));
    QVERIFY(result.kind != Kind::Skipped);
    if (result.kind == Kind::NotRead)
        QVERIFY2(!result.reason.isEmpty() && result.reason.startsWith(reasonStart), qPrintable(result.reason));
    qint64 const budgetKiB = 4 * CPixelBudget::ForFile(bytes.size()) / 1024;
    QVERIFY2(pictures.helperPeakKiB() <= theRestKiB + budgetKiB, qPrintable(QString::number(pictures.helperPeakKiB())));
#ifndef PICTAVO_ADDRESS_SANITIZER
    qint64 const ownKiB = CPictureHelperProtocol::OwnStatusKiB("VmHWM:");
    QVERIFY2(ownKiB <= theRestKiB + budgetKiB, qPrintable(QString::number(ownKiB)));
#endif
}

// A folder of the crafted pictures through the worker: the report names each one as not read,
// with its reason.
void TestPictureHelper::reportNamesEveryCraftedPicture()
{
    QStringList const names = {"spins.xbm", "huge.dds", "huge.wbmp", "huge.sgi", "huge.iff", "huge.gif"};
    QList<QByteArray> const contents = {ShortXbm(), HugeDds(16384), HugeWbmp(), HugeSgi(), HugeIff(), HugeGif()};
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY(WriteBytes(Path(names[i]), contents[i]));
    CDataIconList destination(nullptr);
    CThreadImportIcons worker;
    worker.paths = {dir->path()};
    worker.destination = &destination;
    worker.start();
    worker.wait();
    QVERIFY(destination.icons.isEmpty());
    QCOMPARE(worker.report.notRead.size(), names.size());
    for (QString const& line : std::as_const(worker.report.notRead)) {
        QVERIFY2(line.endsWith(')'), qPrintable(line));
        QVERIFY2(names.contains(QFileInfo(line.section(" (", 0, 0)).fileName()), qPrintable(line));
    }
}

// A length beyond the largest a side takes is refused before anything is read.
void TestPictureHelper::protocolRefusesOverLongFrames()
{
    QByteArray const frame = CPictureHelperProtocol::Frame(QByteArray(10, 'x'), 100);
    QCOMPARE(frame.size(), 14);
    auto const* length = reinterpret_cast<unsigned char const*>(frame.constData());
    QCOMPARE(CPictureHelperProtocol::PayloadLength(length, 100), 10);
    QCOMPARE(CPictureHelperProtocol::PayloadLength(length, 9), -1);
    QVERIFY(CPictureHelperProtocol::Frame(QByteArray(101, 'x'), 100).isEmpty());
    unsigned char const huge[] = {0xFF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(CPictureHelperProtocol::PayloadLength(huge, CPictureHelperProtocol::LargestReply), -1);

    CPictureHelperProtocol::_Reply reply;
    QVERIFY(!CPictureHelperProtocol::ParseReply(QByteArray(9, 0), reply));
    QVERIFY(!CPictureHelperProtocol::ParseReply(QByteArray("\x07") + QByteArray(9, 0), reply));
    CPictureHelperProtocol::_Request request;
    QVERIFY(!CPictureHelperProtocol::ParseRequest(QByteArray(8, 0), request));
}

QTEST_MAIN(TestPictureHelper)
#include "tst_picturehelper.moc"
