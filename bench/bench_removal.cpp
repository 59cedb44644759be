#include "BenchSupport.h"

#include "io/CServicePrompt.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "ui/CMainWindow.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetSearchEdit.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>

#include <chrono>
#include <memory>

// Commands that take thousands of rows out of the main window's list or put them back: Delete
// Duplicate Icons on a library of 5,287 icons of which 5,000 repeat one of the others, and the
// Undelete that brings those 5,000 back. Each is timed from the command to the first paint of the
// list after it. First argument: nothing selected (0), every second row selected (1), or a filter
// that hides most rows (2); second: the view style, 16 pixels (0) or every image of an icon in a
// row (3, what a new user sees). Counter rows: the rows the command moved.

namespace {

constexpr int kDistinct = 287;
constexpr int kDuplicates = 5000;

using Clock = std::chrono::steady_clock;

// 16 and 32 pixels at 32 bits; icon i has the pixels of icon i % kDistinct.
CDataIcon* RepeatingIcon(int index)
{
    unsigned const seed = unsigned(index % kDistinct) * 7919u;
    auto* icon = new CDataIcon();
    icon->SetName(QString("Icon %1").arg(index, 5, 10, QChar('0')));
    icon->Add(bench::MakeImage(16, seed));
    icon->Add(bench::MakeImage(32, seed + 1));
    return icon;
}

struct Window
{
    explicit Window(int style)
    {
        bench::EnsureApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, bench::Folder().filePath("settings"));
        QSettings().clear();
        window = std::make_unique<CMainWindow>();
        window->resize(1024, 768);
        window->show();
        window->iconList()->SetViewStyle(style, QSize(48, 48), 32);
        window->iconList()->viewport()->installEventFilter(&watch);
        CServicePrompt::SetResponder([](CServicePrompt::Request const&) {
            CServicePrompt::Answer answer;
            answer.button = QMessageBox::Ok;
            return answer;
        });
    }
    ~Window()
    {
        CServicePrompt::SetResponder({});
        window->iconList()->viewport()->removeEventFilter(&watch);
        window->library().SetModified(false);
    }

    void Fill()
    {
        window->library().SetModified(false);
        window->CloseCurrent();
        CDataIconList icons(nullptr);
        for (int i = 0; i < kDistinct + kDuplicates; ++i)
            icons.Add(RepeatingIcon(i));
        watch.paints = 0;
        window->iconList()->AddIcons(icons, -1);
        Settle();
    }
    // Runs the command and the event loop until the list has painted again; returns the seconds.
    double Timed(int row)
    {
        auto const start = Clock::now();
        watch.paints = 0;
        window->action(row)->trigger();
        Settle();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // 0: nothing selected; 1: every second row selected; 2: a filter hides most rows.
    void Prepare(int setting)
    {
        window->searchField()->setText(setting == 2 ? "1" : "");
        if (setting == 1)
            SelectEverySecondRow();
    }
    void SelectEverySecondRow()
    {
        CWidgetIconList* view = window->iconList();
        QItemSelection selection;
        for (int row = 0; row < view->count(); row += 2)
            selection.select(view->model()->index(row, 0), view->model()->index(row, 0));
        watch.paints = 0;
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        Settle();
    }
    // Until the list has painted since the paint count was last reset.
    void Settle()
    {
        while (watch.paints == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    bench::PaintWatch watch;
    std::unique_ptr<CMainWindow> window;
};

void BM_RemoveDuplicatesOf5000(benchmark::State& state)
{
    Window bench(int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        bench.Fill();
        bench.Prepare(int(state.range(0)));
        state.ResumeTiming();
        state.SetIterationTime(bench.Timed(CMainWindow::RowDeleteDuplicates));
        if (bench.window->iconList()->count() != kDistinct)
            state.SkipWithError("duplicates were left");
    }
    state.counters["rows"] = kDuplicates;
}

void BM_Undelete5000(benchmark::State& state)
{
    Window bench(int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        bench.Fill();
        bench.Timed(CMainWindow::RowDeleteDuplicates);
        bench.Prepare(int(state.range(0)));
        state.ResumeTiming();
        state.SetIterationTime(bench.Timed(CMainWindow::RowUndelete));
        if (bench.window->iconList()->count() != kDistinct + kDuplicates)
            state.SkipWithError("icons were not brought back");
    }
    state.counters["rows"] = kDuplicates;
}

} // namespace

BENCHMARK(BM_RemoveDuplicatesOf5000)->ArgsProduct({{0, 1, 2}, {0, 3}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Undelete5000)->ArgsProduct({{0, 1, 2}, {0, 3}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
