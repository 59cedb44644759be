/*
 * Checks the kind table that the global theServiceIcon holds once StartImageServices has run:
 * every row's fields, the agreement of its format numbers with FreeImage, and the extension list
 * and the two dialog filters built from it. It also checks the lookups by extension through
 * GetFilter, GetExt and HasExt, which differ in how they treat case and blanks. The file-name
 * helpers are covered too: EnsureFileName strips characters in place, and GetNotExistsFileName
 * counts up to a free name in a temporary folder. The services start once in initTestCase and stop
 * in cleanupTestCase, and every test reads the same shared table.
 */
#include "tst_imageservices.h"

#include "io/CServiceIcon.h"

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Registered so the expected bit depths can be a column of test data.
Q_DECLARE_METATYPE(QVector<int>)

// The file-kind table, the two import filters, the lookups by extension and the export names.
class TestServiceIcon : public QObject
{
    Q_OBJECT
private slots:
    // Fills theServiceIcon, which formatNumbersAreFreeImages_data also reads when it builds its
    // rows.
    void initTestCase();
    void cleanupTestCase();
    void tableRow_data();
    void tableRow();
    void formatNumbersAreFreeImages_data();
    void formatNumbersAreFreeImages();
    void writablePictureKindsAreTheTen();
    void knownExtensions();
    void iconFilter();
    void imageFilter();
    void getFilter_data();
    void getFilter();
    void getExt_data();
    void getExt();
    void hasExt_data();
    void hasExt();
    void hasExtWritesNoTraceByDefault();
    void ensureFileName_data();
    void ensureFileName();
    void notExistsFileNameCountsUp();
    void notExistsFileNameTakesFoldersAndDanglingLinksAsTaken();
};

void TestServiceIcon::initTestCase()
{
    StartImageServices();
}

void TestServiceIcon::cleanupTestCase()
{
    StopImageServices();
}

void TestServiceIcon::tableRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QVector<int>>("depths");

    // One expected row of the table; a format of -1 marks the kinds with no FreeImage format: the
    // icon, library and executable kinds.
    struct Row
    {
        int format;
        char const* description;
        char const* mime;
        char const* flags;  // isImage, isWritable, keepsTransparency
        QStringList extensions;
        QVector<int> depths;
    };
    // Rows are listed in table order and their index is the row compared, so moving one breaks the
    // test. The first five rows are the non-picture kinds (isImage 0); the other 25 are pictures.
    QList<Row> const rows = {
        {1, "Windows Icon", "image/x-icon", "011", {"ico"}, {1, 4, 8, 16, 24, 32}},
        {-1, "Macintosh Icon", "", "011", {"icns"}, {1, 4, 8, 24, 32}},
        {-1, "Icon Library", "", "011", {"icl"}, {}},
        {-1, "Dynamic-link Library", "", "011", {"dll"}, {}},
        {-1, "Windows Executable File", "application/exe", "001", {"exe"}, {}},
        {0, "Windows Bitmap", "image/bmp", "110", {"bmp"}, {8, 24}},
        {13, "Portable Network Graphics", "image/png", "111", {"png"}, {8, 24, 32}},
        {25, "Graphics Interchange Format", "image/gif", "111", {"gif"}, {8}},
        {31, "JPEG-2000 File Format", "image/jp2", "111", {"jp2"}, {24, 32}},
        {2, "JPEG - JFIF Compliant", "image/jpeg", "110", {"jpg", "jpeg", "jif", "jpe"}, {24}},
        {20, "Adobe Photoshop", "image/psd", "100", {"psd"}, {}},
        {17, "Truevision Targa", "image/tga", "111", {"tga", "targa"}, {8, 24, 32}},
        {18, "Tagged Image File Format", "image/tiff", "111", {"tif", "tiff"}, {8, 24, 32}},
        {24, "DirectX Surface", "image/dds", "100", {"dds"}, {}},
        {29, "ILM OpenEXR", "image/exr", "100", {"exr"}, {}},
        {27, "Raw fax format CCITT G.3", "image/fax-g3", "100", {"g3"}, {}},
        {26, "High Dynamic Range Image", "image/hdr", "100", {"hdr"}, {}},
        {5, "IFF Interleaved Bitmap", "image/iff", "100", {"iff", "lbm"}, {}},
        {4, "C64 Koala Graphics", "image/koala", "100", {"koa"}, {}},
        {6, "Multiple Network Graphics", "video/x-mng", "100", {"mng"}, {}},
        {9, "Kodak PhotoCD)", "image/x-photo-cd", "100", {"pcd"}, {}},
        {10, "Zsoft Paintbrush", "image/x-pcx", "100", {"pcx"}, {}},
        {32, "Portable floatmap", "image/pfm", "100", {"pfm"}, {}},
        {33, "Macintosh PICT", "image/x-pict", "100", {"pct", "pict", "pic"}, {}},
        {7, "Portable Network Media", "image/pnm", "110", {"pbm", "pgm", "ppm"}, {1, 8, 24}},
        {16, "Sun Raster Image", "image/x-cmu-raster", "100", {"ras"}, {}},
        {28, "SGI Image Format", "image/sgi", "100", {"sgi"}, {}},
        {19, "Wireless Bitmap", "image/vnd.wap.wbmp", "110", {"wap", "wbmp", "wbm"}, {1}},
        {22, "X11 Bitmap Format", "image/x-xbitmap", "100", {"xbm"}, {}},
        {23, "X11 Pixmap Format", "image/xpm", "110", {"xpm"}, {8, 24}},
    };
    // The description also serves as the data row's name in the test output.
    for (int i = 0; i < rows.count(); ++i) {
        Row const& r = rows[i];
        QTest::newRow(r.description) << i << r.format << QString(r.description) << QString(r.mime)
                                     << QString(r.flags) << r.extensions << r.depths;
    }
}

void TestServiceIcon::tableRow()
{
    QFETCH(int, row);
    QFETCH(int, format);
    QFETCH(QString, description);
    QFETCH(QString, mime);
    QFETCH(QString, flags);
    QFETCH(QStringList, extensions);
    QFETCH(QVector<int>, depths);

    // The count is checked first, so an added or lost row fails here before any field is compared.
    QCOMPARE(theServiceIcon.kinds.count(), 30);
    CServiceIcon::_Ext const& kind = theServiceIcon.kinds[row];
    QCOMPARE(kind.imageFormat, format);
    QCOMPARE(kind.description, description);
    QCOMPARE(kind.mimeType, mime);
    // flags holds three characters, each '0' or '1', read in the order that the Row comment gives.
    QCOMPARE(kind.isImage, flags[0] == '1');
    QCOMPARE(kind.isWritable, flags[1] == '1');
    QCOMPARE(kind.keepsTransparency, flags[2] == '1');
    QCOMPARE(kind.extensions, extensions);
    QCOMPARE(kind.bitDepths, depths);
}

void TestServiceIcon::formatNumbersAreFreeImages_data()
{
    QTest::addColumn<int>("row");
    // Only rows with a format of 0 or more get a data row, named after the row's first extension.
    for (int row = 0; row < theServiceIcon.kinds.count(); ++row) {
        if (theServiceIcon.kinds[row].imageFormat >= 0)
            QTest::newRow(qPrintable(theServiceIcon.kinds[row].extensions.first())) << row;
    }
}

// FreeImage itself names the format of each row's label extension; the table must agree.
void TestServiceIcon::formatNumbersAreFreeImages()
{
    QFETCH(int, row);
    CServiceIcon::_Ext const& kind = theServiceIcon.kinds[row];
    // FreeImage_GetFIFFromFilename judges by the file-name extension alone, so a made-up name with
    // the row's first extension is enough and no file is needed.
    QByteArray const name = "picture." + kind.extensions.first().toUtf8();
    QCOMPARE(int(FreeImage_GetFIFFromFilename(name.constData())), kind.imageFormat);
}

void TestServiceIcon::writablePictureKindsAreTheTen()
{
    QStringList writable;
    // Collects, in table order, the first extension of each row that is both a picture and
    // writable: 10 of the 25 picture rows.
    for (CServiceIcon::_Ext const& kind : std::as_const(theServiceIcon.kinds)) {
        if (kind.isImage && kind.isWritable)
            writable += kind.extensions.first();
    }
    QCOMPARE(writable, QStringList({"bmp", "png", "gif", "jp2", "jpg", "tga", "tif", "pbm", "wap", "xpm"}));
}

void TestServiceIcon::knownExtensions()
{
    // Every extension of all 30 rows, sorted alphabetically; 42 in all, so a lost or doubled
    // extension changes the count.
    QStringList const expected = {
        "bmp", "dds", "dll", "exe", "exr", "g3", "gif", "hdr", "icl", "icns", "ico", "iff", "jif", "jp2",
        "jpe", "jpeg", "jpg", "koa", "lbm", "mng", "pbm", "pcd", "pct", "pcx", "pfm", "pgm", "pic", "pict",
        "png", "ppm", "psd", "ras", "sgi", "targa", "tga", "tif", "tiff", "wap", "wbm", "wbmp", "xbm", "xpm"};
    QCOMPARE(expected.count(), 42);
    QCOMPARE(theServiceIcon.knownExtensions, expected);
}

void TestServiceIcon::iconFilter()
{
    // An entry joining every pattern of the five non-picture rows comes first, then one entry for
    // each of those rows in table order.
    QCOMPARE(theServiceIcon.iconFilter,
             QString("Files Containing Icons (*.ico *.icns *.icl *.dll *.exe);;Windows Icon (*.ico);;"
                     "Macintosh Icon (*.icns);;Icon Library (*.icl);;Dynamic-link Library (*.dll);;"
                     "Windows Executable File (*.exe)"));
}

void TestServiceIcon::imageFilter()
{
    // One "All supported files" entry lists every picture row's extensions in table order,
    // followed by one entry per picture row: 1 + 25 = 26 entries when split on ";;".
    QString const expected =
        "All supported files (*.bmp *.png *.gif *.jp2 *.jpg *.jpeg *.jif *.jpe *.psd *.tga *.targa "
        "*.tif *.tiff *.dds *.exr *.g3 *.hdr *.iff *.lbm *.koa *.mng *.pcd *.pcx *.pfm *.pct *.pict "
        "*.pic *.pbm *.pgm *.ppm *.ras *.sgi *.wap *.wbmp *.wbm *.xbm *.xpm);;"
        "Windows Bitmap (*.bmp);;Portable Network Graphics (*.png);;Graphics Interchange Format (*.gif);;"
        "JPEG-2000 File Format (*.jp2);;JPEG - JFIF Compliant (*.jpg *.jpeg *.jif *.jpe);;"
        "Adobe Photoshop (*.psd);;Truevision Targa (*.tga *.targa);;"
        "Tagged Image File Format (*.tif *.tiff);;DirectX Surface (*.dds);;ILM OpenEXR (*.exr);;"
        "Raw fax format CCITT G.3 (*.g3);;High Dynamic Range Image (*.hdr);;"
        "IFF Interleaved Bitmap (*.iff *.lbm);;C64 Koala Graphics (*.koa);;"
        "Multiple Network Graphics (*.mng);;Kodak PhotoCD) (*.pcd);;Zsoft Paintbrush (*.pcx);;"
        "Portable floatmap (*.pfm);;Macintosh PICT (*.pct *.pict *.pic);;"
        "Portable Network Media (*.pbm *.pgm *.ppm);;Sun Raster Image (*.ras);;"
        "SGI Image Format (*.sgi);;Wireless Bitmap (*.wap *.wbmp *.wbm);;"
        "X11 Bitmap Format (*.xbm);;X11 Pixmap Format (*.xpm)";
    QCOMPARE(theServiceIcon.imageFilter, expected);
    QCOMPARE(theServiceIcon.imageFilter.split(";;").count(), 26);
}

void TestServiceIcon::getFilter_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("onePattern");
    QTest::addColumn<QString>("filter");

    // Case is ignored. With onePattern only the row's first extension appears, so "TIFF" gives
    // "*.tif" and "jpeg" gives "*.jpg". Unknown, empty and blank-padded extensions give an empty
    // string, because no trimming is done here.
    QTest::newRow("library entry") << "icl" << false << "Icon Library (*.icl)";
    QTest::newRow("library in capitals") << "DLL" << false << "Dynamic-link Library (*.dll)";
    QTest::newRow("one pattern gives the label extension") << "TIFF" << true << "Tagged Image File Format (*.tif)";
    QTest::newRow("jpeg one pattern") << "jpeg" << true << "JPEG - JFIF Compliant (*.jpg)";
    QTest::newRow("jpeg all patterns") << "jpeg" << false << "JPEG - JFIF Compliant (*.jpg *.jpeg *.jif *.jpe)";
    QTest::newRow("odd description kept") << "pcd" << false << "Kodak PhotoCD) (*.pcd)";
    QTest::newRow("unknown kind") << "cur" << false << "";
    QTest::newRow("blank not trimmed") << "png " << true << "";
    QTest::newRow("empty extension") << "" << false << "";
}

void TestServiceIcon::getFilter()
{
    QFETCH(QString, extension);
    QFETCH(bool, onePattern);
    QFETCH(QString, filter);
    QCOMPARE(theServiceIcon.GetFilter(extension, onePattern), filter);
}

void TestServiceIcon::getExt_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<bool>("isWritable");

    // GetExt matches any of a row's extensions without regard to case, as "Targa" and "PPM" show;
    // with no match it returns an empty kind with a format of -1.
    QTest::newRow("second extension in mixed case") << "Targa" << "Truevision Targa" << 17 << true << true;
    QTest::newRow("trailing blank not trimmed") << "tga " << "" << -1 << false << false;
    QTest::newRow("unknown kind") << "cur" << "" << -1 << false << false;
    QTest::newRow("executable") << "exe" << "Windows Executable File" << -1 << false << false;
    QTest::newRow("read-only picture") << "psd" << "Adobe Photoshop" << 20 << true << false;
    QTest::newRow("pnm under its last extension") << "PPM" << "Portable Network Media" << 7 << true << true;
}

void TestServiceIcon::getExt()
{
    QFETCH(QString, extension);
    QFETCH(QString, description);
    QFETCH(int, format);
    QFETCH(bool, isImage);
    QFETCH(bool, isWritable);

    CServiceIcon::_Ext const kind = theServiceIcon.GetExt(extension);
    QCOMPARE(kind.description, description);
    QCOMPARE(kind.imageFormat, format);
    QCOMPARE(kind.isImage, isImage);
    QCOMPARE(kind.isWritable, isWritable);
    // An empty description marks the empty kind returned on no match; its lists must then be empty
    // and its flags false.
    if (description.isEmpty()) {
        QVERIFY(kind.extensions.isEmpty());
        QVERIFY(kind.bitDepths.isEmpty());
        QVERIFY(!kind.keepsTransparency);
    }
}

void TestServiceIcon::hasExt_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("known");

    // Unlike GetExt and GetFilter, HasExt trims white space and ignores case; a leading dot still
    // stops a match.
    QTest::newRow("trailing blank") << "tga " << true;
    QTest::newRow("leading blank and capitals") << " TGA" << true;
    QTest::newRow("tab and newline") << "\tIcns\n" << true;
    QTest::newRow("unknown kind") << "cur" << false;
    QTest::newRow("with the dot") << ".png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServiceIcon::hasExt()
{
    QFETCH(QString, extension);
    QFETCH(bool, known);
    QCOMPARE(theServiceIcon.HasExt(extension), known);
}

// A drag over the list asks on every move: its traces stay off unless asked for.
namespace {
// Lives at namespace scope because the handler below is a lambda without captures, which is needed
// for it to convert to QtMessageHandler.
QStringList theMessages;
}

void TestServiceIcon::hasExtWritesNoTraceByDefault()
{
    theMessages.clear();
    // A message of any type logged during the call lands in theMessages; the previous handler is
    // restored before the compare, so a failure is reported through it as usual.
    QtMessageHandler const previous = qInstallMessageHandler(
        [](QtMsgType, QMessageLogContext const&, QString const& text) { theMessages << text; });
    theServiceIcon.HasExt("png");
    qInstallMessageHandler(previous);
    QCOMPARE(theMessages, QStringList());
}

void TestServiceIcon::ensureFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");

    QTest::newRow("path characters") << "a/b:c*d" << "abcd";
    QTest::newRow("all nine removed") << "\\/:*?\"<>|" << "";
    QTest::newRow("backslashes") << "C:\\icons\\x" << "Ciconsx";
    QTest::newRow("dots and blanks stay") << " my.icon v1 " << " my.icon v1 ";
    QTest::newRow("question and pipes") << "what?|a<b>\"c\"" << "whatabc";
    QTest::newRow("non-Latin letters stay") << "Значок" << "Значок";
    QTest::newRow("empty") << "" << "";
}

void TestServiceIcon::ensureFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, stem);
    theServiceIcon.EnsureFileName(name);
    QCOMPARE(name, stem);
}

// Creates an empty file; on a failed open, QVERIFY records the failure and returns from this
// helper only, so the calling test keeps running.
static void touch(QString const& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestServiceIcon::notExistsFileNameCountsUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString const folder = dir.path();

    // The bare name is returned while it is free; once it is taken, a counter starting at 2 goes
    // in parentheses before the extension and rises by one for each taken candidate.
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "Folder", "ico"), folder + "/Folder.ico");
    touch(folder + "/Folder.ico");
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "Folder", "ico"), folder + "/Folder(2).ico");
    touch(folder + "/Folder(2).ico");
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "Folder", "ico"), folder + "/Folder(3).ico");
    // Another extension is another name.
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "Folder", "ICO"), folder + "/Folder.ICO");
    // An empty stem still gets the dot and extension, and counts up the same way, to "(2).ico".
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "", "ico"), folder + "/.ico");
    touch(folder + "/.ico");
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "", "ico"), folder + "/(2).ico");
}

void TestServiceIcon::notExistsFileNameTakesFoldersAndDanglingLinksAsTaken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString const folder = dir.path();
    // Both first candidates are held by things that are not regular files, a folder and a link
    // whose target does not exist; each counts as taken, so the count reaches 3.
    QVERIFY(QDir(folder).mkdir("Sub.png"));
    QVERIFY(QFile::link(folder + "/nowhere", folder + "/Sub(2).png"));

    // A dangling link is not followed: writing through it would create a file elsewhere.
    QCOMPARE(theServiceIcon.GetNotExistsFileName(folder, "Sub", "png"), folder + "/Sub(3).png");
    // The target is checked afterwards to show that the call did not create it.
    QVERIFY(!QFileInfo::exists(folder + "/nowhere"));
}

QTEST_GUILESS_MAIN(TestServiceIcon)
#include "tst_serviceicon.moc"
