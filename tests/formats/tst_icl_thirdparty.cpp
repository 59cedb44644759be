// Icon libraries against third-party tools: DLLs linked by the mingw binutils and .NET
// assemblies compiled by Mono's mcs are read, and icoutils' wrestool lists and extracts the icons
// of a library that we write.

#include "formats/CDataIcl.h"
#include "tst_icl_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace IclFixtures;

class TestIclThirdParty : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString Path(QString const& name) const { return dir.filePath(name); }
    QString Run(QString const& tool, QStringList const& arguments, bool* ok) const;
    static void AddSampleIcons(CDataIconList& list);
    QString LibraryPath() const { return Path("lib.icl"); }
    bool SaveSampleLibrary(CDataIconList& list) const;
    bool LinkDll(QString const& prefix, QByteArray const& script, QString const& dll) const;
    bool SaveCursor(QString const& name, int side) const;

private slots:
    void windresLibrary_data();
    void windresLibrary();
    void otherResourcesOfALibrary_data();
    void otherResourcesOfALibrary();
    void dotNetAssembly_data();
    void dotNetAssembly();
    void wrestoolListsLibrary();
    void wrestoolExtractsIcons_data();
    void wrestoolExtractsIcons();
    void wrestoolReadsTheStoredNames();
};

// Runs the tool in the test folder, where the resource script finds its files.
QString TestIclThirdParty::Run(QString const& tool, QStringList const& arguments, bool* ok) const
{
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(tool, arguments);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
       && process.exitCode() == 0;
    if (!*ok)
        qWarning() << tool << arguments << process.readAllStandardError();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Both icons hold images of several depths; the 256-pixel image goes into an ICO file as PNG.
void TestIclThirdParty::AddSampleIcons(CDataIconList& list)
{
    list.Add(MakeIcon("Alpha", {MakeImage(16, 16, 32, 1), MakeImage(32, 32, 8, 2), MakeImage(48, 48, 4, 3),
                                MakeImage(16, 16, 1, 4)}));
    list.Add(MakeIcon("Beta", {MakeImage(32, 32, 24, 5), MakeImage(256, 256, 32, 6, true)}));
}

// The sample icons, written by our own writer as the library the icoutils tests read.
bool TestIclThirdParty::SaveSampleLibrary(CDataIconList& list) const
{
    AddSampleIcons(list);
    return CDataIcl(LibraryPath()).Save(list.icons) == 0;
}

// Links a DLL of the resource script, run in the test folder, with the mingw binutils of the prefix.
bool TestIclThirdParty::LinkDll(QString const& prefix, QByteArray const& script, QString const& dll) const
{
    QString const windres = QStandardPaths::findExecutable(prefix + "windres");
    QString const ld = QStandardPaths::findExecutable(prefix + "ld");
    if (windres.isEmpty() || ld.isEmpty()) {
        qWarning() << "mingw binutils are not installed";
        return false;
    }
    QString const rc = Path("resources.rc");
    QString const object = Path("resources.o");
    bool ok = WriteAll(rc, script);
    // No C preprocessor comes with binutils; the resource script needs none.
    if (ok)
        Run(windres, {"--preprocessor=cat", "-O", "coff", "-o", object, rc}, &ok);
    if (ok)
        Run(ld, {"--dll", "-o", dll, object}, &ok);
    return ok;
}

// A cursor file as Windows lays it out: an icon file of type 2 whose entries give the hot spot
// where an icon's give planes and bit count.
bool TestIclThirdParty::SaveCursor(QString const& name, int side) const
{
    CDataIcon icon;
    icon.Add(MakeImage(side, side, 32, unsigned(side)));
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly) || !icon.Save(&buffer, CDataIcon::Icon, -1, 0, 0))
        return false;
    QByteArray bytes = buffer.data();
    PutU16At(bytes, 2, 2);
    PutU16At(bytes, 6 + 4, 1);
    PutU16At(bytes, 6 + 6, 2);
    return WriteAll(Path(name), bytes);
}

void TestIclThirdParty::windresLibrary_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<uint>("magic");

    QTest::newRow("32-bit DLL") << "i686-w64-mingw32-" << 0x010Bu;
    QTest::newRow("64-bit DLL") << "x86_64-w64-mingw32-" << 0x020Bu;
}

void TestIclThirdParty::windresLibrary()
{
    QFETCH(QString, prefix);
    QFETCH(uint, magic);

    CDataIconList list(nullptr);
    AddSampleIcons(list);
    QStringList const icoFiles{"alpha.ico", "beta.ico"};
    for (int i = 0; i < 2; ++i)
        QVERIFY(list.icons[i]->Save(Path(icoFiles[i]), CDataIcon::Icon, -1, 0, 0));
    QVERIFY(WriteAll(Path("names.bin"), QByteArray("\x03ICL\x05" "Alpha\x04" "Beta\0", 16)));
    QString const dll = Path(prefix + "icons.dll");
    QVERIFY(LinkDll(prefix, "1 ICON \"alpha.ico\"\n2 ICON \"beta.ico\"\n1 301 \"names.bin\"\n", dll));
    QByteArray const bytes = ReadAll(dll);
    QCOMPARE(U16At(bytes, U32At(bytes, 60) + 24), magic);

    CDataIconList loaded(nullptr);
    QCOMPARE(CDataIcl(dll).Load(&loaded), 0);
    QCOMPARE(Names(loaded), QStringList({"Alpha", "Beta"}));
    for (int i = 0; i < 2; ++i) {
        CDataIcon fromIco;
        QVERIFY(fromIco.Load(Path(icoFiles[i])));
        QVERIFY(*loaded.icons[i] == fromIco);
    }
    QCOMPARE(loaded.icons[1]->images[1]->png, true);
}

void TestIclThirdParty::otherResourcesOfALibrary_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a library") << "icons.icl"
                               << "2 of 2 icons: 2 cursor groups, 2 cursor images and 1 other resource are not read here";
    QTest::newRow("the same file as a program") << "icons.dll" << QString();
}

// A DLL linked by binutils with icons, cursors and data: read as a library, which Save replaces,
// whatever it does not read is told; read as a program, which Save never replaces, nothing is.
void TestIclThirdParty::otherResourcesOfALibrary()
{
    QFETCH(QString, fileName);
    QFETCH(QString, reason);

    CDataIconList list(nullptr);
    AddSampleIcons(list);
    QVERIFY(list.icons[0]->Save(Path("alpha.ico"), CDataIcon::Icon, -1, 0, 0));
    QVERIFY(list.icons[1]->Save(Path("beta.ico"), CDataIcon::Icon, -1, 0, 0));
    QVERIFY(SaveCursor("small.cur", 16));
    QVERIFY(SaveCursor("large.cur", 32));
    QVERIFY(WriteAll(Path("names.bin"), QByteArray("\x03ICL\x05" "Alpha\x04" "Beta\0", 16)));
    QString const built = Path("built.dll");
    QVERIFY(LinkDll("x86_64-w64-mingw32-",
                    "1 ICON \"alpha.ico\"\n2 ICON \"beta.ico\"\n1 CURSOR \"small.cur\"\n2 CURSOR \"large.cur\"\n"
                    "7 RCDATA { \"data\" }\n1 301 \"names.bin\"\n",
                    built));
    QFile::remove(Path(fileName));
    QVERIFY(QFile::copy(built, Path(fileName)));

    CDataIconList loaded(nullptr);
    CDataIcl library(Path(fileName));
    QCOMPARE(library.Load(&loaded), 0);
    QCOMPARE(Names(loaded), QStringList({"Alpha", "Beta"}));
    QCOMPARE(library.LossReason(), reason);
}

void TestIclThirdParty::dotNetAssembly_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<uint>("magic");

    QTest::newRow("x86") << "x86" << 0x010Bu;
    QTest::newRow("x64") << "x64" << 0x020Bu;
    QTest::newRow("anycpu") << "anycpu" << 0x010Bu;
}

// A managed PE32+ file fills its CLR data directory, where a native one has zeros.
void TestIclThirdParty::dotNetAssembly()
{
    QFETCH(QString, platform);
    QFETCH(uint, magic);

    QString const mcs = QStandardPaths::findExecutable("mcs");
    QVERIFY2(!mcs.isEmpty(), "mcs (mono-mcs) is not installed");

    CDataIconList list(nullptr);
    AddSampleIcons(list);
    QVERIFY(list.icons[0]->Save(Path("app.ico"), CDataIcon::Icon, -1, 0, 0));
    QVERIFY(WriteAll(Path("app.cs"), "class App { static void Main() {} }\n"));
    QString const exe = Path("app_" + platform + ".exe");
    bool ok = false;
    Run(mcs, {"-platform:" + platform, "-win32icon:" + Path("app.ico"), "-out:" + exe, Path("app.cs")}, &ok);
    QVERIFY(ok);
    QByteArray const bytes = ReadAll(exe);
    qsizetype const signature = U32At(bytes, 60);
    QCOMPARE(U16At(bytes, signature + 24), magic);

    CDataIconList loaded(nullptr);
    QCOMPARE(CDataIcl(exe).Load(&loaded), 0);
    QCOMPARE(loaded.icons.count(), 1);
    CDataIcon fromIco;
    QVERIFY(fromIco.Load(Path("app.ico")));
    QVERIFY(*loaded.icons[0] == fromIco);
}

void TestIclThirdParty::wrestoolListsLibrary()
{
    QString const wrestool = QStandardPaths::findExecutable("wrestool");
    if (wrestool.isEmpty())
        QFAIL("icoutils are not installed");

    CDataIconList list(nullptr);
    QVERIFY(SaveSampleLibrary(list));

    bool ok = false;
    QStringList const lines = Run(wrestool, {"-l", LibraryPath()}, &ok).split('\n', Qt::SkipEmptyParts);
    QVERIFY(ok);
    QCOMPARE(lines.filter("[type=icon ").count(), 6);
    QCOMPARE(lines.filter("[type=group_icon ").count(), 2);
    QCOMPARE(lines.filter("--type=301 --name=1 ").count(), 1);
    QVERIFY(lines.filter("--type=3 --name=6 --language=0 [type=icon offset=").count() == 1);
}

void TestIclThirdParty::wrestoolExtractsIcons_data()
{
    QTest::addColumn<int>("index");

    QTest::newRow("first icon") << 0;
    QTest::newRow("second icon") << 1;
}

void TestIclThirdParty::wrestoolExtractsIcons()
{
    QFETCH(int, index);

    QString const wrestool = QStandardPaths::findExecutable("wrestool");
    if (wrestool.isEmpty())
        QFAIL("icoutils are not installed");

    CDataIconList list(nullptr);
    QVERIFY(SaveSampleLibrary(list));

    bool ok = false;
    QString const ico = Path(QString("extracted%1.ico").arg(index));
    Run(wrestool, {"-x", "-t", "14", "-n", QString::number(index + 1), "-o", ico, LibraryPath()}, &ok);
    QVERIFY(ok);
    CDataIcon extracted;
    QVERIFY(extracted.Load(ico));
    QVERIFY(SameAsStored(extracted, *list.icons[index]));

    // icotool takes every entry, the 32-bit ones with their AND mask too.
    QString const icotool = QStandardPaths::findExecutable("icotool");
    if (icotool.isEmpty())
        QFAIL("icoutils are not installed");
    qsizetype const images = list.icons[index]->images.size();
    QStringList const listed = Run(icotool, {"-l", ico}, &ok).split('\n', Qt::SkipEmptyParts);
    QVERIFY(ok);
    QCOMPARE(listed.size(), images);
    QString const pictures = Path(QString("pictures%1").arg(index));
    QVERIFY(QDir().mkpath(pictures));
    Run(icotool, {"-x", "-o", pictures, ico}, &ok);
    QVERIFY(ok);
    QCOMPARE(QDir(pictures).entryList({"*.png"}, QDir::Files).size(), images);
}

// The names resource as wrestool takes it out: each name as the one storing rule gives it.
void TestIclThirdParty::wrestoolReadsTheStoredNames()
{
    QString const wrestool = QStandardPaths::findExecutable("wrestool");
    if (wrestool.isEmpty())
        QFAIL("icoutils are not installed");

    QStringList const names{QString::fromUtf8("Caf\u00e9 \u2603 \u03a9"), QString(300, 'n'), "  Blank  ", ""};
    QStringList const stored{QString::fromUtf8("Caf\u00e9 ? ?"), QString(127, 'n'), "Blank", "Icon 4"};
    CDataIconList list(nullptr);
    for (int i = 0; i < names.size(); ++i)
        list.Add(MakeIcon(names[i], {MakeImage(16, 16, 32, i + 1)}));
    QCOMPARE(CDataIcl(LibraryPath()).Save(list.icons), 0);

    bool ok = false;
    QString const extracted = Path("names.bin");
    Run(wrestool, {"-x", "--raw", "-t", "301", "-n", "1", "-o", extracted, LibraryPath()}, &ok);
    QVERIFY(ok);
    QByteArray expected("\x03ICL");
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(CDataIcl::StoredName(names[i], i), stored[i]);
        expected += char(stored[i].size()) + stored[i].toLatin1();
    }
    expected += '\0';
    QFile file(extracted);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

QTEST_GUILESS_MAIN(TestIclThirdParty)
#include "tst_icl_thirdparty.moc"
