/*
 * Gives the benchmarks their shared setup: one application object made once and kept alive, a
 * temporary folder for generated images, icons and libraries, and a blocking import on the worker
 * thread. PeakMemory reads Linux's /proc/self/status and glibc's mallinfo2. Its constructor resets
 * the resident peak and records the starting sizes, so it must be built just before the operation
 * it measures.
 */
#include "BenchSupport.h"

#include "formats/CDataIcl.h"
#include "io/CServiceIcon.h"
#include "io/CThreadImportIcons.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <FreeImage.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

namespace bench {

namespace {

// Returns the number after the named field, in KiB, or 0 when the file can't be read or holds no
// such line; "VmRSS:\t  5120 kB" gives 5120.
qint64 StatusKiB(char const* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 HeapBytes()
{
    struct mallinfo2 const info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

qsizetype ImportOnWorker(QString const& path, bool includeSubDirs)
{
    CDataIconList destination(nullptr);
    CThreadImportIcons worker;
    worker.paths = {path};
    worker.includeSubDirs = includeSubDirs;
    worker.destination = &destination;
    worker.start();
    // Waits for the thread to finish before the count is read and before the list on this stack
    // frame goes away.
    worker.wait();
    return destination.icons.count();
}

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static, because QApplication keeps the argc and argv it is given for its whole life.
    static int argc = 1;
    static char name[] = "pictavo_bench";
    static char* argv[] = {name, nullptr};
    // Set before the application is made, since that is when the platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    QCoreApplication::setOrganizationName("PictavoBench");
    QCoreApplication::setApplicationName("pictavo_bench");
    FreeImage_Initialise(FALSE);
    theServiceIcon.Init();
}

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

CDataIconImage* MakeImage(int size, unsigned seed, int depth, bool png, Holes holes)
{
    auto* pixel = new CDataPixel(size, size);
    for (int i = 0; i < pixel->count; ++i) {
        bool const hole = holes == Holes::Every7th && i % 7 == 0;
        // The product wraps modulo 2^32; with Holes::None, index 0 and seed 16 give 0xFF000010.
        pixel->pixels[i] = (unsigned(i) * 2654435761u + seed) | (hole ? 0u : 0xFF000000u);
    }
    return new CDataIconImage(pixel, depth, png);
}

CDataIcon* MakeIcon(QString const& name, unsigned seed)
{
    auto* icon = new CDataIcon();
    icon->SetName(name);
    for (int size : {16, 32, 48})
        icon->Add(MakeImage(size, seed + unsigned(size)));
    icon->Add(MakeImage(256, seed, 32, true));
    return icon;
}

QString WriteLibrary(QString const& name, int icons, std::function<CDataIcon*(int)> const& makeIcon)
{
    QString const file = Folder().filePath(name);
    CDataIconList list(nullptr);
    for (int i = 0; i < icons; ++i)
        list.Add(makeIcon(i));
    CDataIcl(file).Save(list.icons);
    return file;
}

PeakMemory::PeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        clear.write("5");   // resets the peak to the current size
    start = StatusKiB("VmRSS:");
    heapStart = HeapBytes();
}

double PeakMemory::ResidentMiB() const
{
    // VmHWM and start are in KiB: a peak of 307200 over a start of 204800 gives 100 MiB.
    return double(StatusKiB("VmHWM:") - start) / 1024.0;
}

double PeakMemory::GrowthMiB() const
{
    // The heap difference is signed and can fall below zero once memory is freed; the resident
    // growth then wins.
    return qMax(ResidentMiB(), double(HeapBytes() - heapStart) / (1024.0 * 1024.0));
}

} // namespace bench
