/*
 * Writes 5,000 small pictures once into a temporary folder, cycling through eight formats, and
 * times bench::ImportOnWorker over that folder. Each picture is drawn by MakeBitmap, brought by
 * AtDepth to its kind's depth and saved through FreeImage. The run is skipped if any picture fails
 * to write or if the import does not yield exactly one icon per picture.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// A folder import of 5,000 small pictures of eight kinds on the import worker's thread: the cost
// of the picture road per file, which a folder of photos or clip art pays thousands of times.

namespace {

constexpr int thePictures = 5000;
constexpr int theSide = 32;

struct PictureKind
{
    FREE_IMAGE_FORMAT format;
    char const* suffix;
    unsigned bitsPerPixel;
};

// Indexing with i % 8 gives 625 files of each kind; only PNG and TGA keep 32 bits, and GIF needs
// an 8-bit palette.
constexpr PictureKind theKinds[] = {
    {FIF_BMP, "bmp", 24}, {FIF_PNG, "png", 32}, {FIF_TARGA, "tga", 32}, {FIF_TIFF, "tif", 24},
    {FIF_JPEG, "jpg", 24}, {FIF_PPM, "ppm", 24}, {FIF_XPM, "xpm", 24}, {FIF_GIF, "gif", 8},
};

FIBITMAP* MakeBitmap(unsigned seed)
{
    FIBITMAP* bitmap = FreeImage_Allocate(theSide, theSide, 32);
    if (!bitmap)
        return nullptr;
    for (int y = 0; y < theSide; ++y) {
        for (int x = 0; x < theSide; ++x) {
            // The seed shifts blue and red so that pictures differ: for picture 9 at x=31, blue is
            // 31*8+9=257, which wraps to 1.
            RGBQUAD colour = {BYTE(x * 8 + seed), BYTE(y * 8), BYTE((x ^ y) + seed), 255};
            FreeImage_SetPixelColor(bitmap, x, y, &colour);
        }
    }
    return bitmap;
}

// Always returns a new bitmap, never the input, so the caller must unload both.
FIBITMAP* AtDepth(FIBITMAP* bitmap, unsigned bitsPerPixel)
{
    if (bitsPerPixel == 32)
        return FreeImage_Clone(bitmap);
    FIBITMAP* const colour = FreeImage_ConvertTo24Bits(bitmap);
    if (bitsPerPixel == 24 || !colour)
        return colour;
    // Wu quantisation works from the 24-bit copy, which is freed once the palette image exists.
    FIBITMAP* const indexed = FreeImage_ColorQuantize(colour, FIQ_WUQUANT);
    FreeImage_Unload(colour);
    return indexed;
}

bool SavePicture(PictureKind const& kind, QString const& stem, unsigned seed)
{
    FIBITMAP* const bitmap = MakeBitmap(seed);
    FIBITMAP* const saved = bitmap ? AtDepth(bitmap, kind.bitsPerPixel) : nullptr;
    QString const path = stem + QLatin1Char('.') + QLatin1String(kind.suffix);
    bool const ok = saved && FreeImage_Save(kind.format, saved, path.toUtf8().constData(), 0);
    FreeImage_Unload(saved);
    FreeImage_Unload(bitmap);
    return ok;
}

// The folder is made once and kept for every run of the benchmark.
QTemporaryDir* PictureFolder()
{
    static std::unique_ptr<QTemporaryDir> const folder = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        int const kinds = int(std::size(theKinds));
        for (int i = 0; i < thePictures; ++i) {
            // A failed save empties the static for good, and the benchmark skips.
            if (!SavePicture(theKinds[i % kinds], dir->path() + "/picture" + QString::number(i), unsigned(i)))
                return std::unique_ptr<QTemporaryDir>();
        }
        return dir;
    }();
    return folder.get();
}

void BM_ImportFolderOf5000Pictures(benchmark::State& state)
{
    bench::EnsureApplication();
    QTemporaryDir* const folder = PictureFolder();
    if (!folder) {
        state.SkipWithError("the pictures could not be written");
        return;
    }
    qsizetype icons = 0;
    for (auto _ : state) {
        icons = bench::ImportOnWorker(folder->path(), false);
        benchmark::DoNotOptimize(icons);
    }
    state.counters["icons"] = double(icons);
    if (icons != thePictures)
        state.SkipWithError("not every picture became an icon");
    state.counters["files/s"] =
        benchmark::Counter(double(thePictures) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is used because the work happens on the import worker's thread.
BENCHMARK(BM_ImportFolderOf5000Pictures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
