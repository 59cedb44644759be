/*
 * Holds the program's table of file kinds and moves icons between files and icon lists. Init()
 * builds the kind table, the sorted list of known extensions and the two import filters once.
 * After that every call only reads this state. An import goes ImportFromFile, then ImportByKind,
 * then RoadOf, which picks the reader for the suffix; the reader appends icons to the list and
 * reports an outcome and a reason. An export goes ExportAs, then RoadOf, then one writer, which
 * fills the written paths and returns the missing lines; file names come from EnsureFileName and
 * GetNotExistsFileName.
 */
#include "io/CServiceIcon.h"

#include "formats/CDataIcl.h"
#include "formats/CDataIcns.h"
#include "formats/CServiceConversion.h"
#include "formats/CServicePictureEncoder.h"
#include "io/CServicePictureHelper.h"
#include "io/LogIo.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <FreeImage.h>

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <new>

// The single shared instance: its kinds, filters and knownExtensions stay empty until Init() has
// run.
CServiceIcon theServiceIcon;

namespace {

using Bitmap = CServiceConversion::Bitmap;

// The patterns and entries of one of the two import filters, gathered row by row.
struct FilterGroup
{
    QStringList patterns;
    QStringList entries;

    // groupText must end with an opening parenthesis, which this closes: icons.Join("Files
    // Containing Icons (") gives "Files Containing Icons (*.ico *.icns *.icl *.dll *.exe);;Windows
    // Icon (*.ico);;…", the summary entry first and one entry per kind after it.
    QString Join(QString const& groupText) const
    {
        QStringList all = entries;
        all.prepend(groupText + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
        return all.join(QStringLiteral(";;"));
    }
};

QString Suffix(QString const& path)
{
    // Lower-cased text after the last dot, so "Photo.Backup.JPG" gives "jpg", which matches the
    // lower-case extensions of the table.
    return QFileInfo(path).suffix().toLower();
}

QString BaseName(QString const& path)
{
    // Text before the first dot, so "app.v2.ico" names its icon "app".
    return QFileInfo(path).baseName();
}

// On any failure the unique_ptr deletes the half-read icon, so the list gains an icon only when it
// loaded whole from the buffer.
bool AppendIconFromBytes(QByteArray& bytes, QString const& name, CDataIconList& list)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    auto icon = std::make_unique<CDataIcon>();
    if (!icon->Load(&buffer))
        return false;
    icon->SetName(name);
    list.Add(icon.release());
    return true;
}

} // namespace

CServiceIcon::CServiceIcon() = default;

CServiceIcon::~CServiceIcon() = default;

void CServiceIcon::AddKinds()
{
    using V = QVector<int>;
    // Each row follows the field order of _Ext: format id, description, MIME type, isImage,
    // isWritable, keepsTransparency, extensions, bit depths. Row order matters because FindKind
    // returns the first row with an extension and the filters list kinds in this order. The five
    // non-image rows come first and make up the icon filter.
    kinds = {
        {1, tr("Windows Icon"), "image/x-icon", false, true, true, {"ico"}, V{1, 4, 8, 16, 24, 32}},
        {-1, tr("Macintosh Icon"), "", false, true, true, {"icns"}, V{1, 4, 8, 24, 32}},
        {-1, tr("Icon Library"), "", false, true, true, {"icl"}, V{}},
        {-1, tr("Dynamic-link Library"), "", false, true, true, {"dll"}, V{}},
        {-1, tr("Windows Executable File"), "application/exe", false, false, true, {"exe"}, V{}},
        {0, tr("Windows Bitmap"), "image/bmp", true, true, false, {"bmp"}, V{8, 24}},
        {13, tr("Portable Network Graphics"), "image/png", true, true, true, {"png"}, V{8, 24, 32}},
        {25, tr("Graphics Interchange Format"), "image/gif", true, true, true, {"gif"}, V{8}},
        {31, tr("JPEG-2000 File Format"), "image/jp2", true, true, true, {"jp2"}, V{24, 32}},
        {2, tr("JPEG - JFIF Compliant"), "image/jpeg", true, true, false,
         {"jpg", "jpeg", "jif", "jpe"}, V{24}},
        {20, tr("Adobe Photoshop"), "image/psd", true, false, false, {"psd"}, V{}},
        {17, tr("Truevision Targa"), "image/tga", true, true, true, {"tga", "targa"}, V{8, 24, 32}},
        {18, tr("Tagged Image File Format"), "image/tiff", true, true, true, {"tif", "tiff"},
         V{8, 24, 32}},
        {24, tr("DirectX Surface"), "image/dds", true, false, false, {"dds"}, V{}},
        {29, tr("ILM OpenEXR"), "image/exr", true, false, false, {"exr"}, V{}},
        {27, tr("Raw fax format CCITT G.3"), "image/fax-g3", true, false, false, {"g3"}, V{}},
        {26, tr("High Dynamic Range Image"), "image/hdr", true, false, false, {"hdr"}, V{}},
        {5, tr("IFF Interleaved Bitmap"), "image/iff", true, false, false, {"iff", "lbm"}, V{}},
        {4, tr("C64 Koala Graphics"), "image/koala", true, false, false, {"koa"}, V{}},
        {6, tr("Multiple Network Graphics"), "video/x-mng", true, false, false, {"mng"}, V{}},
        {9, tr("Kodak PhotoCD)"), "image/x-photo-cd", true, false, false, {"pcd"}, V{}},
        {10, tr("Zsoft Paintbrush"), "image/x-pcx", true, false, false, {"pcx"}, V{}},
        {32, tr("Portable floatmap"), "image/pfm", true, false, false, {"pfm"}, V{}},
        {33, tr("Macintosh PICT"), "image/x-pict", true, false, false, {"pct", "pict", "pic"}, V{}},
        {7, tr("Portable Network Media"), "image/pnm", true, true, false, {"pbm", "pgm", "ppm"},
         V{1, 8, 24}},
        {16, tr("Sun Raster Image"), "image/x-cmu-raster", true, false, false, {"ras"}, V{}},
        {28, tr("SGI Image Format"), "image/sgi", true, false, false, {"sgi"}, V{}},
        {19, tr("Wireless Bitmap"), "image/vnd.wap.wbmp", true, true, false, {"wap", "wbmp", "wbm"},
         V{1}},
        {22, tr("X11 Bitmap Format"), "image/x-xbitmap", true, false, false, {"xbm"}, V{}},
        {23, tr("X11 Pixmap Format"), "image/xpm", true, true, false, {"xpm"}, V{8, 24}},
    };
}

void CServiceIcon::Init()
{
    AddKinds();
    qCDebug(lcIo) << "file kinds:" << kinds.count();

    // Kinds with isImage go to the picture filter and all others to the icon filter, each
    // gathering its "*.ext" patterns and its own entry.
    FilterGroup icons;
    FilterGroup pictures;
    for (_Ext const& kind : std::as_const(kinds)) {
        knownExtensions += kind.extensions;
        FilterGroup& group = kind.isImage ? pictures : icons;
        group.patterns += Patterns(kind);
        group.entries += FilterEntry(kind);
    }
    // Sorted once here; HasExt and ImportByKind only look values up in it afterwards.
    std::sort(knownExtensions.begin(), knownExtensions.end());

    iconFilter = icons.Join(QStringLiteral("Files Containing Icons ("));
    imageFilter = pictures.Join(QStringLiteral("All supported files ("));
}

QStringList CServiceIcon::Patterns(_Ext const& kind)
{
    QStringList patterns;
    for (QString const& extension : kind.extensions)
        patterns += QStringLiteral("*.") + extension;
    return patterns;
}

QString CServiceIcon::FilterEntry(_Ext const& kind)
{
    return QStringLiteral("%1 (%2)").arg(kind.description, Patterns(kind).join(QLatin1Char(' ')));
}

int CServiceIcon::FindKind(QString const& extension, bool writablePictureOnly) const
{
    // Table order decides ties and the match ignores case, so "JPG" finds the JPEG row. With
    // writablePictureOnly, icon containers and read-only pictures are passed over, so "exe" or
    // "psd" then gives -1.
    for (int row = 0; row < kinds.count(); ++row) {
        _Ext const& kind = kinds[row];
        if (writablePictureOnly && !(kind.isImage && kind.isWritable))
            continue;
        if (kind.extensions.contains(extension, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

QString CServiceIcon::GetFilter(QString extension, bool onePattern) const
{
    int const row = FindKind(extension, false);
    if (row < 0)
        return QString();
    _Ext const& kind = kinds[row];
    // onePattern keeps only the first extension: "jpeg" gives "JPEG - JFIF Compliant (*.jpg)".
    if (onePattern)
        return QStringLiteral("%1 (*.%2)").arg(kind.description, kind.extensions.first());
    return FilterEntry(kind);
}

CServiceIcon::_Ext CServiceIcon::GetExt(QString extension) const
{
    int const row = FindKind(extension, false);
    // An unknown extension gives a default _Ext: imageFormat -1, no extensions, every flag false.
    return row < 0 ? _Ext() : kinds[row];
}

bool CServiceIcon::HasExt(QString extension) const
{
    qCDebug(lcIo) << extension;
    qCDebug(lcIo) << knownExtensions;
    // Trimmed and lower-cased first, so " ICO " counts as known.
    return knownExtensions.contains(extension.trimmed().toLower());
}

bool CServiceIcon::ImportFromFile(QString path, CDataIconList& list, QSize maxImageSize, int* count,
                                  ReadOutcome* outcome, QString* reason, CServicePictureHelper* pictures) const
{
    // Icons already in the list are left alone; only those appended from here on are counted or
    // dropped.
    qsizetype const before = list.icons.count();
    ReadOutcome reached = ReadOutcome::NotRead;
    QString why;
    bool result = false;
    try {
        result = ImportByKind(path, list, maxImageSize, reached, why, pictures);
    } catch (std::bad_alloc const&) {
        // The memory ran out inside a reader: the file is not read, and the import goes on.
        DropIconsFrom(list, before);
        // Set again after the drop because the reader may have set a different outcome before
        // memory ran out.
        reached = ReadOutcome::NotRead;
        why = tr("it would take more memory than this computer can give");
    }
    // The count is what this file added after any drop: 0 when memory ran out, and also the icons
    // of a library read in part that returned false.
    if (count)
        *count = static_cast<int>(list.icons.count() - before);
    if (outcome)
        *outcome = reached;
    if (reason)
        *reason = why;
    return result;
}

void CServiceIcon::DropIconsFrom(CDataIconList& list, qsizetype first)
{
    // Every icon appended since first, in list order; the call is skipped when nothing was
    // appended.
    QList<CDataIcon*> added = list.icons.mid(first);
    if (!added.isEmpty())
        list.Remove(added);
}

bool CServiceIcon::ImportByKind(QString const& path, CDataIconList& list, QSize maxImageSize,
                                ReadOutcome& outcome, QString& reason, CServicePictureHelper* pictures) const
{
    QString const suffix = Suffix(path);
    // Skipped is the outcome of a folder, which reaches no reader.
    outcome = ReadOutcome::Skipped;
    if (QFileInfo(path).isDir())
        return false;
    // Suffix() lower-cases, so "ICON.PNG" matches "png" here.
    if (!knownExtensions.contains(suffix)) {
        outcome = ReadOutcome::KindNotRead;
        reason = tr("Pictavo does not read this kind of file");
        return false;
    }
    // Each reader sets outcome and reason itself, overriding the Skipped set above.
    return RoadOf(suffix).import(path, list, maxImageSize, outcome, reason, pictures);
}

CServiceIcon::_Road const& CServiceIcon::RoadOf(QString const& suffix)
{
    // An .exe is read as a library but never written: the pictures' writer, finding no picture
    // kind of that suffix, names every icon as not written.
    static _Road const roads[] = {
        {{"icl", "dll"}, &ImportIconLibrary, &CServiceIcon::ExportIconLibrary},
        {{"exe"}, &ImportIconLibrary, &CServiceIcon::ExportPictures},
        {{"ico"}, &ImportWindowsIcon, &CServiceIcon::ExportWindowsIcons},
        {{"icns"}, &ImportMacintoshIcon, &CServiceIcon::ExportMacintoshIcons},
        {{}, &ImportPicture, &CServiceIcon::ExportPictures},
    };
    // The last road is left out of the search and is also its end iterator, so any suffix named by
    // no earlier road gets the picture road: "png" finds nothing among the first four and lands
    // there.
    auto const pictures = std::end(roads) - 1;
    return *std::find_if(std::begin(roads), pictures,
                         [&suffix](_Road const& road) { return road.suffixes.contains(suffix); });
}

bool CServiceIcon::ImportIconLibrary(QString const& path, CDataIconList& list, QSize, ReadOutcome& outcome,
                                     QString& reason, CServicePictureHelper*)
{
    qsizetype const before = list.icons.count();
    CDataIcl library(path);
    int const code = library.Load(&list);
    // Whatever the file holds and the reader left out is told; a file of which nothing was read
    // is not read, also when its reader ended without a fault.
    reason = library.LossReason();
    // A library read with no fault but with a loss reason is still not whole.
    bool const whole = code == CDataIcl::NoError && reason.isEmpty();
    // Example: a library whose reader stopped after appending 3 icons is ReadInPart; one that
    // appended none is NotRead, whatever the error code.
    outcome = whole ? ReadOutcome::Read : list.icons.count() > before ? ReadOutcome::ReadInPart : ReadOutcome::NotRead;
    // The icons read before a fault keep the names the reader gave them, none.
    if (code != CDataIcl::NoError || outcome == ReadOutcome::NotRead)
        return false;
    QString const name = BaseName(path);
    // Only icons appended by this call with blank names get the file's base name; named ones keep
    // theirs.
    for (qsizetype i = before; i < list.icons.count(); ++i) {
        if (list.icons[i]->name().trimmed().isEmpty())
            list.icons[i]->SetName(name);
    }
    return true;
}

namespace {

// In the user's words, what an icon file's read left out of the images it lists and why; empty
// when every image was read.
QString IconFileReason(CDataIcon::_FileRead const& read, qsizetype images)
{
    using End = CDataIcon::_FileRead::End;
    // An end before the directory was read gives one cause and no image count.
    switch (read.end) {
    case End::NotOpened:
        return CServiceIcon::tr("the file could not be opened");
    case End::NoHeader:
        return CServiceIcon::tr("the file is too short to be an icon file");
    case End::DirectoryCut:
        if (read.listed == 1)
            return CServiceIcon::tr("its directory lists 1 image, more than the file holds");
        return CServiceIcon::tr("its directory lists %1 images, more than the file holds").arg(read.listed);
    case End::Whole:
        break;
    }
    // A whole read of an empty directory is reported even though images also equals 0.
    if (read.listed == 0)
        return CServiceIcon::tr("the file lists no image");
    // Every listed image read: no reason, which the callers take as a whole read.
    if (images == read.listed)
        return QString();
    QStringList causes;
    if (read.outside > 0)
        causes += read.outside == 1 ? CServiceIcon::tr("1 lies past the end of the file")
                                    : CServiceIcon::tr("%1 lie past the end of the file").arg(read.outside);
    if (read.undecoded > 0)
        causes += CServiceIcon::tr("%1 could not be decoded").arg(read.undecoded);
    if (read.repeated > 0)
        causes += read.repeated == 1 ? CServiceIcon::tr("1 repeats an image read before")
                                     : CServiceIcon::tr("%1 repeat an image read before").arg(read.repeated);
    if (read.overlapping > 0)
        causes += read.overlapping == 1
                      ? CServiceIcon::tr("1 overlaps other images more than a file of this size may")
                      : CServiceIcon::tr("%1 overlap other images more than a file of this size may")
                            .arg(read.overlapping);
    if (read.overBudget > 0)
        causes += CServiceIcon::tr("%1 would take more memory than a file of this size may").arg(read.overBudget);
    QString const counted = read.listed == 1 ? CServiceIcon::tr("%1 of 1 image").arg(images)
                                             : CServiceIcon::tr("%1 of %2 images").arg(images).arg(read.listed);
    // Example: 5 listed, 3 read, 1 outside, 1 undecoded gives "3 of 5 images: 1 lies past the end
    // of the file; 1 could not be decoded".
    return counted + QStringLiteral(": ") + causes.join(QStringLiteral("; "));
}

} // namespace

bool CServiceIcon::ImportWindowsIcon(QString const& path, CDataIconList& list, QSize, ReadOutcome& outcome,
                                     QString& reason, CServicePictureHelper*)
{
    auto icon = std::make_unique<CDataIcon>();
    CDataIcon::_FileRead read;
    bool const loaded = icon->Load(path, &read);
    // The reason is built even when the load failed, so a file that could not be opened still has
    // one.
    reason = IconFileReason(read, icon->images.size());
    // A loaded icon with any reason was read in part.
    outcome = !loaded ? ReadOutcome::NotRead : reason.isEmpty() ? ReadOutcome::Read : ReadOutcome::ReadInPart;
    if (!loaded)
        return false;
    icon->SetName(BaseName(path));
    list.Add(icon.release());
    return true;
}

bool CServiceIcon::ImportMacintoshIcon(QString const& path, CDataIconList& list, QSize, ReadOutcome& outcome,
                                       QString& reason, CServicePictureHelper*)
{
    auto icon = std::make_unique<CDataIcon>();
    CDataIcns file(path);
    // Stays NotRead unless the file loaded without error and gave at least one image.
    outcome = ReadOutcome::NotRead;
    int const loaded = file.Load(icon.get());
    // Every element left out, and every file not read, has its reason.
    reason = file.CutReason();
    if (loaded != CDataIcns::NoError || icon->images.isEmpty())
        return false;
    // The cut reason may be non-empty even on success, when elements were left out.
    outcome = reason.isEmpty() ? ReadOutcome::Read : ReadOutcome::ReadInPart;
    icon->SetName(BaseName(path));
    list.Add(icon.release());
    return true;
}

bool CServiceIcon::ImportPicture(QString const& path, CDataIconList& list, QSize maxImageSize, ReadOutcome& outcome,
                                 QString& reason, CServicePictureHelper* pictures)
{
    // A call without a session of its own gets one for this picture alone.
    std::unique_ptr<CServicePictureHelper> own;
    // The session made here is destroyed when this call returns.
    if (!pictures) {
        own = std::make_unique<CServicePictureHelper>();
        pictures = own.get();
    }
    CServicePictureImport::_Result result = pictures->Import(path, maxImageSize);
    reason = result.reason;
    // Only a Skipped result keeps that outcome; every other kind that is not an icon counts as a
    // file not read.
    outcome = result.kind == CServicePictureImport::Kind::Skipped ? ReadOutcome::Skipped : ReadOutcome::NotRead;
    if (result.kind != CServicePictureImport::Kind::Icon)
        return false;
    // The helper's bytes must still load as an icon; if they do not, the decoder's reason is
    // replaced.
    if (!AppendIconFromBytes(result.icon, BaseName(path), list)) {
        reason = tr("the picture decoder's icon could not be read");
        return false;
    }
    // An icon with a reason is of a picture read in part.
    outcome = reason.isEmpty() ? ReadOutcome::Read : ReadOutcome::ReadInPart;
    return true;
}

void CServiceIcon::EnsureFileName(QString& name) const
{
    // Built once and shared by every call. Backslash and the characters / : * ? " < > | are
    // removed, so "a/b:c" becomes "abc".
    static QRegularExpression const forbidden(QStringLiteral("[/:*?\"<>|]"));
    name.remove(QLatin1Char('\\'));
    name.remove(forbidden);
}

QString CServiceIcon::GetNotExistsFileName(QString const& folder, QString const& stem,
                                           QString const& extension) const
{
    QString const prefix = folder + QLatin1Char('/') + stem;
    QString const dotExtension = QLatin1Char('.') + extension;
    QString candidate = prefix + dotExtension;
    // A dangling link fails exists() but still takes the name. Example: in "/out" with "app.ico"
    // and "app(2).ico" present, the result is "/out/app(3).ico".
    for (int k = 2; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++k)
        candidate = prefix + QLatin1Char('(') + QString::number(k) + QLatin1Char(')') + dotExtension;
    return candidate;
}

QStringList CServiceIcon::ExportAs(QList<CDataIcon*>& icons, QString extension, QString folder,
                                   QStringList& written) const
{
    QStringList missing;
    (this->*RoadOf(extension.toLower()).exportTo)(icons, extension, folder, written, missing);
    return missing;
}

QString CServiceIcon::IconFilePath(CDataIcon* icon, QString const& extension, QString const& folder) const
{
    // The stem is the icon's name with forbidden characters removed, made unique within folder.
    QString stem = icon->name();
    EnsureFileName(stem);
    return GetNotExistsFileName(folder, stem, extension);
}

QString CServiceIcon::IconLabel(CDataIcon const* icon)
{
    // A blank or all-space name gets the placeholder label.
    QString const name = icon->name().trimmed();
    return name.isEmpty() ? tr("(no name)") : name;
}

// One multi-argument arg(): a name's own "%1" stays as it is.
QString CServiceIcon::ImageLabel(CDataIcon const* icon, CDataIconImage const* image)
{
    return tr("%1: %2x%3, %4 bits")
        .arg(IconLabel(icon), QString::number(image->width()), QString::number(image->height()),
             QString::number(image->depth));
}

// What was not written, with the file and the system's reason when writing the file failed.
QString CServiceIcon::FailureLine(QString const& label, QString const& path, QString const& reason)
{
    // No reason means the file was never attempted or its writer gave none, so only the label is
    // listed.
    if (reason.isEmpty())
        return label;
    return tr("%1 (%2: %3)").arg(label, QDir::toNativeSeparators(path), reason);
}

void CServiceIcon::ExportIconLibrary(QList<CDataIcon*>& icons, QString const& extension,
                                     QString const& folder, QStringList& written, QStringList& missing) const
{
    // All icons go into one library file named after the first icon.
    if (icons.isEmpty())
        return;
    QString const path = IconFilePath(icons.first(), extension, folder);
    CDataIcl file(path);
    int const result = file.Save(icons);
    if (result == CDataIcl::NoError) {
        written += path;
        return;
    }
    // One failed save loses every icon, so each is listed with the same path and error.
    for (CDataIcon const* icon : std::as_const(icons))
        missing += FailureLine(IconLabel(icon), path, file.errorString);
}

void CServiceIcon::ExportWindowsIcons(QList<CDataIcon*>& icons, QString const& extension,
                                      QString const& folder, QStringList& written, QStringList& missing) const
{
    for (CDataIcon* icon : icons) {
        QString const path = IconFilePath(icon, extension, folder);
        // Written aside and renamed over the path only when complete, as the icon's own Save does,
        // here so that a failure can say why.
        QSaveFile file(path);
        // QSaveFile replaces nothing until commit(), so a failed write leaves any file at path as
        // it was.
        if (!file.open(QIODevice::WriteOnly) || !icon->Save(&file, CDataIcon::Icon, -1, 0, 0) || !file.commit()) {
            // No file-system error means the icon's own Save refused, and the line then carries no
            // path or reason.
            missing += FailureLine(IconLabel(icon), path, file.error() == QFileDevice::NoError ? QString() : file.errorString());
            continue;
        }
        written += path;
        // The file is written, but images the icon format cannot hold are named one by one.
        for (CDataIconImage const* image : std::as_const(icon->images)) {
            if (!CDataIcon::IsWritable(image))
                missing += ImageLabel(icon, image);
        }
    }
}

void CServiceIcon::ExportMacintoshIcons(QList<CDataIcon*>& icons, QString const& extension,
                                        QString const& folder, QStringList& written, QStringList& missing) const
{
    for (CDataIcon* icon : icons) {
        QString const path = IconFilePath(icon, extension, folder);
        CDataIcns file(path);
        // A failed save names the whole icon; a successful one may still have left images out.
        if (file.Save(icon) != CDataIcns::NoError) {
            missing += FailureLine(IconLabel(icon), path, file.errorString);
            continue;
        }
        written += path;
        // leftOut holds indices into this icon's images.
        for (qsizetype index : std::as_const(file.leftOut))
            missing += ImageLabel(icon, icon->images[index]);
    }
}

void CServiceIcon::ExportPictures(QList<CDataIcon*>& icons, QString const& extension,
                                  QString const& folder, QStringList& written, QStringList& missing) const
{
    // Found once for all icons; -1 when the extension is no writable picture kind, as for "exe",
    // and then every icon is listed whole as missing.
    int const row = FindKind(extension, true);
    for (CDataIcon* icon : icons) {
        if (row < 0) {
            missing += IconLabel(icon);
            continue;
        }
        QString stem = icon->name();
        EnsureFileName(stem);
        // Each image becomes a file of its own; a failure lists that image alone and the others
        // are still tried.
        for (CDataIconImage* image : std::as_const(icon->images)) {
            QString path;
            QString reason;
            if (!ExportPicture(image, kinds[row], stem, extension, folder, written, path, reason))
                missing += FailureLine(ImageLabel(icon, image), path, reason);
        }
    }
}

bool CServiceIcon::ExportPicture(CDataIconImage* image, _Ext const& kind, QString const& stem,
                                 QString const& extension, QString const& folder,
                                 QStringList& written, QString& path, QString& reason) const
{
    // An image without pixel data is named 0x0.
    int const width = image->pixel ? image->pixel->width : 0;
    int const height = image->pixel ? image->pixel->height : 0;
    // Example: stem "app", 32x32, depth 24 gives "app_32x32_24", then "app_32x32_24(2)" if the
    // file exists.
    QString const base = QStringLiteral("%1_%2x%3_%4")
        .arg(stem, QString::number(width), QString::number(height), QString::number(image->depth));
    path = GetNotExistsFileName(folder, base, extension);
    QString const fileName = base + QLatin1Char('.') + extension;
    // Checks the extension against FreeImage's own list, without the "(k)" suffix; on failure path
    // is set but reason stays empty, so the line names only the image.
    if (FreeImage_GetFIFFromFilename(fileName.toUtf8().constData()) == FIF_UNKNOWN)
        return false;
    CServiceConversion conversion;
    // The conversion follows the kind's transparency flag and the depths it can hold.
    Bitmap const bitmap(conversion.ConvertIconImageToFreeImage(image, kind.keepsTransparency, kind.bitDepths));
    // A conversion that gives no bitmap fails without a reason.
    if (!bitmap || !SavePicture(kind.imageFormat, bitmap.get(), path, 0, &reason))
        return false;
    written += path;
    return true;
}

// The bitmap is checked and encoded in memory, then written in one go: a picture that the
// image library refuses leaves no empty or partial file behind, and a file already there
// stays as it was.
bool CServiceIcon::SavePicture(int format, FIBITMAP* bitmap, QString const& path, int flags, QString* reason)
{
    QByteArray bytes;
    // An encoder refusal returns before any file is opened and leaves reason unset.
    if (!CServicePictureEncoder::Encode(format, bitmap, flags, bytes))
        return false;
    QSaveFile file(path);
    // A short write falls through to commit being skipped, so nothing replaces the path.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}
