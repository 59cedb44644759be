#include "formats/CDataIcl.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"
#include "ui/CMainWindow.h"
#include "ui/CWidgetIconList.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// Opening a library of 10,000 icons through the main window, from the call to the first paint
// of the list view: closing the old library, reading the file, the rows, the status bar and the
// special-format list. Counters: vs_load, the time against CDataIcl::Load of the same file;
// peak_mib, the growth of the resident memory to its peak during the open.

namespace {

constexpr int kIcons = 10000;

using Clock = std::chrono::steady_clock;

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// The one application object of the benchmark program, with a settings store of its own.
void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "pictavo_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

CDataIconImage* MakeImage(int size, int depth, unsigned seed)
{
    auto* pixel = new CDataPixel(size, size);
    for (int i = 0; i < pixel->count; ++i)
        pixel->pixels[i] = (unsigned(i) * 2654435761u + seed) | 0xFF000000u;
    return new CDataIconImage(pixel, depth, false);
}

// 16 and 32 pixels at 32 bits and 48 pixels at 24 bits.
QString LibraryPath()
{
    static QString const path = [] {
        QString const file = Folder().filePath("window.icl");
        CDataIconList list(nullptr);
        for (int i = 0; i < kIcons; ++i) {
            auto* icon = new CDataIcon();
            icon->SetName(QString("Icon %1").arg(i, 5, 10, QChar('0')));
            icon->Add(MakeImage(16, 32, unsigned(i)));
            icon->Add(MakeImage(32, 32, unsigned(i) + 1));
            icon->Add(MakeImage(48, 24, unsigned(i) + 2));
            list.Add(icon);
        }
        CDataIcl(file).Save(&list);
        return file;
    }();
    return path;
}

qint64 StatusKiB(char const* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The growth of the resident memory from now to the peak of what follows.
double PeakGrowthMiB(qint64 startKiB)
{
    return double(StatusKiB("VmHWM:") - startKiB) / 1024.0;
}

qint64 ResetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return StatusKiB("VmRSS:");
}

// Counts the paints of a widget.
class PaintWatch : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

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
    EnsureApplication();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder().filePath("settings"));
    QString const path = LibraryPath();
    auto window = std::make_unique<CMainWindow>();
    window->resize(1024, 768);
    window->show();
    QCoreApplication::processEvents();
    PaintWatch watch;
    window->iconList()->viewport()->installEventFilter(&watch);
    double const load = LoadSeconds(path);

    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window->CloseCurrent();
        QCoreApplication::processEvents();
        watch.paints = 0;
        qint64 const before = ResetPeak();
        state.ResumeTiming();

        auto const start = Clock::now();
        window->OpenFile(path);
        while (watch.paints == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        peak = qMax(peak, PeakGrowthMiB(before));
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
