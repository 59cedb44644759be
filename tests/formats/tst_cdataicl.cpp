/*
 * Tests CDataIcl with QtTest. Icon lists are saved into PE icon libraries and the written bytes
 * are checked at fixed offsets. Saved files are then patched, cut, extended or built up by hand to
 * check what Load keeps, the code it returns, the losses it reports and where its read and pixel
 * budgets stop it. All files live in one temporary folder, and each test rewrites its files before
 * reading them. DataEntry, IconDirectoryEntry and the library builders give the offsets that the
 * patches aim at.
 */
#include "formats/CDataIcl.h"
#include "tst_icl_cutfixtures.h"
#include "tst_icl_fixtures.h"
#include "tst_pngfixtures.h"
#include "tst_specialfiles.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace IclFixtures;

namespace {

// The file offset of the resource section, as the section raw pointer row checks; resource offsets
// below count from it.
constexpr int kSection = 352;

// File offsets of the structures of a library written with a images and c icons.
qsizetype DataEntry(int a, int c, int j)
{
    // 120 + 32a + 32c covers the root directory's 40 bytes, three type directories of 16 bytes
    // plus 8 per entry (a, c and 1), and a + c + 1 language directories of 24 bytes. The 16-byte
    // data entries follow: images first, then groups, then the names. Example: a = c = 2 puts
    // entry 0 at 600, and the data behind the five entries at 680.
    return kSection + 120 + 32 * a + 32 * c + 16 * j;
}

qsizetype IconDirectoryEntry(int k)
{
    // The icon type directory starts 40 bytes into the section, and its 16-byte header is followed
    // by one 8-byte entry per image, ID first.
    return kSection + 56 + 8 * k;
}

using Patch = std::function<void(QByteArray&)>;

// Data appended to a library lies in its section once the section's raw size takes it in, as a
// tool that adds resources grows it.
void GrowSection(QByteArray& bytes)
{
    // Only the raw size at 328 changes; the virtual size at 320 stays as written.
    PutU32At(bytes, 328, quint32(bytes.size() - kSection));
}

} // namespace

// Each *_data slot feeds its rows through QFETCH to the slot of the same name.
class TestCDataIcl : public QObject
{
    Q_OBJECT

private:
    // Every test file lives here and is removed with the fixture. Names such as lib.icl and in.dll
    // are reused, so each test writes before it reads.
    QTemporaryDir dir;

    QString Path(QString const& name) const { return dir.filePath(name); }
    QByteArray Saved(CDataIconList& list, QString const& name = "lib.icl");
    QByteArray TwoIconLibrary();
    int LoadBytes(QByteArray const& bytes, CDataIconList& list,
                  long long readAmplification = CDataIcl::DefaultReadAmplification);
    QByteArray SharedImageLibrary(CDataIconImage* image, int icons, int records);
    QByteArray PictureLibrary(QList<QByteArray> const& pictures);

private slots:
    void emptyLibrary();
    void oneIconLayout_data();
    void oneIconLayout();
    void dayCount_data();
    void dayCount();
    void layoutLimits_data();
    void layoutLimits();
    void roundTrip();
    void loadAppendsToList();
    void savedNames_data();
    void savedNames();
    void groupEntryFields_data();
    void groupEntryFields();
    void namesResource_data();
    void namesResource();
    void partialFiles_data();
    void partialFiles();
    void unsortedIconIds();
    void pe32PlusLayout_data();
    void pe32PlusLayout();
    void brokenFiles_data();
    void brokenFiles();
    void lossesAreCounted_data();
    void lossesAreCounted();
    void statedPixelsAreRefusedBeforeDecoding_data();
    void statedPixelsAreRefusedBeforeDecoding();
    void sharedGroupTables();
    void groupsShareOneImage_data();
    void groupsShareOneImage();
    void copiesOfSharedImagesAreBounded();
    void budgetsCutTheReading_data();
    void budgetsCutTheReading();
    void imageDataBeyondItsRows();
    void plannedPixelsCountOnce();
    void missingFile();
    void specialFiles();
    void saveFailures_data();
    void saveFailures();
    void failedWriteKeepsOldFile();
    void errorMessages_data();
    void errorMessages();
};

QByteArray TestCDataIcl::Saved(CDataIconList& list, QString const& name)
{
    // Save returns 0 on success; any other code gives an empty array, which callers check.
    CDataIcl icl(Path(name));
    if (icl.Save(list.icons) != 0)
        return QByteArray();
    return ReadAll(Path(name));
}

// Two icons "One" and "Two" of one 16 x 16 x 32 image each: a = c = 2, images at 680 and 1808,
// groups at 2936 and 2956, names at 2976; 2992 bytes.
QByteArray TestCDataIcl::TwoIconLibrary()
{
    CDataIconList list(nullptr);
    // Each 16 x 16 x 32 image takes 40 + 1024 + 64 = 1128 bytes (header, colours, and a mask of 16
    // rows of 4 bytes). The second therefore starts at 680 + 1128 = 1808, and the groups at 2936.
    list.Add(MakeIcon("One", {MakeImage(16, 16, 32, 1)}));
    list.Add(MakeIcon("Two", {MakeImage(16, 16, 32, 2)}));
    return Saved(list, "two.icl");
}

// A library of one image and the given number of icons "Icon0", "Icon1", ...: every group is one
// shared table that lists the image as often as records says.
QByteArray TestCDataIcl::SharedImageLibrary(CDataIconImage* image, int icons, int records)
{
    CDataIconList list(nullptr);
    list.Add(MakeIcon("Icon0", {image}));
    // The other icons are saved with no image, and their group data entries are redirected below.
    for (int i = 1; i < icons; ++i)
        list.Add(MakeIcon(QString("Icon%1").arg(i), {}));
    QByteArray bytes = Saved(list);
    // The shared table is appended at the end of the file, so its offset is the file's size before
    // the append.
    quint32 const table = quint32(bytes.size());
    // The table is a 6-byte header, with type 1 at offset 2 and the record count at 4, followed by
    // 14-byte records whose ID, at 12, names image 1.
    QByteArray group(6 + 14 * records, '\0');
    PutU16At(group, 2, 1);
    PutU16At(group, 4, records);
    for (int k = 0; k < records; ++k)
        PutU16At(group, 6 + 14 * k + 12, 1);
    bytes += group;
    for (int g = 0; g < icons; ++g) {
        // The groups' data entries follow the one image's, at index 1 + g; each now points at the
        // same table with its size.
        PutU32At(bytes, DataEntry(1, icons, 1 + g), table);
        PutU32At(bytes, DataEntry(1, icons, 1 + g) + 4, quint32(group.size()));
    }
    GrowSection(bytes);
    return bytes;
}

// A library of one icon per picture, "Icon0", "Icon1", ...: a library of 1 x 1 images whose data
// entries point at the pictures' bytes, appended behind it.
QByteArray TestCDataIcl::PictureLibrary(QList<QByteArray> const& pictures)
{
    CDataIconList list(nullptr);
    int const count = int(pictures.size());
    for (int i = 0; i < count; ++i)
        list.Add(MakeIcon(QString("Icon%1").arg(i), {MakeImage(1, 1, 32, unsigned(i))}));
    QByteArray bytes = Saved(list);
    for (int i = 0; i < count; ++i) {
        // Entries 0 to count - 1 belong to the images; each now points at its picture, appended at
        // the end, and takes that picture's size.
        PutU32At(bytes, DataEntry(count, count, i), quint32(bytes.size()));
        PutU32At(bytes, DataEntry(count, count, i) + 4, quint32(pictures[i].size()));
        bytes += pictures[i];
    }
    GrowSection(bytes);
    return bytes;
}

int TestCDataIcl::LoadBytes(QByteArray const& bytes, CDataIconList& list, long long readAmplification)
{
    // -1 tells a failed write of the input apart from every code the tests expect from Load.
    if (!WriteAll(Path("in.dll"), bytes))
        return -1;
    // readAmplification bounds what Load may read as a multiple of the file's size;
    // sharedGroupTables passes 2.
    CDataIcl icl(Path("in.dll"), readAmplification);
    return icl.Load(&list);
}

void TestCDataIcl::emptyLibrary()
{
    CDataIconList list(nullptr);
    QByteArray const bytes = Saved(list);
    // 496 = 352 + 120 + 16 + 8: the headers, the empty directories, the names data entry, and the
    // 5 names bytes padded to 8.
    QCOMPARE(bytes.size(), 496);
    QCOMPARE(bytes.left(2), QByteArray("MZ"));
    QCOMPARE(U32At(bytes, 60), 64u);
    QCOMPARE(bytes.mid(64, 4), QByteArray("PE\0\0", 4));
    // The virtual size 141 counts the 5 names bytes, and the raw size 144 rounds it up to 16.
    QCOMPARE(U32At(bytes, 320), 141u);
    QCOMPARE(U32At(bytes, 328), 144u);
    // All three types are listed even with no icons; the icon and group directories hold no
    // entries.
    QCOMPARE(U16At(bytes, kSection + 14), 3u);
    QCOMPARE(U16At(bytes, kSection + 40 + 14), 0u);
    QCOMPARE(U16At(bytes, kSection + 56 + 14), 0u);
    QCOMPARE(U32At(bytes, DataEntry(0, 0, 0)), 488u);
    QCOMPARE(U32At(bytes, DataEntry(0, 0, 0) + 4), 5u);
    // The names resource holds only its marker and a closing 0, and three zero bytes pad it to 8.
    QCOMPARE(bytes.mid(488), QByteArray("\x03ICL\0\0\0\0", 8));

    CDataIconList read(nullptr);
    QCOMPARE(CDataIcl(Path("lib.icl")).Load(&read), 0);
    QCOMPARE(read.icons.count(), 0);
}

void TestCDataIcl::oneIconLayout_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<uint>("value");

    QTest::newRow("PE offset") << 60 << 4 << 64u;
    QTest::newRow("machine") << 68 << 2 << 0x014Cu;
    QTest::newRow("number of sections") << 70 << 2 << 1u;
    QTest::newRow("size of optional header") << 84 << 2 << 224u;
    QTest::newRow("characteristics") << 86 << 2 << 0x010Fu;
    QTest::newRow("magic") << 88 << 2 << 0x010Bu;
    QTest::newRow("linker version") << 90 << 2 << 6u;
    QTest::newRow("size of initialised data") << 96 << 4 << 4528u;
    QTest::newRow("base of code") << 108 << 4 << 352u;
    QTest::newRow("base of data") << 112 << 4 << 352u;
    QTest::newRow("image base") << 116 << 4 << 0x00400000u;
    QTest::newRow("section alignment") << 120 << 4 << 16u;
    QTest::newRow("file alignment") << 124 << 4 << 16u;
    QTest::newRow("operating system version") << 128 << 4 << 4u;
    QTest::newRow("size of image") << 144 << 4 << 4880u;
    QTest::newRow("size of headers") << 148 << 4 << 352u;
    QTest::newRow("subsystem") << 156 << 4 << 2u;
    QTest::newRow("stack reserve") << 160 << 4 << 0x00100000u;
    QTest::newRow("stack commit") << 164 << 4 << 0x00001000u;
    QTest::newRow("heap reserve") << 168 << 4 << 0x00100000u;
    QTest::newRow("heap commit") << 172 << 4 << 0x00001000u;
    QTest::newRow("number of data directories") << 180 << 4 << 16u;
    QTest::newRow("resource directory address") << 200 << 4 << 352u;
    QTest::newRow("resource directory size") << 204 << 4 << 4528u;
    QTest::newRow("section virtual size") << 320 << 4 << 4528u;
    QTest::newRow("section virtual address") << 324 << 4 << 352u;
    QTest::newRow("section raw size") << 328 << 4 << 4528u;
    QTest::newRow("section raw pointer") << 332 << 4 << 352u;
    QTest::newRow("section characteristics") << 348 << 4 << 0x40000040u;
    QTest::newRow("root entry count") << kSection + 14 << 2 << 3u;
    QTest::newRow("root icon type") << kSection + 16 << 4 << 3u;
    // An offset with the top bit set leads to a subdirectory; the rest, here 0x28 = 40, counts
    // from the section start.
    QTest::newRow("root icon offset") << kSection + 20 << 4 << 0x80000028u;
    QTest::newRow("root group type") << kSection + 24 << 4 << 14u;
    QTest::newRow("root group offset") << kSection + 28 << 4 << 0x80000040u;
    QTest::newRow("root names type") << kSection + 32 << 4 << 301u;
    QTest::newRow("root names offset") << kSection + 36 << 4 << 0x80000058u;
    QTest::newRow("icon entry id") << kSection + 56 << 4 << 1u;
    QTest::newRow("icon entry offset") << kSection + 60 << 4 << 0x80000070u;
    QTest::newRow("group entry offset") << kSection + 84 << 4 << 0x80000088u;
    QTest::newRow("names entry offset") << kSection + 108 << 4 << 0x800000A0u;
    QTest::newRow("first language entry count") << kSection + 112 + 14 << 2 << 1u;
    QTest::newRow("first language entry id") << kSection + 128 << 4 << 0u;
    QTest::newRow("first language data entry") << kSection + 132 << 4 << 184u;
    QTest::newRow("names language data entry") << kSection + 180 << 4 << 216u;
    QTest::newRow("image data address") << kSection + 184 << 4 << 584u;
    QTest::newRow("image data size") << kSection + 188 << 4 << 4264u;
    QTest::newRow("group data address") << kSection + 200 << 4 << 4848u;
    QTest::newRow("group data size") << kSection + 204 << 4 << 20u;
    QTest::newRow("names data address") << kSection + 216 << 4 << 4868u;
    QTest::newRow("names data size") << kSection + 220 << 4 << 12u;
    QTest::newRow("image header size") << 584 << 4 << 40u;
    // Read as one little-endian 32-bit value, 0x00010000 is the reserved word 0 followed by type
    // 1.
    QTest::newRow("group reserved and type") << 4848 << 4 << 0x00010000u;
    QTest::newRow("group count") << 4852 << 2 << 1u;
    // Width and height are one byte each: 0x20 = 32.
    QTest::newRow("group entry width and height") << 4854 << 2 << 0x2020u;
    QTest::newRow("group entry colours and reserved") << 4856 << 2 << 0u;
    QTest::newRow("group entry planes") << 4858 << 2 << 1u;
    QTest::newRow("group entry bit count") << 4860 << 2 << 32u;
    QTest::newRow("group entry bytes") << 4862 << 4 << 4264u;
    QTest::newRow("group entry id") << 4866 << 2 << 1u;
}

void TestCDataIcl::oneIconLayout()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(uint, value);

    CDataIconList list(nullptr);
    // One 32 x 32 x 32 image takes 40 + 4096 + 32·4 = 4264 bytes at 584, behind three data entries
    // starting at 536. Its 20-byte group at 4848 and the 12 names bytes at 4868 end the file at
    // 4880, which makes a section of 4528 bytes.
    list.Add(MakeIcon("Sample", {MakeImage(32, 32, 32, 7)}));
    QByteArray const bytes = Saved(list);
    QCOMPARE(bytes.size(), 4880);
    QCOMPARE(bytes.mid(4868), QByteArray("\x03ICL\x06Sample\0", 12));
    // size picks a 2- or 4-byte read.
    QCOMPARE(size == 2 ? U16At(bytes, offset) : U32At(bytes, offset), value);
}

void TestCDataIcl::dayCount_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<uint>("days");

    QTest::newRow("1 January 2024") << QDate(2024, 1, 1) << 738887u;
    QTest::newRow("1 January 2000") << QDate(2000, 1, 1) << 730121u;
    QTest::newRow("29 February 2024") << QDate(2024, 2, 29) << 738946u;
}

void TestCDataIcl::dayCount()
{
    QFETCH(QDate, date);
    QFETCH(uint, days);
    QCOMPARE(CDataIcl::DayCount(date), days);

    // The day is taken before and after the save, so a save that crosses midnight matches either.
    QDate const before = QDate::currentDate();
    CDataIconList list(nullptr);
    QByteArray const bytes = Saved(list);
    QList<uint> const today{CDataIcl::DayCount(before), CDataIcl::DayCount(QDate::currentDate())};
    // The file header and the root directory carry the day count, and the icon type directory, 40
    // bytes in, carries the same count as the file header.
    QVERIFY(today.contains(U32At(bytes, 72)));
    QVERIFY(today.contains(U32At(bytes, kSection + 4)));
    QCOMPARE(U32At(bytes, kSection + 40 + 4), U32At(bytes, 72));
}

void TestCDataIcl::layoutLimits_data()
{
    QTest::addColumn<qlonglong>("images");
    QTest::addColumn<qlonglong>("icons");
    QTest::addColumn<qlonglong>("names");
    QTest::addColumn<qlonglong>("data");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qlonglong>("fileSize");

    // The largest file whose size fits 32 bits: 352 + H = 0xFFFFFFF0.
    qlonglong const largest = 0xFFFFFFF0LL - 352 - 141;
    QTest::newRow("empty library") << 0LL << 0LL << 5LL << 0LL << true << 496LL;
    QTest::newRow("one icon") << 1LL << 1LL << 12LL << 4264LL << true << 4880LL;
    QTest::newRow("largest file") << 0LL << 0LL << 5LL << largest << true << 0xFFFFFFF0LL;
    // The size is 352 plus the section rounded up to 16. 141 + largest is already a multiple of
    // 16, and one byte more rounds it up to 4 GiB.
    QTest::newRow("one byte past 4 GiB") << 0LL << 0LL << 5LL << largest + 1 << false << 0x100000000LL;
    // 4063376 = 120 + 32·65535 + 32 directory bytes, 65537 data entries of 16, one group table of
    // 6 + 14·65535 and 12 names bytes, rounded up to 16. One image more is refused at about the
    // same size, so the count sets this limit, not the size.
    QTest::newRow("most images") << 65535LL << 1LL << 12LL << 0LL << true << 352 + 4063376LL;
    QTest::newRow("too many images") << 65536LL << 1LL << 12LL << 0LL << false << 352 + 4063440LL;
    QTest::newRow("too many icons") << 65536LL << 65536LL << 12LL << 0LL << false << 352 + 7602336LL;
}

void TestCDataIcl::layoutLimits()
{
    QFETCH(qlonglong, images);
    QFETCH(qlonglong, icons);
    QFETCH(qlonglong, names);
    QFETCH(qlonglong, data);
    QFETCH(bool, fits);
    QFETCH(qlonglong, fileSize);

    CDataIcl::_Layout layout;
    // Compute fills fileSize even when it returns false, and rawSize always comes out a multiple
    // of 16.
    QCOMPARE(layout.Compute(images, icons, names, data), fits);
    QCOMPARE(layout.fileSize, fileSize);
    QCOMPARE(layout.rawSize % 16, 0LL);
}

void TestCDataIcl::roundTrip()
{
    CDataIconList list(nullptr);
    list.Add(MakeIcon("Alpha", {MakeImage(16, 16, 1, 1), MakeImage(16, 16, 4, 2), MakeImage(32, 32, 8, 3),
                                MakeImage(32, 32, 24, 4), MakeImage(48, 48, 32, 5)}));
    list.Add(MakeIcon("  Beta  ", {MakeImage(256, 256, 32, 6, true), MakeImage(64, 64, 32, 7)}));
    // An empty name reads back as "Icon 3", from its index 2, and "  Beta  " reads back trimmed.
    list.Add(MakeIcon("", {MakeImage(24, 24, 8, 8)}));
    list.Add(MakeIcon(QString::fromUtf8("Grüße"), {MakeImage(20, 20, 4, 9), MakeImage(5, 3, 1, 10)}));
    QByteArray const bytes = Saved(list);
    QVERIFY(!bytes.isEmpty());

    CDataIconList read(nullptr);
    QSignalSpy changed(&read, &CDataIconList::iconListChanged);
    QCOMPARE(CDataIcl(Path("lib.icl")).Load(&read), 0);
    QCOMPARE(read.icons.count(), 4);
    // One iconListChanged is emitted per icon added.
    QCOMPARE(changed.count(), 4);
    QStringList const names{"Alpha", "Beta", "Icon 3", QString::fromUtf8("Grüße")};
    int const a = 10;
    int j = 0;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(read.icons[i]->name(), names[i]);
        QVERIFY(SameAsStored(*read.icons[i], *list.icons[i]));
        for (CDataIconImage const* image : read.icons[i]->images) {
            // Data entries follow the images in file order, the first icon's first, so j runs on
            // across icons; each size must equal the image's own byte count.
            QCOMPARE(U32At(bytes, DataEntry(a, 4, j++) + 4), uint(image->numBytes()));
            QCOMPARE(image->png, false);
        }
    }
    QCOMPARE(j, a);
}

void TestCDataIcl::loadAppendsToList()
{
    QByteArray const bytes = TwoIconLibrary();
    CDataIconList list(nullptr);
    list.Add(MakeIcon("Existing", {MakeImage(16, 16, 32, 3)}));
    QCOMPARE(LoadBytes(bytes, list), 0);
    // The same CDataIcl loads twice, and each Load appends the file's icons again rather than
    // replacing the list.
    CDataIcl again(Path("in.dll"));
    QCOMPARE(again.Load(&list), 0);
    QCOMPARE(again.Load(&list), 0);
    QCOMPARE(list.icons.count(), 7);
    QCOMPARE(Names(list), QStringList({"Existing", "One", "Two", "One", "Two", "One", "Two"}));
    // operator== compares contents: "One" from the first load equals "One" from the third, though
    // they are distinct objects.
    QVERIFY(*list.icons[1] == *list.icons[5]);
}

void TestCDataIcl::savedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("read");
    // How the name counts among the names a save tells of: kept as it is (trimming is no change),
    // changed to fit the file, or given for want of one.
    QTest::addColumn<QString>("counted");

    QTest::newRow("plain") << "Second" << "Second" << "same";
    QTest::newRow("blanks around") << "  \tSecond \n" << "Second" << "same";
    QTest::newRow("empty") << "" << "Icon 2" << "given";
    QTest::newRow("blank") << "   " << "Icon 2" << "given";
    QTest::newRow("Latin-1") << QString::fromUtf8("Café Ünïcode") << QString::fromUtf8("Café Ünïcode") << "same";
    // Characters outside Latin-1 become '?', one per code point, so a character outside the basic
    // plane, two UTF-16 units, gives one mark.
    QTest::newRow("outside Latin-1") << QString::fromUtf8("a\u4e2db") << "a?b" << "changed";
    QTest::newRow("outside the basic plane: one mark") << QString::fromUtf8("a\U0001F600b") << "a?b" << "changed";
    QTest::newRow("127 characters") << QString(127, 'x') << QString(127, 'x') << "same";
    // Names keep at most 127 characters.
    QTest::newRow("128 characters") << QString(128, 'y') << QString(127, 'y') << "changed";
    QTest::newRow("300 characters") << QString(150, 'a') + QString(150, 'b')
                                    << QString(127, 'a') << "changed";
    // 126 'c', two blanks and 'd' cut at 127 leave one trailing blank, which is trimmed too.
    QTest::newRow("cut at a blank: no blank at the end") << QString(126, 'c') + "  d" << QString(126, 'c') << "changed";
}

void TestCDataIcl::savedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, read);
    QFETCH(QString, counted);

    CDataIconList list(nullptr);
    list.Add(MakeIcon("First", {MakeImage(16, 16, 32, 1)}));
    list.Add(MakeIcon(name, {MakeImage(16, 16, 32, 2)}));
    list.Add(MakeIcon("Third", {MakeImage(16, 16, 32, 3)}));
    QVERIFY(!Saved(list).isEmpty());

    CDataIconList loaded(nullptr);
    QCOMPARE(CDataIcl(Path("lib.icl")).Load(&loaded), 0);
    QCOMPARE(loaded.icons.count(), 3);
    QCOMPARE(loaded.icons[0]->name(), QString("First"));
    QCOMPARE(loaded.icons[1]->name(), read);
    QCOMPARE(loaded.icons[2]->name(), QString("Third"));
    // The rule that the dialogs and the main window use is the one the writer follows.
    QCOMPARE(CDataIcl::StoredName(name, 1), read);
    // A name that StoredName produced comes back unchanged.
    QCOMPARE(CDataIcl::StoredName(read, 1), read);
    // Count adds one name to the tally: as changed or as given, never both, and as neither when
    // trimming is all it needs.
    CDataIcl::_StoredNames count;
    count.Count(name);
    QCOMPARE(count.changed, counted == "changed" ? 1 : 0);
    QCOMPARE(count.given, counted == "given" ? 1 : 0);
}

void TestCDataIcl::groupEntryFields_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("sizeByte");
    QTest::addColumn<int>("colours");

    // A size of 256 does not fit the width byte and is stored as 0. Colours are 2 to the depth up
    // to 4 bits and 0 from 8 bits on.
    QTest::newRow("256 pixels") << 256 << 32 << 0 << 0;
    QTest::newRow("255 pixels") << 255 << 24 << 255 << 0;
    QTest::newRow("4 bits") << 16 << 4 << 16 << 16;
    QTest::newRow("8 bits") << 16 << 8 << 16 << 0;
    QTest::newRow("1 bit") << 48 << 1 << 48 << 2;
}

void TestCDataIcl::groupEntryFields()
{
    QFETCH(int, size);
    QFETCH(int, depth);
    QFETCH(int, sizeByte);
    QFETCH(int, colours);

    CDataIconList list(nullptr);
    CDataIconImage* image = MakeImage(size, size, depth, 4);
    list.Add(MakeIcon("Fields", {image}));
    QByteArray const bytes = Saved(list);
    // The one group's entry follows the image's, at index 1, and its data is the 6-byte header
    // plus one 14-byte record.
    qsizetype const group = U32At(bytes, DataEntry(1, 1, 1));
    QCOMPARE(U32At(bytes, DataEntry(1, 1, 1) + 4), 20u);
    // Record fields are width at 6, height at 7, colours at 8, bit count at 12 and byte size at
    // 14.
    QCOMPARE(int(quint8(bytes[group + 6])), sizeByte);
    QCOMPARE(int(quint8(bytes[group + 7])), sizeByte);
    QCOMPARE(int(quint8(bytes[group + 8])), colours);
    QCOMPARE(U16At(bytes, group + 12), uint(depth));
    QCOMPARE(U32At(bytes, group + 14), uint(image->numBytes()));
}

void TestCDataIcl::namesResource_data()
{
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QStringList>("read");

    // The reader starts behind the marker string and gives every icon left without a string an
    // empty name.
    QTest::newRow("fewer strings than icons") << QByteArray("\x03ICL\x01X\0", 7) << QStringList{"X", "", ""};
    QTest::newRow("strings before the marker")
        << QByteArray("\x03" "abc\x03ICL\x01X\x01Y\x01Z\0", 15) << QStringList{"X", "Y", "Z"};
    QTest::newRow("lower-case marker") << QByteArray("\x03icl\x01X\x01Y\0", 9) << QStringList{"X", "Y", ""};
    // A length byte of 0x80 = 128 ends the list; the names stop there.
    QTest::newRow("length 128 ends the list")
        << QByteArray("\x03ICL\x01X\x80YYYY\0", 11) << QStringList{"X", "", ""};
    QTest::newRow("no marker") << QByteArray("\x01X\x01Y\0", 5) << QStringList{"", "", ""};
    QTest::newRow("more strings than icons")
        << QByteArray("\x03ICL\x01X\x01Y\x01Z\x01W\0", 13) << QStringList{"X", "Y", "Z"};
}

void TestCDataIcl::namesResource()
{
    QFETCH(QByteArray, names);
    QFETCH(QStringList, read);

    CDataIconList list(nullptr);
    for (int i = 0; i < 3; ++i)
        list.Add(MakeIcon(QString("Icon%1").arg(i), {MakeImage(16, 16, 32, i)}));
    QByteArray bytes = Saved(list);
    // Entry a + c = 6 of three images and three icons belongs to the names. The file is cut at
    // their data, and the row's bytes take their place along with their size.
    qsizetype const entry = DataEntry(3, 3, 6);
    bytes.truncate(U32At(bytes, entry));
    bytes += names;
    PutU32At(bytes, entry + 4, quint32(names.size()));

    CDataIconList loaded(nullptr);
    QCOMPARE(LoadBytes(bytes, loaded), 0);
    QCOMPARE(Names(loaded), read);
}

void TestCDataIcl::partialFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("icons");

    QByteArray const base = TwoIconLibrary();
    QByteArray file = base;
    // Changing the root's names type from 301 to 302 means no names resource is found, so both
    // icons load unnamed.
    PutU32At(file, kSection + 32, 302);
    QTest::newRow("no names resource") << file << QStringList{"", ""};

    file = base;
    // Changing the root's icon type from 3 to 5 gives the groups no images, so no icon is made.
    PutU32At(file, kSection + 16, 5);
    QTest::newRow("groups without icon resources") << file << QStringList{};

    file = base;
    // Setting the bit count, 14 bytes into the first image's 40-byte header, to 2 means only "One"
    // loses its image.
    PutU16At(file, 680 + 14, 2);
    QTest::newRow("image the codec rejects") << file << QStringList{"Two"};

    file = base;
    // The first group's record names ID 9, which the file does not hold.
    PutU16At(file, 2936 + 6 + 12, 9);
    QTest::newRow("group naming a missing icon") << file << QStringList{"Two"};

    file = base;
    // The first image's data size is set to 0.
    PutU32At(file, DataEntry(2, 2, 0) + 4, 0);
    QTest::newRow("icon of size 0") << file << QStringList{"Two"};

    // The names directory lies behind the root's, RT_ICON's and RT_GROUP_ICON's; its language
    // directory is the last of the a + c + 1.
    file = base;
    PutU16At(file, kSection + 72 + 8 * 2 + 8 * 2 + 14, 0);
    QTest::newRow("empty names directory") << file << QStringList{"", ""};

    file = base;
    PutU16At(file, kSection + 96 + 8 * 2 + 8 * 2 + 24 * 4 + 14, 0);
    QTest::newRow("empty names language directory") << file << QStringList{"", ""};
}

void TestCDataIcl::partialFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, icons);

    CDataIconList list(nullptr);
    QCOMPARE(LoadBytes(file, list), 0);
    QCOMPARE(Names(list), icons);
}

void TestCDataIcl::unsortedIconIds()
{
    CDataIconList list(nullptr);
    list.Add(MakeIcon("Sizes", {MakeImage(16, 16, 32, 1), MakeImage(32, 32, 32, 2), MakeImage(48, 48, 32, 3)}));
    QByteArray bytes = Saved(list);
    // The directory now lists the 16, 32 and 48 images under IDs 3, 1 and 2, while the group still
    // asks for IDs 1, 2 and 3. The images therefore come in the group's order, 32, 48, 16, not in
    // the directory's.
    PutU32At(bytes, IconDirectoryEntry(0), 3);
    PutU32At(bytes, IconDirectoryEntry(1), 1);
    PutU32At(bytes, IconDirectoryEntry(2), 2);

    CDataIconList loaded(nullptr);
    QCOMPARE(LoadBytes(bytes, loaded), 0);
    QCOMPARE(loaded.icons.count(), 1);
    QList<int> widths;
    for (CDataIconImage const* image : loaded.icons[0]->images)
        widths << image->width();
    QCOMPARE(widths, QList<int>({32, 48, 16}));
}

void TestCDataIcl::pe32PlusLayout_data()
{
    QTest::addColumn<quint32>("optionalHeaderSize");
    QTest::addColumn<quint32>("clrDirectory");

    QTest::newRow("native code") << 240u << 0u;
    QTest::newRow("managed code: the CLR directory is filled") << 240u << 0x2008u;
    QTest::newRow("optional header size past the end, empty CLR directory") << 0xFFFFu << 0u;
}

// A PE32+ image has a 240-byte optional header; its CLR and reserved data directories lie where
// a PE32 section table would begin. The section table follows the optional header whose size the
// file gives, or, where that size leads out of the file, behind the two empty directories.
void TestCDataIcl::pe32PlusLayout()
{
    QFETCH(quint32, optionalHeaderSize);
    QFETCH(quint32, clrDirectory);

    CDataIconList list(nullptr);
    list.Add(MakeIcon("Wide", {MakeImage(32, 32, 8, 5), MakeImage(16, 16, 24, 6)}));
    QByteArray bytes = Saved(list);
    // The 16 zero bytes inserted at 312, where the 224-byte optional header starting at 88 ends,
    // become the CLR and reserved directories. The section table and the section behind move 16
    // bytes, so the raw pointer becomes 368.
    bytes.insert(312, QByteArray(16, '\0'));
    PutU16At(bytes, 84, optionalHeaderSize);
    PutU16At(bytes, 88, 0x020B);
    // This is the CLR directory's address, with its size below, zero or filled as the row says.
    PutU32At(bytes, 64 + 248, clrDirectory);
    PutU32At(bytes, 64 + 252, clrDirectory ? 0x48 : 0);
    PutU32At(bytes, 332 + 16, 368);

    CDataIconList loaded(nullptr);
    QCOMPARE(LoadBytes(bytes, loaded), 0);
    QCOMPARE(loaded.icons.count(), 1);
    QCOMPARE(loaded.icons[0]->name(), QString("Wide"));
    QVERIFY(SameAsStored(*loaded.icons[0], *list.icons[0]));
}

void TestCDataIcl::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("iconsKept");

    QByteArray const base = TwoIconLibrary();
    // Every row patches a fresh copy of the two-icon library; put32 and put16 build patches that
    // each write one field.
    auto row = [&base](char const* name, int kept, Patch const& patch) {
        QByteArray file = base;
        patch(file);
        QTest::newRow(name) << file << kept;
    };
    auto put32 = [](qsizetype offset, quint32 value) {
        return [=](QByteArray& file) { PutU32At(file, offset, value); };
    };
    auto put16 = [](qsizetype offset, quint32 value) {
        return [=](QByteArray& file) { PutU16At(file, offset, value); };
    };

    row("empty file", 0, [](QByteArray& file) { file.clear(); });
    row("one byte", 0, [](QByteArray& file) { file.truncate(1); });
    row("no MZ signature", 0, [](QByteArray& file) { file[1] = 'X'; });
    row("no PE signature", 0, [](QByteArray& file) { file[65] = 'X'; });
    row("PE offset past the end", 0, put32(60, 0x7FFFFFF0));
    row("PE offset before the start", 0, put32(60, 0xFFFFFFF0));
    row("section count past the end", 0, [](QByteArray& file) {
        // The section is renamed as in the program without a resource section, but with 65535
        // entries the section table now runs past the end of the file.
        file.replace(312, 5, ".data");
        PutU16At(file, 70, 65535);
    });
    row("resource root past the end", 0, put32(332, 0xFFFFFF00));
    row("id entry count past the end", 0, put16(kSection + 14, 65535));
    row("named entry count past the end", 0, put16(kSection + 12, 65535));
    row("subdirectory past the end", 0, put32(kSection + 20, 0xFFFFFFF0));
    // A section address of 0x10000 puts every data address, such as 680, before the section.
    row("image data before the start", 0, put32(324, 0x10000));
    row("group count past the end", 0, put16(2936 + 4, 65535));
    // The second group's header word at offset 2 is changed, while the first group stays whole and
    // is kept.
    row("group header (0, 2)", 1, put16(2956 + 2, 2));
    // Entry 4 of two images and two icons belongs to the names. "One" and "Two" are kept, but
    // because the file fails they stay unnamed.
    row("names past the end", 2, put32(DataEntry(2, 2, 4), 0x7FFFFFF0));
    row("names without closing byte", 2, [](QByteArray& file) {
        file.truncate(2976);
        file += QByteArray("\x03ICL\x03One\x03Two", 12);
        PutU32At(file, DataEntry(2, 2, 4) + 4, 12);
    });
    // These rows point directory entries back at the root, or at the icon directory 40 bytes in,
    // making loops and shared directories that the reader must refuse.
    row("root entry pointing at the root", 0, put32(kSection + 20, 0x80000000));
    row("name entry pointing at its own directory", 0, put32(IconDirectoryEntry(0) + 4, 0x80000000 | 40));
    row("name entry pointing at the root", 0, put32(IconDirectoryEntry(1) + 4, 0x80000000));
    row("two types sharing a directory", 0, put32(kSection + 28, 0x80000000 | 40));
    // Cuts at 2938 and 2958 fall inside the first and second group tables. Only a cut past 2956
    // leaves the first group whole, and with it its icon.
    for (int cut : {64, 200, 330, 400, 600, 700, 2000, 2938, 2958})
        row(qPrintable(QString("truncated at %1").arg(cut)), cut > 2956 ? 1 : 0,
            [cut](QByteArray& file) { file.truncate(cut); });
}

void TestCDataIcl::brokenFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, iconsKept);

    CDataIconList list(nullptr);
    QCOMPARE(LoadBytes(file, list), int(CDataIcl::IncorrectFormat));
    QCOMPARE(list.icons.count(), iconsKept);
    // Icons kept from a file that fails carry no names.
    for (CDataIcon const* icon : list.icons)
        QVERIFY(icon->name().isEmpty());
}

void TestCDataIcl::lossesAreCounted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("icons");
    QTest::addColumn<QString>("reason");

    QByteArray const base = TwoIconLibrary();
    auto row = [&base](char const* name, QString const& fileName, QStringList const& icons, QString const& reason,
                       Patch const& patch) {
        QByteArray file = base;
        patch(file);
        QTest::newRow(name) << file << fileName << icons << reason;
    };
    auto put32 = [](qsizetype offset, quint32 value) {
        return [=](QByteArray& file) { PutU32At(file, offset, value); };
    };
    auto put16 = [](qsizetype offset, quint32 value) {
        return [=](QByteArray& file) { PutU16At(file, offset, value); };
    };
    QStringList const both{"One", "Two"};
    // Group k's first record names its image by the ID at its last two bytes.
    auto const recordId = [](int group) { return 2936 + 20 * group + 6 + 12; };
    // The data entry of a resource is reached through its language directory's entry.
    auto const languageEntry = [](int resource) { return kSection + 128 + 24 * resource + 16 + 4; };
    QString const notHeld = "1 of 2 icons: 1 names an image the file does not hold";
    QString const outside = "1 of 2 icons: 1 lies outside the file's resources";

    row("as written, as a library", "in.icl", both, QString(), [](QByteArray&) {});
    row("the group type listed before the icon type", "in.icl", both, QString(), [](QByteArray& file) {
        // The root's icon and group type entries swap places, which shows that the order of the
        // types does not matter.
        QByteArray const icons = file.mid(kSection + 16, 8);
        file.replace(kSection + 16, 8, file.mid(kSection + 24, 8));
        file.replace(kSection + 24, 8, icons);
    });
    row("an image that no group lists", "in.icl", both, "2 of 2 icons: 1 image is listed by no icon",
        put16(recordId(0), 2));
    row("a group naming an image the file does not hold", "in.dll", {"Two"},
        notHeld + "; 1 image is listed by no icon", put16(recordId(0), 9));
    // Both groups lose their image, so both images go unlisted and no icon is left.
    row("two groups naming images the file does not hold", "in.dll", {},
        "0 of 2 icons: 2 name an image the file does not hold; 2 images are listed by no icon",
        [=](QByteArray& file) {
            PutU16At(file, recordId(0), 9);
            PutU16At(file, recordId(1), 9);
        });
    // languageEntry(0) = 352 + 128 + 20 is the data offset in the first image's language entry,
    // here sent past the end.
    row("an image's data entry past the end", "in.dll", {"Two"}, notHeld, put32(languageEntry(0), 0x7FFFFFF0));
    // DataEntry(2, 2, 1) is the second image's entry: its address first, then its size at +4.
    row("an image's data past the end", "in.dll", {"One"}, notHeld, put32(DataEntry(2, 2, 1), 0xFFFFFF00));
    row("an image's size past the end", "in.dll", {"One"}, notHeld, put32(DataEntry(2, 2, 1) + 4, 0x7FFFFFFF));
    row("an image's data before the section", "in.dll", {"Two"}, notHeld, put32(DataEntry(2, 2, 0), 100));
    // The images of a group whose table cannot be read may be the ones it lists: none is counted.
    row("a group's data entry past the end", "in.dll", {"Two"}, outside, put32(languageEntry(2), 0x7FFFFFF0));
    // DataEntry(2, 2, 2) is the first group's entry.
    row("a group's data before the section", "in.dll", {"Two"}, outside, put32(DataEntry(2, 2, 2), 100));
    row("a group's data behind the section", "in.dll", {"One"}, outside, [](QByteArray& file) {
        // The second group's data points at the old end of the file. The 32 bytes appended lie
        // outside the section, whose raw size is not grown.
        PutU32At(file, DataEntry(2, 2, 3), quint32(file.size()));
        file += QByteArray(32, '\0');
    });
    // A program may lack resources altogether; that yields no icons and no loss.
    row("a program without a resource section", "in.dll", {}, QString(),
        [](QByteArray& file) { file.replace(312, 5, ".data"); });
    row("a program without sections", "in.dll", {}, QString(), put16(70, 0));
    // The names resource retyped as a cursor group: the icons lose their names.
    row("a cursor group in a library", "in.icl", {"", ""}, "2 of 2 icons: 1 cursor group is not read here",
        put32(kSection + 32, CDataIcl::TypeGroupCursor));
    // In a program the same cursor group is the program's own resource, not a loss.
    row("a cursor group in a program", "in.dll", {"", ""}, QString(), put32(kSection + 32, CDataIcl::TypeGroupCursor));
    // The extension is matched without regard to case.
    row("a cursor image in a library", "in.ICL", {"", ""}, "2 of 2 icons: 1 cursor image is not read here",
        put32(kSection + 32, CDataIcl::TypeCursor));
    row("a named resource in a library", "in.icl", {"", ""}, "2 of 2 icons: 1 other resource is not read here",
        put32(kSection + 32, 0x80000000u | 40));

    // A group that lists no image holds nothing to lose; its name goes unused.
    CDataIconList list(nullptr);
    list.Add(MakeIcon("One", {MakeImage(16, 16, 32, 1)}));
    list.Add(MakeIcon("Empty", {}));
    list.Add(MakeIcon("Two", {MakeImage(16, 16, 32, 2)}));
    // Saved writes empty-group.icl, and the test body then writes the same bytes as in.icl.
    QTest::newRow("a group that lists no image") << Saved(list, "empty-group.icl") << "in.icl" << both << QString();
}

// Whatever the reader leaves out of a file it still reads is counted and told; a program's own
// resources are no loss, nor is what our writer writes.
void TestCDataIcl::lossesAreCounted()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, fileName);
    QFETCH(QStringList, icons);
    QFETCH(QString, reason);

    // The file name decides whether the file counts as a library or a program, as the in.icl and
    // in.dll rows show.
    QVERIFY(WriteAll(Path(fileName), file));
    CDataIconList list(nullptr);
    CDataIcl icl(Path(fileName));
    QCOMPARE(icl.Load(&list), 0);
    QCOMPARE(Names(list), icons);
    QCOMPARE(icl.LossReason(), reason);
}

void TestCDataIcl::statedPixelsAreRefusedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("file");

    QString const path = Path("stated.icl");
    // 5792² = 33,547,264 stated pixels.
    QVERIFY(IclCutFixtures::WriteBlackPngIcons(path, 1, 5792));
    QTest::newRow("one PNG stating 5,792 x 5,792 pixels, twice the budget") << ReadAll(path);

    // What the group states passes any 64-bit sum long before its last listing.
    quint32 const largest = 0x7FFFFFFF;
    // Each listing states (2^31 - 1)², about 4.6·10^18 pixels, so the third listing already passes
    // 2^63.
    QByteArray const png = PngFixtures::PngHeader(largest, largest, 1, 0) + PngFixtures::Chunk("IEND", QByteArray());
    CDataIconList list(nullptr);
    list.Add(MakeIcon("Huge", {MakeImage(1, 1, 32, 1)}));
    QByteArray const written = Saved(list);
    QTest::newRow("one PNG stating the largest sides, listed 65,535 times")
        << IclCutFixtures::WithResourceData(written, 1, 1, {png, IclCutFixtures::PngGroup(1, 65535, int(png.size()))});
}

// A library of a few kilobytes whose one group states far more pixels than its budget holds is
// refused before any picture is decoded (the peak memory is measured in the benchmarks).
void TestCDataIcl::statedPixelsAreRefusedBeforeDecoding()
{
    QFETCH(QByteArray, file);

    QVERIFY(file.size() < 1024 * 1024);
    QVERIFY(WriteAll(Path("stated.icl"), file));
    CDataIconList list(nullptr);
    CDataIcl icl(Path("stated.icl"));
    QCOMPARE(icl.Load(&list), 0);
    QVERIFY(list.icons.isEmpty());
    // Load still returns 0; the refusal shows only in cut and LossReason.
    QCOMPARE(icl.cut, CDataIcl::Cut::PixelBudget);
    QCOMPARE(icl.LossReason(), QString("0 of 1 icon: the rest would take more memory than a file of this size may"));
}

// Every group points at one shared table of 65535 records of the same image: a file of 1 MB that
// would ask for forty million images keeps those read before the reader stops. Let read twice the
// file's size, the reader takes two tables of 917 KB and stops at the third.
void TestCDataIcl::sharedGroupTables()
{
    int const icons = 600;
    CDataIconList list(nullptr);
    for (int i = 0; i < icons; ++i)
        list.Add(MakeIcon("Tiny", {MakeImage(1, 1, 32, i)}));
    QByteArray bytes = Saved(list);
    quint32 const table = quint32(bytes.size());
    // 6 + 14·65535 = 917,496 bytes, the largest table one group can hold.
    QByteArray records(6 + 14 * 65535, '\0');
    PutU16At(records, 2, 1);
    PutU16At(records, 4, 65535);
    for (int k = 0; k < 65535; ++k)
        PutU16At(records, 6 + 14 * k + 12, 1);
    bytes += records;
    for (int g = 0; g < icons; ++g) {
        // The groups are entries 600 to 1199, behind the 600 images'.
        PutU32At(bytes, DataEntry(icons, icons, icons + g), table);
        PutU32At(bytes, DataEntry(icons, icons, icons + g) + 4, quint32(records.size()));
    }
    GrowSection(bytes);

    // The file is more than one table and less than one and a half, so a budget of twice its size
    // covers two tables but not a third.
    QVERIFY(bytes.size() > records.size() && 3 * records.size() > 2 * bytes.size());
    CDataIconList loaded(nullptr);
    QVERIFY(WriteAll(Path("in.dll"), bytes));
    CDataIcl icl(Path("in.dll"), 2);
    QCOMPARE(icl.Load(&loaded), 0);
    QCOMPARE(loaded.icons.count(), 2);
    QCOMPARE(loaded.icons.first()->images.count(), 65535);
    QCOMPARE(loaded.icons.first()->name(), QString("Tiny"));
    QCOMPARE(icl.cut, CDataIcl::Cut::ReadBudget);
    QCOMPARE(icl.groupsListed, icons);
    QCOMPARE(icl.iconsRead, 2);
    QCOMPARE(icl.LossReason(),
             QString("2 of 600 icons: the rest list their images more often than a file of this size may"));
}

void TestCDataIcl::groupsShareOneImage_data()
{
    QTest::addColumn<bool>("png");

    QTest::newRow("DIB") << false;
    QTest::newRow("PNG") << true;
}

// A library of 40 groups that all list its one image, 32 x 32 pixels, in a file of 7 KB: every
// group is read, each with an image of its own.
void TestCDataIcl::groupsShareOneImage()
{
    QFETCH(bool, png);

    int const icons = 40;
    // Each of the 40 groups lists image 1 once.
    QByteArray bytes = SharedImageLibrary(MakeImage(32, 32, 32, 1), icons, 1);
    if (png) {
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(qRgba(10, 20, 30, 40));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
        QVERIFY(buffer.data().size() < 4136);
        // Replacing as many bytes as the PNG holds overwrites in place, so no later offset moves;
        // the data entry then takes the PNG's own size.
        bytes.replace(U32At(bytes, DataEntry(1, icons, 0)), buffer.data().size(), buffer.data());
        PutU32At(bytes, DataEntry(1, icons, 0) + 4, quint32(buffer.data().size()));
    }
    QVERIFY(bytes.size() < 8 * 1024);

    CDataIconList loaded(nullptr);
    QCOMPARE(LoadBytes(bytes, loaded), 0);
    QCOMPARE(loaded.icons.count(), icons);
    QCOMPARE(loaded.icons[0]->name(), QString("Icon0"));
    QCOMPARE(loaded.icons[icons - 1]->name(), QString("Icon%1").arg(icons - 1));
    for (CDataIcon const* icon : loaded.icons) {
        QCOMPARE(icon->images.count(), 1);
        QVERIFY(*icon->images[0] == *loaded.icons[0]->images[0]);
        QCOMPARE(icon->images[0]->png, png);
        // Each icon after the first holds a copy of its own, down to the pixel buffer.
        QVERIFY(icon == loaded.icons[0] || icon->images[0] != loaded.icons[0]->images[0]);
        QVERIFY(icon == loaded.icons[0] || icon->images[0]->pixel->pixels != loaded.icons[0]->images[0]->pixel->pixels);
    }
}

// Groups that list one 128 x 128 image thousands of times would take gigabytes of copies: the
// reader stops at a bound far above what a real library needs and keeps the icons read before.
void TestCDataIcl::copiesOfSharedImagesAreBounded()
{
    int const icons = 40;
    int const records = 1000;
    CDataIconList loaded(nullptr);
    // The 128 x 128 x 32 image is 40 + 65536 + 2048 = 67,624 bytes, and 40 groups of 1000 records
    // would copy it 40,000 times, about 2.7 GB.
    QCOMPARE(LoadBytes(SharedImageLibrary(MakeImage(128, 128, 32, 1), icons, records), loaded), 0);
    // The bound itself is not pinned: the test asks only for at least one icon and fewer than all,
    // each of them whole.
    QVERIFY(loaded.icons.count() >= 1);
    QVERIFY(loaded.icons.count() < icons);
    for (CDataIcon const* icon : loaded.icons)
        QCOMPARE(icon->images.count(), records);
    QCOMPARE(loaded.icons.first()->name(), QString("Icon0"));
}

void TestCDataIcl::budgetsCutTheReading_data()
{
    QTest::addColumn<int>("icons");       // distinct PNG icons; 0 for the one image listed 65,535 times
    QTest::addColumn<bool>("cut");

    QTest::newRow("2,000 distinct PNG icons of 659 bytes: the pixel budget takes fewer")
        << IclCutFixtures::kDistinctIcons << true;
    QTest::newRow("one PNG listed 65,535 times by one group: no icon is left") << 0 << true;
    QTest::newRow("200 distinct PNG icons: read whole") << 200 << false;
}

// The reader tells how many groups the file lists, how many icons it made, and which budget
// stopped it; a library within both budgets is read whole and says nothing.
void TestCDataIcl::budgetsCutTheReading()
{
    QFETCH(int, icons);
    QFETCH(bool, cut);

    QString const path = Path("cut.icl");
    QVERIFY(icons > 0 ? IclCutFixtures::WriteDistinctPngIcons(path, icons, IclCutFixtures::kPngBytes)
                      : IclCutFixtures::WriteOnePngListed(path, IclCutFixtures::kListings, IclCutFixtures::kPngBytes));
    qint64 const size = QFileInfo(path).size();
    int const listed = icons > 0 ? icons : 1;
    // IconsWithinBudget gives the number of icons the pixel budget admits for a file of this size.
    int const read = icons > 0 ? IclCutFixtures::IconsWithinBudget(size, icons) : 0;
    QCOMPARE(read < listed, cut);

    CDataIconList loaded(nullptr);
    CDataIcl icl(path);
    QCOMPARE(icl.Load(&loaded), 0);
    QCOMPARE(icl.groupsListed, listed);
    QCOMPARE(icl.iconsRead, read);
    QCOMPARE(int(loaded.icons.count()), read);
    QCOMPARE(icl.cut, cut ? CDataIcl::Cut::PixelBudget : CDataIcl::Cut::None);
    // "icon" stays singular when one group is listed.
    QString const counted = listed == 1 ? QString("0 of 1 icon") : QString("%1 of %2 icons").arg(read).arg(listed);
    QCOMPARE(icl.LossReason(),
             cut ? counted + ": the rest would take more memory than a file of this size may" : QString());
    if (read == 0)
        return;
    // The last icon read is named P<read>, holds one 256-pixel PNG and differs from the first.
    QCOMPARE(loaded.icons.last()->name(), QString("P%1").arg(read));
    QCOMPARE(loaded.icons.last()->images.count(), 1);
    QCOMPARE(loaded.icons.last()->images[0]->width(), 256);
    QVERIFY(loaded.icons.last()->images[0]->png);
    QVERIFY(!(*loaded.icons.first()->images[0] == *loaded.icons.last()->images[0]));
}

// Sixteen PNG resources whose image data inflates to 4 MB for 4,128 bytes of rows are refused
// undecoded; the one that holds its rows exactly is read.
void TestCDataIcl::imageDataBeyondItsRows()
{
    // Sixteen pictures each inflate to 4 MiB.
    QList<QByteArray> pictures(16, PngFixtures::InflatingPng(4 << 20));
    // Inserted at index 3, the one fitting picture becomes "Icon3" and is the only icon kept.
    pictures.insert(3, PngFixtures::InflatingPng(32 * 129));
    CDataIconList loaded(nullptr);
    QCOMPARE(LoadBytes(PictureLibrary(pictures), loaded), 0);
    QCOMPARE(loaded.icons.count(), 1);
    QCOMPARE(loaded.icons[0]->name(), QString("Icon3"));
    QCOMPARE(loaded.icons[0]->images[0]->width(), 32);
}

// 600 PNG icons of 256 x 256 pixels, 1,000 bytes each: the file's budget holds their pixels once
// (39.4 of 61 million), not twice, so the pixels planned ahead must not be taken again when the
// groups are made.
void TestCDataIcl::plannedPixelsCountOnce()
{
    QList<QByteArray> pictures;
    for (int i = 0; i < 600; ++i) {
        QByteArray const png = PngFixtures::RealPng(256, 256, QColor(i % 256, i / 256, 7));
        QVERIFY(png.size() < 1000 - 12);
        // The last 12 bytes are the IEND chunk. A tEXt chunk of 1000 - 12 - size data bytes, which
        // comes to 12 bytes more with its length, type and CRC, goes before it, making each
        // picture exactly 1000 bytes.
        pictures << png.chopped(12) + PngFixtures::Chunk("tEXt", QByteArray(1000 - 12 - png.size(), 'x')) + png.right(12);
    }
    QByteArray const bytes = PictureLibrary(pictures);
    // Each icon counts 65536 + 64, so the 600 come to 39,360,000. That fits under (1 << 24) + 64
    // per file byte once, but the next check shows it does not fit twice.
    QVERIFY(600 * (65536 + 64) < (1 << 24) + 64 * bytes.size());
    QVERIFY(2 * 600 * (65536 + 64) > (1 << 24) + 64 * bytes.size());
    CDataIconList loaded(nullptr);
    QCOMPARE(LoadBytes(bytes, loaded), 0);
    QCOMPARE(loaded.icons.count(), 600);
    // The last icon's first pixel has its own colour, (87, 2, 7).
    QCOMPARE(loaded.icons.last()->images[0]->pixel->pixels[0], QColor(599 % 256, 599 / 256, 7).rgba());
}

void TestCDataIcl::missingFile()
{
    CDataIconList list(nullptr);
    QCOMPARE(CDataIcl(Path("missing.icl")).Load(&list), int(CDataIcl::FileOpenFailed));
    // A folder's path fails to open as well.
    QCOMPARE(CDataIcl(dir.path()).Load(&list), int(CDataIcl::FileOpenFailed));
}

// Only a regular file is read: a pipe would block the open until a writer comes, a device
// would be read as if it were a file.
void TestCDataIcl::specialFiles()
{
    QString const fifo = Path("pipe.dll");
    QVERIFY(specialfiles::MakeFifo(fifo));
    int result = -1;
    CDataIconList list(nullptr);
    // EndsWithin fails the test if Load blocks on the pipe.
    QVERIFY(specialfiles::EndsWithin(fifo, [&] { result = CDataIcl(fifo).Load(&list); }));
    QCOMPARE(result, int(CDataIcl::FileOpenFailed));

    // A link to a device is refused like the device itself, and nothing is added to the list.
    QVERIFY(QFile::link("/dev/null", Path("null.icl")));
    QCOMPARE(CDataIcl(Path("null.icl")).Load(&list), int(CDataIcl::FileOpenFailed));
    QVERIFY(list.icons.isEmpty());
}

void TestCDataIcl::saveFailures_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("a folder as the target") << QString("folder");
    QTest::newRow("a path under a regular file") << QString("plain.txt/lib.icl");
    QTest::newRow("a missing folder") << QString("missing/lib.icl");
}

void TestCDataIcl::saveFailures()
{
    QFETCH(QString, target);

    QVERIFY(QDir(dir.path()).mkpath("folder"));
    QVERIFY(WriteAll(Path("plain.txt"), "old"));
    CDataIconList list(nullptr);
    list.Add(MakeIcon("Kept", {MakeImage(16, 16, 32, 1)}));
    // All three targets fail with WriteFailed, and the folder and plain.txt are left as they were.
    QCOMPARE(CDataIcl(Path(target)).Save(list.icons), int(CDataIcl::WriteFailed));
    QVERIFY(QFileInfo(Path("folder")).isDir());
    QCOMPARE(ReadAll(Path("plain.txt")), QByteArray("old"));
}

// A write that fails part way (here at the file-size limit) leaves the old library whole.
void TestCDataIcl::failedWriteKeepsOldFile()
{
    CDataIconList small(nullptr);
    small.Add(MakeIcon("Old", {MakeImage(16, 16, 32, 1)}));
    QByteArray const old = Saved(small, "keep.icl");
    QVERIFY(!old.isEmpty());

    CDataIconList large(nullptr);
    large.Add(MakeIcon("New", {MakeImage(256, 256, 32, 2), MakeImage(128, 128, 32, 3)}));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // 64 KiB is more than the old file and less than the new one, whose 256 x 256 x 32 image alone
    // has 262,144 colour bytes.
    limited.rlim_cur = 64 * 1024;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    auto const previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int const result = CDataIcl(Path("keep.icl")).Save(large.icons);
    // The limit and the signal are restored before any check, so a failing QCOMPARE cannot leave
    // them set for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QCOMPARE(result, int(CDataIcl::WriteFailed));
    QCOMPARE(ReadAll(Path("keep.icl")), old);
    // No other file whose name starts with keep.icl is left behind.
    QCOMPARE(QDir(dir.path()).entryList({"keep.icl*"}, QDir::Files), QStringList{"keep.icl"});
}

void TestCDataIcl::errorMessages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("file open failed") << 2 << "File open failed";
    QTest::newRow("write failed") << 3 << "Write to file failed";
    QTest::newRow("out of memory") << 4 << "Out of memory";
    QTest::newRow("incorrect format") << 5 << "Incorrect format";
    // Codes without a message, 0 among them, give "Unknown error".
    QTest::newRow("unknown code") << 7 << "Unknown error";
    QTest::newRow("success") << 0 << "Unknown error";
}

void TestCDataIcl::errorMessages()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QCOMPARE(CDataIcl::GetErrorMessage(code), message);
}

QTEST_GUILESS_MAIN(TestCDataIcl)
#include "tst_cdataicl.moc"
