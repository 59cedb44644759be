// Writes one icon of PNG pictures as an icns file through the program's own reader and writer,
// for timing as a whole process beside png2icns:
//   pictavo_speed_write OUT PICTURE...
// It links the pixel model and the icns codec alone, which need neither Qt Gui nor the image
// libraries the other readers use, and starts with the program's own allocator settings, so that
// it measures what a write costs and nothing else. It prints the images and pixels written.
#include "app/CServiceHeapPolicy.h"
#include "formats/CDataIcns.h"
#include "formats/CServiceIcnsPng.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"
#include "model/CServiceParallel.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

// A PNG picture through the program's own PNG decoder, as the pixels of a 32-bit image.
CDataIconImage* ReadPicture(char const* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray const bytes = file.readAll();
    CDataPixel* pixel = CServiceIcnsPng::Decode(reinterpret_cast<unsigned char const*>(bytes.constData()),
                                                int(bytes.size()), CDataIcns::maxEmbeddedSide);
    return pixel ? new CDataIconImage(pixel, 32, false) : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    CServiceHeapPolicy::Apply();
    CServiceParallel::SetThreadStart(&CServiceHeapPolicy::AdviseThreadHeap);
    if (argc < 3) {
        std::fprintf(stderr, "usage: pictavo_speed_write OUT PICTURE...\n");
        return 2;
    }
    CDataIcon icon;
    long long pixels = 0;
    for (int i = 2; i < argc; ++i) {
        CDataIconImage* image = ReadPicture(argv[i]);
        if (!image) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        pixels += image->pixel->count;
        icon.Add(image);
    }
    if (CDataIcns(QString::fromLocal8Bit(argv[1])).Save(&icon) != CDataIcns::NoError) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%d images, %lld pixels\n", argc - 2, pixels);
    return 0;
}
