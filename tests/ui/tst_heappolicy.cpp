#include "app/CServiceHeapPolicy.h"
#include "formats/CDataIcns.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"
#include "model/CServiceParallel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// The allocator settings of the process start: blocks allocated before them keep their bytes
// (the reserve that follows them is handed back to the system), and the one heap they leave
// serves threads that allocate at once and the icns writer alike.

namespace {

unsigned char PatternByte(std::size_t block, std::size_t i)
{
    return static_cast<unsigned char>(block * 31 + i * 7 + (i >> 12));
}

struct Block
{
    unsigned char* bytes;
    std::size_t size;
};

Block Filled(std::size_t index, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    for (std::size_t i = 0; bytes && i < size; ++i)
        bytes[i] = PatternByte(index, i);
    return {bytes, size};
}

bool Intact(Block const& block, std::size_t index)
{
    for (std::size_t i = 0; i < block.size; ++i)
        if (block.bytes[i] != PatternByte(index, i))
            return false;
    return true;
}

// Noise with opaque and transparent squares, coded on two threads at once.
CDataIconImage* Picture(int side)
{
    auto* pixel = new CDataPixel(side, side);
    for (int i = 0; i < pixel->count; ++i) {
        bool const opaque = (i / side / 32 + i % side / 32) % 2 == 0;
        pixel->pixels[i] = (unsigned(i) * 2654435761U >> 8) | (opaque ? 0xFF000000U : 0U);
    }
    return new CDataIconImage(pixel, 32, false);
}

QByteArray WrittenIcns(QString const& path)
{
    CDataIcon icon;
    icon.Add(Picture(256));
    icon.Add(Picture(512));
    if (CDataIcns(path).Save(&icon) != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHeapPolicy : public QObject
{
    Q_OBJECT

private slots:
    void settingsKeepEarlierBlocksAndServeThreads();
    void threadHeapTakesHugePages();
};

void TestHeapPolicy::settingsKeepEarlierBlocksAndServeThreads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray const before = WrittenIcns(dir.filePath("before.icns"));
    QVERIFY(!before.isEmpty());

    // The last block sits right below the free top of the heap, where the reserve starts.
    std::size_t const sizes[] = {16, 4096, 200000, 1 << 20, 3 << 20, 40};
    std::vector<Block> blocks;
    for (std::size_t size : sizes) {
        blocks.push_back(Filled(blocks.size(), size));
        QVERIFY(blocks.back().bytes);
    }
    CServiceHeapPolicy::Apply();
    for (std::size_t i = 0; i < blocks.size(); ++i)
        QVERIFY2(Intact(blocks[i], i), qPrintable(QString("block %1").arg(i)));

    std::vector<char> threadsIntact(16, 0);
    CServiceParallel::For(int(threadsIntact.size()), [&](int job) {
        Block const block = Filled(std::size_t(job) + 100, std::size_t(4 + job % 4) << 20);
        threadsIntact[std::size_t(job)] = block.bytes && Intact(block, std::size_t(job) + 100);
        std::free(block.bytes);
    });
    for (std::size_t job = 0; job < threadsIntact.size(); ++job)
        QVERIFY2(threadsIntact[job], qPrintable(QString("thread job %1").arg(job)));

    QCOMPARE(WrittenIcns(dir.filePath("after.icns")), before);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        QVERIFY(Intact(blocks[i], i));
        std::free(blocks[i].bytes);
    }
}

// The flags of the mapping that holds the address, as /proc/self/smaps lists them.
QByteArray MappingFlags(void const* address)
{
    QFile smaps("/proc/self/smaps");
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    auto const at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (QByteArray const& line : smaps.readAll().split('\n')) {
        QList<QByteArray> const fields = line.split(' ');
        QList<QByteArray> const range = fields.first().split('-');
        if (range.size() == 2 && !fields.first().endsWith(':')) {
            bool ok = false;
            quintptr const from = range[0].toULongLong(&ok, 16);
            quintptr const to = range[1].toULongLong(&ok, 16);
            inside = from <= at && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).trimmed();
        }
    }
    return {};
}

// A worker thread's heap is marked for huge pages, and blocks from it keep their bytes.
void TestHeapPolicy::threadHeapTakesHugePages()
{
    if (!QFile::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        QSKIP("the kernel has no transparent huge pages");
    QByteArray flags;
    bool intact = false;
    std::thread worker([&] {
        CServiceHeapPolicy::AdviseThreadHeap();
        Block const block = Filled(7, 3 << 20);
        CServiceHeapPolicy::AdviseHeapOf(block.bytes);
        flags = MappingFlags(block.bytes);
        intact = Intact(block, 7);
        std::free(block.bytes);
    });
    worker.join();
    QVERIFY(intact);
    QVERIFY2(flags.split(' ').contains("hg"), flags.constData());
}

QTEST_GUILESS_MAIN(TestHeapPolicy)
#include "tst_heappolicy.moc"
