/*
 * Drives a real CWidgetIconList over a library of generated 16-pixel icons, with the Application
 * member built first so the view can be made. EditBench owns the library, clipboard and view,
 * binds them in its constructor and unbinds them in its destructor. Setup, selection and event
 * building run with timing paused, so only the cut and undelete, or the delivery of the drop
 * event, are measured. A PeakMemory is built right before each timed span, and the largest
 * resident growth over the iterations becomes the counter.
 */
#include "BenchSupport.h"

#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"
#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include <memory>

// Editing the library in the browser: a cut of every second icon followed by an undelete, and a
// drop of icon files onto the first row of a library of 10,000 icons. Counter peak_mib: the growth
// of the resident memory during the timed part.

namespace {

// Each pixel is opaque, and its colour depends on index and position: index 1, pixel 0 gives
// 0xFF001EEF.
CDataIcon* SmallIcon(int index)
{
    auto* pixel = new CDataPixel(16, 16);
    for (int i = 0; i < pixel->count; ++i)
        pixel->pixels[i] = 0xFF000000u | unsigned(index * 7919 + i);
    auto* icon = new CDataIcon();
    icon->Add(new CDataIconImage(pixel, 32, false));
    icon->SetName(QString("Icon %1").arg(index));
    return icon;
}

// Made before the view, which needs the application.
struct Application
{
    Application() { bench::EnsureApplication(); }
};

struct EditBench
{
    explicit EditBench(int icons)
    {
        // Clears the store named by the organization and application that EnsureApplication set,
        // so view settings saved by earlier runs don't carry over.
        QSettings().clear();
        for (int i = 0; i < icons; ++i)
            library.Add(SmallIcon(i));
        view.OnCommand(CWidgetIconList::CmdViewStyle16);
        view.resize(1024, 768);
        view.SetIconList(&library);
    }
    ~EditBench() { view.SetIconList(nullptr); }

    // Selects rows 0, 2, 4 and so on, which is 1,250 rows of 2,500; ClearAndSelect replaces
    // whatever selection the previous round left.
    void SelectEverySecondRow()
    {
        QItemSelection selection;
        for (int row = 0; row < view.count(); row += 2)
            selection.select(view.model()->index(row, 0), view.model()->index(row, 0));
        view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    Application application;
    CDataIconList library{nullptr};
    CDataIconClipboard clipboard;
    CWidgetIconList view{&clipboard, nullptr};
};

void BM_EditCutAndUndeleteHalf(benchmark::State& state)
{
    EditBench bench(int(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.SelectEverySecondRow();
        bench::PeakMemory memory;
        state.ResumeTiming();
        bench.view.OnCommand(CWidgetIconList::CmdCut);
        bench.view.OnCommand(CWidgetIconList::CmdUndelete);
        state.PauseTiming();
        peak = qMax(peak, memory.ResidentMiB());
        state.ResumeTiming();
    }
    state.counters["peak_mib"] = peak;
    state.SetComplexityN(state.range(0));
}
// N is the icon count, so the fit reports how the time scales with the library size.
BENCHMARK(BM_EditCutAndUndeleteHalf)->Arg(2500)->Arg(5000)->Arg(10000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Files already in the shared folder are reused, so only the first run writes them.
QList<QUrl> DropFiles(int files)
{
    QList<QUrl> urls;
    for (int i = 0; i < files; ++i) {
        QString const path = bench::Folder().filePath(QString("drop%1.ico").arg(i));
        if (!QFile::exists(path)) {
            std::unique_ptr<CDataIcon> icon(SmallIcon(i));
            icon->Save(path, CDataIcon::Icon, -1, 0, 0);
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// The files land before the first row of the 10,000, which moves every row.
void BM_EditDropFilesOnFirstRow(benchmark::State& state)
{
    bench::EnsureApplication();
    QList<QUrl> const urls = DropFiles(int(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh 10,000-icon view each round, so every drop meets the same starting library.
        auto bench = std::make_unique<EditBench>(10000);
        bench->view.show();
        // Lays the rows out now so that the first item's rectangle is valid.
        bench->view.doItemsLayout();
        QMimeData data;
        data.setUrls(urls);
        QPoint const first = bench->view.visualItemRect(bench->view.item(0)).center();
        // The toolkit hands moves and the drop only to the widget that took the drag's entry.
        QDragEnterEvent enter(first, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bench->view.viewport(), &enter);
        QDragMoveEvent move(first, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bench->view.viewport(), &move);
        QDropEvent drop(first, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        bench::PeakMemory memory;
        state.ResumeTiming();
        QCoreApplication::sendEvent(bench->view.viewport(), &drop);
        state.PauseTiming();
        peak = qMax(peak, memory.ResidentMiB());
        // Read before the reset, which destroys the library.
        bool const complete = bench->library.icons.size() == 10000 + urls.size();
        bench.reset();
        if (!complete) {
            state.SkipWithError("the drop did not add every file");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["peak_mib"] = peak;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EditDropFilesOnFirstRow)->Arg(250)->Arg(500)->Arg(1000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)->Iterations(3);

} // namespace
