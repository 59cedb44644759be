#pragma once

// Files for the import and export tests, made with third-party writers (FreeImage, Pillow,
// binutils' windres and ld) rather than with the program's own, where those exist.

#include "formats/CServiceConversion.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

using Bitmap = CServiceConversion::Bitmap;

// Colours of the test pictures: the top row red, everything else blue.
constexpr unsigned theTopColor = 0xFFFF0000u;
constexpr unsigned theBodyColor = 0xFF0000FFu;

// A side x side image of the program's own, for the export tests: blue, its first topPixels
// pixels red, its top-left pixel transparent. An indexed image carries a full palette of black
// whose entry 1 is blue and, where there are red pixels, entry 0 red.
inline CDataIconImage* SampleImage(int side, int depth, int topPixels = 0)
{
    auto* pixel = new CDataPixel(side, side);
    std::fill(pixel->pixels, pixel->pixels + pixel->count, theBodyColor);
    std::fill(pixel->pixels, pixel->pixels + topPixels, theTopColor);
    pixel->pixels[0] = 0;
    if (depth <= 8) {
        pixel->palette = new CDataPalette;
        pixel->palette->Create(1 << depth, 0xFF000000u);
        if (topPixels > 0)
            pixel->palette->Set(0, theTopColor);
        pixel->palette->Set(1, theBodyColor);
    }
    return new CDataIconImage(pixel, depth, false);
}

// How a test picture is stored: the bit layout FreeImage is asked to write.
enum class Layout {
    Unknown = 0,
    Mono,       // 1 bit
    Palette,    // 8 bits with a palette
    Gray,       // 8 bits grey
    Rgb,        // 24 bits
    Rgba,       // 32 bits
    Rgb16,      // 3 x 16 bits
    Bits565,    // 16 bits per pixel
    Float       // 3 x 32-bit floating point
};

inline Bitmap MakeRgb(int width, int height)
{
    Bitmap bitmap(FreeImage_Allocate(width, height, 24));
    for (int y = 0; y < height; ++y) {
        // FreeImage stores the bottom row first: scan line height - 1 is the top row.
        unsigned const word = y == height - 1 ? theTopColor : theBodyColor;
        RGBQUAD colour = {BYTE(word & 0xFF), BYTE((word >> 8) & 0xFF), BYTE((word >> 16) & 0xFF), 0xFF};
        for (int x = 0; x < width; ++x)
            FreeImage_SetPixelColor(bitmap.get(), x, y, &colour);
    }
    return bitmap;
}

inline Bitmap MakeBitmap(int width, int height, Layout layout)
{
    Bitmap rgb = MakeRgb(width, height);
    switch (layout) {
    case Layout::Mono:
        return Bitmap(FreeImage_Threshold(rgb.get(), 128));
    case Layout::Palette:
        return Bitmap(FreeImage_ColorQuantize(rgb.get(), FIQ_WUQUANT));
    case Layout::Gray:
        return Bitmap(FreeImage_ConvertToGreyscale(rgb.get()));
    case Layout::Rgba:
        return Bitmap(FreeImage_ConvertTo32Bits(rgb.get()));
    case Layout::Rgb16:
        return Bitmap(FreeImage_ConvertToRGB16(rgb.get()));
    case Layout::Bits565:
        return Bitmap(FreeImage_ConvertTo16Bits565(rgb.get()));
    case Layout::Float:
        return Bitmap(FreeImage_ConvertToRGBF(rgb.get()));
    case Layout::Rgb:
    case Layout::Unknown:
        break;
    }
    return rgb;
}

// Writes a bitmap in the format FreeImage derives from the file name.
inline bool SaveBitmap(QString const& path, FIBITMAP* bitmap)
{
    QByteArray const name = path.toUtf8();
    FREE_IMAGE_FORMAT const format = FreeImage_GetFIFFromFilename(name.constData());
    return format != FIF_UNKNOWN && bitmap && FreeImage_Save(format, bitmap, name.constData(), 0);
}

// Writes a test picture in the format FreeImage derives from the file name.
inline bool SavePicture(QString const& path, int width, int height, Layout layout)
{
    return SaveBitmap(path, MakeBitmap(width, height, layout).get());
}

// Writes a picture in a given format whatever the name says.
inline bool SavePictureAs(FREE_IMAGE_FORMAT format, QString const& path, int width, int height)
{
    Bitmap const bitmap = MakeRgb(width, height);
    return FreeImage_Save(format, bitmap.get(), path.toUtf8().constData(), 0);
}

// A Windows icon written by FreeImage's ICO writer: one 32-bit image.
inline bool SaveIcon(QString const& path, int side)
{
    Bitmap const bitmap = MakeBitmap(side, side, Layout::Rgba);
    return FreeImage_Save(FIF_ICO, bitmap.get(), path.toUtf8().constData(), 0);
}

inline bool WriteBytes(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool Run(QString const& program, QStringList const& arguments, QString const& folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

inline bool HasPeTools()
{
    return !QStandardPaths::findExecutable("x86_64-w64-mingw32-windres").isEmpty()
        && !QStandardPaths::findExecutable("x86_64-w64-mingw32-ld").isEmpty();
}

// A PE file linked by binutils from a resource script; an executable, or a DLL when dll is set.
// windres is told not to run a C preprocessor, which this machine may lack.
inline bool BuildPe(QString const& folder, QString const& script, QString const& output, bool dll)
{
    QString const rc = folder + "/resources.rc";
    QString const object = folder + "/resources.o";
    if (!WriteBytes(rc, script.toUtf8()))
        return false;
    if (!Run("x86_64-w64-mingw32-windres", {"--preprocessor=cat", rc, "-O", "coff", "-o", object}, folder))
        return false;
    QStringList arguments = {"--no-insert-timestamp", "-e", "0", object, "-o", output};
    if (dll)
        arguments.prepend("-shared");
    return Run("x86_64-w64-mingw32-ld", arguments, folder);
}

// A PE file linked by binutils from code alone: it has no resource section.
inline bool BuildPeWithoutResources(QString const& folder, QString const& output, bool dll)
{
    QString const source = folder + "/code.s";
    QString const object = folder + "/code.o";
    if (!WriteBytes(source, ".text\n"))
        return false;
    if (!Run("x86_64-w64-mingw32-as", {source, "-o", object}, folder))
        return false;
    QStringList arguments = {"--no-insert-timestamp", "-e", "0", object, "-o", output};
    if (dll)
        arguments.prepend("-shared");
    return Run("x86_64-w64-mingw32-ld", arguments, folder);
}

// Writes a file, or makes a folder when bytes is null, under a name of any bytes: one that is not
// valid UTF-8 has no QString that names it.
inline bool MakeEntryNamed(QString const& folder, QByteArray const& name, QByteArray const& bytes)
{
    QByteArray const path = QFile::encodeName(folder) + '/' + name;
    if (bytes.isNull())
        return ::mkdir(path.constData(), 0755) == 0;
    int const descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0)
        return false;
    bool const written = ::write(descriptor, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    return ::close(descriptor) == 0 && written;
}

// Removes what MakeEntryNamed made, which the toolkit, listing no such name, cannot remove.
inline void RemoveEntryNamed(QString const& folder, QByteArray const& name)
{
    QByteArray const path = QFile::encodeName(folder) + '/' + name;
    if (::unlink(path.constData()) != 0)
        ::rmdir(path.constData());
}

inline bool HasPillow()
{
    return QFileInfo::exists("/usr/bin/python3")
        && Run("/usr/bin/python3", {"-c", "import PIL"});
}

// A picture written by Pillow (the system python, not the one on PATH) in the given mode.
inline bool SaveWithPillow(QString const& path, int side, QString const& mode)
{
    QString const script = QString(
        "from PIL import Image\n"
        "import sys\n"
        "im = Image.new('RGB', (%1, %1), (0, 0, 255))\n"
        "for x in range(%1):\n"
        "    im.putpixel((x, 0), (255, 0, 0))\n"
        "im.convert('%2').save(sys.argv[1])\n").arg(side).arg(mode);
    return Run("/usr/bin/python3", {"-c", script, path});
}

inline void PutBE32(QByteArray& bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A Sun raster file: a 32-byte big-endian header, then 24-bit rows stored blue, green, red.
inline QByteArray SunRaster(int side)
{
    int const rowBytes = (side * 3 + 1) & ~1;
    QByteArray bytes;
    for (quint32 field : {0x59A66A95u, quint32(side), quint32(side), 24u, quint32(rowBytes * side), 1u, 0u, 0u})
        PutBE32(bytes, field);
    for (int y = 0; y < side; ++y) {
        unsigned const word = y == 0 ? theTopColor : theBodyColor;
        QByteArray row(rowBytes, 0);
        for (int x = 0; x < side; ++x) {
            row[x * 3] = char(word & 0xFF);
            row[x * 3 + 1] = char((word >> 8) & 0xFF);
            row[x * 3 + 2] = char((word >> 16) & 0xFF);
        }
        bytes += row;
    }
    return bytes;
}

} // namespace fixtures
