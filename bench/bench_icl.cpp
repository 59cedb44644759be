#include "BenchSupport.h"
#include "tst_icl_cutfixtures.h"

#include "formats/CDataIcl.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <cstring>
#include <memory>

#include <malloc.h>

// Reading and writing icon libraries, reading an ICO file and decoding one 32-bit DIB, each
// against a plain copy of the same bytes: the counter vs_copy is the time of the operation
// divided by the time of the copy.

namespace {

constexpr int kLibraryIcons = 1000;

// 16, 32 and 48 pixels at 32 bits and 256 pixels marked for PNG (the library writer stores
// every image as a DIB; an ICO file keeps the 256-pixel image as PNG).
CDataIcon* MakeIcon(unsigned seed)
{
    return bench::MakeIcon(QString("Icon %1").arg(seed), seed);
}

QString LibraryPath()
{
    static QString const path =
        bench::WriteLibrary("bench.icl", kLibraryIcons, [](int index) { return MakeIcon(unsigned(index)); });
    return path;
}

QString IcoPath()
{
    static QString const path = [] {
        QString const file = bench::Folder().filePath("bench.ico");
        CDataIcon* icon = MakeIcon(1);
        icon->Save(file, CDataIcon::Icon, -1, 0, 0);
        delete icon;
        return file;
    }();
    return path;
}

QByteArray ReadAll(QString const& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Times the operation in every iteration and, outside the measured time, a plain copy of the
// same number of bytes. An operation that fails ends the benchmark with an error.
template <typename Operation, typename Copy>
void Measure(benchmark::State& state, qint64 bytes, Operation operation, Copy copy)
{
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> operationTime{0};
    std::chrono::duration<double> copyTime{0};
    for (auto _ : state) {
        auto start = Clock::now();
        bool const done = operation();
        operationTime += Clock::now() - start;
        if (!done) {
            state.SkipWithError("the operation failed");
            break;
        }
        state.PauseTiming();
        start = Clock::now();
        copy();
        copyTime += Clock::now() - start;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["vs_copy"] = copyTime.count() > 0 ? operationTime.count() / copyTime.count() : 0;
}

void ReadCopy(QString const& path)
{
    QByteArray const bytes = ReadAll(path);
    benchmark::DoNotOptimize(bytes.data());
}

void BM_IclRead1000Icons(benchmark::State& state)
{
    QString const path = LibraryPath();
    Measure(state, QFile(path).size(),
            [&path] {
                CDataIconList list(nullptr);
                return CDataIcl(path).Load(&list) == CDataIcl::NoError && list.icons.count() == kLibraryIcons;
            },
            [&path] { ReadCopy(path); });
}

void BM_IclWrite1000Icons(benchmark::State& state)
{
    QString const target = bench::Folder().filePath("written.icl");
    QString const copyTarget = bench::Folder().filePath("copied.icl");
    CDataIconList list(nullptr);
    CDataIcl(LibraryPath()).Load(&list);
    QByteArray const bytes = ReadAll(LibraryPath());
    Measure(state, bytes.size(),
            [&] { return CDataIcl(target).Save(list.icons) == CDataIcl::NoError; },
            [&] {
                QSaveFile file(copyTarget);
                file.open(QIODevice::WriteOnly);
                file.write(bytes);
                file.commit();
            });
}

void BM_IcoRead(benchmark::State& state)
{
    QString const path = IcoPath();
    Measure(state, QFile(path).size(),
            [&path] {
                CDataIcon icon;
                return icon.Load(path) && icon.images.count() == 4;
            },
            [&path] { ReadCopy(path); });
}

// The library of one 256-pixel PNG that its one group lists 65,535 times: the pixel budget ends
// the reading before the group's copies are made, and no icon is left.
QString OneImageListedPath()
{
    static QString const path = [] {
        QString const file = bench::Folder().filePath("listed.icl");
        return IclCutFixtures::WriteOnePngListed(file, IclCutFixtures::kListings, IclCutFixtures::kPngBytes) ? file
                                                                                                            : QString();
    }();
    return path;
}

void BM_IclReadOneImageListed65535Times(benchmark::State& state)
{
    QString const path = OneImageListedPath();
    Measure(state, QFile(path).size(),
            [&path] {
                CDataIconList list(nullptr);
                CDataIcl library(path);
                return library.Load(&list) == CDataIcl::NoError && list.icons.isEmpty()
                    && library.cut == CDataIcl::Cut::PixelBudget;
            },
            [&path] { ReadCopy(path); });
}

// Libraries of black PNGs that state more pixels than their few kilobytes may decode: one of
// 5,792 pixels a side, which the pixel budget refuses before decoding it, and eight of 2,048, of
// which the budget decodes four on the pool at once. Counters: peak_MiB, the growth of the
// resident memory to its peak during one read (see bench::PeakMemory), once the allocator has
// given back what earlier reads freed; icons, those read.
void ReadBlackPngs(benchmark::State& state, char const* name, int icons, quint32 side, int expected)
{
    QString const path = bench::Folder().filePath(name);
    if (!IclCutFixtures::WriteBlackPngIcons(path, icons, side)) {
        state.SkipWithError("the library could not be written");
        return;
    }
    double peak = 0;
    qsizetype read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        bench::PeakMemory memory;
        state.ResumeTiming();
        CDataIconList list(nullptr);
        CDataIcl library(path);
        bool const cut = library.Load(&list) == CDataIcl::NoError && library.cut == CDataIcl::Cut::PixelBudget;
        read = list.icons.count();
        state.PauseTiming();
        peak = qMax(peak, memory.ResidentMiB());
        state.ResumeTiming();
        if (!cut || read != expected) {
            state.SkipWithError("the pixel budget did not cut the reading where it should");
            return;
        }
    }
    state.counters["peak_MiB"] = peak;
    state.counters["icons"] = double(read);
}

void BM_IclReadOnePngStating5792Pixels(benchmark::State& state)
{
    ReadBlackPngs(state, "stated5792.icl", 1, 5792, 0);
}

void BM_IclReadEightPngsOf2048Pixels(benchmark::State& state)
{
    ReadBlackPngs(state, "eight2048.icl", 8, 2048, 4);
}

// A 256-pixel image of 32 bits as the DIB (header, colour rows and mask rows) of an icon entry.
QByteArray Dib32Bytes()
{
    std::unique_ptr<CDataIconImage> const image(bench::MakeImage(256, 7));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image->Save(&buffer);
    return buffer.data();
}

void BM_Dib32Decode(benchmark::State& state)
{
    QByteArray const bytes = Dib32Bytes();
    QByteArray copy(bytes.size(), '\0');
    Measure(state, bytes.size(),
            [&bytes] {
                CDataIconImage image;
                return image.Load(bytes.constData(), int(bytes.size())) && image.depth == 32;
            },
            [&] {
                std::memcpy(copy.data(), bytes.constData(), std::size_t(bytes.size()));
                benchmark::DoNotOptimize(copy.data());
            });
}

} // namespace

BENCHMARK(BM_IclRead1000Icons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IclWrite1000Icons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IclReadOneImageListed65535Times)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IclReadOnePngStating5792Pixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IclReadEightPngsOf2048Pixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcoRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dib32Decode)->Unit(benchmark::kMicrosecond);
