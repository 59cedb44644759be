/*
 * Tests of the update checker against a local HTTP server: the request address, parsing of the
 * reply into version, date, location and remark, size and time bounds on the reply, abort, and one
 * check at a time; then downloads into the temporary folder, covering file naming, links, refused
 * schemes, size and deadline bounds, removal of partial files, and run(); and last the main
 * window's command. Before each case, init makes a fresh server, initialises the app with that
 * server's addresses, and points TMPDIR at a new empty folder, so every download lands where a
 * case can list it. finishedCheck and finishedDownload drive a check, and then a download, up to
 * their final signals.
 */
#include "app/CDataApp.h"
#include "app/CServiceUpdateCheck.h"
#include "tst_httpserver.h"
#include "tst_uisupport.h"
#include "tst_urlcatcher.h"
#include "ui/CMainWindow.h"

#include <QAction>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

QString const checkPath = "/update/updatecheck.php";
// requestAddress expects exactly this text appended to checkPath. The 2 and 1 are the first two
// arguments given to app.init.
QString const query = "?softid=2&verid=1&platform=mac&updaterver=1";

}

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void platformToken_data();
    void platformToken();
    void requestAddress();

    void reply_data();
    void reply();
    void overLongReplyIsCutShort();
    void httpErrorFails();
    void silentServerTimesOut();
    void abortEndsTheCheck();
    void secondCheckWhileOneRuns();

    void downloadNames();
    void hostileDownloadName_data();
    void hostileDownloadName();
    void downloadNeverFollowsALink_data();
    void downloadNeverFollowsALink();
    void downloadOfAMissingFile();
    void downloadOnlyFromTheWeb();
    void downloadBeyondTheSizeBound();
    void downloadPastTheDeadline();
    void runRefuses();

    void commandRunsOneCheckAtATime();

private:
    // Each checker gets a 5 second timeout, shorter than the 10 second waits in the cases, so a
    // stuck request ends as a failure before a wait gives up.
    std::unique_ptr<CServiceUpdateCheck> makeChecker();
    // Runs one check against the server and waits for its one result.
    std::unique_ptr<CServiceUpdateCheck> finishedCheck(QByteArray reply);
    // Announces the location, downloads it and waits for the download's end.
    std::unique_ptr<CServiceUpdateCheck> finishedDownload(QString const& location);

    // Shared by every checker made in a case; init initialises it again with each new server's
    // port.
    CDataApp app;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<QTemporaryDir> tempDir;
};

void TestUpdateCheck::initTestCase()
{
    // Straight to 127.0.0.1, whatever proxy the environment names.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestUpdateCheck::init()
{
    // A new server for each case, so its request list and answers start empty.
    server = std::make_unique<LocalHttpServer>();
    QVERIFY(server->isListening());
    app.init(2, 1, "Pictavo", "1.0.0", QDate(2012, 5, 1), "Norvane", "(c)",
             server->url("/app"), server->url("/down"), server->url("/"), server->url("/help"),
             "support@127.0.0.1", server->url(checkPath), QImage());
    tempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir->isValid());
    // QDir::tempPath reads TMPDIR on Unix. The comparison confirms that downloads will go to this
    // fresh folder, which lets cases assert it is empty or holds exactly one file.
    qputenv("TMPDIR", tempDir->path().toLocal8Bit());
    QCOMPARE(QDir::tempPath(), QDir(tempDir->path()).canonicalPath());
}

void TestUpdateCheck::cleanup()
{
    // Removing the folder and unsetting TMPDIR leave the next init to set up a new pair.
    server.reset();
    tempDir.reset();
    qunsetenv("TMPDIR");
}

std::unique_ptr<CServiceUpdateCheck> TestUpdateCheck::makeChecker()
{
    auto checker = std::make_unique<CServiceUpdateCheck>(&app);
    checker->setTimeout(5000);
    return checker;
}

// The spy is made before check() so that an early checkFinal is not lost. A timeout only warns;
// the caller's own checks on the state then fail.
std::unique_ptr<CServiceUpdateCheck> TestUpdateCheck::finishedCheck(QByteArray reply)
{
    server->answer(checkPath, reply);
    auto checker = makeChecker();
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::checkFinal);
    checker->check();
    if (!final.wait(10000))
        qWarning("the check did not end");
    return checker;
}

std::unique_ptr<CServiceUpdateCheck> TestUpdateCheck::finishedDownload(QString const& location)
{
    // Three words on the first line announce an update, with the given location as the download
    // address.
    auto checker = finishedCheck("2.0.0 2013-01-01 " + location.toUtf8());
    if (checker->checkState() != CServiceUpdateCheck::CheckUpdateAvailable)
        qWarning("the location was not announced");
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::downFinal);
    checker->download();
    // If downFinal was already emitted inside download(), the spy already holds it, and waiting
    // would only run into the timeout.
    if (final.isEmpty() && !final.wait(10000))
        qWarning("the download did not end");
    return checker;
}

// Values 2, 5 and 8 give their own tokens; 0, 1, 9 and -1 all give plain "mac".
void TestUpdateCheck::platformToken_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("token");
    QTest::newRow("unknown") << 0 << "mac";
    QTest::newRow("Mac OS 9") << 1 << "mac";
    QTest::newRow("10.0") << 2 << "mac100";
    QTest::newRow("10.3") << 5 << "mac103";
    QTest::newRow("10.6") << 8 << "mac106";
    QTest::newRow("10.7 and later") << 9 << "mac";
    QTest::newRow("negative") << -1 << "mac";
}

void TestUpdateCheck::platformToken()
{
    QFETCH(int, version);
    QFETCH(QString, token);
    QCOMPARE(CServiceUpdateCheck::PlatformToken(version), token);
}

// The server must have received exactly one request, to checkPath followed by the query, and
// getUrl must return that same address.
void TestUpdateCheck::requestAddress()
{
    auto checker = finishedCheck("ERR_NO_UPDATE");
    QCOMPARE(checker->getPlatform(), QString("mac"));
    QCOMPARE(checker->getUrl(), server->url(checkPath) + query);
    QCOMPARE(server->requests, QStringList{checkPath + query});
    QCOMPARE(checker->app(), &app);
}

// An empty reply, white space only, anything starting with ERR_ in any case, or a first line of
// two or four words gives no update and empty fields. A first line of exactly three words
// separated by any run of white space gives an update. The remark is the trimmed text after the
// first line, or the whole body when nothing follows it, as the rows "three words" and "over-long
// version is cut" show.
void TestUpdateCheck::reply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("buildDate");
    QTest::addColumn<QString>("downUrl");
    QTest::addColumn<QString>("remark");

    int const none = CServiceUpdateCheck::CheckNoUpdate;
    int const update = CServiceUpdateCheck::CheckUpdateAvailable;
    QTest::newRow("empty") << QByteArray() << none << "" << "" << "" << "";
    QTest::newRow("only white space") << QByteArray(" \r\n\t \n") << none << "" << "" << "" << "";
    QTest::newRow("no update") << QByteArray("ERR_NO_UPDATE") << none << "" << "" << "" << "";
    QTest::newRow("error code in mixed case") << QByteArray("eRr_no_update")
                                               << none << "" << "" << "" << "";
    QTest::newRow("error code with three words") << QByteArray("\n ERR_busy now here")
                                                  << none << "" << "" << "" << "";
    QTest::newRow("three words") << QByteArray("2.0.0 2013-01-01 http://127.0.0.1/setup.dmg")
                                 << update << "2.0.0" << "2013-01-01"
                                 << "http://127.0.0.1/setup.dmg"
                                 << "2.0.0 2013-01-01 http://127.0.0.1/setup.dmg";
    QTest::newRow("runs of blanks and CRLF")
        << QByteArray("  2.1  2013-02-02   http://127.0.0.1/a.dmg\r\n New:\r\nfaster\r\n\r\n")
        << update << "2.1" << "2013-02-02" << "http://127.0.0.1/a.dmg" << "New:\r\nfaster";
    QTest::newRow("the installed version") << QByteArray("1.0.0 2012-05-01 http://127.0.0.1/b\nsame")
                                           << update << "1.0.0" << "2012-05-01"
                                           << "http://127.0.0.1/b" << "same";
    QTest::newRow("UTF-8") << QByteArray("2.0\xc3\xa9 2013 http://127.0.0.1/c\nneu")
                           << update << "2.0\u00e9" << "2013" << "http://127.0.0.1/c" << "neu";
    QTest::newRow("two words") << QByteArray("2.0.0 2013-01-01\nremark") << none
                               << "" << "" << "" << "";
    QTest::newRow("four words") << QByteArray("2.0.0 2013-01-01 http://127.0.0.1/d extra")
                                << none << "" << "" << "" << "";
    // The version is cut to MaxVersionLength nines, while the remark keeps all 200.
    QTest::newRow("over-long version is cut")
        << QByteArray(200, '9') + " 2013 http://127.0.0.1/e" << update
        << QString(CServiceUpdateCheck::MaxVersionLength, '9') << "2013"
        << "http://127.0.0.1/e" << QString(QByteArray(200, '9') + " 2013 http://127.0.0.1/e");
}

void TestUpdateCheck::reply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, state);
    auto checker = finishedCheck(body);
    QCOMPARE(checker->checkState(), state);
    QTEST(checker->version(), "version");
    QTEST(checker->buildDate(), "buildDate");
    QTEST(checker->downUrl(), "downUrl");
    QTEST(checker->remark(), "remark");
    // No reply, whether parsed or not, sets an error message or starts a download.
    QCOMPARE(checker->errorMsg(), QString());
    QCOMPARE(checker->downState(), 0);
}

void TestUpdateCheck::overLongReplyIsCutShort()
{
    // The server's Endless mode keeps sending after this start. The checker must end the check as
    // a normal update, with the remark shorter than MaxReplyBytes, rather than read without end.
    server->set(checkPath, {LocalHttpServer::Endless, 200, "3.0 2014-01-01 http://127.0.0.1/f\n"});
    auto checker = makeChecker();
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::checkFinal);
    checker->check();
    QVERIFY(final.wait(10000));
    QCOMPARE(checker->checkState(), int(CServiceUpdateCheck::CheckUpdateAvailable));
    QCOMPARE(checker->version(), QString("3.0"));
    QCOMPARE(checker->downUrl(), QString("http://127.0.0.1/f"));
    QVERIFY(checker->remark().size() < CServiceUpdateCheck::MaxReplyBytes);
    QVERIFY(checker->remark().startsWith("xxx"));
    // The checker hung up instead of reading on; what the server got rid of is no more than the
    // sockets' own buffers hold (an unbounded reader swallows hundreds of megabytes here).
    QTRY_COMPARE_WITH_TIMEOUT(server->endlessClosed, 1, 10000);
    QVERIFY(server->endlessBytesSent < 32 * 1024 * 1024);
    QCOMPARE(final.size(), 1);
}

// No answer is registered here, and the error message must name the server's Not Found status. The
// 200 ms wait makes sure checkFinal does not come a second time.
void TestUpdateCheck::httpErrorFails()
{
    auto checker = makeChecker();
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::checkFinal);
    checker->check();
    QVERIFY(final.wait(10000));
    QCOMPARE(checker->checkState(), int(CServiceUpdateCheck::CheckFailed));
    QVERIFY2(checker->errorMsg().contains("Not Found"), qPrintable(checker->errorMsg()));
    QTest::qWait(200);
    QCOMPARE(final.size(), 1);
}

// In Silent mode the server takes the request and never answers, so the 300 ms timeout must end
// the check as failed, after one request and with no retry.
void TestUpdateCheck::silentServerTimesOut()
{
    server->set(checkPath, {LocalHttpServer::Silent, 200, {}});
    auto checker = makeChecker();
    checker->setTimeout(300);
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::checkFinal);
    checker->check();
    QVERIFY(final.wait(10000));
    QCOMPARE(checker->checkState(), int(CServiceUpdateCheck::CheckFailed));
    QVERIFY2(checker->errorMsg().contains("did not answer"), qPrintable(checker->errorMsg()));
    QCOMPARE(server->requests.size(), 1);
    QTest::qWait(200);
    QCOMPARE(final.size(), 1);
}

void TestUpdateCheck::abortEndsTheCheck()
{
    // Abort comes only after the server has seen the request, so it ends a request that is really
    // running. It must still give one checkFinal, a failed state and a message.
    server->set(checkPath, {LocalHttpServer::Silent, 200, {}});
    auto checker = makeChecker();
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::checkFinal);
    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests.size(), 1, 10000);
    checker->abort();
    QTRY_COMPARE_WITH_TIMEOUT(final.size(), 1, 10000);
    QCOMPARE(checker->checkState(), int(CServiceUpdateCheck::CheckFailed));
    QVERIFY(!checker->errorMsg().isEmpty());
    QTest::qWait(200);
    QCOMPARE(final.size(), 1);
}

// A second check() while the first is still running sends no request and adds no checkFinal. The
// first ends only at its 1 second timeout.
void TestUpdateCheck::secondCheckWhileOneRuns()
{
    server->set(checkPath, {LocalHttpServer::Silent, 200, {}});
    auto checker = makeChecker();
    checker->setTimeout(1000);
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::checkFinal);
    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests.size(), 1, 10000);
    checker->check();
    QVERIFY(final.wait(10000));
    QTest::qWait(300);
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(final.size(), 1);

    // Once the first has ended, the same checker may ask again.
    server->answer(checkPath, "ERR_NO_UPDATE");
    checker->check();
    QVERIFY(final.wait(10000));
    QCOMPARE(server->requests.size(), 2);
    QCOMPARE(checker->checkState(), int(CServiceUpdateCheck::CheckNoUpdate));
}

// Three downloads of the same address into the same folder take the name from the address's last
// segment, then insert (2) and (3) before the extension. Each copy must match the served bytes
// exactly.
void TestUpdateCheck::downloadNames()
{
    // The length is given explicitly so that the NUL and the bytes after it stay in the array.
    QByteArray const installer("installer bytes\0\x01\x02", 18);
    server->answer("/files/pictavo-setup.dmg", installer);
    QString const dir = QDir::tempPath();
    QStringList const expected = {dir + "/pictavo-setup.dmg", dir + "/pictavo-setup(2).dmg",
                                  dir + "/pictavo-setup(3).dmg"};
    for (QString const& name : expected) {
        auto checker = finishedDownload(server->url("/files/pictavo-setup.dmg"));
        QCOMPARE(checker->downState(), 2);
        QCOMPARE(checker->localFileName(), name);
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
    }
}

// An encoded slash leaves only the last segment, an encoded backslash is dropped, leaving
// "....evil.sh", and a name made only of dots, or no name at all, becomes "download".
void TestUpdateCheck::hostileDownloadName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("encoded slashes") << "/files/..%2F..%2Fevil.sh" << "evil.sh";
    QTest::newRow("encoded backslashes") << "/files/..%5C..%5Cevil.sh" << "....evil.sh";
    QTest::newRow("the folder above") << "/files/%2E%2E" << "download";
    QTest::newRow("only dots") << "/files/..." << "download";
    QTest::newRow("no name") << "/files/" << "download";
}

void TestUpdateCheck::hostileDownloadName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    // The fallback answers every path, so each odd path still gets 200 and a body.
    server->fallback = {LocalHttpServer::Answer, 200, "payload"};
    auto checker = finishedDownload(server->url(path));
    QCOMPARE(checker->downState(), 2);
    QCOMPARE(checker->localFileName(), QDir::tempPath() + "/" + name);
    // Listing hidden files as well makes sure the download wrote nothing else into the folder.
    QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestUpdateCheck::downloadNeverFollowsALink_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to a file") << true;
    QTest::newRow("dangling link") << false;
}

void TestUpdateCheck::downloadNeverFollowsALink()
{
    QFETCH(bool, targetExists);
    QTemporaryDir elsewhere;
    QString const target = elsewhere.filePath("victim");
    if (targetExists) {
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
    }
    QString const planted = QDir::tempPath() + "/setup.dmg";
    QVERIFY(QFile::link(target, planted));
    server->answer("/files/setup.dmg", "payload");

    auto checker = finishedDownload(server->url("/files/setup.dmg"));
    QCOMPARE(checker->downState(), 2);
    QCOMPARE(checker->localFileName(), QDir::tempPath() + "/setup(2).dmg");
    QCOMPARE(QFileInfo(planted).symLinkTarget(), target);
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists) {
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep me"));
    }
}

// A 404 on the download gives exactly one downFinal, with true and a message naming Not Found,
// sets downState 1 and leaves the folder empty.
void TestUpdateCheck::downloadOfAMissingFile()
{
    auto checker = finishedCheck("2.0.0 2013-01-01 " + server->url("/files/gone.dmg").toUtf8());
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::downFinal);
    checker->download();
    QVERIFY(final.wait(10000));
    QTest::qWait(100);
    QCOMPARE(final.size(), 1);
    QCOMPARE(final[0][0].toBool(), true);
    QVERIFY2(final[0][1].toString().contains("Not Found"), qPrintable(final[0][1].toString()));
    QCOMPARE(checker->downState(), 1);
    QVERIFY(QDir(QDir::tempPath()).isEmpty());
}

void TestUpdateCheck::downloadOnlyFromTheWeb()
{
    QFile local(tempDir->filePath("secret"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("secret");
    local.close();
    // A file address is announced; the download must end in state 1, and the folder must hold only
    // the original "secret".
    auto checker = finishedDownload(QUrl::fromLocalFile(local.fileName()).toString());
    QCOMPARE(checker->downState(), 1);
    QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files), QStringList{"secret"});
}

// The installer goes to its file as it arrives; past the bound the checker hangs up and removes
// what it wrote.
void TestUpdateCheck::downloadBeyondTheSizeBound()
{
    server->set("/files/huge.dmg", {LocalHttpServer::Endless, 200, "start"});
    auto checker = finishedCheck("2.0.0 2013-01-01 " + server->url("/files/huge.dmg").toUtf8());
    // The bound is set after the check and before the download; its 1024 * 1024 = 1048576 appears
    // in the message.
    checker->setMaxDownloadBytes(1024 * 1024);
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::downFinal);
    checker->download();
    QVERIFY(final.wait(10000));
    QCOMPARE(checker->downState(), int(CServiceUpdateCheck::DownFailed));
    QCOMPARE(final[0][0].toBool(), true);
    QCOMPARE(final[0][1].toString(), QString("The download is larger than 1048576 bytes."));
    QTRY_COMPARE_WITH_TIMEOUT(server->endlessClosed, 1, 10000);
    // No more than the sockets' own buffers hold beyond the bound; an unbounded download takes
    // hundreds of megabytes here.
    QVERIFY(server->endlessBytesSent < 32 * 1024 * 1024);
    // The partial file written before the hang-up must have been removed.
    QVERIFY(QDir(QDir::tempPath()).isEmpty());
    QTest::qWait(100);
    QCOMPARE(final.size(), 1);
}

// A server that sends a byte now and then never lets a download finish: the deadline counts
// from the start, not from the last byte.
void TestUpdateCheck::downloadPastTheDeadline()
{
    server->set("/files/slow.dmg", {LocalHttpServer::Trickle, 200, {}});
    auto checker = finishedCheck("2.0.0 2013-01-01 " + server->url("/files/slow.dmg").toUtf8());
    // A 1000 ms timeout shows as "1 seconds" in the message. trickleBytesSent above 1 proves bytes
    // kept arriving, yet the deadline still ended the download.
    checker->setTimeout(1000);
    QSignalSpy final(checker.get(), &CServiceUpdateCheck::downFinal);
    checker->download();
    QVERIFY(final.wait(10000));
    QCOMPARE(checker->downState(), int(CServiceUpdateCheck::DownFailed));
    QCOMPARE(final[0][1].toString(), QString("The download did not finish within 1 seconds."));
    QVERIFY(server->trickleBytesSent > 1);
    QVERIFY(QDir(QDir::tempPath()).isEmpty());
}

// Even an executable downloaded script must not be started: run() returns false and the marker is
// still absent after 300 ms. A checker with no download refuses as well.
void TestUpdateCheck::runRefuses()
{
    QTemporaryDir elsewhere;
    QString const marker = elsewhere.filePath("started");
    server->answer("/files/setup.sh", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    auto checker = finishedDownload(server->url("/files/setup.sh"));
    QCOMPARE(checker->downState(), 2);
    QFile::setPermissions(checker->localFileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!checker->run());
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(marker));

    auto fresh = makeChecker();
    QVERIFY(!fresh->run());
}

// The window's command against a silent server: a second trigger while a check runs sends no
// request, keeps the same running checker and raises no prompt. Abort gives one Critical prompt
// and clears the running checker. A later trigger asks afresh; its prompt shows the announced
// markup as plain text, and Yes opens the configured /down address rather than the announced one.
void TestUpdateCheck::commandRunsOneCheckAtATime()
{
    IsolatedSettings settings;
    UrlCatcher catcher;
    // http addresses opened through QDesktopServices go to the catcher, which records them in
    // opened; the handler is removed at the end.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QString const announced = server->url("/files/elsewhere.dmg");
    theApp.init(2, 1, "Pictavo", "1.0.0", QDate(2012, 5, 1), "Norvane", "(c)",
                server->url("/app"), server->url("/down"), server->url("/"), server->url("/help"),
                "support@127.0.0.1", server->url(checkPath), QImage());
    server->set(checkPath, {LocalHttpServer::Silent, 200, {}});
    CMainWindow window;
    // prompts records every prompt the window raises in its requests list; button sets the answer
    // it is given.
    PromptScript prompts;
    prompts.button(QMessageBox::Ok);
    QAction* command = window.action(CMainWindow::RowCheckForUpdates);

    command->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests.size(), 1, 10000);
    CServiceUpdateCheck* running = window.runningUpdateCheck();
    QVERIFY(running);
    command->trigger();
    QTest::qWait(300);
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(window.runningUpdateCheck(), running);
    QCOMPARE(prompts.requests.size(), 0);

    running->abort();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.requests.size(), 1, 10000);
    QCOMPARE(prompts.requests[0].kind, CServicePrompt::Critical);
    QVERIFY(!window.runningUpdateCheck());

    // The next command asks afresh; the announced version shows as plain text, and Yes opens
    // the configured page, not the announced location.
    server->answer(checkPath, "<b>2.0.0</b> 2013-01-01 " + announced.toUtf8());
    prompts.button(QMessageBox::Yes);
    command->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.requests.size(), 2, 10000);
    QCOMPARE(server->requests.size(), 2);
    QVERIFY(prompts.requests[1].text.contains("<b>2.0.0</b>"));
    QVERIFY(!Qt::mightBeRichText(prompts.requests[1].text));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(server->url("/down"))});
    QDesktopServices::unsetUrlHandler("http");
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
#include "moc_tst_urlcatcher.cpp"
