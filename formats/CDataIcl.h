#pragma once

#include "model/CPixelBudget.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CByteReader;
class CDataIcon;
class CDataIconImage;
class CDataIconList;

// An icon library file (.icl, also written as .dll): a minimal PE image whose .rsrc section holds
// the icons. The reader also takes the icons out of any PE32 or PE32+ executable or library.
// Whether the file is a library (its name ends in .icl, as Save writes it) decides whether the
// resources it does not read are a loss: a library is replaced by Save, a program never is.
class CDataIcl
{
public:
    enum ErrorCode {
        NoError = 0,
        FileOpenFailed = 2,
        WriteFailed = 3,
        OutOfMemory = 4,
        IncorrectFormat = 5
    };

    enum ResourceType {
        TypeNone = 0,
        TypeCursor = 1,
        TypeIcon = 3,
        TypeGroupCursor = 12,
        TypeGroupIcon = 14,
        TypeNames = 301,
        TypeUnknown = -1    // the root directory, whose entries name the types
    };

    // The resource directory header, as decoded from the file.
    struct _IMAGE_RESOURCE_DIRECTORY {
        std::uint32_t Characteristics = 0;
        std::uint32_t TimeDateStamp = 0;
        std::uint16_t MajorVersion = 0;
        std::uint16_t MinorVersion = 0;
        std::uint16_t NumberOfNamedEntries = 0;
        std::uint16_t NumberOfIdEntries = 0;
        long long address = 0;    // where it lies in the file
    };

    // One directory entry, as decoded from the file.
    struct _IMAGE_RESOURCE_DIRECTORY_ENTRY {
        std::uint32_t Name = 0;
        std::uint32_t OffsetToData = 0;
    };

    // Where everything of a written library lies: offsets within the .rsrc section unless noted.
    struct _Layout {
        long long images = 0;      // a: images of all icons
        long long icons = 0;       // c
        long long namesBytes = 0;  // B
        long long imageBytes = 0;  // D
        long long content = 0;     // T
        long long rawSize = 0;     // H
        long long fileSize = 0;

        // False when the library would not fit the 32-bit fields of a PE image.
        bool Compute(long long imageCount, long long iconCount, long long names, long long data);
        long long LanguageDirectories() const { return 96 + 8 * images + 8 * icons; }
        long long DataEntries() const { return 120 + 32 * images + 32 * icons; }
        long long ImageData() const { return 136 + 48 * images + 48 * icons; }
    };

    // A well-formed file hands each byte of its groups and images to the decoder once. A file that
    // asks for far more than this many times its size is built to exhaust us; tests of that bound
    // give a smaller one, so that their files need not be large.
    static constexpr long long DefaultReadAmplification = 16;

    explicit CDataIcl(QString fileName, long long readAmplification = DefaultReadAmplification);
    ~CDataIcl();
    CDataIcl(CDataIcl const&) = delete;
    CDataIcl& operator=(CDataIcl const&) = delete;

    // The icons a library is written from, in order: the writer only reads them.
    using Icons = std::span<CDataIcon const* const>;

    int Load(CDataIconList* list);
    int Save(Icons icons);

    static QString GetErrorMessage(int code);
    // The message of a code of the last Save; a failed write also names the file and the
    // system's reason.
    QString ErrorMessage(int code) const;
    // Why the last Save could not write the file; empty when the system gave no reason.
    QString errorString;

    // What stopped the last Load before the end of the file's icon groups, if anything.
    enum class Cut { None, PixelBudget, ReadBudget };
    // What the last Load read: the icon groups the file lists, the icons made of them, what cut
    // the reading short, and what it left out on the way: the groups that gave no icon, as none
    // of their images could be decoded, and the icons that keep only some of theirs.
    int groupsListed = 0;
    int iconsRead = 0;
    Cut cut = Cut::None;
    int groupsUndecoded = 0;
    int iconsPartial = 0;
    // Groups, made whole, in part or not at all, that name an image the file does not hold (no
    // image of that ID, or one whose data lies outside the file's resources); groups whose own
    // data lies outside them.
    int groupsNotHeld = 0;
    int groupsOutside = 0;
    // Icon images that no group lists, counted when every group's table was read.
    int imagesUnlisted = 0;
    // In a library file, the resources of the kinds the reader does not take.
    int cursorGroups = 0;
    int cursorImages = 0;
    int otherResources = 0;
    // The code the last Load returned: an IncorrectFormat after some icons ends a file damaged
    // after them.
    int loadResult = NoError;
    // In the user's words, what the last Load left out of the file and why; empty only when the
    // file was read whole.
    QString LossReason() const;

    // The longest name a library keeps: a name's length byte is read as signed.
    static constexpr int MaxNameLength = 127;
    // What a library keeps of a name: trimmed, a question mark for each character outside
    // Latin-1, cut to MaxNameLength characters and trimmed again, so that a stored name is
    // stored unchanged. Empty when nothing is left.
    static QString StoredText(QString const& name);
    // The name written for the icon at the 0-based position: its stored text, or "Icon %1".
    static QString StoredName(QString const& name, int position);
    // The names of a write that the file keeps otherwise than given, counted one by one: those
    // changed to fit it (characters outside Latin-1, beyond MaxNameLength), and those given as
    // "Icon %1" for want of a name. Trimming alone is no change.
    struct _StoredNames {
        int changed = 0;
        int given = 0;
        void Count(QString const& name);
    };
    // Days from 1 January of the year 1 (Julian calendar) to the date, as stamped into the file.
    static std::uint32_t DayCount(QDate date);

private:
    CDataIconList* list = nullptr;
    unsigned char const* base = nullptr;
    long long resourceRoot = 0;
    long long resourceEnd = 0;    // where the section's data ends in the file
    long long resourceVirtualAddress = 0;
    long long fileSize = 0;
    QString fileName;
    bool libraryFile = false;
    long long readAmplification = DefaultReadAmplification;
    QList<_IMAGE_RESOURCE_DIRECTORY_ENTRY> iconEntries;
    std::vector<bool> entryListed;   // per index into iconEntries: whether a group lists it
    int groupsLost = 0;              // groups that gave no icon, for whatever cause
    int iconsPartialUndecoded = 0;   // icons in part for images that could not be decoded

    QList<CDataIcon*> groupIcons;    // per group resource in walk order: its icon, or null
    QSet<long long> walkedDirectories;
    QHash<std::uint32_t, int> lastIconEntryByName;

    // The walk plans the reading of the groups' images; they are then decoded all at once, and
    // the groups are made from them in walk order. Each image is decoded once per Load, whichever
    // groups list it.
    struct _Decode {
        long long address = 0;
        int size = 0;
        long long stated = 0;                  // the pixels its header states
        int references = 0;                    // listings by planned groups not yet made
        bool decoded = false;
        bool paid = false;                     // its pixels were taken from the budget when decoded
        std::unique_ptr<CDataIconImage> image; // null when it cannot be read
    };
    struct _PlannedGroup {
        std::vector<int> decodes;    // indexes into decodes, in the group's order
        int records = 0;             // the images the group lists, read or not
        int notHeld = 0;             // records of images the file does not hold
        bool outside = false;        // its own data lies outside the file's resources
        bool complete = false;       // false for the group whose walk stopped on a fault
    };
    std::vector<_Decode> decodes;
    std::vector<_PlannedGroup> plannedGroups;
    // What PlanDecode gives for an image that cannot be decoded, and for one the file does not hold.
    static constexpr int Undecodable = -1;
    static constexpr int NotHeld = -2;
    // Per index into iconEntries: its index into decodes, or Undecodable or NotHeld.
    QHash<qsizetype, int> decodeOfEntry;
    long long readBudget = 0;
    CPixelBudget pixelBudget{0};

    // Thrown when a file asks for more reading or copying than any real library needs: the
    // walk ends there and the icons read so far stay.
    struct _BudgetSpent {
        Cut cut;
    };

    // Addresses are 64-bit offsets from the start of the mapped file.
    CByteReader Bytes() const;
    void CheckAddress(long long address, long long size = 1) const;
    std::uint8_t U8(long long address) const;
    std::uint16_t U16(long long address) const;
    std::uint32_t U32(long long address) const;

    void LoadMapped();
    void WalkResources();
    long long SectionTable(long long signature, int sections) const;
    long long FindResourceSection(long long signature) const;
    void LoadNames();
    void ApplyNames(long long address);

    _IMAGE_RESOURCE_DIRECTORY ReadDirectory(long long address) const;
    _IMAGE_RESOURCE_DIRECTORY_ENTRY ReadEntry(_IMAGE_RESOURCE_DIRECTORY const& directory, int index) const;
    long long SubdirectoryAddress(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const;
    _IMAGE_RESOURCE_DIRECTORY_ENTRY FirstChildDirEntry(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const;
    bool ResourceIsDirectory(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const;
    // A resource's data as its first language's data entry places it; address -1 when the entry
    // or the data lies outside the file's resources.
    struct _Span {
        long long address = -1;
        std::uint32_t size = 0;
    };
    bool InResources(long long address, long long size) const;
    _Span ResourceSpan(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const;
    long long ResourceRawData(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const;
    bool LeadsToEmptyDirectory(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry) const;
    void GetResourceName(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry, int* type) const;
    _IMAGE_RESOURCE_DIRECTORY_ENTRY const* FindIconEntry(unsigned short id);
    void LoadResources(_IMAGE_RESOURCE_DIRECTORY const& directory, int type, int level, int walkedType);
    void CountOtherResources(_IMAGE_RESOURCE_DIRECTORY const& root);
    int UnlistedImages() const;
    void PlanGroup(_IMAGE_RESOURCE_DIRECTORY_ENTRY const& entry);
    int PlanDecode(qsizetype index);
    void DecodeAhead();
    void Decode(_Decode& decode) const;
    void MakeGroup(_PlannedGroup const& planned);
    void CountLostGroup(_PlannedGroup const& planned);
    long long GroupCost(_PlannedGroup const& planned);
    std::unique_ptr<CDataIconImage> TakeImage(_Decode& decode);
    void ReleasePlan();
    void Spend(long long bytes);
    void SpendPixels(long long pixels);
};
