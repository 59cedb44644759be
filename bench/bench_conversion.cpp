#include "formats/CServiceConversion.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"

#include <benchmark/benchmark.h>

#include <memory>

// FreeImage as a shared library initialises itself when it is loaded, and the conversions use
// no plugin, so the default benchmark main suffices.

namespace {

// A 256 x 256 32-bit image: colour gradients over the whole cube, a transparent frame and a
// band of partly transparent pixels.
std::unique_ptr<CDataIconImage> MakeImage()
{
    int const size = 256;
    auto* pixel = new CDataPixel(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned const alpha = x < 8 || y < 8 || x >= size - 8 || y >= size - 8 ? 0
                                   : y < 64                                         ? unsigned(x)
                                                                                    : 255;
            pixel->pixels[y * size + x] =
                alpha << 24 | unsigned(x) << 16 | unsigned(y) << 8 | unsigned((x * y) & 0xFF);
        }
    }
    return std::make_unique<CDataIconImage>(pixel, 32, false);
}

void Run(benchmark::State& state, FIBITMAP* (CServiceConversion::*convert)(CDataIconImage*, bool, RGBQUAD))
{
    auto const image = MakeImage();
    CServiceConversion service;
    for (auto _ : state) {
        FIBITMAP* bitmap = (service.*convert)(image.get(), true, CServiceConversion::theWhiteColor);
        benchmark::DoNotOptimize(bitmap);
        FreeImage_Unload(bitmap);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void BM_ConvertIconImage32To8(benchmark::State& state)
{
    Run(state, &CServiceConversion::IconImageto8);
}

void BM_ConvertIconImage32To4(benchmark::State& state)
{
    Run(state, &CServiceConversion::IconImageto4);
}

void BM_ConvertIconImage32To1(benchmark::State& state)
{
    Run(state, &CServiceConversion::IconImageto1);
}

} // namespace

BENCHMARK(BM_ConvertIconImage32To8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertIconImage32To4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertIconImage32To1)->Unit(benchmark::kMillisecond);
