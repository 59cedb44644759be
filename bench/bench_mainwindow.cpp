#include "BenchSupport.h"

#include "formats/CDataIcl.h"
#include "model/CDataIcon.h"
#include "model/CDataIconList.h"
#include "ui/CMainWindow.h"
#include "ui/CWidgetIconList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>

#include <chrono>
#include <memory>

// Opening a library of 10,000 icons through the main window, from the call to the first paint
// of the list view: closing the old library, reading the file, the rows, the status bar and the
// special-format list. Counters: vs_load, the time against CDataIcl::Load of the same file;
// peak_mib, the growth of the resident memory to its peak during the open.

namespace {

constexpr int kIcons = 10000;

using Clock = std::chrono::steady_clock;

// 16 and 32 pixels at 32 bits and 48 pixels at 24 bits, every pixel opaque.
QString LibraryPath()
{
    static QString const path = bench::WriteLibrary("window.icl", kIcons, [](int i) {
        auto* icon = new CDataIcon();
        icon->SetName(QString("Icon %1").arg(i, 5, 10, QChar('0')));
        icon->Add(bench::MakeImage(16, unsigned(i), 32, false, bench::Holes::None));
        icon->Add(bench::MakeImage(32, unsigned(i) + 1, 32, false, bench::Holes::None));
        icon->Add(bench::MakeImage(48, unsigned(i) + 2, 24, false, bench::Holes::None));
        return icon;
    });
    return path;
}

// The fastest of three reads of the file into a list of its own.
double LoadSeconds(QString const& path)
{
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        CDataIconList list(nullptr);
        auto const start = Clock::now();
        CDataIcl(path).Load(&list);
        double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = i == 0 ? seconds : qMin(best, seconds);
    }
    return best;
}

void BM_OpenLibraryToFirstPaint(benchmark::State& state)
{
    bench::EnsureApplication();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, bench::Folder().filePath("settings"));
    QString const path = LibraryPath();
    auto window = std::make_unique<CMainWindow>();
    window->resize(1024, 768);
    window->show();
    QCoreApplication::processEvents();
    bench::PaintWatch watch;
    window->iconList()->viewport()->installEventFilter(&watch);
    double const load = LoadSeconds(path);

    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window->CloseCurrent();
        QCoreApplication::processEvents();
        watch.paints = 0;
        bench::PeakMemory memory;
        state.ResumeTiming();

        auto const start = Clock::now();
        window->OpenFile(path);
        while (watch.paints == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        peak = qMax(peak, memory.ResidentMiB());
        state.ResumeTiming();
    }
    state.counters["icons"] = window->library().icons.size();
    state.counters["vs_load"] = seconds / double(state.iterations()) / load;
    state.counters["peak_mib"] = peak;
    window->iconList()->viewport()->removeEventFilter(&watch);
    window.reset();
}

}

BENCHMARK(BM_OpenLibraryToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
