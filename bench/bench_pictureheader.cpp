#include "formats/CPictureHeader.h"
#include "model/CByteReader.h"

#include <FreeImage.h>

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {

QByteArray Segment(int marker, QByteArray const& data)
{
    qsizetype const length = data.size() + 2;
    return QByteArray(1, char(0xFF)) + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

// A progressive grey JPEG of 4096 pixels a side: its scans, each followed by that much
// entropy-coded data (stuffed bytes and restart markers included).
QByteArray Jpeg(int scans, int dataBytes)
{
    QByteArray b("\xFF\xD8", 2);
    b += Segment(0xC2, QByteArray("\x08\x10\x00\x10\x00\x01\x01\x11\x00", 9));
    QByteArray data;
    for (int i = 0; data.size() < dataBytes; ++i)
        data += i % 64 ? QByteArray("\x12\x34\xFF\x00\x56", 5) : QByteArray("\xFF\xD3", 2);
    for (int i = 0; i < scans; ++i)
        b += Segment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + data;
    return b + QByteArray("\xFF\xD9", 2);
}

// A GIF of 16 pixels a side and that many frames of 40 bytes of data.
QByteArray Gif(int frames)
{
    QByteArray b("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13);
    b += QByteArray(6, 0);
    for (int i = 0; i < frames; ++i)
        b += QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x10\x00\x10\x00\x00\x02\x28", 20)
            + QByteArray(40, 0x55) + char(0);
    return b + char(0x3B);
}

void Examine(benchmark::State& state, int format, QByteArray const& bytes)
{
    CByteReader const reader(reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(CPictureHeader::Examine(format, reader));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A fixed header is read alone, however large the file: 64 MB of TIFF pixel data cost nothing.
void BM_PictureHeaderTiff64Mb(benchmark::State& state)
{
    QByteArray bytes(64 << 20, 0);
    bytes.replace(0, 8, QByteArray("II\x2A\x00\x08\x00\x00\x00", 8));
    bytes.replace(8, 2, QByteArray("\x02\x00", 2));
    bytes.replace(10, 12, QByteArray("\x00\x01\x04\x00\x01\x00\x00\x00\x00\x10\x00\x00", 12));
    bytes.replace(22, 12, QByteArray("\x01\x01\x04\x00\x01\x00\x00\x00\x00\x10\x00\x00", 12));
    Examine(state, FIF_TIFF, bytes);
}
BENCHMARK(BM_PictureHeaderTiff64Mb);

// The scans of a JPEG file are counted through all its entropy-coded data.
void BM_PictureHeaderJpegScans(benchmark::State& state)
{
    Examine(state, FIF_JPEG, Jpeg(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_PictureHeaderJpegScans)->Args({10000, 26})->Args({10, 1 << 20});

// A 4 MB TIFF whose one directory holds 4,000 byte-count entries of 2^32 - 1 values each: refused
// from the entries alone, as no value of them fits in the file.
void BM_PictureHeaderTiffRepeatedCounts(benchmark::State& state)
{
    int const entries = 4000;
    QByteArray bytes(4 << 20, 0);
    bytes.replace(0, 10, QByteArray("II\x2A\x00\x08\x00\x00\x00\xA0\x0F", 10));
    QByteArray const entry("\x17\x01\x01\x00\xFF\xFF\xFF\xFF\x08\x00\x00\x00", 12);
    for (int i = 0; i < entries; ++i)
        bytes.replace(10 + 12 * i, 12, entry);
    Examine(state, FIF_TIFF, bytes);
}
BENCHMARK(BM_PictureHeaderTiffRepeatedCounts);

void BM_PictureHeaderGifFrames(benchmark::State& state)
{
    Examine(state, FIF_GIF, Gif(int(state.range(0))));
}
BENCHMARK(BM_PictureHeaderGifFrames)->Arg(10000);

} // namespace
