#include "formats/CDataIcl.h"

#include "model/CByteReader.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPalette.h"
#include "model/CDataPixel.h"
#include "model/CServiceParallel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kPeSignature = 0x00004550u;   // "PE\0\0"
constexpr long long kHeadersSize = 352;                // DOS header, PE headers, one section header

// PE resource trees have three levels: type, name and language. The reader walks the first two
// and reads the language level through its first entry only, so a deeper subdirectory can only
// come from a directory that points back into the tree.
constexpr int kWalkedLevels = 2;

void PutU16(QByteArray& bytes, int offset, std::uint32_t value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8 & 0xFF);
}

void PutU32(QByteArray& bytes, int offset, std::uint32_t value)
{
    PutU16(bytes, offset, value & 0xFFFF);
    PutU16(bytes, offset + 2, value >> 16);
}

void Write(QIODevice& file, QByteArray const& bytes)
{
    if (file.write(bytes) != bytes.size())
        throw CDataIcl::WriteFailed;
}

QByteArray Directory(std::uint32_t entries, std::uint32_t day)
{
    QByteArray bytes(16, '\0');
    PutU32(bytes, 4, day);
    PutU16(bytes, 14, entries);
    return bytes;
}

void AppendEntry(QByteArray& bytes, std::uint32_t name, std::uint32_t offsetToData)
{
    int const at = bytes.size();
    bytes.append(8, '\0');
    PutU32(bytes, at, name);
    PutU32(bytes, at + 4, offsetToData);
}

QByteArray Headers(CDataIcl::_Layout const& layout, std::uint32_t day)
{
    QByteArray bytes(kHeadersSize, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    PutU32(bytes, 60, 64);
    PutU32(bytes, 64, kPeSignature);
    PutU16(bytes, 68, 0x014C);
    PutU16(bytes, 70, 1);
    PutU32(bytes, 72, day);
    PutU16(bytes, 84, 224);
    PutU16(bytes, 86, 0x010F);
    PutU16(bytes, 88, 0x010B);
    bytes[90] = 6;
    PutU32(bytes, 96, std::uint32_t(layout.rawSize));
    PutU32(bytes, 108, kHeadersSize);
    PutU32(bytes, 112, kHeadersSize);
    PutU32(bytes, 116, 0x00400000);
    PutU32(bytes, 120, 16);
    PutU32(bytes, 124, 16);
    PutU16(bytes, 128, 4);
    PutU32(bytes, 144, std::uint32_t(layout.fileSize));
    PutU32(bytes, 148, kHeadersSize);
    PutU16(bytes, 156, 2);
    PutU32(bytes, 160, 0x00100000);
    PutU32(bytes, 164, 0x00001000);
    PutU32(bytes, 168, 0x00100000);
    PutU32(bytes, 172, 0x00001000);
    PutU32(bytes, 180, 16);
    PutU32(bytes, 200, kHeadersSize);
    PutU32(bytes, 204, std::uint32_t(layout.content));
    bytes.replace(312, 5, ".rsrc");
    PutU32(bytes, 320, std::uint32_t(layout.content));
    PutU32(bytes, 324, kHeadersSize);
    PutU32(bytes, 328, std::uint32_t(layout.rawSize));
    PutU32(bytes, 332, kHeadersSize);
    PutU32(bytes, 348, 0x40000040);
    return bytes;
}

int GroupBytes(CDataIcon const& icon)
{
    return 6 + 14 * int(icon.images.count());
}

int NamesBytes(QList<QByteArray> const& names)
{
    int bytes = 1;
    for (QByteArray const& name : names)
        bytes += 1 + int(name.size());
    return bytes;
}

std::uint8_t ColourCount(CDataIconImage const& image)
{
    if (image.depth > 8 || !image.pixel->palette)
        return 0;
    qsizetype const colours = image.pixel->palette->colors.size();
    return colours < 256 ? std::uint8_t(colours) : 0;
}

QByteArray GroupEntry(CDataIconImage const& image, std::uint32_t id)
{
    QByteArray bytes(14, '\0');
    bytes[0] = char(image.pixel->width & 0xFF);
    bytes[1] = char(image.pixel->height & 0xFF);
    bytes[2] = char(ColourCount(image));
    PutU16(bytes, 4, 1);
    PutU16(bytes, 6, std::uint32_t(image.depth));
    PutU32(bytes, 8, std::uint32_t(image.numBytes()));
    PutU16(bytes, 12, id);
    return bytes;
}

QList<QByteArray> IconNames(CDataIcl::Icons icons)
{
    QList<QByteArray> names{QByteArrayLiteral("ICL")};
    for (std::size_t i = 0; i < icons.size(); ++i)
        names.append(CDataIcl::StoredName(icons[i]->name(), int(i)).toLatin1());
    return names;
}

void WriteHeaders(QIODevice& file, CDataIcl::_Layout const& layout, std::uint32_t day)
{
    QByteArray const headers = Headers(layout, day);
    Write(file, headers.left(64));
    Write(file, headers.mid(64, 248));
    Write(file, headers.mid(312, 40));
}

void WriteDirectories(QIODevice& file, CDataIcl::_Layout const& layout, std::uint32_t day)
{
    std::uint32_t const a = std::uint32_t(layout.images);
    std::uint32_t const c = std::uint32_t(layout.icons);
    std::uint32_t const languages = std::uint32_t(layout.LanguageDirectories());

    QByteArray root = Directory(3, day);
    AppendEntry(root, CDataIcl::TypeIcon, kSubdirectoryBit | 40);
    AppendEntry(root, CDataIcl::TypeGroupIcon, kSubdirectoryBit | (56 + 8 * a));
    AppendEntry(root, CDataIcl::TypeNames, kSubdirectoryBit | (72 + 8 * a + 8 * c));
    Write(file, root);

    QByteArray icons = Directory(a, day);
    for (std::uint32_t k = 1; k <= a; ++k)
        AppendEntry(icons, k, kSubdirectoryBit | (languages + 24 * (k - 1)));
    Write(file, icons);

    QByteArray groups = Directory(c, day);
    for (std::uint32_t g = 1; g <= c; ++g)
        AppendEntry(groups, g, kSubdirectoryBit | (languages + 24 * (a + g - 1)));
    Write(file, groups);

    QByteArray names = Directory(1, day);
    AppendEntry(names, 1, kSubdirectoryBit | (languages + 24 * (a + c)));
    Write(file, names);

    std::uint32_t const dataEntries = std::uint32_t(layout.DataEntries());
    for (std::uint32_t j = 0; j < a + c + 1; ++j) {
        QByteArray language = Directory(1, day);
        AppendEntry(language, 0, dataEntries + 16 * j);
        Write(file, language);
    }
}

void WriteDataEntries(QIODevice& file, CDataIcl::Icons icons, CDataIcl::_Layout const& layout)
{
    // The section's VirtualAddress equals its PointerToRawData, so an RVA is a file offset.
    std::uint32_t rva = std::uint32_t(kHeadersSize + layout.ImageData());
    auto writeEntry = [&file, &rva](int size) {
        QByteArray entry(16, '\0');
        PutU32(entry, 0, rva);
        PutU32(entry, 4, std::uint32_t(size));
        Write(file, entry);
        rva += std::uint32_t(size);
    };
    for (CDataIcon const* icon : icons) {
        for (CDataIconImage const* image : icon->images)
            writeEntry(image->numBytes());
    }
    for (CDataIcon const* icon : icons)
        writeEntry(GroupBytes(*icon));
    writeEntry(int(layout.namesBytes));
}

void WriteImages(QIODevice& file, CDataIcl::Icons icons)
{
    for (CDataIcon const* icon : icons) {
        for (CDataIconImage* image : icon->images) {
            qint64 const start = file.pos();
            if (!image->Save(&file) || file.pos() - start != image->numBytes())
                throw CDataIcl::WriteFailed;
        }
    }
}

void WriteGroups(QIODevice& file, CDataIcl::Icons icons)
{
    std::uint32_t id = 1;
    for (CDataIcon const* icon : icons) {
        QByteArray header(6, '\0');
        PutU16(header, 2, 1);
        PutU16(header, 4, std::uint32_t(icon->images.count()));
        Write(file, header);
        for (CDataIconImage const* image : icon->images)
            Write(file, GroupEntry(*image, id++));
    }
}

void WriteNames(QIODevice& file, QList<QByteArray> const& names, CDataIcl::_Layout const& layout)
{
    for (QByteArray const& name : names)
        Write(file, char(name.size()) + name);
    Write(file, QByteArray(1, '\0'));
    if (layout.rawSize > layout.content)
        Write(file, QByteArray(int(layout.rawSize - layout.content), '\0'));
}

template <typename Value>
Value ReadOrThrow(CByteReader const& bytes, bool (CByteReader::*read)(std::int64_t, Value&) const,
                  long long address)
{
    Value value = 0;
    if (!(bytes.*read)(address, value))
        throw CDataIcl::IncorrectFormat;
    return value;
}

} // namespace

bool CDataIcl::_Layout::Compute(long long imageCount, long long iconCount, long long names, long long data)
{
    images = imageCount;
    icons = iconCount;
    namesBytes = names;
    imageBytes = data;
    content = 136 + 62 * images + 54 * icons + namesBytes + imageBytes;
    rawSize = (content + 15) / 16 * 16;
    fileSize = kHeadersSize + rawSize;
    // Directory counts and the IDs in group entries are 16 bits, sizes and offsets 32 bits.
    return images <= 0xFFFF && icons <= 0xFFFF && fileSize <= 0xFFFFFFFFLL;
}

CDataIcl::CDataIcl(QString fileName, long long readAmplification)
    : fileName(fileName)
    , libraryFile(QFileInfo(fileName).suffix().compare(QLatin1String("icl"), Qt::CaseInsensitive) == 0)
    , readAmplification(readAmplification)
{
}

CDataIcl::~CDataIcl() = default;

QString CDataIcl::GetErrorMessage(int code)
{
    switch (code) {
    case FileOpenFailed:
        return QObject::tr("File open failed");
    case WriteFailed:
        return QObject::tr("Write to file failed");
    case OutOfMemory:
        return QObject::tr("Out of memory");
    case IncorrectFormat:
        return QObject::tr("Incorrect format");
    default:
        return QObject::tr("Unknown error");
    }
}

QString CDataIcl::ErrorMessage(int code) const
{
    QString const message = GetErrorMessage(code);
    if (code != WriteFailed || errorString.isEmpty())
        return message;
    return message + QLatin1Char('\n') + QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + errorString;
}

// The icons read of those listed, and of them those without some of their images.
static QString CountedIcons(int read, int listed, int partial)
{
    if (listed == 0)
        return QString();
    QString const counted = listed == 1 ? QObject::tr("%1 of 1 icon").arg(read)
                                        : QObject::tr("%1 of %2 icons").arg(read).arg(listed);
    if (partial == 0)
        return counted;
    return partial == 1 ? QObject::tr("%1, 1 of them without some of its images").arg(counted)
                        : QObject::tr("%1, %2 of them without some of their images").arg(counted).arg(partial);
}

// Why images and groups were not read: those missing from the partial icons, and the groups of
// which nothing could be decoded.
static QString UndecodedCause(int undecoded, int partial)
{
    if (partial == 0)
        return QObject::tr("%1 could not be decoded").arg(undecoded);
    if (undecoded == 0)
        return QObject::tr("those could not be decoded");
    return undecoded == 1 ? QObject::tr("1 other icon and the missing images could not be decoded")
                          : QObject::tr("%1 other icons and the missing images could not be decoded").arg(undecoded);
}

// The resources of a library of kinds that the reader does not take, for example "6 cursor
// groups, 6 cursor images and 1 other resource are not read here".
static QString OtherKinds(int cursorGroups, int cursorImages, int others)
{
    QStringList kinds;
    if (cursorGroups > 0)
        kinds += cursorGroups == 1 ? QObject::tr("1 cursor group") : QObject::tr("%1 cursor groups").arg(cursorGroups);
    if (cursorImages > 0)
        kinds += cursorImages == 1 ? QObject::tr("1 cursor image") : QObject::tr("%1 cursor images").arg(cursorImages);
    if (others > 0)
        kinds += others == 1 ? QObject::tr("1 other resource") : QObject::tr("%1 other resources").arg(others);
    if (kinds.isEmpty())
        return QString();
    QString const last = kinds.takeLast();
    QString const all = kinds.isEmpty() ? last : QObject::tr("%1 and %2").arg(kinds.join(QStringLiteral(", ")), last);
    return cursorGroups + cursorImages + others == 1 ? QObject::tr("%1 is not read here").arg(all)
                                                     : QObject::tr("%1 are not read here").arg(all);
}

QString CDataIcl::LossReason() const
{
    if (loadResult == FileOpenFailed)
        return QObject::tr("the file could not be opened");
    bool const damaged = loadResult != NoError;
    if (damaged && iconsRead + groupsLost == 0)
        return QObject::tr("the file is damaged, or is not an icon library or program");
    QStringList causes;
    if (groupsUndecoded > 0 || iconsPartialUndecoded > 0)
        causes += UndecodedCause(groupsUndecoded, iconsPartialUndecoded);
    if (groupsNotHeld > 0)
        causes += groupsNotHeld == 1 ? QObject::tr("1 names an image the file does not hold")
                                     : QObject::tr("%1 name an image the file does not hold").arg(groupsNotHeld);
    if (groupsOutside > 0)
        causes += groupsOutside == 1 ? QObject::tr("1 lies outside the file's resources")
                                     : QObject::tr("%1 lie outside the file's resources").arg(groupsOutside);
    if (imagesUnlisted > 0)
        causes += imagesUnlisted == 1 ? QObject::tr("1 image is listed by no icon")
                                      : QObject::tr("%1 images are listed by no icon").arg(imagesUnlisted);
    QString const others = OtherKinds(cursorGroups, cursorImages, otherResources);
    if (!others.isEmpty())
        causes += others;
    if (damaged)
        causes += QObject::tr("the file is damaged after them");
    if (cut == Cut::PixelBudget)
        causes += QObject::tr("the rest would take more memory than a file of this size may");
    if (cut == Cut::ReadBudget)
        causes += QObject::tr("the rest list their images more often than a file of this size may");
    if (causes.isEmpty())
        return QString();
    QString const counted = CountedIcons(iconsRead, groupsListed, iconsPartial);
    QString const told = causes.join(QStringLiteral("; "));
    return counted.isEmpty() ? told : counted + QStringLiteral(": ") + told;
}

// A character outside Latin-1, also one of two UTF-16 units, becomes one question mark.
QString CDataIcl::StoredText(QString const& name)
{
    QString text;
    for (uint const character : name.trimmed().toUcs4())
        text.append(character <= 0xFF ? QChar(character) : QChar(u'?'));
    return text.left(MaxNameLength).trimmed();
}

QString CDataIcl::StoredName(QString const& name, int position)
{
    QString const text = StoredText(name);
    return text.isEmpty() ? QString("Icon %1").arg(position + 1) : text;
}

void CDataIcl::_StoredNames::Count(QString const& name)
{
    QString const text = StoredText(name);
    if (text.isEmpty())
        ++given;
    else if (text != name.trimmed())
        ++changed;
}

std::uint32_t CDataIcl::DayCount(QDate date)
{
    return std::uint32_t(date.toJulianDay() - 1721424);
}

// ---- writing -------------------------------------------------------------------------------

int CDataIcl::Save(Icons icons)
{
    errorString.clear();
    QList<QByteArray> const names = IconNames(icons);
    long long images = 0;
    long long imageBytes = 0;
    for (CDataIcon const* icon : icons) {
        images += icon->images.count();
        for (CDataIconImage const* image : icon->images)
            imageBytes += image->numBytes();
    }
    _Layout layout;
    if (!layout.Compute(images, qsizetype(icons.size()), NamesBytes(names), imageBytes))
        return WriteFailed;

    QSaveFile file(fileName);
    auto const failed = [&](int code) {
        if (file.error() != QFileDevice::NoError)
            errorString = file.errorString();
        return code;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(WriteFailed);
    try {
        std::uint32_t const day = DayCount(QDate::currentDate());
        WriteHeaders(file, layout, day);
        WriteDirectories(file, layout, day);
        WriteDataEntries(file, icons, layout);
        WriteImages(file, icons);
        WriteGroups(file, icons);
        WriteNames(file, names, layout);
    } catch (ErrorCode code) {
        return failed(code);
    }
    return file.commit() ? int(NoError) : failed(WriteFailed);
}

// ---- reading -------------------------------------------------------------------------------

int CDataIcl::Load(CDataIconList* target)
{
    list = target;
    iconEntries.clear();
    entryListed.clear();
    lastIconEntryByName.clear();
    walkedDirectories.clear();
    groupIcons.clear();
    groupsListed = 0;
    iconsRead = 0;
    cut = Cut::None;
    groupsUndecoded = 0;
    iconsPartial = 0;
    groupsNotHeld = 0;
    groupsOutside = 0;
    imagesUnlisted = 0;
    cursorGroups = 0;
    cursorImages = 0;
    otherResources = 0;
    groupsLost = 0;
    iconsPartialUndecoded = 0;
    loadResult = NoError;
    ReleasePlan();

    // Only a regular file is read: opening a pipe would wait for a writer, and a device would be
    // read as if it were a file.
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return loadResult = FileOpenFailed;
    fileSize = file.size();
    // An unmappable file (an empty one is) leaves base null, and every read then fails.
    base = fileSize > 0 ? file.map(0, fileSize) : nullptr;
    int result = NoError;
    try {
        LoadMapped();
    } catch (ErrorCode code) {
        result = code;
    }
    ReleasePlan();
    base = nullptr;
    loadResult = result;
    return result;
}

CByteReader CDataIcl::Bytes() const
{
    return CByteReader(base, fileSize);
}

void CDataIcl::CheckAddress(long long address, long long size) const
{
    if (!Bytes().Has(address, size))
        throw IncorrectFormat;
}

std::uint8_t CDataIcl::U8(long long address) const
{
    return ReadOrThrow(Bytes(), &CByteReader::U8, address);
}

std::uint16_t CDataIcl::U16(long long address) const
{
    return ReadOrThrow(Bytes(), &CByteReader::U16LE, address);
}

std::uint32_t CDataIcl::U32(long long address) const
{
    return ReadOrThrow(Bytes(), &CByteReader::U32LE, address);
}

void CDataIcl::LoadMapped()
{
    if (U8(0) != 'M' || U8(1) != 'Z')
        throw IncorrectFormat;
    long long const signature = std::int32_t(U32(60));
    if (U32(signature) != kPeSignature)
        throw IncorrectFormat;
    long long const section = FindResourceSection(signature);
    // A program without a resource section holds no icon.
    if (section < 0)
        return;
    resourceRoot = U32(section + 20);
    resourceEnd = resourceRoot + U32(section + 16);
    resourceVirtualAddress = U32(section + 12);

    readBudget = readAmplification * fileSize;
    // Every group gets its own copy of the images it lists. Copies of one image shared by many
    // groups cost memory, so the pixels of all images handed out are bounded like any load's.
    pixelBudget = CPixelBudget(fileSize);
    walkedDirectories.insert(resourceRoot);
    // The groups planned before a fault are made before it is reported, as reading them one by
    // one would have; running out of pixels while making them ends the reading before the fault.
    int fault = NoError;
    try {
        WalkResources();
    } catch (_BudgetSpent const& spent) {
        // The icons read before stay, and take their names.
        cut = spent.cut;
    } catch (ErrorCode code) {
        fault = code;
    }
    DecodeAhead();
    try {
        for (_PlannedGroup const& planned : plannedGroups)
            MakeGroup(planned);
    } catch (_BudgetSpent const& spent) {
        cut = spent.cut;
        fault = NoError;
    }
    if (fault != NoError)
        throw ErrorCode(fault);
    LoadNames();
}

// Every icon image is indexed before any group is resolved, whatever order the root lists the
// types in. The images that no group lists, and in a library the resources of other kinds, are
// counted only once the groups were all planned.
void CDataIcl::WalkResources()
{
    _IMAGE_RESOURCE_DIRECTORY const root = ReadDirectory(resourceRoot);
    LoadResources(root, TypeUnknown, 0, TypeIcon);
    entryListed.assign(std::size_t(iconEntries.count()), false);
    LoadResources(root, TypeUnknown, 0, TypeGroupIcon);
    imagesUnlisted = UnlistedImages();
    if (libraryFile)
        CountOtherResources(root);
}

// Counted only when every group's table was read: one that lies outside the file may list them.
int CDataIcl::UnlistedImages() const
{
    bool const tableOutside = std::any_of(plannedGroups.begin(), plannedGroups.end(),
                                          [](_PlannedGroup const& planned) { return planned.outside; });
    return tableOutside ? 0 : int(std::count(entryListed.begin(), entryListed.end(), false));
}

// The names and the icons are the library's own; every other kind is lost when Save replaces it.
void CDataIcl::CountOtherResources(_IMAGE_RESOURCE_DIRECTORY const& root)
{
    int const count = root.NumberOfNamedEntries + root.NumberOfIdEntries;
    for (int i = 0; i < count; ++i) {
        _IMAGE_RESOURCE_DIRECTORY_ENTRY const entry = ReadEntry(root, i);
        if (entry.Name == TypeIcon || entry.Name == TypeGroupIcon || entry.Name == TypeNames)
            continue;
        // A type entry without a subdirectory leads to one resource's data.
        int resources = 1;
        if (entry.OffsetToData & kSubdirectoryBit) {
            _IMAGE_RESOURCE_DIRECTORY const type = ReadDirectory(SubdirectoryAddress(entry));
            resources = type.NumberOfNamedEntries + type.NumberOfIdEntries;
        }
        int& counter = entry.Name == TypeGroupCursor ? cursorGroups : entry.Name == TypeCursor ? cursorImages : otherResources;
        counter += resources;
    }
}

// The section table follows the optional header, whose size the file header gives. Where that
// size leads out of the file, the table is guessed: a PE32+ optional header is 16 bytes longer,
// and where a PE32 section table would begin, a PE32+ file has its CLR and reserved data
// directories, empty in native code.
long long CDataIcl::SectionTable(long long signature, int sections) const
{
    long long const declared = signature + 24 + U16(signature + 20);
    if (Bytes().Has(declared, 40LL * sections))
        return declared;
    return U8(signature + 248) == 0 && U8(signature + 263) == 0 ? signature + 264 : signature + 248;
}

// The header of the section named .rsrc; -1 when the file has none.
long long CDataIcl::FindResourceSection(long long signature) const
{
    int const sections = U16(signature + 6);
    if (sections == 0)
        return -1;
    long long const table = SectionTable(signature, sections);
    for (int i = 0; i < sections; ++i) {
        long long const header = table + 40LL * i;
        CheckAddress(header, 40);
        QByteArray name(reinterpret_cast<char const*>(Bytes().Span(header, 8)), 8);
        name.truncate(name.indexOf('\0') < 0 ? 8 : name.indexOf('\0'));
        if (name.compare(".rsrc", Qt::CaseInsensitive) == 0)
            return header;
    }
    return -1;
}

CDataIcl::_IMAGE_RESOURCE_DIRECTORY CDataIcl::ReadDirectory(long long address) const
{
    CheckAddress(address, 16);
    _IMAGE_RESOURCE_DIRECTORY directory;
    directory.Characteristics = U32(address);
    directory.TimeDateStamp = U32(address + 4);
    directory.MajorVersion = U16(address + 8);
    directory.MinorVersion = U16(address + 10);
    directory.NumberOfNamedEntries = U16(address + 12);
    directory.NumberOfIdEntries = U16(address + 14);
    directory.address = address;
    CheckAddress(address + 16, 8LL * (directory.NumberOfNamedEntries + directory.NumberOfIdEntries));
    return directory;
}

CDataIcl::_IMAGE_RESOURCE_DIRECTORY_ENTRY CDataIcl::ReadEntry(_IMAGE_RESOURCE_DIRECTORY const& directory,
                                                              int index) const
{
    long long const address = directory.address + 16 + 8LL * index;
    _IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
    entry.Name = U32(address);
    entry.OffsetToData = U32(address + 4);
    return entry;
}

long long CDataIcl::SubdirectoryAddress(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const
{
    return resourceRoot + (entry.OffsetToData & ~kSubdirectoryBit);
}

CDataIcl::_IMAGE_RESOURCE_DIRECTORY_ENTRY CDataIcl::FirstChildDirEntry(
    _IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const
{
    _IMAGE_RESOURCE_DIRECTORY const directory = ReadDirectory(SubdirectoryAddress(entry));
    if (directory.NumberOfNamedEntries + directory.NumberOfIdEntries == 0)
        throw IncorrectFormat;
    return ReadEntry(directory, 0);
}

bool CDataIcl::ResourceIsDirectory(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const
{
    return FirstChildDirEntry(entry).OffsetToData & kSubdirectoryBit;
}

// Inside the section's data, as far as the file holds it.
bool CDataIcl::InResources(long long address, long long size) const
{
    return address >= resourceRoot && size <= resourceEnd - address && Bytes().Has(address, size);
}

CDataIcl::_Span CDataIcl::ResourceSpan(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const
{
    long long const dataEntry = resourceRoot + FirstChildDirEntry(entry).OffsetToData;
    if (!InResources(dataEntry, 16))
        return {};
    long long const address = U32(dataEntry) - resourceVirtualAddress + resourceRoot;
    std::uint32_t const size = U32(dataEntry + 4);
    if (!InResources(address, size))
        return {};
    return {address, size};
}

// The data of a resource that the file cannot do without.
long long CDataIcl::ResourceRawData(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const
{
    long long const address = ResourceSpan(entry).address;
    if (address < 0)
        throw IncorrectFormat;
    return address;
}

bool CDataIcl::LeadsToEmptyDirectory(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const
{
    _IMAGE_RESOURCE_DIRECTORY const directory = ReadDirectory(SubdirectoryAddress(entry));
    return directory.NumberOfNamedEntries + directory.NumberOfIdEntries == 0;
}

void CDataIcl::GetResourceName(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry, int* type) const
{
    bool const knownId = !(entry.Name & kSubdirectoryBit) && entry.Name <= 16;
    *type = knownId ? int(entry.Name) : TypeNone;
}

CDataIcl::_IMAGE_RESOURCE_DIRECTORY_ENTRY const* CDataIcl::FindIconEntry(unsigned short id)
{
    if (iconEntries.isEmpty())
        return nullptr;
    int lo = 0;
    int hi = int(iconEntries.count()) - 1;
    while (lo <= hi) {
        int const mid = (lo + hi) / 2;
        std::uint32_t const name = iconEntries.at(mid).Name;
        if (name == id)
            return &iconEntries.at(mid);
        if (name > id)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // The IDs are not sorted: the last entry of that ID, as a scan from the end would find it.
    auto const found = lastIconEntryByName.constFind(id);
    return found == lastIconEntryByName.constEnd() ? nullptr : &iconEntries.at(*found);
}

// Walks the root's entries of the one type, and below them everything.
void CDataIcl::LoadResources(_IMAGE_RESOURCE_DIRECTORY const& directory, int type, int level, int walkedType)
{
    int const count = directory.NumberOfNamedEntries + directory.NumberOfIdEntries;
    for (int i = 0; i < count; ++i) {
        _IMAGE_RESOURCE_DIRECTORY_ENTRY const entry = ReadEntry(directory, i);
        int entryType = type;
        if (level == 0)
            GetResourceName(entry, &entryType);
        if (entryType != walkedType)
            continue;
        long long const subdirectory = SubdirectoryAddress(entry);
        _IMAGE_RESOURCE_DIRECTORY const child = ReadDirectory(subdirectory);
        if (level == 0 && entryType == TypeGroupIcon)
            groupsListed += child.NumberOfNamedEntries + child.NumberOfIdEntries;
        if (child.NumberOfNamedEntries + child.NumberOfIdEntries == 0)
            continue;   // an empty directory holds nothing to walk or read
        if (level > 0 && entryType == TypeIcon) {
            lastIconEntryByName.insert(entry.Name, int(iconEntries.count()));
            iconEntries.append(entry);
        }
        if (ResourceIsDirectory(entry)) {
            if (level + 1 >= kWalkedLevels || walkedDirectories.contains(subdirectory))
                throw IncorrectFormat;
            walkedDirectories.insert(subdirectory);
            LoadResources(child, entryType, level + 1, walkedType);
        } else if (entryType == TypeGroupIcon) {
            PlanGroup(entry);
        }
    }
}

// A group whose data lies outside the file's resources loses itself alone; one whose table is
// not a group's ends the reading as damaged.
void CDataIcl::PlanGroup(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry)
{
    long long const data = ResourceSpan(entry).address;
    if (data < 0) {
        plannedGroups.emplace_back();
        plannedGroups.back().outside = true;
        plannedGroups.back().complete = true;
        return;
    }
    if (U16(data) != 0 || U16(data + 2) != 1)
        throw IncorrectFormat;
    int const count = U16(data + 4);
    CheckAddress(data + 6, 14LL * count);
    Spend(6 + 14LL * count);

    plannedGroups.emplace_back();
    plannedGroups.back().records = count;
    for (int k = 0; k < count; ++k) {
        _IMAGE_RESOURCE_DIRECTORY_ENTRY const* const found = FindIconEntry(U16(data + 6 + 14LL * k + 12));
        qsizetype const index = found ? found - iconEntries.constData() : -1;
        if (found)
            entryListed[std::size_t(index)] = true;
        int const decode = found ? PlanDecode(index) : NotHeld;
        plannedGroups.back().notHeld += decode == NotHeld ? 1 : 0;
        if (decode < 0)
            continue;
        ++decodes[decode].references;
        plannedGroups.back().decodes.push_back(decode);
    }
    plannedGroups.back().complete = true;
}

int CDataIcl::PlanDecode(qsizetype index)
{
    auto const known = decodeOfEntry.constFind(index);
    if (known != decodeOfEntry.constEnd())
        return *known;
    decodeOfEntry.insert(index, Undecodable);
    _Span const span = ResourceSpan(iconEntries.at(index));
    if (span.address < 0) {
        decodeOfEntry.insert(index, NotHeld);
        return NotHeld;
    }
    if (span.size == 0 || span.size > INT_MAX)
        return Undecodable;
    Spend(span.size);
    decodes.emplace_back();
    decodes.back().address = span.address;
    decodes.back().size = int(span.size);
    decodes.back().stated = CDataIconImage::StatedPixels(
        reinterpret_cast<char const*>(Bytes().Span(span.address, span.size)), int(span.size));
    int const decode = int(decodes.size()) - 1;
    decodeOfEntry.insert(index, decode);
    return decode;
}

// Decodes at once, on all cores, the planned images whose stated pixels fit the budget together,
// so that a file built to exhaust us costs no more memory than reading one by one; the rest are
// decoded when a group needs them. What the decoded images hold is taken from the budget at once:
// the images decoded later, and the copies, must fit beside them.
void CDataIcl::DecodeAhead()
{
    std::vector<_Decode*> ahead;
    CPixelBudget planned = pixelBudget;
    for (_Decode& decode : decodes) {
        if (!planned.Take(decode.stated))
            break;
        ahead.push_back(&decode);
    }
    // The largest first, so that no long decoding starts last while the other threads wait.
    std::stable_sort(ahead.begin(), ahead.end(), [](_Decode const* a, _Decode const* b) { return a->size > b->size; });
    CServiceParallel::For(int(ahead.size()), [this, &ahead](int index) { Decode(*ahead[index]); });
    for (_Decode* decode : ahead)
        decode->paid = decode->image && pixelBudget.Take(decode->image->pixel->count);
}

void CDataIcl::Decode(_Decode& decode) const
{
    auto image = std::make_unique<CDataIconImage>();
    if (image->Load(reinterpret_cast<char const*>(Bytes().Span(decode.address, decode.size)), decode.size))
        decode.image = std::move(image);
    decode.decoded = true;
}

void CDataIcl::MakeGroup(_PlannedGroup const& planned)
{
    // A group that the budget cannot hold whole ends the reading before any of its images is
    // decoded or copied: one image listed thousands of times would otherwise be copied until the
    // budget ran out, and one that states a huge picture would be decoded before it is refused.
    if (GroupCost(planned) > pixelBudget.left())
        throw _BudgetSpent{Cut::PixelBudget};
    auto icon = std::make_unique<CDataIcon>();
    for (int const index : planned.decodes) {
        _Decode& decode = decodes[index];
        --decode.references;
        if (!decode.decoded)
            Decode(decode);
        if (!decode.image)
            continue;
        if (decode.references > 0 || !decode.paid)
            SpendPixels(decode.image->pixel->count);
        icon->Add(TakeImage(decode).release());
    }
    if (!planned.complete)
        return;
    if (icon->images.isEmpty()) {
        groupIcons.append(nullptr);
        CountLostGroup(planned);
        return;
    }
    if (icon->images.count() < planned.records) {
        ++iconsPartial;
        ++(planned.notHeld > 0 ? groupsNotHeld : iconsPartialUndecoded);
    }
    groupIcons.append(icon.get());
    list->Add(icon.release());
    ++iconsRead;
}

// A group that gave no icon, by what its images lacked; one that lists no image holds nothing to
// lose.
void CDataIcl::CountLostGroup(_PlannedGroup const& planned)
{
    if (planned.outside)
        ++groupsOutside;
    else if (planned.notHeld > 0)
        ++groupsNotHeld;
    else if (planned.records > 0)
        ++groupsUndecoded;
    else
        return;
    ++groupsLost;
}

// What making the group takes of the pixel budget: the pixels each image states until it is
// decoded, nothing for an image that could not be, and nothing for the decoded image the group
// takes over when its pixels were taken as it was decoded ahead. Counted on the references as
// MakeGroup will count them down, and only until it passes what is left, so that thousands of
// listings of a huge stated picture cannot overflow the sum.
long long CDataIcl::GroupCost(_PlannedGroup const& planned)
{
    long long const left = pixelBudget.left();
    long long pixels = 0;
    std::size_t counted = 0;
    for (; counted < planned.decodes.size() && pixels <= left; ++counted) {
        _Decode& decode = decodes[planned.decodes[counted]];
        --decode.references;
        if ((decode.decoded && !decode.image) || (decode.references == 0 && decode.paid))
            continue;
        pixels += (decode.decoded ? decode.image->pixel->count : decode.stated) + CPixelBudget::ImageOverhead;
    }
    for (std::size_t i = 0; i < counted; ++i)
        ++decodes[planned.decodes[i]].references;
    return pixels;
}

// Every group gets an image of its own: the last group to list it takes the decoded one.
std::unique_ptr<CDataIconImage> CDataIcl::TakeImage(_Decode& decode)
{
    if (decode.references == 0)
        return std::move(decode.image);
    auto copy = std::make_unique<CDataIconImage>(*decode.image);
    // The copy constructor clears the png flag; each group's image keeps the form its resource has.
    copy->png = decode.image->png;
    return copy;
}

void CDataIcl::ReleasePlan()
{
    decodes.clear();
    plannedGroups.clear();
    decodeOfEntry.clear();
}

void CDataIcl::Spend(long long bytes)
{
    readBudget -= bytes;
    if (readBudget < 0)
        throw _BudgetSpent{Cut::ReadBudget};
}

void CDataIcl::SpendPixels(long long pixels)
{
    if (!pixelBudget.Take(pixels))
        throw _BudgetSpent{Cut::PixelBudget};
}

void CDataIcl::LoadNames()
{
    _IMAGE_RESOURCE_DIRECTORY const root = ReadDirectory(resourceRoot);
    int const count = root.NumberOfNamedEntries + root.NumberOfIdEntries;
    for (int i = 0; i < count; ++i) {
        _IMAGE_RESOURCE_DIRECTORY_ENTRY const entry = ReadEntry(root, i);
        if (entry.Name != TypeNames)
            continue;
        // A names directory without names, or a name without a language, names nothing.
        if (LeadsToEmptyDirectory(entry))
            return;
        _IMAGE_RESOURCE_DIRECTORY_ENTRY const names = FirstChildDirEntry(entry);
        if (!LeadsToEmptyDirectory(names))
            ApplyNames(ResourceRawData(names));
        return;
    }
}

// The strings after the marker name the groups in order; a group that gave no icon lets its
// string go unused, so that the icons after it keep their own names. Nothing is named unless the
// whole list lies inside the file.
void CDataIcl::ApplyNames(long long address)
{
    QStringList names;
    bool marked = false;
    for (int length = std::int8_t(U8(address)); length > 0; length = std::int8_t(U8(address))) {
        CheckAddress(address + 1, length);
        QString const text = QString::fromLatin1(reinterpret_cast<char const*>(Bytes().Span(address + 1, length)),
                                                 length);
        address += 1 + length;
        if (marked)
            names.append(text);
        else
            marked = text.compare("ICL", Qt::CaseInsensitive) == 0;
    }
    for (int group = 0; group < names.count() && group < groupIcons.count(); ++group) {
        if (groupIcons[group])
            groupIcons[group]->SetName(names[group]);
    }
}
