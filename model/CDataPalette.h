#pragma once

#include <QVector>

class QIODevice;
class QString;

// The colour table of an indexed icon image, as pixel words 0xAARRGGBB in index order.
class CDataPalette
{
public:
    enum ColorLookup {
        LookupNearest = 0,       // IndexOf, outputs the palette colour
        LookupWindowsGray = 1,   // channels weighted first, then as LookupNearest
        LookupGrayLevel = 2,     // 256 greys
        LookupMonochrome = 3,    // black 0, white 1
        LookupWebSafe = 4,       // the 216-colour cube
        LookupCachedNearest = 5  // nearest colour through a 15-bit key cache
    };

    CDataPalette();
    CDataPalette(CDataPalette const& other);
    ~CDataPalette();
    CDataPalette& operator=(CDataPalette const&) = delete;

    void Create(int count, unsigned int fill);
    void Assign(CDataPalette& other);
    void Clear();
    int IndexOf(unsigned char r, unsigned char g, unsigned char b) const;
    bool Contains(unsigned char r, unsigned char g, unsigned char b) const;
    void Set(int index, unsigned char r, unsigned char g, unsigned char b);
    void Set(int index, unsigned int word);
    bool IsGrayScale() const;

    bool Load(QIODevice* device, int count);
    // count RGBQUADs (blue, green, red, unused) as opaque colours.
    void LoadQuads(unsigned char const* quads, int count);
    bool Save(QIODevice* device) const;
    bool LoadPal(QString const& path);
    void Debug() const;

    void CreateMonochrome();
    void CreateMacIcns16();
    void CreateMacIcns256();
    void CreateGrayScale();
    void CreateWindowsGrayScale();
    void CreateWebSafe();
    void p16ColorLow8(int first);
    void p16ColorHigh8(int first);

    unsigned char Lookup(ColorLookup mode, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char* outR, unsigned char* outG, unsigned char* outB);

    QVector<unsigned int> colors;
    QVector<int> lookupCache;

private:
    void PaletteChanged();
    void CreateFromTriples(unsigned char const* triples, int count);
    void SetOpaqueRun(int first, unsigned int const (&rgb)[8]);
    int NearestIndex(unsigned char r, unsigned char g, unsigned char b, int candidates) const;
    int CachedIndex(unsigned char r, unsigned char g, unsigned char b);
};

// The classic Macintosh 4-bit and 8-bit system palettes, red, green, blue per colour.
extern unsigned char const theIcns16Colors[16 * 3];
extern unsigned char const theIcns256Colors[256 * 3];
