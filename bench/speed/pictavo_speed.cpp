// Reads or writes files through the program's own readers and writers, for timing as a whole
// process beside other tools:
//   pictavo_speed read FILE...                  each file through the reader its extension picks
//   pictavo_speed digest FILE...                as read, also printing a digest of what was read
// Writing is pictavo_speed_write's, which loads less.
// It prints the images and pixels it handled, so that a run that read nothing shows. It starts with
// the program's own allocator settings, so that it measures what users run.
#include "app/CServiceHeapPolicy.h"
#include "formats/CDataIcl.h"
#include "formats/CDataIcns.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"
#include "model/CServiceParallel.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

// The images and pixels read and, when asked, a digest of everything a reader hands out (sizes,
// depths, forms and pixel words in order), by which two builds show that they read the same.
struct Tally
{
    long long images = 0;
    long long pixels = 0;
    bool digesting = false;
    quint64 digest = 14695981039346656037ULL;

    void Mix(quint64 value)
    {
        digest = (digest ^ value) * 1099511628211ULL;
    }

    void Count(CDataIcon const& icon)
    {
        for (CDataIconImage const* image : icon.images) {
            ++images;
            Mix(quint64(image->width()) << 32 | quint64(image->height()));
            Mix(quint64(image->depth) << 1 | quint64(image->png));
            if (!image->pixel)
                continue;
            pixels += image->pixel->count;
            for (int i = 0; digesting && i < image->pixel->count; ++i)
                Mix(image->pixel->pixels[i]);
        }
    }
};

bool ReadLibrary(QString const& path, Tally& tally)
{
    CDataIconList list(nullptr);
    if (CDataIcl(path).Load(&list) != CDataIcl::NoError)
        return false;
    for (CDataIcon const* icon : list.icons)
        tally.Count(*icon);
    return true;
}

bool ReadIcns(QString const& path, Tally& tally)
{
    CDataIcon icon;
    if (CDataIcns(path).Load(&icon) != CDataIcns::NoError)
        return false;
    tally.Count(icon);
    return true;
}

bool ReadIco(QString const& path, Tally& tally)
{
    CDataIcon icon;
    if (!icon.Load(path))
        return false;
    tally.Count(icon);
    return true;
}

bool ReadFile(QString const& path, Tally& tally)
{
    QString const suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "icns")
        return ReadIcns(path, tally);
    if (suffix == "ico" || suffix == "cur")
        return ReadIco(path, tally);
    return ReadLibrary(path, tally);
}

int Read(int count, char** paths, bool digesting)
{
    Tally tally;
    tally.digesting = digesting;
    for (int i = 0; i < count; ++i) {
        if (!ReadFile(QString::fromLocal8Bit(paths[i]), tally)) {
            std::fprintf(stderr, "cannot read %s\n", paths[i]);
            return 1;
        }
    }
    std::printf("%lld images, %lld pixels", tally.images, tally.pixels);
    if (digesting)
        std::printf(", digest %016llx", tally.digest);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CServiceHeapPolicy::Apply();
    CServiceParallel::SetThreadStart(&CServiceHeapPolicy::AdviseThreadHeap);
    if (argc >= 3 && std::strcmp(argv[1], "read") == 0)
        return Read(argc - 2, argv + 2, false);
    if (argc >= 3 && std::strcmp(argv[1], "digest") == 0)
        return Read(argc - 2, argv + 2, true);
    std::fprintf(stderr, "usage: pictavo_speed read FILE...\n"
                         "       pictavo_speed digest FILE...\n");
    return 2;
}
