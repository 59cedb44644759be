/*
 * Turns FreeImage format codes into phrases with an article for the user's messages, through a
 * linear lookup in one table. It also decides whether a file's content kind contradicts the kind
 * its name gives. Formats missing from the table get an empty name and are never reported as
 * misnamed.
 */
#include "formats/CPictureKind.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>

namespace {

// Whether the kind's signature is distinct enough that bytes which bear it are of that kind: the
// kinds without one, or with a byte or two that other data often starts with, are not told.
struct KindName
{
    FREE_IMAGE_FORMAT format;
    char const* name;
    // Only the content format's flag is consulted by Misnamed; the named format's flag plays no
    // part.
    bool distinct;
};

// The six Netpbm formats share the phrase "a Netpbm", and Misnamed compares phrases, so a PPM file
// named as a PGM is not reported.
KindName const theKindNames[] = {
    {FIF_BMP, "a BMP", true},         {FIF_ICO, "an ICO", true},       {FIF_JPEG, "a JPEG", true},
    {FIF_JNG, "a JNG", true},         {FIF_KOALA, "a Koala", false},   {FIF_IFF, "an IFF", true},
    {FIF_MNG, "an MNG", true},        {FIF_PBM, "a Netpbm", true},     {FIF_PBMRAW, "a Netpbm", true},
    {FIF_PCD, "a Photo CD", false},   {FIF_PCX, "a PCX", false},       {FIF_PGM, "a Netpbm", true},
    {FIF_PGMRAW, "a Netpbm", true},   {FIF_PNG, "a PNG", true},        {FIF_PPM, "a Netpbm", true},
    {FIF_PPMRAW, "a Netpbm", true},   {FIF_RAS, "a Sun raster", true}, {FIF_TARGA, "a TGA", false},
    {FIF_TIFF, "a TIFF", true},       {FIF_WBMP, "a WBMP", false},     {FIF_PSD, "a PSD", true},
    {FIF_CUT, "a CUT", false},        {FIF_XBM, "an XBM", false},      {FIF_XPM, "an XPM", true},
    {FIF_DDS, "a DDS", true},         {FIF_GIF, "a GIF", true},        {FIF_HDR, "an HDR", true},
    {FIF_FAXG3, "a G3 fax", false},   {FIF_SGI, "an SGI", true},       {FIF_EXR, "an EXR", true},
    {FIF_J2K, "a J2K", true},         {FIF_JP2, "a JP2", true},        {FIF_PFM, "a PFM", true},
    {FIF_PICT, "a PICT", false},      {FIF_RAW, "a camera raw", false}, {FIF_WEBP, "a WebP", true},
    {FIF_JXR, "a JPEG XR", true},
};

KindName const* NameOf(int format)
{
    auto const found = std::find_if(std::begin(theKindNames), std::end(theKindNames),
                                    [format](KindName const& kind) { return kind.format == format; });
    // The first entry with the format wins; a format not in the table gives null.
    return found == std::end(theKindNames) ? nullptr : found;
}

} // namespace

QString CPictureKind::Name(int format)
{
    KindName const* const kind = NameOf(format);
    return kind ? QString::fromLatin1(kind->name) : QString();
}

bool CPictureKind::Misnamed(int named, int content, QString& reason)
{
    // For example, a name of FIF_TARGA with PNG content gives "it holds a PNG picture, not a TGA
    // one". The reverse gives false, since the TGA entry is not distinct.
    KindName const* const name = NameOf(named);
    KindName const* const found = NameOf(content);
    // The Netpbm kinds share one reader, and one name.
    if (!name || !found || !found->distinct || std::strcmp(name->name, found->name) == 0)
        return false;
    reason = tr("it holds %1 picture, not %2 one").arg(QString::fromLatin1(found->name), QString::fromLatin1(name->name));
    return true;
}
