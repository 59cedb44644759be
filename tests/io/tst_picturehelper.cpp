#include "tst_imageservices.h"
#include "tst_importfixtures.h"
#include "tst_picturefixtures.h"
#include "tst_pngfixtures.h"

#include "formats/CPictureHeaderStreams.h"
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
#include <QDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace fixtures;

Q_DECLARE_METATYPE(fixtures::Layout)

namespace {

using Kind = CServicePictureImport::Kind;

#ifdef PICTAVO_ADDRESS_SANITIZER
// The sanitizer's own memory at rest: its shadow and quarantine.
constexpr qint64 theRestKiB = 512 * 1024;
// Sanitized code runs slower, and the helper's deadlines are longer by that much.
constexpr qint64 theDeadlineFactor = 4;
#else
constexpr qint64 theRestKiB = 100 * 1024;
constexpr qint64 theDeadlineFactor = 1;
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
QList<QByteArray> const theSilentHelper = {"-c", "exec sleep 1000"};

// A shell script that writes those bytes on its standard output.
QByteArray PrintScript(QByteArray const& bytes)
{
    QByteArray script = "printf '";
    for (char const byte : bytes)
        script += '\\' + QByteArray::number(quint8(byte), 8);
    return script + "'";
}

// The frame of a reply that refuses a picture with that reason.
QByteArray ReplyFrame(quint32 number, QString const& reason, bool ending = false, qint64 cpuMicroseconds = 0)
{
    CPictureHelperProtocol::_Reply reply;
    reply.number = number;
    reply.result.reason = reason;
    reply.ending = ending;
    reply.cpuMicroseconds = cpuMicroseconds;
    return CPictureHelperProtocol::Frame(CPictureHelperProtocol::ReplyPayload(reply), CPictureHelperProtocol::LargestReply);
}

// A stand-in helper in Python that answers each request after it has used that many seconds of
// its own processor time, with the reason "burnt" and the processor time it has used in all.
QByteArray const theBurningHelper = R"(
import os, struct, sys, time
burn = float(sys.argv[1])
def take(count):
    data = b''
    while len(data) < count:
        part = os.read(0, count - len(data))
        if not part:
            sys.exit(0)
        data += part
    return data
while True:
    length, = struct.unpack('<I', take(4))
    number, = struct.unpack_from('<I', take(length))
    start = time.process_time()
    while time.process_time() - start < burn:
        pass
    times = os.times()
    cpu = int((times.user + times.system) * 1e6)
    payload = struct.pack('<IBBqq', number, 1, 0, 0, cpu) + struct.pack('<I', 0)
    payload += struct.pack('<I', 5) + b'burnt' + struct.pack('<I', 0)
    os.write(1, struct.pack('<I', len(payload)) + payload)
)";

// The processor time of the process as /proc has it, user and system apart, in clock ticks.
struct Ticks
{
    qint64 user = -1;
    qint64 system = -1;
};

Ticks TicksOf(pid_t process)
{
    QFile stat(QString("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    QByteArray const text = stat.readAll();
    QList<QByteArray> const fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    return {fields[11].toLongLong(), fields[12].toLongLong()};
}

qint64 TicksToMicroseconds(qint64 ticks)
{
    return ticks * 1000000 / sysconf(_SC_CLK_TCK);
}

// The picture helpers whose parent is that process, zombies included.
QList<pid_t> HelpersOf(pid_t parent)
{
    QList<pid_t> found;
    for (QString const& name : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + name + "/stat");
        if (name.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        QByteArray const text = stat.readAll();
        QList<QByteArray> const fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (text.contains("(pictavo_picture)") && fields.size() > 1 && fields[1].toInt() == parent)
            found += pid_t(name.toInt());
    }
    return found;
}

// The soft limit of the process's address space as /proc tells it: "unlimited" or bytes.
QByteArray AddressSpaceLimit(pid_t process)
{
    QFile limits(QString("/proc/%1/limits").arg(process));
    if (!limits.open(QIODevice::ReadOnly))
        return QByteArray();
    for (QByteArray const& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max address space"))
            return line.mid(17).simplified().split(' ').value(0);
    }
    return QByteArray();
}

bool Gone(pid_t process)
{
    return kill(process, 0) != 0 && errno == ESRCH;
}

// Gone, or a zombie.
bool Dead(pid_t process)
{
    QFile stat(QString("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    QByteArray const text = stat.readAll();
    return text.isEmpty() || text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// A picture that the header checks pass and that decodes within its budget, for seconds: a
// progressive JPEG of 4096 pixels a side with nearly as many scans as its 12 MB allow.
QByteArray SlowPicture()
{
    qsizetype const bytes = qsizetype(12) << 20;
    std::int64_t const scans = CPictureHeaderStreams::ScanWorkPerBudget * CPixelBudget::ForFile(bytes) / (4096 * 4096);
    return PictureFixtures::SlowJpeg(4096, int(scans) - 20, bytes);
}

// A 16-bit RGBA PNG of 4096 pixels a side, about 600 KB: every 512th pixel noise, which keeps the
// file large enough that its budget holds the picture's two words a pixel.
bool SaveWidePng(QString const& path)
{
    constexpr int side = 4096;
    Bitmap const bitmap(FreeImage_AllocateT(FIT_RGBA16, side, side));
    if (!bitmap)
        return false;
    quint32 noise = 12345;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(bitmap.get(), y));
        for (int x = 0; x < side; ++x) {
            line[x] = {0x2000, 0x4000, 0x6000, 0xFFFF};
            if ((x + y * side) % 512 == 0) {
                noise = noise * 1103515245u + 12345u;
                line[x].red = WORD(noise >> 8);
                line[x].blue = WORD(noise >> 16);
            }
        }
    }
    return SaveBitmap(path, bitmap.get());
}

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
    void pictureReadInPartComesWithItsWords();
    void faultingHelperLeavesFileNotRead();
    void killedHelperIsStartedAgain();
    void stopEndsAPictureThatNeverEnds();
    void workerStopDuringAPictureThatNeverEnds();
    void stopEndsAPictureThatDecodesForSeconds();
    void deadlines_data();
    void deadlines();
    void spinningHelperEndsAtItsCpuDeadline();
    void cpuIsCountedFromTheLastReply();
    void restartedHelperIsCountedFromZero();
    void ownCpuCountsSystemTime();
    void helperDiesWithItsClient();
    void helperRefusesAParentNotItsOwn();
    void helperHoldsOnlyItsSocket();
    void helperInAFolderNotValidUtf8();
    void environmentArrivesAsItsBytes();
    void repliesOutOfTurn_data();
    void repliesOutOfTurn();
    void craftedPictures_data();
    void craftedPictures();
    void reportNamesEveryCraftedPicture();
    void protocolRefusesOverLongFrames();
    // Last: its fixture raises this process's peak memory, which the others measure.
    void pictureNearItsBudgetImports();
};

void TestPictureHelper::initTestCase()
{
    StartImageServices();
    QVERIFY2(QFileInfo(QFile::decodeName(CServicePictureHelper::DefaultProgram())).isExecutable(),
             CServicePictureHelper::DefaultProgram().constData());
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

// A JPEG cut to a quarter comes back as its icon, with the reason of a picture read in part and
// the decoder's own words for the developer's traces.
void TestPictureHelper::pictureReadInPartComesWithItsWords()
{
    QString const path = Path("cut.jpg");
    QProcess convert;
    convert.start("convert", {"-seed", "1", "-size", "64x64", "plasma:fractal", path});
    QVERIFY(convert.waitForFinished(60000) && convert.exitCode() == 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(file.size() / 4));
    file.close();
    CServicePictureHelper pictures;
    CServicePictureImport::_Result const result = pictures.Import(path, QSize(-1, -1));
    QCOMPARE(result.kind, Kind::Icon);
    QCOMPARE(result.reason, QString("the file ends before the picture does; the rest is blank"));
    QCOMPARE(result.messages, QStringList{"Premature end of JPEG file"});
    std::unique_ptr<CDataIcon> const icon = IconOf(result.icon);
    QVERIFY(icon);
    QCOMPARE(icon->images.first()->pixel->width, 64);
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

    CServicePictureHelper missing(QFile::encodeName(Path("no such helper")), {});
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

// Stop while the helper decodes a picture within its budget that takes seconds: the picture
// ends at once, not when it is decoded. While it decodes, the helper runs under the address-space
// limit of the picture's budget.
void TestPictureHelper::stopEndsAPictureThatDecodesForSeconds()
{
    QString const path = Path("slow.jpg");
    QVERIFY(WriteBytes(path, SlowPicture()));
    std::atomic<bool> stop{false};
    QByteArray limit;
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper([&] {
        QList<pid_t> helpers;
        for (int i = 0; i < 1000 && helpers.isEmpty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            helpers = HelpersOf(getpid());
        }
        // Once the limit is set the picture decodes; a sanitized helper has no limit to look at.
        for (int i = 0; i < 100 && !helpers.isEmpty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            limit = AddressSpaceLimit(helpers.first());
            if (limit != "unlimited")
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stoppedAt = std::chrono::steady_clock::now();
        stop = true;
    });
    CServicePictureHelper pictures(&stop);
    CServicePictureImport::_Result const result = pictures.Import(path, QSize(-1, -1));
    auto const returnedAt = std::chrono::steady_clock::now();
    stopper.join();
    auto const afterStop = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - stoppedAt).count();
    QCOMPARE(result.kind, Kind::NotRead);
    QCOMPARE(result.reason, QString("the import was stopped"));
    // A hang check, not a timing: the picture alone takes seconds.
    QVERIFY2(afterStop < 1500, qPrintable(QString::number(afterStop)));
#ifdef PICTAVO_ADDRESS_SANITIZER
    QCOMPARE(limit, QByteArray("unlimited"));
#else
    qint64 const decoding = CPictureHelperProtocol::DecodingBytes(CPixelBudget::ForFile(QFileInfo(path).size()));
    // The helper's own address space at rest comes on top of the decoding's.
    QVERIFY2(limit.toLongLong() > decoding && limit.toLongLong() < decoding + (qint64(1) << 30), limit.constData());
#endif
}

void TestPictureHelper::deadlines_data()
{
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<qint64>("cpuMs");
    QTest::newRow("empty file") << qint64(0) << qint64(1000);
    QTest::newRow("100 bytes") << qint64(100) << qint64(1001);
    QTest::newRow("64 KB") << qint64(64 << 10) << qint64(1838);
    QTest::newRow("5,000,000 bytes") << qint64(5000000) << qint64(65000);
}

// A small file's picture may take a second of the helper's processor time, and each further
// 5 million pixel words of its budget a second more; the wall clock ends it at four times that.
void TestPictureHelper::deadlines()
{
    QFETCH(qint64, fileBytes);
    QFETCH(qint64, cpuMs);
    std::int64_t const budget = CPixelBudget::ForFile(fileBytes);
    QCOMPARE(CServicePictureHelper::DeadlineMs(budget), cpuMs * theDeadlineFactor);
    QCOMPARE(CServicePictureHelper::WallClockMs(budget), 4 * cpuMs * theDeadlineFactor);
}

// A helper that spins ends at its deadline of processor time, and the reason says so.
void TestPictureHelper::spinningHelperEndsAtItsCpuDeadline()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    CServicePictureHelper spinning("/bin/sh", {"-c", "while :; do :; done"});
    CServicePictureImport::_Result const result = spinning.Import(path, QSize(-1, -1));
    QCOMPARE(result.kind, Kind::NotRead);
    QCOMPARE(result.reason, QString("took longer than %1.0 s of CPU time").arg(theDeadlineFactor));
    QCOMPARE(spinning.helperPid(), 0);
}

// Each picture's processor time counts from the helper's last reply: a helper that answers four
// requests after a third of its deadline each, more than a deadline in all, answers every one.
void TestPictureHelper::cpuIsCountedFromTheLastReply()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    std::int64_t const deadlineMs = CServicePictureHelper::DeadlineMs(CPixelBudget::ForFile(QFileInfo(path).size()));
    QByteArray const burn = QByteArray::number(0.35 * double(deadlineMs) / 1000.0);
    CServicePictureHelper burning("/usr/bin/python3", {"-c", theBurningHelper, burn});
    for (int i = 0; i < 4; ++i)
        QCOMPARE(burning.Import(path, QSize(-1, -1)).reason, QString("burnt"));
}

// A helper started after another has ended is measured from zero, not from the processor time
// that the one before it reported: the second, which spins, ends at its CPU deadline.
void TestPictureHelper::restartedHelperIsCountedFromZero()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    QByteArray const reply = ReplyFrame(1, "first", true, qint64(1) << 40);
    QByteArray const script = "if [ -e \"$0\" ]; then while :; do :; done; fi; : > \"$0\"; " + PrintScript(reply)
        + "; exec sleep 1000";
    CServicePictureHelper helpers("/bin/sh", {"-c", script, QFile::encodeName(Path("started"))});
    QCOMPARE(helpers.Import(path, QSize(-1, -1)).reason, QString("first"));
    QCOMPARE(helpers.helperPid(), 0);
    CServicePictureImport::_Result const second = helpers.Import(path, QSize(-1, -1));
    QCOMPARE(second.reason, QString("took longer than %1.0 s of CPU time").arg(theDeadlineFactor));
}

// The processor time that a reply carries counts the kernel's work for the helper (its page
// faults, its reads) as well as its own: the client measures both.
void TestPictureHelper::ownCpuCountsSystemTime()
{
    QFile zero("/dev/zero");
    QVERIFY(zero.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    Ticks const before = TicksOf(getpid());
    // Reading zeros is the kernel's work: at least a third of a second of it.
    qint64 const tick = sysconf(_SC_CLK_TCK);
    while (TicksOf(getpid()).system - before.system < tick / 3)
        QVERIFY(zero.read(chunk.data(), chunk.size()) == chunk.size());
    Ticks const after = TicksOf(getpid());
    qint64 const reported = CPictureHelperProtocol::OwnCpuMicroseconds();
    qint64 const counted = TicksToMicroseconds(after.user + after.system);
    // /proc counts whole ticks; the reply may be ahead of it by a tick of each kind.
    QVERIFY2(reported >= counted && reported <= counted + TicksToMicroseconds(4),
             qPrintable(QString("%1 against %2").arg(reported).arg(counted)));
}

// A client killed while its helper decodes takes the helper with it, within a second: the helper
// is gone, or dead and waiting for its new parent to reap it.
void TestPictureHelper::helperDiesWithItsClient()
{
    QString const path = Path("slow.jpg");
    QVERIFY(WriteBytes(path, SlowPicture()));
    pid_t const client = fork();
    if (client == 0) {
        CServicePictureHelper pictures;
        pictures.Import(path, QSize(-1, -1));
        _exit(0);
    }
    QVERIFY(client > 0);
    QList<pid_t> helpers;
    QTRY_VERIFY_WITH_TIMEOUT(!(helpers = HelpersOf(client)).isEmpty(), 10000);
    QCOMPARE(kill(client, SIGKILL), 0);
    QCOMPARE(waitpid(client, nullptr, 0), client);
    QTRY_VERIFY_WITH_TIMEOUT(Dead(helpers.first()), 1000);
}

// A helper whose parent is not the program it was started for (one that died before the helper
// could follow it) ends at once instead of waiting for requests.
void TestPictureHelper::helperRefusesAParentNotItsOwn()
{
    QProcess helper;
    helper.start(QFile::decodeName(CServicePictureHelper::DefaultProgram()), {"1"});
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitCode(), 2);
}

// A descriptor the program holds without close-on-exec does not reach the helper.
void TestPictureHelper::helperHoldsOnlyItsSocket()
{
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    int const open = ::open("/dev/null", O_RDONLY);
    QVERIFY(open > STDERR_FILENO);
    CServicePictureHelper pictures;
    QCOMPARE(pictures.Import(path, QSize(-1, -1)).kind, Kind::Icon);
    ::close(open);
    QDir const descriptors(QString("/proc/%1/fd").arg(pictures.helperPid()));
    QStringList held = descriptors.entryList(QDir::Files | QDir::System);
    std::sort(held.begin(), held.end());
    QCOMPARE(held, QStringList({"0", "1", "2"}));
    for (QString const& name : {QString("0"), QString("1")})
        QVERIFY(QFileInfo(descriptors.filePath(name)).symLinkTarget().contains("socket:["));
}

// The helper installed in a folder whose name is no valid UTF-8 is found beside the executable and
// started by the bytes of its path.
void TestPictureHelper::helperInAFolderNotValidUtf8()
{
    QString const picture = Path("picture.png");
    QVERIFY(SavePicture(picture, 32, 32, Layout::Rgba));
    QByteArray const folder = QFile::encodeName(dir->path()) + "/bin\xFF\xFE";
    QCOMPARE(CServicePictureHelper::ProgramBeside(folder + "/pictavo"), folder + "/pictavo_picture");
    std::filesystem::path const target(std::string(folder.constData()));
    std::filesystem::create_directory(target);
    std::filesystem::copy_file(std::string(CServicePictureHelper::DefaultProgram().constData()), target / "pictavo_picture");
    CServicePictureHelper pictures(CServicePictureHelper::ProgramBeside(folder + "/pictavo"), {});
    CServicePictureImport::_Result const result = pictures.Import(picture, QSize(-1, -1));
    // Qt names the folder by a string, which cannot hold its bytes, and could not remove it.
    std::filesystem::remove_all(target);
    QCOMPARE(result.kind, Kind::Icon);
}

// An environment value that is no valid UTF-8 reaches the helper as its bytes.
void TestPictureHelper::environmentArrivesAsItsBytes()
{
    QByteArray const value = "a\xFF\xFE\x80z";
    QVERIFY(qputenv("PICTAVO_TEST_BYTES", value));
    QString const seen = Path("seen");
    CServicePictureHelper telling("/bin/sh", {"-c", "printf %s \"$PICTAVO_TEST_BYTES\" > \"$0\"", QFile::encodeName(seen)});
    telling.Import(Path("picture.png"), QSize(-1, -1));
    qunsetenv("PICTAVO_TEST_BYTES");
    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), value);
}

void TestPictureHelper::repliesOutOfTurn_data()
{
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QString>("firstReason");
    QTest::addColumn<bool>("runsAfter");
    QTest::addColumn<QString>("secondReason");
    QString const other = "the picture decoder answered another request";
    QTest::newRow("answers twice") << ReplyFrame(1, "first") + ReplyFrame(1, "again") << "first" << true << other;
    QTest::newRow("ends after its reply") << ReplyFrame(1, "first", true) << "first" << false << other;
    QTest::newRow("answers a request not made") << ReplyFrame(7, "ahead") << other << false << other;
}

// A stand-in helper writes its replies at once: one that repeats the number of the request it
// answers is taken; one with another number ends the helper as a faulty one; after a reply that
// ends the helper, none runs.
void TestPictureHelper::repliesOutOfTurn()
{
    QFETCH(QByteArray, replies);
    QFETCH(QString, firstReason);
    QFETCH(bool, runsAfter);
    QFETCH(QString, secondReason);
    QString const path = Path("picture.png");
    QVERIFY(SavePicture(path, 32, 32, Layout::Rgba));
    CServicePictureHelper replying("/bin/sh", {"-c", PrintScript(replies) + "; exec sleep 1000"});
    CServicePictureImport::_Result const first = replying.Import(path, QSize(-1, -1));
    QCOMPARE(first.reason, firstReason);
    pid_t const helper = replying.helperPid();
    QCOMPARE(helper > 0, runsAfter);
    CServicePictureImport::_Result const second = replying.Import(path, QSize(-1, -1));
    QCOMPARE(second.kind, Kind::NotRead);
    QCOMPARE(second.reason, secondReason);
    QCOMPARE(replying.helperPid(), 0);
    if (helper > 0)
        QVERIFY(Gone(helper));
}

// The address-space limit holds a picture near its budget: 4096 pixels a side of 16-bit RGBA
// (two words a pixel) in a file of about 600 KB. Between pictures the limit is lifted. The reply
// carries the processor time the helper has used, the kernel's work for its large bitmaps (a
// good part of it) included.
void TestPictureHelper::pictureNearItsBudgetImports()
{
    QString const path = Path("wide.png");
    QVERIFY(SaveWidePng(path));
    qint64 const bytes = QFileInfo(path).size();
    QVERIFY2(bytes > 400000 && bytes < 800000, qPrintable(QString::number(bytes)));
    CServicePictureHelper pictures;
    CServicePictureImport::_Result const result = pictures.Import(path, QSize(-1, -1));
    QVERIFY2(result.kind == Kind::Icon, qPrintable(result.reason));
    QCOMPARE(AddressSpaceLimit(pictures.helperPid()), QByteArray("unlimited"));
    Ticks const used = TicksOf(pictures.helperPid());
    QVERIFY2(used.system >= 10, qPrintable(QString::number(used.system)));
    // /proc counts whole ticks, and the helper looks for its next request a moment after it replied.
    qint64 const counted = TicksToMicroseconds(used.user + used.system);
    qint64 const reported = pictures.helperCpuAtReplyUs();
    QVERIFY2(reported >= counted - TicksToMicroseconds(3) && reported <= counted + TicksToMicroseconds(3),
             qPrintable(QString("%1 against %2").arg(reported).arg(counted)));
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
    QTest::newRow("tiff of 4,000 byte counts of 2^32 - 1 values, 4 MB")
        << "counts.tif" << PictureFixtures::TiffOfRepeatedCounts(4000, 0xFFFFFFFFu, 4 << 20) << "its header is damaged";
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
    QVERIFY(CPictureHelperProtocol::ParseReply(QByteArray(34, 0), reply));
    QVERIFY(!CPictureHelperProtocol::ParseReply(QByteArray(33, 0), reply));
    QVERIFY(!CPictureHelperProtocol::ParseReply(QByteArray(35, 0), reply));
    QVERIFY(!CPictureHelperProtocol::ParseReply(QByteArray(4, 0) + "\x07" + QByteArray(29, 0), reply));
    // A field's length that passes the bytes after it.
    QByteArray overlong(34, 0);
    overlong[22] = 1;
    QVERIFY(!CPictureHelperProtocol::ParseReply(overlong, reply));
    overlong[22] = 0;
    overlong[30] = 1;
    QVERIFY(!CPictureHelperProtocol::ParseReply(overlong, reply));
    CPictureHelperProtocol::_Request request;
    QVERIFY(!CPictureHelperProtocol::ParseRequest(QByteArray(12, 0), request));
    QVERIFY(CPictureHelperProtocol::ParseRequest(QByteArray(12, 0) + "/a/b.png", request));
    QCOMPARE(request.path, QString("/a/b.png"));
}

QTEST_MAIN(TestPictureHelper)
#include "tst_picturehelper.moc"
