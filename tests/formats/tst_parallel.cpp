#include "formats/CDataIcl.h"
#include "formats/CDataIcns.h"
#include "model/CDataIconList.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"
#include "model/CServiceParallel.h"
#include "tst_icl_fixtures.h"
#include "tst_icns_fixtures.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

// The thread pool, the icns reader and writer that decode and code their embedded pictures on it,
// and the library reader that decodes its images on it: the same results as on one thread, in
// file order, also with several loads at once.

using namespace IcnsFixtures;

namespace {

// Smooth areas and noise, cheap to make at 512 pixels.
PixelFunction Picture(unsigned seed, bool opaque)
{
    return [seed, opaque](int x, int y) {
        unsigned word = (unsigned(x) * 2654435761U ^ unsigned(y) * 40503U) + seed;
        word ^= word >> 13;
        if ((x / 32 + y / 32) % 2 == 0)
            word = unsigned(x) << 16 | unsigned(y) << 8 | seed;
        return opaque ? word | 0xFF000000U : word;
    };
}

// The four components of the pixel words, as the writer codes them.
QByteArray Jp2Of(int side, PixelFunction const& word)
{
    QVector<unsigned> words;
    for (int i = 0; i < side * side; ++i)
        words << word(i % side, i / side);
    int const shifts[4] = {16, 8, 0, 24};
    return MakeJp2(side, side, 4, 8, false, [&](int c, int i) { return int(words[i] >> shifts[c] & 0xFF); });
}

QImage ImageOf(int side, PixelFunction const& word)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, word(x, y));
    return image;
}

// The elements of a file that each give at most one image (with the masks it needs).
QList<QByteArrayList> MixedParts()
{
    QByteArray const jp2 = Jp2Of(256, Picture(1, false));
    return {
        {Element("ic08", jp2)},
        {Element("ICN#", QByteArray(128, '\x5A') + QByteArray(128, '\x3C'))},
        {Element("ic08", MakePngOf(ImageOf(64, Picture(2, false))))},
        {Element("ic09", MakeJp2(48, 48, 3, 8, false, [](int c, int i) { return (c * 90 + i) & 0xFF; }))},
        {Element("il32", QByteArray(4096, '\x42')), Element("l8mk", QByteArray(1024, '\x99'))},
        {Element("ic08", jp2.left(jp2.size() / 2))},
        {Element("ic09", MakePngOf(ImageOf(256, Picture(3, true))))},
        {Element("ic08", Jp2Of(32, Picture(4, true)))},
    };
}

QList<QList<unsigned>> AllWords(CDataIcon const& icon)
{
    QList<QList<unsigned>> words;
    for (CDataIconImage const* image : icon.images)
        words << Words(*image->pixel);
    return words;
}

// The images of each part read from a file of its own, one after another.
QList<QList<unsigned>> ReadPartsAlone(QList<QByteArrayList> const& parts)
{
    QList<QList<unsigned>> words;
    for (QByteArrayList const& part : parts) {
        CDataIcon icon;
        if (LoadBytes(IcnsFile(part), icon) != 0)
            return {};
        words << AllWords(icon);
    }
    return words;
}

QByteArray CodedWithCdef(QByteArray jp2)
{
    jp2.append(QByteArray(34, '\0'));
    CDataIcns::PlaceJp2Cdef(reinterpret_cast<unsigned char*>(jp2.data()), int(jp2.size()));
    return jp2;
}

} // namespace

class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    // First, as it must see the pool's threads made.
    void workersStartWithTheThreadStart();
    void everyJobRunsOnce_data();
    void everyJobRunsOnce();
    void nestedAndConcurrentCalls();
    void jobExceptionReachesTheCaller();

    void embeddedPicturesInFileOrder();
    void damagedListKeepsEarlierPictures();
    void concurrentLoads();
    void jp2ElementsAsCodedOnOneThread();
    void concurrentLibraryLoads();
};

namespace {

thread_local bool threadStarted = false;
std::atomic<int> threadStarts{0};

void CountThreadStart()
{
    threadStarted = true;
    ++threadStarts;
}

} // namespace

// Every thread of the pool runs the start function once, before any job of its own; the caller,
// which joins in the jobs, does not.
void TestParallel::workersStartWithTheThreadStart()
{
    CServiceParallel::SetThreadStart(&CountThreadStart);
    std::thread::id const caller = std::this_thread::get_id();
    std::atomic<int> unstartedWorkerJobs{0};
    std::atomic<int> workerJobs{0};
    // Jobs long enough for every thread to take some.
    CServiceParallel::For(4 * CServiceParallel::Threads(), [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (std::this_thread::get_id() == caller)
            return;
        ++workerJobs;
        if (!threadStarted)
            ++unstartedWorkerJobs;
    });
    // A thread that a busy machine schedules late may take no job of this batch and run its start
    // after the batch: it still must run it, so the start function stays set until it has.
    QTRY_COMPARE_WITH_TIMEOUT(threadStarts.load(), CServiceParallel::Threads() - 1, 60000);
    CServiceParallel::SetThreadStart(nullptr);
    QCOMPARE(unstartedWorkerJobs.load(), 0);
    QVERIFY(!threadStarted);
    QVERIFY(CServiceParallel::Threads() == 1 || workerJobs.load() > 0);
}

void TestParallel::everyJobRunsOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("fewer than the threads") << 3;
    QTest::newRow("many") << 1000;
}

void TestParallel::everyJobRunsOnce()
{
    QFETCH(int, count);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    CServiceParallel::For(count, [&runs](int index) { ++runs[std::size_t(index)]; });
    for (std::atomic<int> const& run : runs)
        QCOMPARE(run.load(), 1);
}

// Loads on several threads each use the pool at once, and a job may use it again.
void TestParallel::nestedAndConcurrentCalls()
{
    constexpr int callers = 4;
    constexpr int outer = 40;
    constexpr int inner = 25;
    std::vector<std::atomic<int>> runs(callers * outer * inner);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller)
        threads.emplace_back([&runs, caller] {
            CServiceParallel::For(outer, [&runs, caller](int i) {
                CServiceParallel::For(inner, [&runs, caller, i](int j) {
                    ++runs[std::size_t((caller * outer + i) * inner + j)];
                });
            });
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::atomic<int> const& run : runs)
        QCOMPARE(run.load(), 1);
}

// A job that throws, as an allocation may, ends the call with its exception instead of ending the
// program on a worker thread or leaving the caller waiting; the pool serves later calls.
void TestParallel::jobExceptionReachesTheCaller()
{
    std::atomic<int> started{0};
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, CServiceParallel::For(200, [&started](int index) {
        ++started;
        if (index == 37)
            throw std::bad_alloc();
    }));
    QVERIFY(started.load() >= 1);
    std::vector<std::atomic<int>> runs(64);
    CServiceParallel::For(64, [&runs](int index) { ++runs[std::size_t(index)]; });
    for (std::atomic<int> const& run : runs)
        QCOMPARE(run.load(), 1);
}

void TestParallel::embeddedPicturesInFileOrder()
{
    QList<QByteArrayList> const parts = MixedParts();
    QuietDebug quiet;
    QList<QList<unsigned>> const alone = ReadPartsAlone(parts);
    QCOMPARE(alone.size(), 7);
    QByteArrayList all;
    for (QByteArrayList const& part : parts)
        all << part;
    CDataIcon icon;
    QCOMPARE(LoadBytes(IcnsFile(all), icon), 0);
    QCOMPARE(AllWords(icon), alone);
    QCOMPARE(icon.images[3]->pixel->pixels[0], 0xFF005AB4U);
}

void TestParallel::damagedListKeepsEarlierPictures()
{
    QByteArrayList elements = MixedParts().first();
    elements << Element("ic09", MakePngOf(ImageOf(16, Picture(5, false))));
    QByteArray const file = IcnsFile(elements + QByteArrayList{QByteArray("ic08\0\0\0\x07", 8) + QByteArray(8, 'x')});
    QuietDebug quiet;
    CDataIcon icon;
    QCOMPARE(LoadBytes(file, icon), 4);
    QCOMPARE(icon.images.size(), 2);
    QCOMPARE(icon.images[0]->pixel->width, 256);
    QCOMPARE(icon.images[1]->pixel->width, 16);
}

void TestParallel::concurrentLoads()
{
    QByteArrayList all;
    for (QByteArrayList const& part : MixedParts())
        all << part;
    QTemporaryDir dir;
    QString const path = dir.filePath("mixed.icns");
    QVERIFY(WriteAll(path, IcnsFile(all)));
    QuietDebug quiet;
    CDataIcon reference;
    QCOMPARE(CDataIcns(path).Load(&reference), 0);
    constexpr int loads = 6;
    std::vector<CDataIcon> icons(loads);
    std::vector<int> results(loads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < loads; ++i)
        threads.emplace_back([&, i] { results[std::size_t(i)] = CDataIcns(path).Load(&icons[std::size_t(i)]); });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < loads; ++i) {
        QCOMPARE(results[std::size_t(i)], 0);
        QCOMPARE(AllWords(icons[std::size_t(i)]), AllWords(reference));
    }
}

// The JPEG 2000 elements are coded at once and on several threads each, yet hold the bytes that
// one coding on one thread gives; of two images of one size the later one is written.
void TestParallel::jp2ElementsAsCodedOnOneThread()
{
    PixelFunction const replaced = Picture(6, false);
    PixelFunction const large = Picture(7, false);
    PixelFunction const kept = Picture(8, true);
    CDataIcon icon;
    icon.Add(NewImage(256, 256, 32, replaced));
    icon.Add(NewImage(512, 512, 32, large));
    icon.Add(NewImage(256, 256, 32, kept));
    QByteArray const file = SaveToBytes(icon);
    QCOMPARE(ElementTypes(file), QList<QByteArray>({"ic08", "ic09"}));
    QCOMPARE(ElementData(file, "ic08"), CodedWithCdef(Jp2Of(256, kept)));
    QCOMPARE(ElementData(file, "ic09"), CodedWithCdef(Jp2Of(512, large)));
}

// Icons of DIBs of every depth and size, several readers at once: each gets what was written, in
// the order written.
void TestParallel::concurrentLibraryLoads()
{
    int const depths[] = {1, 4, 8, 24, 32};
    int const sides[] = {16, 32, 48, 256};
    CDataIconList written(nullptr);
    for (int i = 0; i < 30; ++i) {
        QList<CDataIconImage*> images;
        for (int k = 0; k < 3; ++k)
            images << IclFixtures::MakeImage(sides[(i + k) % 4], sides[(i + k) % 4], depths[(i + k) % 5], unsigned(i * 3 + k));
        written.Add(IclFixtures::MakeIcon(QString("Icon %1").arg(i), images));
    }
    QTemporaryDir dir;
    QString const path = dir.filePath("mixed.icl");
    QCOMPARE(CDataIcl(path).Save(written.icons), 0);

    constexpr int loads = 4;
    std::vector<std::unique_ptr<CDataIconList>> lists;
    std::vector<int> results(loads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < loads; ++i)
        lists.push_back(std::make_unique<CDataIconList>(nullptr));
    for (int i = 0; i < loads; ++i)
        threads.emplace_back([&, i] { results[std::size_t(i)] = CDataIcl(path).Load(lists[std::size_t(i)].get()); });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < loads; ++i) {
        QCOMPARE(results[std::size_t(i)], 0);
        CDataIconList const& read = *lists[std::size_t(i)];
        QCOMPARE(IclFixtures::Names(read), IclFixtures::Names(written));
        for (int k = 0; k < written.icons.count(); ++k)
            QVERIFY2(IclFixtures::SameAsStored(*read.icons[k], *written.icons[k]), qPrintable(read.icons[k]->name()));
    }
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
