#pragma once

// What the benchmarks share: the one application object of the program, a folder for their
// files, generated icons and libraries, and the measure of the memory an operation takes.

#include <QEvent>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <functional>

class CDataIcon;
class CDataIconImage;

namespace bench {

// Makes the program's application object on first use, on the offscreen platform unless
// QT_QPA_PLATFORM names another, with a settings store of the benchmarks' own and the image
// services started.
void EnsureApplication();

// Imports the path on the import worker's thread as an import dialog runs it, and returns how
// many icons it found.
qsizetype ImportOnWorker(QString const& path, bool includeSubDirs);

// A folder for the files of every benchmark, removed when the program ends.
QTemporaryDir& Folder();

// A square image of pseudo-random colours derived from the seed. With holes, every seventh
// pixel from the first is fully transparent; without, every pixel is opaque.
enum class Holes { Every7th, None };
CDataIconImage* MakeImage(int size, unsigned seed, int depth = 32, bool png = false,
                          Holes holes = Holes::Every7th);

// 16, 32 and 48 pixels at 32 bits and 256 pixels marked for PNG.
CDataIcon* MakeIcon(QString const& name, unsigned seed);

// Writes a library of the given icons, made by makeIcon from their indexes, into Folder() under
// the name, and returns its path.
QString WriteLibrary(QString const& name, int icons, std::function<CDataIcon*(int)> const& makeIcon);

// Measures what an operation takes: the growth of the resident memory from construction to the
// peak of what follows, and the growth of the heap's bytes in use (which also counts freed memory
// that the allocator hands out again without the resident size growing).
class PeakMemory
{
public:
    PeakMemory();
    // The growth of the resident memory to its peak.
    double ResidentMiB() const;
    // The larger of the resident and the heap growth.
    double GrowthMiB() const;

private:
    qint64 start;
    qint64 heapStart;
};

// Counts the paints of the widgets it is installed on.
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

} // namespace bench
