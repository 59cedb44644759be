/*
 * Tests a background icon-import worker and the dialog that hosts it, on real files written into a
 * fresh temporary folder before each test. A worker test builds a WorkerRun, which ties the worker
 * to a destination icon list and to a Recorder that collects the worker's signals through queued
 * connections. RunToEnd then starts the thread and pumps the test thread's event loop until the
 * final report has arrived. Assertions read the worker's counters, its report and the destination
 * afterwards. Dialog tests drive CDlgImportFiles by calling its slots directly or through exec,
 * and image services are started once for the whole case.
 */
#include "tst_imageservices.h"
#include "tst_importfixtures.h"

#include "formats/CDataIcl.h"
#include "io/CDlgImportFiles.h"
#include "io/CServiceIcon.h"
#include "io/CThreadImportIcons.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QtEndian>
#include <QtTest>

using namespace fixtures;

namespace {

// Receives the worker's reports on the test thread, by queued delivery as the dialogs do.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Queued connections deliver each signal into the test thread's event loop in the order it was
    // emitted, so the lists fill only while that loop runs, as it does inside RunToEnd's qWait.
    explicit Recorder(CThreadImportIcons& worker)
    {
        connect(&worker, &CThreadImportIcons::workBegin, this, [this] { events += "begin"; },
                Qt::QueuedConnection);
        connect(&worker, &CThreadImportIcons::workProgress, this,
                [this](int files, int icons, QString const& name, CDataIcon* icon) {
                    events += "progress";
                    progressFiles += files;
                    progressIcons += icons;
                    progressNames += name;
                    // Only whether a report carried an icon is kept; the pointer itself is not
                    // stored.
                    progressIconSeen += icon != nullptr;
                },
                Qt::QueuedConnection);
        connect(&worker, &CThreadImportIcons::workAbort, this, [this] { events += "abort"; },
                Qt::QueuedConnection);
        connect(&worker, &CThreadImportIcons::workFinal, this,
                [this](bool complete, QString const& message) {
                    events += "final";
                    finalComplete = complete;
                    finalMessage = message;
                },
                Qt::QueuedConnection);
    }

    // Polled by RunToEnd; true once the final report has been delivered, not merely emitted.
    bool Finished() const { return events.contains("final"); }
    // Drops the progress entries so tests can compare the begin, abort and final sequence however
    // many progress reports the throttle let through.
    QStringList Milestones() const
    {
        QStringList milestones = events;
        milestones.removeAll("progress");
        return milestones;
    }

    QStringList events;
    QList<int> progressFiles;
    QList<int> progressIcons;
    QStringList progressNames;
    QList<bool> progressIconSeen;
    bool finalComplete = false;
    // A sentinel that differs from an empty message, so a comparison with QString() fails if the
    // final report never came.
    QString finalMessage = "not sent";
};

// Starts the worker and runs the test thread's event loop until its last report has arrived.
bool RunToEnd(CThreadImportIcons& worker, Recorder& recorder)
{
    // Polls in 5 ms steps for at most 120 s. qWait processes events, which lets the queued reports
    // arrive, and wait then joins the thread. The result is true only if the thread ended within
    // 120 s and the final report was delivered, so a hang fails QVERIFY(run.Run()) instead of
    // blocking.
    worker.start();
    QElapsedTimer timer;
    timer.start();
    while (!recorder.Finished() && timer.elapsed() < 120000)
        QTest::qWait(5);
    return worker.wait(120000) && recorder.Finished();
}

// One worker with its destination and the recorder of its reports.
struct WorkerRun
{
    // The worker writes into the member list whose address it is given here; includeSubDirs
    // defaults to false, so folders are not descended.
    explicit WorkerRun(QStringList const& paths, bool includeSubDirs = false)
    {
        worker.paths = paths;
        worker.includeSubDirs = includeSubDirs;
        worker.destination = &destination;
    }

    bool Run() { return RunToEnd(worker, recorder); }

    QStringList SortedNames() const
    {
        QStringList names;
        // Sorting makes the result independent of the order in which the walk met the files.
        for (CDataIcon* icon : destination.icons)
            names += icon->name();
        names.sort();
        return names;
    }

    // Member order matters: recorder connects to worker in its constructor, so it must be declared
    // after worker; destruction runs in reverse, so recorder goes first and destination last.
    CDataIconList destination{nullptr};
    CThreadImportIcons worker;
    Recorder recorder{worker};
};

} // namespace

// The import worker on its own thread, the file-import dialog and the import of a file list.
class TestImportWorker : public QObject, protected TemporaryFolderTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void walkOfAGeneratedTree();
    void nameFiltersIgnoreLetterCaseAndKeepFolders();
    void subfoldersOffTriesFoldersAsFiles();
    void runWithoutPaths();
    void symbolicLinkLoopsEnd();
    void stopInTheMiddleDeliversTheIconsFound_data();
    void stopInTheMiddleDeliversTheIconsFound();
    void stopBeforeTheThreadRunsIsKept();
    void stopAfterTheLastPathKeepsTheRunComplete();
    void sizeLimitEndsFolderWalksOnly();
    void imageSizeLimitReachesThePictures();
    void reportNamesWhatCouldNotBeRead_data();
    void reportNamesWhatCouldNotBeRead();
    void reportDetailsHoldEveryFile_data();
    void reportDetailsHoldEveryFile();
    void progressIsThrottled();
    void dialogShowsTheFileAfterItsLastSeparator_data();
    void dialogShowsTheFileAfterItsLastSeparator();
    void dialogKeepsTheLastIcon();
    void previewPaintsTheImageNearest32Centred();
    void previewOfAnIconWithoutImagesPaintsNothing();
    void dialogForm();
    void dialogEndsOnlyAfterTheWorker_data();
    void dialogEndsOnlyAfterTheWorker();
    void lateEndReportKeepsARejection();
    void fileListImportCountsTheIcons();
    void fileListImportWithoutPaths();
    void fileListFolderIsWalkedFlat();

private:
    void MakeFolder(QString const& name);
    void MakeTree(QString const& root, int perFolder, int* files, int* icons);
    QStringList MakeIcons(int count);

};

void TestImportWorker::initTestCase()
{
    // Started once for all tests and stopped in cleanupTestCase.
    StartImageServices();
}

void TestImportWorker::cleanupTestCase()
{
    StopImageServices();
}

void TestImportWorker::init()
{
    // Every test starts from an empty folder, so files made by one test never reach another.
    QVERIFY(RenewFolder());
}

void TestImportWorker::MakeFolder(QString const& name)
{
    // A failing QVERIFY returns only from this helper; the calling test goes on, but it is already
    // marked failed.
    QVERIFY(QDir().mkpath(Path(name)));
}

// Per folder: icons, pictures, text files and broken icons, over three levels of folders.
void TestImportWorker::MakeTree(QString const& root, int perFolder, int* files, int* icons)
{
    *files = 0;
    *icons = 0;
    // Four folders: the root, two nested levels a and a/b, and the sibling c. With perFolder 25
    // that makes 4 × 25 × 4 = 400 files and 4 × 25 × 2 = 200 icons.
    for (QString const& folder : {root, root + "/a", root + "/a/b", root + "/c"}) {
        MakeFolder(folder);
        for (int i = 0; i < perFolder; ++i) {
            QString const stem = Path(folder + "/f" + QString::number(i));
            QVERIFY(SaveIcon(stem + ".ico", 16));
            QVERIFY(SavePicture(stem + ".png", 32, 32, Layout::Rgba));
            QVERIFY(WriteBytes(stem + ".txt", "text"));
            // The broken .ico and the .txt count as files but not as icons; the .ico and the 32×32
            // .png are the two icons per stem.
            QVERIFY(WriteBytes(stem + "_broken.ico", "broken"));
            *files += 4;
            *icons += 2;
        }
    }
}

// Returns an empty list as soon as one save fails, so callers detect failure by comparing the
// count.
QStringList TestImportWorker::MakeIcons(int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths += Path("icon" + QString::number(i) + ".ico");
        if (!SaveIcon(paths.last(), 16))
            return {};
    }
    return paths;
}

void TestImportWorker::walkOfAGeneratedTree()
{
    int files = 0;
    int icons = 0;
    MakeTree("tree", 25, &files, &icons);
    // 400 = 4 folders × 25 stems × 4 files.
    QCOMPARE(files, 400);

    WorkerRun run({Path("tree")}, true);
    QVERIFY(run.Run());

    // No abort between begin and final, so the walk ran through the whole tree.
    QCOMPARE(run.recorder.Milestones(), QStringList({"begin", "final"}));
    QVERIFY(run.recorder.finalComplete);
    QCOMPARE(run.recorder.finalMessage, QString());
    QCOMPARE(run.worker.filesSeen, files);
    QCOMPARE(run.worker.iconsFound, icons);
    QCOMPARE(run.destination.icons.count(), icons);
    // The worker's own list is empty afterwards, with every icon in the destination.
    QVERIFY(run.worker.found.icons.isEmpty());
    // Broken icons are named; text files are no icon files and are not.
    QCOMPARE(run.worker.report.notRead.size(), files / 4);
    QVERIFY(run.worker.report.readInPart.isEmpty());
    QVERIFY(!run.recorder.progressFiles.isEmpty());
    // The first progress report comes after the first file, so its file count is 1.
    QCOMPARE(run.recorder.progressFiles.first(), 1);
    // Reported names begin with the canonical root path, so the worker reports resolved paths
    // rather than the path it was given.
    QVERIFY(run.recorder.progressNames.first().startsWith(QFileInfo(Path("tree")).canonicalFilePath()));
}

void TestImportWorker::nameFiltersIgnoreLetterCaseAndKeepFolders()
{
    int files = 0;
    int icons = 0;
    MakeTree("tree", 3, &files, &icons);

    WorkerRun run({Path("tree")}, true);
    // The upper-case pattern must still match the lower-case .ico files, and folders must still be
    // walked although their names do not match it.
    run.worker.nameFilters = {"*.ICO"};
    QVERIFY(run.Run());

    // Only icon files are tried, the broken ones among them, in every folder of the tree.
    QCOMPARE(run.worker.filesSeen, files / 2);
    // Each stem keeps one good icon out of its two (.ico and .png), and the .png is filtered out.
    QCOMPARE(run.destination.icons.count(), icons / 2);
}

void TestImportWorker::subfoldersOffTriesFoldersAsFiles()
{
    // A folder whose name ends in .ico, so its name alone would pass as an icon file.
    MakeFolder("flat/sub1");
    MakeFolder("flat/sub2.ico");
    QVERIFY(SaveIcon(Path("flat/one.ico"), 16));
    QVERIFY(SaveIcon(Path("flat/sub1/deep.ico"), 16));

    WorkerRun run({Path("flat")});
    QVERIFY(run.Run());

    // Three = one.ico plus the two folders, each tried as a file because subfolders are off;
    // deep.ico is never reached.
    QCOMPARE(run.worker.filesSeen, 3);
    QCOMPARE(run.destination.icons.count(), 1);
    QCOMPARE(run.destination.icons.first()->name(), QString("one"));
}

void TestImportWorker::runWithoutPaths()
{
    // An empty path list still produces a begin and a complete final with an empty message.
    WorkerRun run({});
    QVERIFY(run.Run());

    // Compared with events, not Milestones, so this also asserts that no progress report was sent
    // at all.
    QCOMPARE(run.recorder.events, QStringList({"begin", "final"}));
    QVERIFY(run.recorder.finalComplete);
    QCOMPARE(run.recorder.finalMessage, QString());
    QCOMPARE(run.worker.filesSeen, 0);
    QVERIFY(run.destination.icons.isEmpty());
}

void TestImportWorker::symbolicLinkLoopsEnd()
{
    MakeFolder("loop/sub/deeper");
    QVERIFY(SaveIcon(Path("loop/top.ico"), 16));
    QVERIFY(SaveIcon(Path("loop/sub/middle.ico"), 16));
    QVERIFY(SaveIcon(Path("loop/sub/deeper/bottom.ico"), 16));
    // Three symbolic links: one from the deepest folder back to the root, one inside sub pointing
    // at sub itself, and one from the root down to deeper. Without loop detection the walk would
    // never end.
    QVERIFY(QFile::link(Path("loop"), Path("loop/sub/deeper/up")));
    QVERIFY(QFile::link(Path("loop/sub"), Path("loop/sub/self")));
    QVERIFY(QFile::link(Path("loop/sub/deeper"), Path("loop/across")));

    WorkerRun run({Path("loop")}, true);
    QVERIFY(run.Run());

    // Each folder is entered once, whichever link leads to it first.
    QCOMPARE(run.worker.filesSeen, 3);
    QCOMPARE(run.SortedNames(), QStringList({"bottom", "middle", "top"}));
}

void TestImportWorker::stopInTheMiddleDeliversTheIconsFound_data()
{
    // The same twenty icons, given either as a list of files or as the one folder that holds them.
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("list of files") << false;
    QTest::newRow("one folder") << true;
}

void TestImportWorker::stopInTheMiddleDeliversTheIconsFound()
{
    QFETCH(bool, asFolder);
    QStringList const icons = MakeIcons(20);
    QCOMPARE(icons.count(), 20);

    // The temporary folder holds only the twenty icons made just before.
    WorkerRun run(asFolder ? QStringList{dir->path()} : icons);
    // The first report stops the run on the worker's own thread, so it ends after that file.
    connect(&run.worker, &CThreadImportIcons::workProgress, &run.worker, [&run] { run.worker.stop = true; },
            Qt::DirectConnection);
    QVERIFY(run.Run());

    // An abort report precedes the final one, and the final one reports the run as incomplete.
    QCOMPARE(run.recorder.Milestones(), QStringList({"begin", "abort", "final"}));
    QVERIFY(!run.recorder.finalComplete);
    QCOMPARE(run.worker.filesSeen, 1);
    QCOMPARE(run.destination.icons.count(), 1);
    QVERIFY(run.worker.found.icons.isEmpty());
}

void TestImportWorker::stopBeforeTheThreadRunsIsKept()
{
    QStringList const icons = MakeIcons(5);
    WorkerRun run(icons);
    // Set before start: the worker keeps it rather than clearing it when the thread begins.
    run.worker.stop = true;
    QVERIFY(run.Run());

    QCOMPARE(run.recorder.Milestones(), QStringList({"begin", "abort", "final"}));
    // Even a stop set in advance lets one file be looked at before it takes effect.
    QCOMPARE(run.worker.filesSeen, 1);
}

// A stop that comes while the icons are handed over, after the last path, ends nothing: the run
// went through all its paths.
void TestImportWorker::stopAfterTheLastPathKeepsTheRunComplete()
{
    QStringList const icons = MakeIcons(3);
    WorkerRun run(icons);
    // iconListChanged fires while the found icons go into the destination, on the worker thread
    // because of the direct connection, after every path has been tried.
    connect(&run.destination, &CDataIconList::iconListChanged, &run.worker, [&run] { run.worker.stop = true; },
            Qt::DirectConnection);
    QVERIFY(run.Run());

    // No abort milestone: a stop that arrives this late does not turn the run into an aborted one.
    QCOMPARE(run.recorder.Milestones(), QStringList({"begin", "final"}));
    QVERIFY(run.recorder.finalComplete);
    QCOMPARE(run.destination.icons.count(), 3);
}

void TestImportWorker::sizeLimitEndsFolderWalksOnly()
{
    MakeFolder("limited");
    for (int i = 0; i < 4; ++i)
        QVERIFY(SaveIcon(Path("limited/i" + QString::number(i) + ".ico"), 16));
    QVERIFY(SaveIcon(Path("after.ico"), 16));
    CDataIconList probe(nullptr);
    // Imports one icon on its own only to learn its byte size for the limit below.
    QVERIFY(theServiceIcon.ImportFromFile(Path("after.ico"), probe, QSize(-1, -1), nullptr));

    WorkerRun run({Path("limited"), Path("after.ico")}, true);
    // Reaching the limit is enough: one icon's size exactly.
    run.worker.maxBytes = static_cast<unsigned long long>(probe.icons.first()->numBytes());
    QVERIFY(run.Run());

    // The folder walk ended at the limit, yet the run counts as complete and after.ico, given as
    // its own path, was still imported.
    QVERIFY(run.worker.limitReached);
    QVERIFY(run.recorder.finalComplete);
    // Two files seen: one from the folder and after.ico; the folder's other three were skipped.
    QCOMPARE(run.worker.filesSeen, 2);
    QCOMPARE(run.destination.icons.count(), 2);
    QCOMPARE(run.destination.icons.last()->name(), QString("after"));
    // The three files of the folder after the first were not looked at, and the report says so.
    QCOMPARE(run.worker.report.notLookedAt, 3);
    QCOMPARE(run.worker.report.Message(), QString("The icon library size limit of %1 bytes stopped the scan; "
                                                  "3 files were not looked at.").arg(run.worker.maxBytes));
}

void TestImportWorker::imageSizeLimitReachesThePictures()
{
    MakeFolder("sizes");
    QVERIFY(SavePicture(Path("sizes/small.png"), 128, 128, Layout::Rgba));
    QVERIFY(SavePicture(Path("sizes/large.png"), 300, 300, Layout::Rgba));
    QVERIFY(SaveIcon(Path("sizes/icon.ico"), 256));

    WorkerRun run({Path("sizes")});
    // The limit is inclusive: the 128×128 picture is kept, the 300×300 one is dropped, and the
    // icon file with a 256-pixel image is still imported, so the limit reaches only the pictures.
    run.worker.maxImageSize = QSize(128, 128);
    QVERIFY(run.Run());

    QCOMPARE(run.SortedNames(), QStringList({"icon", "small"}));
}

// An icon file whose directory lists 20 images of which only the first three are in the file.
static QByteArray CutOffIcon()
{
    // Twenty images, saved as an icon file into memory; an empty result signals failure and the
    // caller checks for it.
    CDataIcon icon;
    for (int i = 0; i < 20; ++i)
        icon.Add(SampleImage(16 + i, 32));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !icon.Save(&buffer, CDataIcon::Icon, -1, 0, 0))
        return {};
    // The fourth entry's offset: where the fourth image would start.
    quint32 const fourth = qFromLittleEndian<quint32>(bytes.constData() + 6 + 3 * 16 + 12);
    return bytes.left(fourth);
}

void TestImportWorker::reportNamesWhatCouldNotBeRead_data()
{
    // Each row gives the paths to import, the number of icons expected and the report message,
    // with %1 standing for the temporary folder.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("icons");
    QTest::addColumn<QString>("message");

    QString const notRead = "These files could not be read:\n";
    QString const inPart = "These files were read in part:\n";
    // The header of the text "broken" counts 28,261 entries.
    QString const junk = " (its directory lists 28261 images, more than the file holds)";
    // A run with nothing to report gives an empty message.
    QTest::newRow("complete import") << QStringList{"good.ico", "pic.png"} << 2 << QString();
    // good.ico gives the one icon; each of the other three is named with its own reason.
    QTest::newRow("three of four not read")
        << QStringList{"good.ico", "junk.ico", "junk.png", "missing.icns"} << 1
        << notRead + "%1/junk.ico" + junk + "\n%1/junk.png (its PNG data is damaged)\n"
                     "%1/missing.icns (it could not be opened: No such file or directory)";
    QString const cutIco = "%1/cut.ico (3 of 20 images: 17 lie past the end of the file)";
    QTest::newRow("icon file cut off") << QStringList{"cut.ico"} << 1 << inPart + cutIco;
    // Sections are separated by a blank line, files not read before files read in part.
    QTest::newRow("both") << QStringList{"junk.ico", "cut.ico"} << 1 << notRead + "%1/junk.ico" + junk + "\n\n" + inPart + cutIco;
    // Nothing was asked of a folder; a file of a kind the table does not list is named with why,
    // and a picture that no icon is made of with its size as it was read.
    QString const passedOver = "These pictures were passed over:\n";
    QString const kind = " (Pictavo does not read this kind of file)";
    QTest::newRow("no icon files: the pictures are named")
        << QStringList{"folder", "notes.txt", "wide.png", "tiny.png"} << 0
        << notRead + "%1/notes.txt" + kind + "\n\n" + passedOver
               + "%1/wide.png (not an icon's shape: 64\u00d732)\n%1/tiny.png (not an icon's shape: 10\u00d710)";
    // A cursor file and a file without a suffix are both named as kinds that are not read.
    QTest::newRow("a cursor and a file without a suffix")
        << QStringList{"arrow.cur", "tool"} << 0 << notRead + "%1/arrow.cur" + kind + "\n%1/tool" + kind;
    // The same kinds met during a folder walk are not named at all, so the message stays empty.
    QTest::newRow("a walked cursor and text") << QStringList{"others"} << 0 << QString();
    QTest::newRow("a picture passed over beside one not read")
        << QStringList{"junk.ico", "pic.png", "wide.png"} << 1
        << notRead + "%1/junk.ico" + junk + "\n\n" + passedOver + "%1/wide.png (not an icon's shape: 64\u00d732)";
    // A folder's pictures are counted, not named.
    QString const counted = " without an icon's shape (square, at least 16 pixels a side).";
    // shapes: the 32×32 picture becomes the icon; the 20×40 and 300×100 ones are the two counted.
    QTest::newRow("a folder's pictures are counted")
        << QStringList{"shapes"} << 1 << "The scan passed over 2 pictures" + counted;
    // One counted picture takes the singular wording.
    QTest::newRow("one picture of a folder") << QStringList{"single"} << 0 << "The scan passed over 1 picture" + counted;
    QTest::newRow("a folder's and a chosen picture")
        << QStringList{"shapes", "wide.png"} << 1
        << passedOver + "%1/wide.png (not an icon's shape: 64\u00d732)\n\nThe scan passed over 2 pictures" + counted;
    // A library without icons gives nothing: the user who chose it is told, a walk passes over it.
    QTest::newRow("a chosen library without icons") << QStringList{"empty.icl"} << 0
                                                    << notRead + "%1/empty.icl (it holds no icon)";
    // The programs folder holds an empty library and a program without resources, and walking it
    // reports neither.
    QTest::newRow("a walked library without icons") << QStringList{"programs"} << 0 << QString();
    QTest::newRow("a chosen program without a resource section")
        << QStringList{"bare.dll"} << 0 << notRead + "%1/bare.dll (it holds no icon)";
    // The box lists at most ten files per section: with eleven the tenth line is followed by "and
    // 1 more", and with ten there is no tail. chop drops the trailing newline that the last listed
    // line would otherwise leave.
    QStringList eleven;
    QString cut = notRead;
    for (int i = 0; i < 11; ++i) {
        eleven += QString("junk%1.ico").arg(i);
        if (i < 10)
            cut += QString("%1/junk") + QString::number(i) + ".ico" + junk + "\n";
    }
    QTest::newRow("eleven not read") << eleven << 0 << cut + "and 1 more";
    eleven.removeLast();
    cut.chop(1);
    QTest::newRow("ten not read") << eleven << 0 << cut;
}

// After a run the worker's report names the files it could not read or read only in part.
void TestImportWorker::reportNamesWhatCouldNotBeRead()
{
    QFETCH(QStringList, files);
    QFETCH(int, icons);
    QFETCH(QString, message);

    // Every file any row needs is written in every row, so a row's paths can name any of them.
    QVERIFY(SaveIcon(Path("good.ico"), 16));
    QVERIFY(SavePicture(Path("pic.png"), 32, 32, Layout::Rgba));
    QVERIFY(SavePicture(Path("wide.png"), 64, 32, Layout::Rgba));
    QVERIFY(SavePicture(Path("tiny.png"), 10, 10, Layout::Rgb));
    MakeFolder("shapes");
    QVERIFY(SavePicture(Path("shapes/square.png"), 32, 32, Layout::Rgba));
    QVERIFY(SavePicture(Path("shapes/tall.bmp"), 20, 40, Layout::Rgb));
    QVERIFY(SavePicture(Path("shapes/flat.png"), 300, 100, Layout::Rgb));
    MakeFolder("single");
    QVERIFY(SavePicture(Path("single/small.png"), 8, 8, Layout::Rgb));
    QVERIFY(WriteBytes(Path("junk.ico"), "broken"));
    QVERIFY(WriteBytes(Path("junk.png"), "broken"));
    QVERIFY(WriteBytes(Path("notes.txt"), "text"));
    for (int i = 0; i < 11; ++i)
        QVERIFY(WriteBytes(Path(QString("junk%1.ico").arg(i)), "broken"));
    QByteArray const cut = CutOffIcon();
    QVERIFY(!cut.isEmpty());
    QVERIFY(WriteBytes(Path("cut.ico"), cut));
    MakeFolder("folder");
    MakeFolder("programs");
    QVERIFY(CDataIcl(Path("empty.icl")).Save(QList<CDataIcon*>()) == CDataIcl::NoError);
    QVERIFY(CDataIcl(Path("programs/empty.icl")).Save(QList<CDataIcon*>()) == CDataIcl::NoError);
    // Building a program without a resource section needs external PE tools; without them the test
    // fails with that message.
    QVERIFY2(HasPeTools(), "binutils-mingw-w64 is needed");
    QVERIFY(BuildPeWithoutResources(dir->path(), Path("bare.dll"), true));
    QVERIFY(BuildPeWithoutResources(dir->path(), Path("programs/bare.dll"), true));
    QVERIFY(SaveIcon(Path("arrow.cur"), 16));
    QVERIFY(WriteBytes(Path("tool"), "#!/bin/sh\n"));
    MakeFolder("others");
    QVERIFY(SaveIcon(Path("others/arrow.cur"), 16));
    QVERIFY(WriteBytes(Path("others/notes.txt"), "text"));

    QStringList paths;
    for (QString const& file : files)
        paths += Path(file);
    WorkerRun run(paths);
    QVERIFY(run.Run());
    QCOMPARE(run.destination.icons.count(), icons);
    if (files.contains("cut.ico"))
        QCOMPARE(run.destination.icons.last()->images.size(), 3);
    // The %1 placeholders become the temporary folder's path.
    QCOMPARE(run.worker.report.Message(), QString(message).replace("%1", dir->path()));

    // The import of a file list hands the same report over.
    CDataIconList destination(nullptr);
    QString report = "not set";
    QString details = "not set";
    // ~0ull is the largest unsigned long long, so the byte limit can never be reached.
    CDlgImportFiles::ImportFromFileList(paths, false, ~0ull, {}, &destination, nullptr, nullptr, &report, &details);
    // Report and details from the list import must equal the worker's own, text for text.
    QCOMPARE(report, run.worker.report.Message());
    QCOMPARE(details, run.worker.report.Details());
}

void TestImportWorker::reportDetailsHoldEveryFile_data()
{
    QTest::addColumn<int>("notRead");
    QTest::addColumn<int>("readInPart");
    QTest::addColumn<int>("passedOver");
    QTest::addColumn<bool>("detailed");   // whether the details hold every list in full
    // The details stay empty until some list exceeds the ten files the box shows.
    QTest::newRow("nothing to report") << 0 << 0 << 0 << false;
    QTest::newRow("ten of each: the box shows them all") << 10 << 10 << 10 << false;
    QTest::newRow("eleven not read") << 11 << 0 << 0 << true;
    QTest::newRow("25 not read beside two read in part") << 25 << 2 << 0 << true;
    QTest::newRow("eleven passed over beside one not read") << 1 << 0 << 11 << true;
}

// Once a list of the box is cut short, its details hold every list whole, under the same headings.
void TestImportWorker::reportDetailsHoldEveryFile()
{
    QFETCH(int, notRead);
    QFETCH(int, readInPart);
    QFETCH(int, passedOver);
    QFETCH(bool, detailed);
    // The report is filled directly, with no run, so only its text building is tested.
    CThreadImportIcons::_Report report;
    // Builds count distinct fake paths under one stem, for example /not-read/0.ico up to
    // /not-read/10.ico for eleven.
    auto const files = [](QString const& stem, int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths += QString("/%1/%2.ico").arg(stem).arg(i);
        return paths;
    };
    report.notRead = files("not-read", notRead);
    report.readInPart = files("in-part", readInPart);
    report.passedOver = files("passed-over", passedOver);
    if (!detailed) {
        QCOMPARE(report.Details(), QString());
        return;
    }
    // The expected details: each non-empty list in full under its heading, empty lists left out,
    // sections joined by a blank line.
    QStringList parts;
    if (notRead > 0)
        parts += "These files could not be read:\n" + report.notRead.join('\n');
    if (readInPart > 0)
        parts += "These files were read in part:\n" + report.readInPart.join('\n');
    if (passedOver > 0)
        parts += "These pictures were passed over:\n" + report.passedOver.join('\n');
    QCOMPARE(report.Details(), parts.join("\n\n"));
}

// Without timing the files: reports are at least 100 ms apart on a monotonic clock, so a run
// of T milliseconds sends at most T / 100 + 1 of them, and the first file always reports.
void TestImportWorker::progressIsThrottled()
{
    // Paths to files that do not exist fail at once, so the run is short and the throttle alone
    // decides how many reports are sent.
    QStringList paths;
    for (int i = 0; i < 3000; ++i)
        paths += Path("missing" + QString::number(i) + ".txt");

    WorkerRun run(paths);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(run.Run());
    qint64 const elapsed = clock.elapsed();

    QCOMPARE(run.worker.filesSeen, 3000);
    QVERIFY(!run.recorder.progressFiles.isEmpty());
    QCOMPARE(run.recorder.progressFiles.first(), 1);
    QCOMPARE(run.recorder.progressNames.first(), paths.first());
    // For example, a run of 250 ms allows at most 250 / 100 + 1 = 3 reports.
    QVERIFY2(run.recorder.progressFiles.count() <= elapsed / 100 + 1,
             qPrintable(QString("%1 reports in %2 ms").arg(run.recorder.progressFiles.count()).arg(elapsed)));
    // File counts strictly increase from one report to the next.
    for (int i = 1; i < run.recorder.progressFiles.count(); ++i)
        QVERIFY(run.recorder.progressFiles[i] > run.recorder.progressFiles[i - 1]);
    // No file yields an icon, so no report carries one.
    QVERIFY(!run.recorder.progressIconSeen.contains(true));
}

void TestImportWorker::dialogShowsTheFileAfterItsLastSeparator_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("shown");

    // The name shown is whatever follows the last slash; a backslash counts only when the name has
    // no slash, and a trailing slash leaves nothing to show.
    QTest::newRow("slashes") << "/x/y/a.ico" << "a.ico";
    QTest::newRow("backslashes only") << "C:\\icons\\a.ico" << "a.ico";
    QTest::newRow("no separator") << "a.ico" << "a.ico";
    QTest::newRow("slash wins over a later backslash") << "/x/b\\a.ico" << "b\\a.ico";
    QTest::newRow("trailing slash") << "/x/y/" << "";
}

void TestImportWorker::dialogShowsTheFileAfterItsLastSeparator()
{
    QFETCH(QString, fileName);
    QFETCH(QString, shown);

    CDlgImportFiles dialog(nullptr);
    auto* status = dialog.findChild<QLabel*>("lbStatus");
    auto* file = dialog.findChild<QLabel*>("lbIcon");
    QVERIFY(status && file);
    QCOMPARE(status->text(), QString());
    QCOMPARE(file->text(), QString());

    // Called directly on the test thread, as a queued report would run it.
    dialog.workProgress(12, 3, fileName, nullptr);
    QCOMPARE(file->text(), shown);
    // The status text is built from the two counts passed in.
    QCOMPARE(status->text(), QString("From the 12 files found 3 icons"));
}

// Finds the preview by its type among all descendants; returns null if the dialog has none.
static CWidgetImportIcon* PreviewOf(QDialog& dialog)
{
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (auto* preview = dynamic_cast<CWidgetImportIcon*>(child))
            return preview;
    }
    return nullptr;
}

// One square image per entry of sides, filled with the colour at the same index, so colours needs
// at least as many entries as sides. Callers either hold the icon in a unique_ptr or add it to a
// list.
static CDataIcon* SolidIcon(QList<int> const& sides, QList<unsigned> const& colours)
{
    auto* icon = new CDataIcon;
    for (int i = 0; i < sides.count(); ++i) {
        auto* pixel = new CDataPixel(sides[i], sides[i]);
        std::fill(pixel->pixels, pixel->pixels + pixel->count, colours[i]);
        icon->Add(new CDataIconImage(pixel, 32, false));
    }
    return icon;
}

void TestImportWorker::dialogKeepsTheLastIcon()
{
    CDlgImportFiles dialog(nullptr);
    CWidgetImportIcon* const preview = PreviewOf(dialog);
    QVERIFY(preview);
    QCOMPARE(preview->parentWidget(), dialog.findChild<QWidget*>("widgetIcon"));
    std::unique_ptr<CDataIcon> const icon(SolidIcon({16}, {0xFF00FF00u}));

    dialog.workProgress(1, 1, "a.ico", icon.get());
    QCOMPARE(preview->icon(), icon.get());
    // A report without an icon leaves the previously shown icon in the preview.
    dialog.workProgress(2, 1, "b.txt", nullptr);
    QCOMPARE(preview->icon(), icon.get());
}

void TestImportWorker::previewPaintsTheImageNearest32Centred()
{
    std::unique_ptr<CDataIcon> const icon(SolidIcon({16, 32, 48}, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    QWidget parent;
    CWidgetImportIcon preview(&parent);
    // An odd width, so the centring has to truncate.
    preview.resize(101, 48);
    preview.setIcon(icon.get());

    QImage canvas(preview.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    preview.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);

    // (101 - 32) / 2 = 34 and (48 - 32) / 2 = 8, truncated.
    QCOMPARE(canvas.pixel(34, 8), 0xFF00FF00u);
    // 34 + 31 = 65 and 8 + 31 = 39 are the last pixel of the 32×32 square; the next three checks
    // fall just outside it.
    QCOMPARE(canvas.pixel(65, 39), 0xFF00FF00u);
    QCOMPARE(canvas.pixel(33, 8), 0u);
    QCOMPARE(canvas.pixel(66, 39), 0u);
    QCOMPARE(canvas.pixel(34, 7), 0u);
}

void TestImportWorker::previewOfAnIconWithoutImagesPaintsNothing()
{
    CDataIcon empty;
    QWidget parent;
    CWidgetImportIcon preview(&parent);
    preview.resize(48, 48);
    // Both a null icon and an icon without images must leave the canvas fully transparent.
    for (CDataIcon* icon : {static_cast<CDataIcon*>(nullptr), &empty}) {
        preview.setIcon(icon);
        QImage canvas(preview.size(), QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        preview.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage blank(preview.size(), QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        QCOMPARE(canvas, blank);
    }
}

void TestImportWorker::dialogForm()
{
    CDlgImportFiles dialog(nullptr);
    QCOMPARE(dialog.objectName(), QString("dlgImpFiles"));
    QCOMPARE(dialog.windowTitle(), QString("Import icons from files"));
    auto* cancel = dialog.findChild<QPushButton*>("btnCancel");
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QString("&Cancel"));
    // The cancel button is not auto-default, so it does not become the dialog's default button.
    QVERIFY(!cancel->autoDefault());
    auto* strip = dialog.findChild<QWidget*>("widgetIcon");
    QVERIFY(strip);
    // The preview strip keeps at least 48×48, and its height is capped at 48.
    QCOMPARE(strip->minimumSize(), QSize(48, 48));
    QCOMPARE(strip->maximumHeight(), 48);
}

void TestImportWorker::dialogEndsOnlyAfterTheWorker_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");

    QTest::newRow("run to its end") << "" << int(QDialog::Accepted);
    // A cancel still ends Accepted, whereas escape and the close button end Rejected.
    QTest::newRow("cancel waits for the end report") << "cancel" << int(QDialog::Accepted);
    QTest::newRow("escape key") << "escape" << int(QDialog::Rejected);
    QTest::newRow("close button") << "close" << int(QDialog::Rejected);
}

// However the dialog ends, the worker has finished by then and the icons found so far are in
// the destination.
void TestImportWorker::dialogEndsOnlyAfterTheWorker()
{
    QFETCH(QString, action);
    QFETCH(int, result);

    QStringList const icons = MakeIcons(40);
    CDataIconList destination(nullptr);
    CDlgImportFiles dialog(nullptr);
    dialog.worker.paths = icons;
    dialog.worker.destination = &destination;
    // The action follows the worker's begin report, which reaches the dialog before its end
    // report, so a fast worker cannot end the run before the action is taken.
    QObject::connect(&dialog.worker, &CThreadImportIcons::workBegin, &dialog, [&dialog, action] {
        if (action == "cancel") {
            dialog.findChild<QPushButton*>("btnCancel")->click();
        } else if (action == "escape") {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &escape);
        } else if (action == "close") {
            dialog.close();
        }
    }, Qt::QueuedConnection);
    dialog.start();

    QCOMPARE(dialog.exec(), result);
    // Whatever the action, exec has returned only after the worker thread ended.
    QVERIFY(dialog.worker.isFinished());
    QCOMPARE(destination.icons.count(), dialog.worker.iconsFound);
    // At least one icon, because a run looks at its first file before any stop takes effect.
    QVERIFY(destination.icons.count() >= 1);
    if (action.isEmpty())
        QCOMPARE(destination.icons.count(), icons.count());
}

void TestImportWorker::lateEndReportKeepsARejection()
{
    CDlgImportFiles dialog(nullptr);
    dialog.show();
    // A rejection made before the worker's late abort and incomplete final reports must survive
    // them.
    dialog.reject();
    dialog.workAbort();
    dialog.workFinal(false);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    dialog.show();
    // A complete final report after the dialog is shown again accepts it and hides it.
    dialog.workFinal(true);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void TestImportWorker::fileListImportCountsTheIcons()
{
    QStringList paths = MakeIcons(10);
    // A nonexistent file among ten good icons does not make the import fail.
    paths += Path("missing.ico");
    CDataIconList destination(nullptr);
    // The destination already holds one icon, so the count returned covers only what was added.
    destination.Add(SolidIcon({16}, {0xFF000000u}));
    int count = -1;

    QVERIFY(CDlgImportFiles::ImportFromFileList(paths, false, ~0ull, {}, &destination, &count, nullptr));
    QCOMPARE(count, 10);
    QCOMPARE(destination.icons.count(), 11);
    // The new icons are appended in path order after the existing one.
    QCOMPARE(destination.icons.last()->name(), QString("icon9"));
}

void TestImportWorker::fileListImportWithoutPaths()
{
    CDataIconList destination(nullptr);
    int count = -1;
    // An empty list succeeds and counts no icons.
    QVERIFY(CDlgImportFiles::ImportFromFileList({}, false, ~0ull, {}, &destination, &count, nullptr));
    QCOMPARE(count, 0);
}

void TestImportWorker::fileListFolderIsWalkedFlat()
{
    MakeFolder("listed/inner");
    QVERIFY(SaveIcon(Path("listed/a.ico"), 16));
    QVERIFY(SavePicture(Path("listed/b.png"), 32, 32, Layout::Rgb));
    QVERIFY(SaveIcon(Path("listed/inner/c.ico"), 16));
    CDataIconList destination(nullptr);
    int count = -1;

    // With subfolders off, the listed folder gives a.ico and b.png, while inner/c.ico is never
    // reached.
    QVERIFY(CDlgImportFiles::ImportFromFileList({Path("listed")}, false, ~0ull, {}, &destination, &count, nullptr));
    QCOMPARE(count, 2);
}

// QTEST_MAIN creates the application object that the dialogs and the event loops need.
QTEST_MAIN(TestImportWorker)
#include "tst_importworker.moc"
