#include "BenchSupport.h"

#include "formats/CDataIcl.h"
#include "io/CServicePrompt.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"
#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetIconListDelegate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QSettings>
#include <QWindow>

#include <chrono>
#include <memory>

// The icon browser on a library of 10,000 icons (16, 32 and 48 pixels at 32 bits and 256 pixels
// marked for PNG; every tenth icon repeats the pixels of the one before it): binding and the
// first screen in each view style, a screen after scrolling, sort, duplicate removal, invert
// selection and select all under a filter. Counters: vs_load, the time against CDataIcl::Load of the same library; peak_mib,
// the memory the operation takes (see bench::PeakMemory); vs_pixels, that against the library's
// decoded pixels.

namespace {

constexpr int kIcons = 10000;
constexpr QSize kScreen(1024, 768);

using Clock = std::chrono::steady_clock;

QString LibraryPath()
{
    static QString const path = bench::WriteLibrary("browser.icl", kIcons, [](int index) {
        unsigned const seed = unsigned(index - (index % 10 == 9 ? 1 : 0)) * 7919u;
        return bench::MakeIcon(QString("Icon %1").arg((index * 7307) % kIcons, 5, 10, QChar('0')), seed);
    });
    return path;
}

struct Library
{
    Library()
    {
        bench::EnsureApplication();
        auto const start = Clock::now();
        CDataIcl(LibraryPath()).Load(&icons);
        loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (CDataIcon const* icon : icons.icons) {
            for (CDataIconImage const* image : icon->images)
                pixelBytes += double(image->pixel->count) * 4;
        }
    }

    CDataIconList icons{nullptr};
    double loadSeconds = 0;
    double pixelBytes = 0;
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

// A view of the screen's size on the shared library, shown on the offscreen platform.
struct Browser
{
    explicit Browser(int style)
    {
        QSettings().clear();
        SetStyle(style);   // first: a switch of style fits a window without a layout to its hint
        view.resize(kScreen);
        view.show();
        // Painting reaches the backing store only once the platform has exposed the window.
        auto const deadline = Clock::now() + std::chrono::seconds(5);
        while (!(view.windowHandle() && view.windowHandle()->isExposed()) && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    ~Browser() { view.SetIconList(nullptr); }

    void SetStyle(int style)
    {
        if (style == CWidgetIconListDelegate::ViewStyleSpecial)
            view.SetViewStyle(style, QSize(256, 256), 32);
        else
            view.SetViewStyle(style, QSize(-1, -1), 32);
    }
    void Bind() { view.SetIconList(&library.icons); }
    // What the event loop would do next, at once: the posted layout of the rows, then the paint
    // of the whole viewport into the window's backing store.
    void PaintScreen()
    {
        view.doItemsLayout();
        RepaintScreen();
    }
    // A scroll moves the rows without laying them out again: only the paint is left.
    void RepaintScreen() { view.viewport()->repaint(); }

    Library& library{TheLibrary()};   // first: it makes the application the view needs
    CDataIconClipboard clipboard;
    CWidgetIconList view{&clipboard, nullptr};
};

void Report(benchmark::State& state, double seconds, double peakMiB)
{
    Library const& library = TheLibrary();
    double const perIteration = seconds / double(qMax<benchmark::IterationCount>(1, state.iterations()));
    state.counters["vs_load"] = perIteration / library.loadSeconds;
    state.counters["peak_mib"] = peakMiB;
    state.counters["vs_pixels"] = peakMiB * 1024 * 1024 / library.pixelBytes;
}

template <typename Operation>
double Timed(Operation operation)
{
    auto const start = Clock::now();
    operation();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_BrowserLoadLibrary(benchmark::State& state)
{
    bench::EnsureApplication();
    QString const path = LibraryPath();
    double seconds = 0;
    for (auto _ : state) {
        CDataIconList list(nullptr);
        seconds += Timed([&] { CDataIcl(path).Load(&list); });
        if (list.icons.size() != kIcons)
            state.SkipWithError("the library did not load");
    }
    state.counters["icons"] = kIcons;
    state.counters["seconds"] = seconds / double(state.iterations());
}

// Each round starts from a new view, so that the memory it takes is counted from nothing.
void BM_BrowserBindAndFirstPaint(benchmark::State& state)
{
    double seconds = 0;
    double peak = 0;
    double cache = 0;
    int thumbnails = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::PeakMemory memory;
        auto browser = std::make_unique<Browser>(int(state.range(0)));
        state.ResumeTiming();
        seconds += Timed([&] {
            browser->Bind();
            browser->PaintScreen();
        });
        state.PauseTiming();
        peak = qMax(peak, memory.GrowthMiB());
        cache = double(browser->view.GetDelegate().Cache().Bytes()) / (1024 * 1024);
        thumbnails = browser->view.GetDelegate().Cache().Count();
        browser.reset();
        state.ResumeTiming();
    }
    Report(state, seconds, peak);
    state.counters["cache_mib"] = cache;
    state.counters["thumbnails"] = thumbnails;
}

void BM_BrowserRepaintAfterScroll(benchmark::State& state)
{
    Browser browser(int(state.range(0)));
    browser.Bind();
    browser.PaintScreen();
    QScrollBar* bar = browser.view.verticalScrollBar();
    double seconds = 0;
    double peak = 0;
    bench::PeakMemory memory;
    for (auto _ : state) {
        int const next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        seconds += Timed([&] { browser.RepaintScreen(); });
    }
    peak = memory.GrowthMiB();
    Report(state, seconds, peak);
    state.counters["cache_mib"] = double(browser.view.GetDelegate().Cache().Bytes()) / (1024 * 1024);
}

void BM_BrowserSortByName(benchmark::State& state)
{
    Browser browser(CWidgetIconListDelegate::ViewStyle16);
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        browser.Bind();
        browser.view.OnCommand(CWidgetIconList::CmdSelectAll);
        bench::PeakMemory memory;
        seconds += Timed([&] { browser.view.OnCommand(CWidgetIconList::CmdSortByName); });
        peak = qMax(peak, memory.GrowthMiB());
    }
    Report(state, seconds, peak);
}

void BM_BrowserDeleteDuplicates(benchmark::State& state)
{
    Browser browser(CWidgetIconListDelegate::ViewStyle16);
    CServicePrompt::SetResponder([](CServicePrompt::Request const&) {
        CServicePrompt::Answer answer;
        answer.button = QMessageBox::Ok;
        return answer;
    });
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        browser.Bind();
        bench::PeakMemory memory;
        seconds += Timed([&] { browser.view.OnCommand(CWidgetIconList::CmdDeleteDuplicates); });
        peak = qMax(peak, memory.GrowthMiB());
        // The duplicates go back into the library, so that the next round finds them again.
        for (CDataIconList* group : browser.view.GetUndoStack())
            browser.view.AddIcons(*group, -1);
        if (TheLibrary().icons.icons.size() != kIcons)
            state.SkipWithError("icons were lost");
    }
    CServicePrompt::SetResponder({});
    Report(state, seconds, peak);
}

void BM_BrowserFilter(benchmark::State& state)
{
    Browser browser(CWidgetIconListDelegate::ViewStyle16);
    browser.Bind();
    browser.view.OnCommand(CWidgetIconList::CmdSelectAll);
    double seconds = 0;
    bench::PeakMemory memory;
    for (auto _ : state) {
        // Names run "Icon 00000" to "Icon 09999": "0" shows most rows, "77" about one in twenty.
        seconds += Timed([&] {
            browser.view.Filter("77");
            browser.PaintScreen();
            browser.view.Filter("0");
            browser.PaintScreen();
        });
    }
    Report(state, seconds, memory.GrowthMiB());
}

void BM_BrowserInvertSelection(benchmark::State& state)
{
    Browser browser(CWidgetIconListDelegate::ViewStyle16);
    browser.Bind();
    for (int row = 0; row < browser.view.count(); row += 3)
        browser.view.item(row)->setSelected(true);
    double seconds = 0;
    bench::PeakMemory memory;
    for (auto _ : state)
        seconds += Timed([&] { browser.view.OnCommand(CWidgetIconList::CmdInvertSelection); });
    Report(state, seconds, memory.GrowthMiB());
}

void BM_BrowserSelectAllFiltered(benchmark::State& state)
{
    Browser browser(CWidgetIconListDelegate::ViewStyle16);
    browser.Bind();
    // About a third of the names hold a "7": the rows shown and hidden alternate in short runs.
    browser.view.Filter("7");
    double seconds = 0;
    bench::PeakMemory memory;
    for (auto _ : state) {
        browser.view.OnCommand(CWidgetIconList::CmdDeselectAll);
        seconds += Timed([&] { browser.view.OnCommand(CWidgetIconList::CmdSelectAll); });
    }
    Report(state, seconds, memory.GrowthMiB());
}

} // namespace

BENCHMARK(BM_BrowserLoadLibrary)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BrowserBindAndFirstPaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserRepaintAfterScroll)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserSortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserDeleteDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserInvertSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserSelectAllFiltered)->Unit(benchmark::kMillisecond);
