#pragma once

// Icns files, elements, pictures and embedded PNG and JPEG 2000 streams shared by the icns tests.

#include "formats/CDataIcns.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "tst_icl_fixtures.h"
#include "tst_pngfixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QtEndian>

#include <openjpeg.h>

#include <algorithm>
#include <functional>

namespace IcnsFixtures {

using PixelFunction = std::function<unsigned(int x, int y)>;

inline QByteArray Be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

inline unsigned TypeCode(char const* name)
{
    return unsigned(uchar(name[0])) << 24 | unsigned(uchar(name[1])) << 16 | unsigned(uchar(name[2])) << 8
         | uchar(name[3]);
}

inline QByteArray Element(char const* type, QByteArray const& data)
{
    return QByteArray(type, 4) + Be32(quint32(data.size() + 8)) + data;
}

inline QByteArray IcnsFile(QByteArrayList const& elements)
{
    QByteArray const body = elements.join();
    return "icns" + Be32(quint32(body.size() + 8)) + body;
}

// The data of the first element of that type in an icns file, or a null array.
inline QByteArray ElementData(QByteArray const& file, char const* type)
{
    for (qsizetype p = 8; p + 8 <= file.size();) {
        quint32 const length = qFromBigEndian<quint32>(file.constData() + p + 4);
        if (length < 8)
            break;
        if (file.mid(p, 4) == QByteArray(type, 4))
            return file.mid(p + 8, length - 8);
        p += length;
    }
    return {};
}

inline QList<QByteArray> ElementTypes(QByteArray const& file)
{
    QList<QByteArray> types;
    for (qsizetype p = 8; p + 8 <= file.size();) {
        quint32 const length = qFromBigEndian<quint32>(file.constData() + p + 4);
        if (length < 8)
            break;
        types << file.mid(p, 4);
        p += length;
    }
    return types;
}

inline void CreatePaletteFor(CDataPixel& pixel, int depth)
{
    if (depth > 8)
        return;
    pixel.palette = new CDataPalette;
    if (depth == 1)
        pixel.palette->CreateMonochrome();
    else if (depth == 4)
        pixel.palette->CreateMacIcns16();
    else
        pixel.palette->CreateMacIcns256();
}

inline CDataIconImage* NewImage(int width, int height, int depth, PixelFunction const& word)
{
    auto* pixel = new CDataPixel(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel->pixels[y * width + x] = word(x, y);
    CreatePaletteFor(*pixel, depth);
    return new CDataIconImage(pixel, depth, false);
}

inline PixelFunction Solid(unsigned word)
{
    return [word](int, int) { return word; };
}

// Colours the palette of the depth holds, with a transparent pixel now and then, so that they
// survive the trip through an indexed element and its one-bit mask.
inline PixelFunction PaletteColours(int depth, quint32 seed)
{
    CDataPixel pixel(1, 1);
    CreatePaletteFor(pixel, depth);
    QVector<unsigned> const colours = pixel.palette->colors;
    return [colours, seed](int x, int y) {
        QRandomGenerator random(seed + quint32(y * 4096 + x));
        unsigned const colour = colours[int(random.bounded(colours.size()))];
        return random.bounded(5) == 0 ? colour & 0x00FFFFFFU : colour;
    };
}

inline PixelFunction RandomWords(quint32 seed, bool opaque)
{
    return [seed, opaque](int x, int y) {
        QRandomGenerator random(seed + quint32(y * 4096 + x));
        unsigned const word = random.generate();
        // Runs of equal words exercise the repeat runs of the run-length code.
        unsigned const run = (x / 7 % 3 == 0) ? 0x80336699U : word;
        return opaque ? run | 0xFF000000U : run;
    };
}

using IclFixtures::ReadAll;
using IclFixtures::WriteAll;

inline int LoadBytes(QByteArray const& bytes, CDataIcon& icon)
{
    QTemporaryDir dir;
    QString const path = dir.filePath("in.icns");
    if (!WriteAll(path, bytes))
        return -1;
    return CDataIcns(path).Load(&icon);
}

inline QList<unsigned> Words(CDataPixel const& pixel)
{
    return QList<unsigned>(pixel.pixels, pixel.pixels + pixel.count);
}

// Debug output dropped while it lives, for loops that load thousands of elements.
class QuietDebug
{
public:
    QuietDebug()
        : previous(qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {}))
    {
    }
    ~QuietDebug() { qInstallMessageHandler(previous); }
    QuietDebug(QuietDebug const&) = delete;
    QuietDebug& operator=(QuietDebug const&) = delete;

private:
    QtMessageHandler previous;
};

inline QByteArray MakePngOf(QImage const& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A JP2 file written by the library itself on one thread, with components of any number and
// precision, coded losslessly in one layer as the icns writer codes its pictures; the last
// component can be subsampled by lastStep in both directions.
inline QByteArray MakeJp2(int width, int height, int components, int precision, bool isSigned,
                          std::function<int(int component, int index)> const& sample, int tile = 0,
                          int lastStep = 1)
{
    QVector<opj_image_cmptparm_t> parameters(components);
    for (int c = 0; c < components; ++c) {
        opj_image_cmptparm_t& component = parameters[c];
        int const step = c == components - 1 ? lastStep : 1;
        component = {};
        component.dx = component.dy = OPJ_UINT32(step);
        component.w = OPJ_UINT32((width + step - 1) / step);
        component.h = OPJ_UINT32((height + step - 1) / step);
        component.prec = OPJ_UINT32(precision);
        component.sgnd = isSigned ? 1 : 0;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(components), parameters.data(),
                                          components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    for (int c = 0; c < components; ++c)
        for (OPJ_UINT32 i = 0; i < image->comps[c].w * image->comps[c].h; ++i)
            image->comps[c].data[i] = sample(c, int(i));
    opj_cparameters_t encoder;
    opj_set_default_encoder_parameters(&encoder);
    encoder.tcp_numlayers = 1;
    encoder.tcp_rates[0] = 1.0F;
    encoder.cp_disto_alloc = 1;
    encoder.irreversible = 0;
    // Small pictures and tiles have room for fewer wavelet levels than the default.
    if (std::min({width, height, tile > 0 ? tile : width}) < 64)
        encoder.numresolution = 3;
    encoder.tile_size_on = tile > 0 ? OPJ_TRUE : OPJ_FALSE;
    encoder.cp_tdx = encoder.cp_tdy = tile;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &encoder, image);
    QTemporaryDir dir;
    QString const path = dir.filePath("made.jp2");
    opj_stream_t* stream = opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_FALSE);
    bool const done = opj_start_compress(codec, image, stream) && opj_encode(codec, stream)
                   && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return done ? ReadAll(path) : QByteArray();
}

inline QByteArray SaveToBytes(CDataIcon& icon, int* result = nullptr)
{
    QTemporaryDir dir;
    QString const path = dir.filePath("out.icns");
    int const code = CDataIcns(path).Save(&icon);
    if (result)
        *result = code;
    return ReadAll(path);
}

// A solid opaque PNG picture of that side.
inline QByteArray SolidPng(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return MakePngOf(image);
}

// The element types of the ten pictures that macOS writes into an icns file, with their sides, in
// the order it writes them; the reader reads 'ic08' and 'ic09' alone.
inline QList<QPair<QByteArray, int>> MacOsElements()
{
    return {{"icp4", 16}, {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
            {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
}

// An icns file as macOS writes it: a PNG picture in each of the ten elements, and a version
// element that holds no image.
inline QByteArray MacOsIcns()
{
    QByteArrayList elements;
    for (auto const& [type, side] : MacOsElements())
        elements += Element(type.constData(), SolidPng(side, qRgb(side % 256, 40, 200)));
    elements += Element("icnV", Be32(0x42000000));
    return IcnsFile(elements);
}

// An icns file of that many 'ic09' elements, each a black PNG picture of 1024 pixels in a few
// hundred bytes: more than the pixel budget of a file of its size lets decode.
inline QByteArray LargePicturesIcns(int elements)
{
    QByteArray const picture = Element("ic09", PngFixtures::BlackPng(1024, 1024));
    QByteArrayList all;
    for (int i = 0; i < elements; ++i)
        all += picture;
    return IcnsFile(all);
}

// The run-length code of a classic true-colour element of that many pixels of one colour: repeat
// runs of at most 130 in each of red, green and blue.
inline QByteArray SolidRle(int pixels, char red, char green, char blue)
{
    QByteArray code;
    for (char const value : {red, green, blue}) {
        for (int left = pixels; left > 0; left -= 130) {
            int const run = std::min(left, 130);
            code += char(run + 125);
            code += value;
        }
    }
    return code;
}

// An icns file of count copies of one element, followed by the elements after.
inline QByteArray RepeatedElementIcns(char const* type, QByteArray const& data, int count,
                                      QByteArrayList const& after = {})
{
    QByteArrayList all(count, Element(type, data));
    all += after;
    return IcnsFile(all);
}

// A black, opaque JPEG 2000 picture of that side, as the writer codes it: a few hundred bytes.
inline QByteArray BlackJp2(int side)
{
    CDataPixel pixel(side, side);
    std::fill(pixel.pixels, pixel.pixels + pixel.count, 0xFF000000U);
    QByteArray jp2;
    CDataIcns::Jp2File(pixel, true, jp2);
    return jp2;
}

// The same file with a header that states one byte more than the file holds.
inline QByteArray LengthOneOff(QByteArray file)
{
    qToBigEndian<quint32>(quint32(file.size() + 1), file.data() + 4);
    return file;
}

// Elements of an 'icl8' image and its mask, then an 'ic08' element cut short: its header states
// more bytes than the file holds after it.
inline QByteArray LastElementCut()
{
    return IcnsFile({Element("icl8", QByteArray(1024, '\x05')), Element("ICN#", QByteArray(256, '\xFF')),
                     QByteArray("ic08") + Be32(400) + QByteArray(100, '\0')});
}

// One damaged PNG element beside seven of other kinds: a good 'ic08', and six of types not read.
inline QByteArray DamagedBesideUnread()
{
    QByteArray const png = SolidPng(256, qRgb(1, 2, 3));
    QByteArrayList elements = {Element("ic08", png), Element("ic09", png.left(png.size() / 2))};
    for (char const* type : {"icp4", "icp5", "ic11", "ic12", "ic07", "ic13"})
        elements += Element(type, SolidPng(16, qRgb(4, 5, 6)));
    return IcnsFile(elements);
}

} // namespace IcnsFixtures
