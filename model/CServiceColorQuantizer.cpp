/*
 * Reduces a true-colour image to a palette in one of two ways. OctreeQuantized feeds each opaque
 * pixel down an octree of COctreeNode, merging the deepest, least used inner node whenever the
 * leaves outnumber maxColors, then numbers the leaves into the palette and maps every pixel to its
 * leaf's colour. All inner nodes share the reduction list behind a head node in OctreeQuantized's
 * frame; the constructor, SetColor and GetQuantized keep that list in order and the leaf count
 * right, and FillPalette must run before GetPaletteIndex. WebSafeQuantized computes a cube index
 * straight from each pixel. Both keep each pixel's alpha and turn fully transparent pixels into 0.
 */
#include "model/CServiceColorQuantizer.h"

#include "model/CDataPalette.h"

#include <QImage>

#include <memory>

namespace {

// Calls visit(pixel) for every pixel of an ARGB32 image and stores what it returns.
template <typename Visit>
QImage MapPixels(QImage const& image, Visit visit)
{
    // The source must already be 32 bits a pixel, which every caller ensures by converting first,
    // because its scan lines are read as QRgb.
    QImage target(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb const* in = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out[x] = visit(in[x]);
    }
    return target;
}

QRgb WithAlpha(unsigned int color, QRgb pixel)
{
    // Example: colour 0xFF102030 and pixel 0x80FFFFFF give 0x80102030.
    return (color & 0x00FFFFFF) | (pixel & 0xFF000000);
}

} // namespace

CServiceColorQuantizer::COctreeNode::COctreeNode()
    : leaf(false), level(0), children{}, count(0), red(0), green(0), blue(0), next(nullptr),
      prev(nullptr)
{
}

CServiceColorQuantizer::COctreeNode::COctreeNode(int level, COctreeNode* head, int& leafCount)
    : leaf(level == 0), level(level), children{}, count(0), red(0), green(0), blue(0),
      next(nullptr), prev(nullptr)
{
    // A leaf joins no list and only adds to leafCount, since only inner nodes are ever merged.
    if (leaf) {
        ++leafCount;
        return;
    }
    if (!head)
        return;
    // A new inner node goes right behind the head, and UpdatePosition then moves it towards the
    // end past the nodes that sort before it.
    prev = head;
    next = head->next;
    if (next)
        next->prev = this;
    head->next = this;
    UpdatePosition();
}

CServiceColorQuantizer::COctreeNode::~COctreeNode()
{
    // Unlinking first keeps the list free of freed nodes whatever the order of destruction.
    Remove();
    for (COctreeNode* child : children)
        delete child;
}

int CServiceColorQuantizer::COctreeNode::ChildIndex(int r, int g, int b) const
{
    // Takes bit `level` of each channel, with red as the highest bit. At level 7, r = 200, g =
    // 100, b = 130 give 1·4 + 0·2 + 1 = 5. Only levels 7 to 1 split, so a leaf at level 0 stands
    // for colours that differ only in bit 0.
    return ((r >> level) & 1) << 2 | ((g >> level) & 1) << 1 | ((b >> level) & 1);
}

void CServiceColorQuantizer::COctreeNode::SetColor(int r, int g, int b, COctreeNode* head,
                                                   int& leafCount)
{
    COctreeNode* node = this;
    for (;;) {
        // Each node on the path counts the pixel before its place is updated. As a result, a
        // node's count always equals the pixels of all the leaves below it.
        ++node->count;
        if (node->leaf) {
            node->red += r;
            node->green += g;
            node->blue += b;
            return;
        }
        // Among inner nodes only the root has no next, and it stays last, so it never needs
        // moving.
        if (node->next)
            node->UpdatePosition();
        COctreeNode*& child = node->children[node->ChildIndex(r, g, b)];
        if (!child)
            child = new COctreeNode(node->level - 1, head, leafCount);
        node = child;
    }
}

// Merges the children, all leaves by the order of the reduction list, into this node.
void CServiceColorQuantizer::COctreeNode::GetQuantized(int& leafCount)
{
    for (COctreeNode*& child : children) {
        if (!child)
            continue;
        red += child->red;
        green += child->green;
        blue += child->blue;
        delete child;
        child = nullptr;
        --leafCount;
    }
    // The node's count already holds every pixel of its children, so only the sums move. leafCount
    // falls by the number of children merged and rises by one: three children lower it by 2, while
    // a single child leaves it unchanged.
    leaf = true;
    ++leafCount;
}

void CServiceColorQuantizer::COctreeNode::FillPalette(CDataPalette& palette, int& next)
{
    if (!leaf) {
        for (COctreeNode* child : children) {
            if (child)
                child->FillPalette(palette, next);
        }
        return;
    }
    // Leaves are numbered depth first in child-index order. Each colour is the leaf's average,
    // made opaque; count is at least 1 at any leaf, because a leaf is made only on a pixel's path.
    palette.Set(next, 0xFF000000u | unsigned(red / count) << 16 | unsigned(green / count) << 8
                          | unsigned(blue / count));
    // From here on count holds the leaf's palette index, which GetPaletteIndex returns.
    count = next;
    ++next;
}

int CServiceColorQuantizer::COctreeNode::GetPaletteIndex(int r, int g, int b) const
{
    COctreeNode const* node = this;
    // Meaningful only after FillPalette, when the leaves hold palette indices.
    while (node && !node->leaf)
        node = node->children[node->ChildIndex(r, g, b)];
    return node ? node->count : -1;
}

void CServiceColorQuantizer::COctreeNode::Remove()
{
    // Clearing both links makes a later Remove a no-op, as when the destructor runs on a node
    // already unlinked for merging.
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    next = nullptr;
    prev = nullptr;
}

void CServiceColorQuantizer::COctreeNode::InsertBefore(COctreeNode* node)
{
    // Expects this node to be unlinked and node to have a predecessor, which the head gives every
    // node behind it.
    next = node;
    prev = node->prev;
    if (prev)
        prev->next = this;
    node->prev = this;
}

// Counts only grow, so a node only ever moves towards the end of the list.
void CServiceColorQuantizer::COctreeNode::UpdatePosition()
{
    COctreeNode* place = next;
    // Walks past lower levels and, on its own level, past counts not above its own, so ties move
    // behind. Example: head, A(1, 3), B(1, 5), C(2, 1), root; A reaching count 6 passes B and
    // stops at C, giving head, B, A, C, root. The root stops the walk for any lower node, so place
    // is null only for the root.
    while (place && place->level <= level && (place->level < level || place->count <= count))
        place = place->next;
    if (!place || place == next)
        return;
    Remove();
    InsertBefore(place);
}

bool CServiceColorQuantizer::Quantized(QuantizeType type, QImage& source, QImage& target,
                                       CDataPalette& palette, int maxColors)
{
    if (type == QuantizeOctree)
        return OctreeQuantized(source, target, palette, maxColors);
    return WebSafeQuantized(source, target, palette, maxColors);
}

bool CServiceColorQuantizer::OctreeQuantized(QImage& source, QImage& target, CDataPalette& palette,
                                             int maxColors)
{
    QImage const image = source.convertToFormat(QImage::Format_ARGB32);
    int leafCount = 0;
    COctreeNode head;
    // root is declared after head so that it is destroyed first: the destructors unlink nodes
    // whose prev may be head.
    auto const root = std::make_unique<COctreeNode>(7, &head, leafCount);
    for (int y = 0; y < image.height(); ++y) {
        QRgb const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only opaque pixels shape the tree, and with it the palette.
            if (qAlpha(row[x]) != 255)
                continue;
            root->SetColor(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), &head, leafCount);
            // Reducing after each pixel keeps the leaves near maxColors as the tree grows. The
            // loop stops once the root heads the list, since the root is never merged; by then all
            // its children, at most eight, are leaves.
            while (leafCount > maxColors && head.next != root.get()) {
                COctreeNode* reduced = head.next;
                reduced->Remove();
                reduced->GetQuantized(leafCount);
            }
        }
    }
    // With no opaque pixel the root has no children, leafCount is 0 and the palette is empty.
    palette.Create(leafCount, 0);
    int next = 0;
    root->FillPalette(palette, next);
    target = MapPixels(image, [&](QRgb pixel) -> QRgb {
        // Fully transparent pixels take no palette entry and become 0.
        if (qAlpha(pixel) == 0)
            return 0;
        int index = root->GetPaletteIndex(qRed(pixel), qGreen(pixel), qBlue(pixel));
        // A partly transparent colour that no opaque pixel led into the tree.
        if (index < 0)
            index = palette.IndexOf(qRed(pixel), qGreen(pixel), qBlue(pixel));
        // QList::value gives 0 for an index out of range.
        return WithAlpha(palette.colors.value(index), pixel);
    });
    return true;
}

bool CServiceColorQuantizer::WebSafeQuantized(QImage& source, QImage& target, CDataPalette& palette,
                                              int)
{
    palette.CreateWebSafe();
    target = MapPixels(source.convertToFormat(QImage::Format_ARGB32), [&](QRgb pixel) -> QRgb {
        if (qAlpha(pixel) == 0)
            return 0;
        // (c + 1) / 43 maps 0..41 to 0, 42..84 to 1, and so on up to 214..255 to 5. For example,
        // (255, 128, 0) gives 36·5 + 6·3 + 0 = 198. The index counts in base six with red as the
        // highest digit, the order the palette is read in.
        int const index = 36 * ((qRed(pixel) + 1) / 43) + 6 * ((qGreen(pixel) + 1) / 43)
                          + (qBlue(pixel) + 1) / 43;
        return WithAlpha(palette.colors.value(index), pixel);
    });
    return true;
}

QImage CServiceColorQuantizer::FlattenOverWhite(QImage const& source)
{
    return MapPixels(source.convertToFormat(QImage::Format_ARGB32), [](QRgb pixel) -> QRgb {
        int const alpha = qAlpha(pixel);
        if (alpha == 0 || alpha == 255)
            return pixel;
        // Blends over white, weighted by alpha: channel 0 at alpha 128 gives 0 + 127 = 127, and
        // channel 255 gives 128 + 127 = 255. Pixels with alpha 0 are returned unchanged and stay
        // transparent.
        auto blend = [alpha](int channel) { return channel * alpha / 255 + (255 - alpha); };
        return qRgba(blend(qRed(pixel)), blend(qGreen(pixel)), blend(qBlue(pixel)), 255);
    });
}
