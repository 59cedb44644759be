#pragma once

class CDataPalette;
class QImage;

// Reduces a true-colour image to a palette: an octree of the image's own colours or the
// 216-colour web-safe cube.
class CServiceColorQuantizer
{
public:
    enum QuantizeType {
        QuantizeUnknown = 0,
        QuantizeOctree = 1,
        QuantizeWebSafe = 2
    };

    // One node of the colour octree. Inner nodes also sit in the reduction list: a doubly linked
    // list behind a head node, in ascending order of (level, count), so that its first node is
    // the deepest, least used one to merge next. The root (level 7) is always its last node.
    class COctreeNode
    {
    public:
        // The head of the reduction list: an inner node of level 0 that is never merged.
        COctreeNode();
        COctreeNode(int level, COctreeNode* head, int& leafCount);
        ~COctreeNode();
        COctreeNode(COctreeNode const&) = delete;
        COctreeNode& operator=(COctreeNode const&) = delete;

        int ChildIndex(int r, int g, int b) const;
        void SetColor(int r, int g, int b, COctreeNode* head, int& leafCount);
        void GetQuantized(int& leafCount);
        void FillPalette(CDataPalette& palette, int& next);
        // The palette index of the leaf a colour leads to, -1 when its path ends early.
        int GetPaletteIndex(int r, int g, int b) const;
        void Remove();
        void InsertBefore(COctreeNode* node);
        void UpdatePosition();

        bool leaf;
        int level;
        COctreeNode* children[8];
        // Opaque pixels that passed through; a leaf's palette index once the palette is filled.
        int count;
        int red;
        int green;
        int blue;
        COctreeNode* next;
        COctreeNode* prev;
    };

    static bool Quantized(QuantizeType type, QImage& source, QImage& target, CDataPalette& palette,
                          int maxColors);
    static bool OctreeQuantized(QImage& source, QImage& target, CDataPalette& palette, int maxColors);
    static bool WebSafeQuantized(QImage& source, QImage& target, CDataPalette& palette, int maxColors);
    // A copy in QImage::Format_ARGB32 whose partly transparent pixels are blended over white
    // and made opaque.
    static QImage FlattenOverWhite(QImage const& source);
};
