#include "formats/CServiceConversion.h"

#include "model/CDataIconImage.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"

#include <QHash>

#include <algorithm>

namespace {

RGBQUAD MakeQuad(BYTE red, BYTE green, BYTE blue, BYTE reserved)
{
    RGBQUAD quad;
    quad.rgbRed = red;
    quad.rgbGreen = green;
    quad.rgbBlue = blue;
    quad.rgbReserved = reserved;
    return quad;
}

RGBQUAD Quad(unsigned int word, BYTE reserved)
{
    return MakeQuad(BYTE(word >> 16), BYTE(word >> 8), BYTE(word), reserved);
}

RGBQUAD const theBlackColor = MakeQuad(0, 0, 0, 255);

bool IsTransparent(unsigned int word)
{
    return word < 0x01000000;
}

bool HasPixels(CDataIconImage* image)
{
    return image->pixel && image->pixel->pixels;
}

int Width(CDataIconImage* image)
{
    return HasPixels(image) ? image->pixel->width : 0;
}

int Height(CDataIconImage* image)
{
    return HasPixels(image) ? image->pixel->height : 0;
}

// Calls visit(x, bitmapY, word) for every pixel; bitmapY counts from the bottom row as FreeImage
// does, so the picture stays upright.
template <typename Visit>
void ForEachPixel(CDataIconImage* image, Visit visit)
{
    int const width = Width(image);
    int const height = Height(image);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            visit(x, height - 1 - y, image->pixel->pixels[y * width + x]);
    }
}

// The first entries of the image's palette; entries it lacks read as 0.
QVector<unsigned int> PaletteColors(CDataIconImage* image, int entries)
{
    QVector<unsigned int> colors(entries, 0);
    if (!HasPixels(image) || !image->pixel->palette)
        return colors;
    QVector<unsigned int> const& own = image->pixel->palette->colors;
    for (int i = 0; i < entries && i < own.size(); ++i)
        colors[i] = own[i];
    return colors;
}

// Blends a partly transparent pixel over white; a transparent one shows the background.
RGBQUAD Flatten(unsigned int word, RGBQUAD back)
{
    int const alpha = int(word >> 24);
    if (alpha == 0)
        return back;
    if (alpha == 255)
        return Quad(word, 255);
    auto blend = [alpha](int channel) { return BYTE(channel * alpha / 255 + (255 - alpha)); };
    return MakeQuad(blend(BYTE(word >> 16)), blend(BYTE(word >> 8)), blend(BYTE(word)), 255);
}

// A palette bitmap whose palette is the given entries, padded with black to 2^bpp.
FIBITMAP* Indexed(int width, int height, int bpp, QVector<RGBQUAD> palette)
{
    while (palette.size() < (1 << bpp))
        palette.append(theBlackColor);
    RGBQUAD fill = MakeQuad(0, 0, 0, 0);
    return FreeImage_AllocateEx(width, height, bpp, &fill, FI_COLOR_ALPHA_IS_INDEX, palette.constData());
}

void SetIndex(FIBITMAP* bitmap, int x, int bitmapY, int index)
{
    BYTE value = BYTE(index);
    FreeImage_SetPixelIndex(bitmap, x, bitmapY, &value);
}

void SetTransparentAt(FIBITMAP* bitmap, int index)
{
    FreeImage_SetTransparentIndex(bitmap, index);
    FreeImage_SetTransparent(bitmap, TRUE);
}

// Transparent pixels take transparentIndex; the others the first palette colour equal to their
// word, or, when there is none, the nearest palette colour. With an entry given as reserved, the
// other pixels are looked up among the remaining entries only.
void StoreIndices(FIBITMAP* bitmap, CDataIconImage* image, int transparentIndex, int reserved = -1)
{
    CDataPalette lookup;
    if (image->pixel->palette)
        lookup.colors = image->pixel->palette->colors;
    bool const skips = reserved >= 0 && reserved < lookup.colors.size();
    if (skips)
        lookup.colors.remove(reserved);
    QHash<unsigned int, int> indices;
    for (int i = lookup.colors.size() - 1; i >= 0; --i)
        indices.insert(lookup.colors[i], skips && i >= reserved ? i + 1 : i);
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        if (IsTransparent(word)) {
            SetIndex(bitmap, x, bitmapY, transparentIndex);
            return;
        }
        auto found = indices.constFind(word);
        if (found == indices.constEnd()) {
            int nearest = lookup.colors.isEmpty() ? 0 : lookup.IndexOf(word >> 16, word >> 8, word);
            if (skips && nearest >= reserved)
                ++nearest;
            found = indices.insert(word, nearest);
        }
        SetIndex(bitmap, x, bitmapY, found.value());
    });
}

// Among all entries but the last, the one whose colour the fewest pixels have (lowest on ties).
int LeastUsedIndex(CDataIconImage* image, QVector<unsigned int> const& colors)
{
    QHash<unsigned int, int> counts;
    ForEachPixel(image, [&](int, int, unsigned int word) { ++counts[word & 0xFFFFFF]; });
    int chosen = 0;
    for (int i = 1; i < colors.size() - 1; ++i) {
        if (counts.value(colors[i] & 0xFFFFFF) < counts.value(colors[chosen] & 0xFFFFFF))
            chosen = i;
    }
    return chosen;
}

// The smallest grey level that no colour has as its red component, so the grey differs from all.
int SmallestFreeRed(QVector<unsigned int> const& colors)
{
    int level = 0;
    auto usesLevel = [&level](unsigned int color) { return int((color >> 16) & 0xFF) == level; };
    while (std::any_of(colors.begin(), colors.end(), usesLevel))
        ++level;
    return level;
}

FIBITMAP* OwnDepth1(CDataIconImage* image)
{
    FIBITMAP* bitmap = Indexed(Width(image), Height(image), 1,
                               {CServiceConversion::theWhiteColor, theBlackColor});
    if (!bitmap)
        return nullptr;
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        SetIndex(bitmap, x, bitmapY, !IsTransparent(word) && (word & 0xFFFFFF) == 0 ? 1 : 0);
    });
    SetTransparentAt(bitmap, 0);
    return bitmap;
}

// The image's own palette with its least used entry (never the last) turned into the white
// transparent one. Opaque pixels of that entry's colour take the nearest other entry, so that
// only transparent pixels are transparent.
FIBITMAP* OwnDepthIndexed(CDataIconImage* image, int bpp)
{
    QVector<unsigned int> const colors = PaletteColors(image, 1 << bpp);
    QVector<RGBQUAD> palette;
    for (unsigned int color : colors)
        palette.append(Quad(color, 255));
    int const chosen = LeastUsedIndex(image, colors);
    palette[chosen] = CServiceConversion::theWhiteColor;
    FIBITMAP* bitmap = Indexed(Width(image), Height(image), bpp, palette);
    if (!bitmap)
        return nullptr;
    StoreIndices(bitmap, image, chosen, chosen);
    SetTransparentAt(bitmap, chosen);
    return bitmap;
}

FIBITMAP* OwnDepthTrueColor(CDataIconImage* image)
{
    FIBITMAP* bitmap = FreeImage_Allocate(Width(image), Height(image), 32);
    if (!bitmap)
        return nullptr;
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        RGBQUAD color = IsTransparent(word) ? CServiceConversion::theTranColor : Quad(word, 255);
        FreeImage_SetPixelColor(bitmap, x, bitmapY, &color);
    });
    FreeImage_SetTransparent(bitmap, TRUE);
    return bitmap;
}

// A 1-bit image in a wider palette: its two colours, then the grey for transparent pixels.
FIBITMAP* FromDepth1(CDataIconImage* image, int bpp, RGBQUAD gray)
{
    QVector<unsigned int> const colors = PaletteColors(image, 2);
    FIBITMAP* bitmap = Indexed(Width(image), Height(image), bpp,
                               {Quad(colors[0], 255), Quad(colors[1], 255), gray});
    if (!bitmap)
        return nullptr;
    StoreIndices(bitmap, image, 2);
    SetTransparentAt(bitmap, 2);
    return bitmap;
}

// A 4-bit image at 8 bits: its 16 colours, then at 16 a grey none of them has.
FIBITMAP* Depth4To8(CDataIconImage* image)
{
    QVector<unsigned int> const colors = PaletteColors(image, 16);
    QVector<RGBQUAD> palette;
    for (unsigned int color : colors)
        palette.append(Quad(color, 255));
    BYTE const level = BYTE(SmallestFreeRed(colors));
    palette.append(MakeQuad(level, level, level, 255));
    FIBITMAP* bitmap = Indexed(Width(image), Height(image), 8, palette);
    if (!bitmap)
        return nullptr;
    StoreIndices(bitmap, image, 16);
    SetTransparentAt(bitmap, 16);
    return bitmap;
}

FIBITMAP* Flattened1(CDataIconImage* image, bool keep, RGBQUAD back)
{
    FIBITMAP* bitmap = Indexed(Width(image), Height(image), 1,
                               {CServiceConversion::theWhiteColor, theBlackColor});
    if (!bitmap)
        return nullptr;
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        RGBQUAD const flat = Flatten(word, back);
        int const product = flat.rgbRed * flat.rgbGreen * flat.rgbBlue;
        SetIndex(bitmap, x, bitmapY, product < 0x200000 ? 1 : 0);
    });
    if (keep)
        SetTransparentAt(bitmap, 0);
    return bitmap;
}

// Where the target keeps no transparency, transparent pixels show the background instead.
FIBITMAP* ApplyKeep(FIBITMAP* bitmap, bool keep, RGBQUAD back)
{
    if (!bitmap || keep)
        return bitmap;
    int const index = FreeImage_GetTransparentIndex(bitmap);
    if (index >= 0 && index < int(FreeImage_GetColorsUsed(bitmap)))
        FreeImage_GetPalette(bitmap)[index] = back;
    FreeImage_SetTransparent(bitmap, FALSE);
    return bitmap;
}

} // namespace

RGBQUAD const CServiceConversion::theWhiteColor = MakeQuad(255, 255, 255, 255);
RGBQUAD const CServiceConversion::theTranColor = MakeQuad(0, 0, 0, 0);
RGBQUAD const CServiceConversion::theReservedGray = MakeQuad(238, 238, 238, 255);

FIBITMAP* CServiceConversion::IconImageto32(CDataIconImage* image)
{
    FIBITMAP* bitmap = FreeImage_Allocate(Width(image), Height(image), 32);
    if (!bitmap)
        return nullptr;
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        RGBQUAD color = Quad(word, BYTE(word >> 24));
        FreeImage_SetPixelColor(bitmap, x, bitmapY, &color);
    });
    FreeImage_SetTransparent(bitmap, TRUE);
    return bitmap;
}

FIBITMAP* CServiceConversion::IconImageto24(CDataIconImage* image, bool, RGBQUAD back)
{
    FIBITMAP* bitmap = FreeImage_Allocate(Width(image), Height(image), 24);
    if (!bitmap)
        return nullptr;
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        RGBQUAD color = Flatten(word, back);
        FreeImage_SetPixelColor(bitmap, x, bitmapY, &color);
    });
    return bitmap;
}

FIBITMAP* CServiceConversion::IconImageto1(CDataIconImage* image, bool keep, RGBQUAD back)
{
    if (image->depth != 1)
        return Flattened1(image, keep, back);
    FIBITMAP* bitmap = ConvertIconImagetoFreeImage(image);
    if (bitmap && !keep)
        FreeImage_SetTransparent(bitmap, FALSE);
    return bitmap;
}

FIBITMAP* CServiceConversion::IconImageto4(CDataIconImage* image, bool keep, RGBQUAD back)
{
    switch (image->depth) {
    case 1:
        return ApplyKeep(FromDepth1(image, 4, theReservedGray), keep, back);
    case 4:
        return ApplyKeep(ConvertIconImagetoFreeImage(image), keep, back);
    case 8:
    case 24:
    case 32:
        return ApplyKeep(QuantizedTo4(image), keep, back);
    default:
        return nullptr;
    }
}

FIBITMAP* CServiceConversion::IconImageto8(CDataIconImage* image, bool keep, RGBQUAD back)
{
    switch (image->depth) {
    case 1:
        return ApplyKeep(FromDepth1(image, 8, theReservedGray), keep, back);
    case 4:
        return ApplyKeep(Depth4To8(image), keep, back);
    case 8:
        return ApplyKeep(ConvertIconImagetoFreeImage(image), keep, back);
    case 24:
    case 32:
        return ApplyKeep(QuantizedTo8(image), keep, back);
    default:
        return nullptr;
    }
}

FIBITMAP* CServiceConversion::ConvertIconImagetoFreeImage(CDataIconImage* image)
{
    switch (image->depth) {
    case 1:
        return OwnDepth1(image);
    case 4:
    case 8:
        return OwnDepthIndexed(image, image->depth);
    case 24:
    case 32:
        return OwnDepthTrueColor(image);
    default:
        return nullptr;
    }
}

FIBITMAP* CServiceConversion::ConvertIconImageToFreeImage(CDataIconImage* image, bool keep,
                                                          QVector<int> const& depths)
{
    if (depths.isEmpty())
        return nullptr;
    // The last depth that holds the image, not the first; with ascending lists the largest.
    auto const fits = std::find_if(depths.rbegin(), depths.rend(),
                                   [image](int depth) { return depth >= image->depth; });
    switch (fits != depths.rend() ? *fits : depths.last()) {
    case 1:
        return IconImageto1(image, keep, theWhiteColor);
    case 4:
        return IconImageto4(image, keep, theWhiteColor);
    case 8:
        return IconImageto8(image, keep, theWhiteColor);
    case 24:
        return IconImageto24(image, keep, theWhiteColor);
    case 32:
        return IconImageto32(image);
    default:
        return nullptr;
    }
}

// The image flattened over white and reduced by the Wu quantizer to colors - 1 colours, the last
// entry, which no pixel takes, set to the reserved grey for the transparent pixels. Handing the
// grey to the quantizer as a reserved colour does not keep it free: FreeImage merges it into its
// histogram, so opaque near-white greys would share the transparent entry.
FIBITMAP* CServiceConversion::Quantized(CDataIconImage* image, int colors)
{
    FIBITMAP* flat = IconImageto24(image, false, theWhiteColor);
    if (!flat)
        return nullptr;
    FIBITMAP* quantized = FreeImage_ColorQuantizeEx(flat, FIQ_WUQUANT, colors - 1, 0, nullptr);
    FreeImage_Unload(flat);
    if (quantized)
        FreeImage_GetPalette(quantized)[colors - 1] = theReservedGray;
    return quantized;
}

FIBITMAP* CServiceConversion::QuantizedTo4(CDataIconImage* image)
{
    FIBITMAP* quantized = Quantized(image, 16);
    if (!quantized)
        return nullptr;
    int const transparent = 15;
    RGBQUAD const* source = FreeImage_GetPalette(quantized);
    FIBITMAP* bitmap = Indexed(Width(image), Height(image), 4, QVector<RGBQUAD>(source, source + 16));
    if (bitmap) {
        ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
            BYTE index = BYTE(transparent);
            if (!IsTransparent(word))
                FreeImage_GetPixelIndex(quantized, x, bitmapY, &index);
            SetIndex(bitmap, x, bitmapY, index);
        });
        SetTransparentAt(bitmap, transparent);
    }
    FreeImage_Unload(quantized);
    return bitmap;
}

FIBITMAP* CServiceConversion::QuantizedTo8(CDataIconImage* image)
{
    FIBITMAP* quantized = Quantized(image, 256);
    if (!quantized)
        return nullptr;
    int const transparent = 255;
    ForEachPixel(image, [&](int x, int bitmapY, unsigned int word) {
        if (IsTransparent(word))
            SetIndex(quantized, x, bitmapY, transparent);
    });
    SetTransparentAt(quantized, transparent);
    return quantized;
}
