#include "BenchSupport.h"

#include "model/CDataIcon.h"
#include "model/CPixelBudget.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// An icon file of one entry: a 16-bit RGBA PNG of that side in one colour, which deflates to a
// few hundred bytes a row.
QByteArray IcoOf16BitPng(int side)
{
    QImage picture(side, side, QImage::Format_RGBA64);
    picture.fill(QColor::fromRgba64(0x1234, 0x5678, 0x9ABC, 0xDEF0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(1) << quint8(0) << quint8(0) << quint8(0) << quint8(0) << quint16(1)
        << quint16(32) << quint32(png.size()) << quint32(22);
    return ico + png;
}

// A 4096-pixel 16-bit PNG inside an .ico: its peak memory against the bound of 100 MB and four
// bytes a pixel word of the file's budget (the picture is decoded at 8 bits a channel, once).
void BM_IcoRead16BitPng4096(benchmark::State& state)
{
    QByteArray file = IcoOf16BitPng(4096);
    double peak = 0;
    for (auto _ : state) {
        bench::PeakMemory memory;
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly);
        CDataIcon icon;
        if (!icon.Load(&buffer) || icon.images.size() != 1)
            state.SkipWithError("the picture was not read");
        peak = qMax(peak, memory.ResidentMiB());
    }
    state.counters["file_kib"] = double(file.size()) / 1024.0;
    state.counters["peak_mib"] = peak;
    state.counters["bound_mib"] = 100.0 + 4.0 * double(CPixelBudget::ForFile(file.size())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_IcoRead16BitPng4096)->Unit(benchmark::kMillisecond);

} // namespace
