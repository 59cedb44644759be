#include "formats/CDataIcns.h"
#include "formats/CServiceIcnsJp2.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

// A picture with smooth areas and noise, so that neither coder meets only its best case.
CDataPixel* NewPicture(int side)
{
    auto* pixel = new CDataPixel(side, side);
    QRandomGenerator random{quint32(side)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned const smooth = 0xFF000000U | unsigned(x * 255 / side) << 16 | unsigned(y * 255 / side) << 8;
            pixel->pixels[y * side + x] = (x / 16 + y / 16) % 2 ? smooth : random.generate();
        }
    return pixel;
}

std::unique_ptr<CDataIcon> NewIcon()
{
    auto icon = std::make_unique<CDataIcon>();
    for (int side : {16, 32, 48, 128, 256, 512})
        icon->Add(new CDataIconImage(NewPicture(side), 32, false));
    return icon;
}

// The reader traces every element to the debug output, which would measure the terminal.
void DropDebugOutput()
{
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {});
}

void SetFileCounter(benchmark::State& state)
{
    state.counters["files"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_IcnsWrite(benchmark::State& state)
{
    std::unique_ptr<CDataIcon> const icon = NewIcon();
    QTemporaryDir dir;
    QString const path = dir.filePath("bench.icns");
    for (auto _ : state)
        if (CDataIcns(path).Save(icon.get()) != CDataIcns::NoError)
            state.SkipWithError("Save failed");
    SetFileCounter(state);
}
BENCHMARK(BM_IcnsWrite)->Unit(benchmark::kMillisecond);

void BM_IcnsRead(benchmark::State& state)
{
    DropDebugOutput();
    std::unique_ptr<CDataIcon> const icon = NewIcon();
    QTemporaryDir dir;
    QString const path = dir.filePath("bench.icns");
    if (CDataIcns(path).Save(icon.get()) != CDataIcns::NoError) {
        state.SkipWithError("Save failed");
        return;
    }
    for (auto _ : state) {
        CDataIcon read;
        if (CDataIcns(path).Load(&read) != CDataIcns::NoError || read.images.size() != icon->images.size())
            state.SkipWithError("Load failed");
    }
    SetFileCounter(state);
}
BENCHMARK(BM_IcnsRead)->Unit(benchmark::kMillisecond);

// The lossless JPEG 2000 coding of the 256- and 512-pixel elements dominates writing.
void BM_IcnsJp2Encode(benchmark::State& state)
{
    std::unique_ptr<CDataPixel> const pixel(NewPicture(int(state.range(0))));
    QByteArray jp2;
    for (auto _ : state)
        if (!CServiceIcnsJp2::Encode(*pixel, jp2))
            state.SkipWithError("Encode failed");
    state.counters["bytes"] = double(jp2.size());
}
BENCHMARK(BM_IcnsJp2Encode)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

QByteArray Element(char const* type, QByteArray const& data)
{
    QByteArray element(type, 4);
    auto const length = std::uint32_t(data.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        element += char(length >> shift);
    return element + data;
}

// A crafted file: that many copies of one element, then the mask element if one is given.
QByteArray CraftedIcns(char const* type, QByteArray const& data, int count, QByteArray const& mask)
{
    QByteArray body = Element(type, data).repeated(count);
    if (!mask.isEmpty())
        body += mask;
    return Element("icns", body);
}

// Each element is walked once, and a mask is found by its type, so the many elements of a small
// crafted file cost no more than their number; the cut by the pixel budget bounds the images.
void ReadCrafted(benchmark::State& state, QByteArray const& file)
{
    DropDebugOutput();
    QTemporaryDir dir;
    QString const path = dir.filePath("crafted.icns");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.flush()) {
        state.SkipWithError("write failed");
        return;
    }
    out.close();
    for (auto _ : state) {
        CDataIcon read;
        CDataIcns icns(path);
        benchmark::DoNotOptimize(icns.Load(&read));
        state.counters["images"] = double(read.images.size());
    }
}

void BM_IcnsReadMasklessElements(benchmark::State& state)
{
    ReadCrafted(state, CraftedIcns("is32", QByteArray(1, '\0'), 10000, {}));
}
BENCHMARK(BM_IcnsReadMasklessElements)->Unit(benchmark::kMillisecond);

void BM_IcnsReadIt32BeyondBudget(benchmark::State& state)
{
    ReadCrafted(state, CraftedIcns("it32", QByteArray(4, '\0'), 20000, Element("t8mk", QByteArray(128 * 128, '\x7F'))));
}
BENCHMARK(BM_IcnsReadIt32BeyondBudget)->Unit(benchmark::kMillisecond);

} // namespace
