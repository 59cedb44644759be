#include "formats/CDataIcns.h"
#include "formats/CServiceIcnsJp2.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace
