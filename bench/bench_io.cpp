/*
 * Builds a fixed tree of mixed files once in a temporary directory and times importing it through
 * bench::ImportOnWorker, then times theServiceIcon.ExportAs writing in-memory icons into a fresh
 * folder on each iteration. Both benchmarks call InitialiseOnce first, because FreeImage and the
 * icon service must be set up before any file is written or read. Test files come from FreeImage
 * (SavePicture) or from the icon library writer (SaveLibrary). Peak memory comes from getrusage,
 * so it covers the whole process up to that point.
 */
#include "BenchSupport.h"
#include "formats/CDataIcl.h"
#include "io/CServiceIcon.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>

// A folder import of 2,000 files (icons, icon libraries, pictures of which some need scaling,
// and files of no known kind) on the import worker's thread, and an export of 1,000 images as
// PNG pictures. Both report their rate and the peak resident memory of the process.

namespace {

// With 100 files per folder this gives 2,000 files, and files/s is computed from this product
// rather than from what the import reports.
constexpr int theFolderCount = 20;
constexpr int theFilesPerFolder = 100;
constexpr int theExportedIcons = 250;  // four images each

// The file-kind table is filled once, as at start-up.
void InitialiseOnce()
{
    // The static local's initialiser runs only on the first call, so later benchmarks skip the
    // set-up.
    static bool const done = [] {
        FreeImage_Initialise(FALSE);
        theServiceIcon.Init();
        return true;
    }();
    (void)done;
}

double PeakMemoryMiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool SavePicture(FREE_IMAGE_FORMAT format, QString const& path, int side)
{
    FIBITMAP* bitmap = FreeImage_Allocate(side, side, 32);
    if (!bitmap)
        return false;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // RGBQUAD is blue, green, red, alpha: columns 0 and 1 are fully transparent, and x=5,
            // y=3 gives blue 5, green 3, red 6, alpha 255; at 300 pixels BYTE wraps, so x=260
            // gives 4.
            RGBQUAD colour = {BYTE(x), BYTE(y), BYTE(x ^ y), BYTE(x < 2 ? 0 : 255)};
            FreeImage_SetPixelColor(bitmap, x, y, &colour);
        }
    }
    // The JPEG writer takes no alpha, so a 24-bit copy is saved; that copy is freed separately
    // from the original.
    FIBITMAP* saved = format == FIF_JPEG ? FreeImage_ConvertTo24Bits(bitmap) : bitmap;
    bool const ok = saved && FreeImage_Save(format, saved, path.toUtf8().constData(), 0);
    if (saved != bitmap)
        FreeImage_Unload(saved);
    FreeImage_Unload(bitmap);
    return ok;
}

CDataIcon* MakeIcon(QList<int> const& sides)
{
    auto* icon = new CDataIcon;
    for (int side : sides) {
        auto* pixel = new CDataPixel(side, side);
        for (int i = 0; i < pixel->count; ++i)
            pixel->pixels[i] = 0xFF000000u | unsigned(i * 2654435761u >> 8);
        icon->Add(new CDataIconImage(pixel, 32, false));
    }
    icon->SetName("Bench");
    return icon;
}

bool SaveLibrary(QString const& path)
{
    CDataIconList list(nullptr);
    // Five icons of three sizes give 15 images per library file.
    for (int i = 0; i < 5; ++i)
        list.Add(MakeIcon({16, 32, 48}));
    CDataIcl file(path);
    return file.Save(list.icons) == CDataIcl::NoError;
}

// Per ten files: four icons, one icon library, three small PNG pictures, one 300-pixel JPEG
// that is scaled on import, one text file.
bool MakeFile(QString const& stem, int index)
{
    // Example: index 14 gives 4, an .icl library; index 19 gives 9, the text file.
    switch (index % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
        return SavePicture(FIF_ICO, stem + ".ico", 32);
    case 4:
        return SaveLibrary(stem + ".icl");
    case 5:
    case 6:
    case 7:
        return SavePicture(FIF_PNG, stem + ".png", 48);
    case 8:
        return SavePicture(FIF_JPEG, stem + ".jpg", 300);
    default: {
        QFile text(stem + ".txt");
        return text.open(QIODevice::WriteOnly) && text.write("not an icon") > 0;
    }
    }
}

// The tree is made once and kept for every run of the benchmark.
QTemporaryDir* ImportTree()
{
    // If any file fails, the static stays null for every later call, with no retry, and the import
    // benchmark skips.
    static std::unique_ptr<QTemporaryDir> const tree = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        for (int folder = 0; folder < theFolderCount; ++folder) {
            QString const path = dir->path() + "/folder" + QString::number(folder);
            QDir().mkpath(path);
            for (int file = 0; file < theFilesPerFolder; ++file) {
                if (!MakeFile(path + "/file" + QString::number(file), file))
                    return std::unique_ptr<QTemporaryDir>();
            }
        }
        return dir;
    }();
    return tree.get();
}

void BM_ImportFolderOf2000Files(benchmark::State& state)
{
    InitialiseOnce();
    QTemporaryDir* const tree = ImportTree();
    if (!tree) {
        state.SkipWithError("the import tree could not be written");
        return;
    }
    int icons = 0;
    for (auto _ : state) {
        // Only the last iteration's icon count survives to the counter.
        icons = static_cast<int>(bench::ImportOnWorker(tree->path(), true));
        benchmark::DoNotOptimize(icons);
    }
    double const files = double(theFolderCount * theFilesPerFolder);
    // kIsRate divides the total files handled by the elapsed time.
    state.counters["files/s"] = benchmark::Counter(files * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["icons"] = icons;
    state.counters["peak_MiB"] = PeakMemoryMiB();
}
// Real time is used because the import runs on another thread, which the main thread's CPU time
// would miss.
BENCHMARK(BM_ImportFolderOf2000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportOf1000ImagesAsPng(benchmark::State& state)
{
    InitialiseOnce();
    QList<CDataIcon*> icons;
    for (int i = 0; i < theExportedIcons; ++i)
        icons += MakeIcon({16, 32, 48, 64});
    qsizetype written = 0;
    for (auto _ : state) {
        // Pausing keeps creating and deleting the output folder, and its files, out of the
        // measured time.
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        QStringList paths;
        state.ResumeTiming();
        // 250 icons of four images each give 1,000 expected paths.
        theServiceIcon.ExportAs(icons, "png", folder->path(), paths);
        written = paths.count();
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    qDeleteAll(icons);
    // Only the final iteration's count is checked, after the icons have been freed.
    if (written != theExportedIcons * 4)
        state.SkipWithError("not every image was written");
    state.counters["images/s"] =
        benchmark::Counter(double(written) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = PeakMemoryMiB();
}
BENCHMARK(BM_ExportOf1000ImagesAsPng)->Unit(benchmark::kMillisecond);

} // namespace
