/*
 * Tests CServicePrompt in two ways. While a PromptScript is alive, its queued answers (buttons,
 * paths and dialog handlers) are handed out in order, and each call is recorded as a request whose
 * kind, text, details and default suffix can be checked. With no script in place, the real Qt
 * message box or file dialog opens. A zero-delay timer, which fires once the dialog's modal loop
 * is running, finds it through activeModalWidget, reads what it shows and closes it.
 */
#include "tst_uisupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void answersInOrderAndRecords();
    void execSetsTheDialogsResult();
    void openDialogsReportTheirKind_data();
    void openDialogsReportTheirKind();
    void realBoxShowsTextAsPlainText();
    void realBoxShowsTheDetails_data();
    void realBoxShowsTheDetails();
    void realSaveDialogAsksAboutReplacing_data();
    void realSaveDialogAsksAboutReplacing();
};

void TestPrompt::answersInOrderAndRecords()
{
    PromptScript script;
    // button and paths chain, each queuing one answer; the button answers the Ask and the path
    // answers the save dialog, in that order.
    script.button(QMessageBox::Cancel).paths({"/tmp/a.icl"});
    QCOMPARE(CServicePrompt::Ask(CServicePrompt::Question, nullptr, "", "Save changed?",
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
             QMessageBox::Cancel);
    QCOMPARE(CServicePrompt::GetSaveFileName(nullptr, "Save As", "/tmp", "*.icl", nullptr, "icl"),
             QString("/tmp/a.icl"));
    // Each call leaves one request: the first records its kind and text, the second the default
    // suffix passed to it; pending() of 0 shows that both queued answers were used.
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests[0].kind, CServicePrompt::Question);
    QCOMPARE(script.requests[0].text, QString("Save changed?"));
    QCOMPARE(script.requests[1].defaultSuffix, QString("icl"));
    QCOMPARE(script.pending(), 0);
}

void TestPrompt::execSetsTheDialogsResult()
{
    PromptScript script;
    QString seen;
    // The dialog answer runs its handler on the dialog given to Exec and returns the given code;
    // Exec must also set that code as the dialog's own result, so code reading result() afterwards
    // sees the same value.
    script.dialog([&seen](QDialog& dialog) { seen = dialog.windowTitle(); }, QDialog::Accepted);
    QDialog dialog;
    dialog.setWindowTitle("Rename");
    QCOMPARE(CServicePrompt::Exec(dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(seen, QString("Rename"));
}

void TestPrompt::openDialogsReportTheirKind_data()
{
    QTest::addColumn<bool>("several");
    QTest::addColumn<int>("kind");
    QTest::newRow("one file") << false << int(CServicePrompt::OpenFileName);
    QTest::newRow("several files") << true << int(CServicePrompt::OpenFileNames);
}

void TestPrompt::openDialogsReportTheirKind()
{
    QFETCH(bool, several);
    QFETCH(int, kind);
    PromptScript script;
    // One queued path serves either call; only the recorded kind tells the single and multiple
    // open calls apart.
    script.paths({"/tmp/a.icl"});
    if (several)
        CServicePrompt::GetOpenFileNames(nullptr, "Import Icons", "/tmp", "*.ico");
    else
        CServicePrompt::GetOpenFileName(nullptr, "Open...", "/tmp", "*.icl");
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(int(script.requests[0].kind), kind);
}

void TestPrompt::realBoxShowsTextAsPlainText()
{
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // No script is in place, so the real box opens; this timer fires inside its modal loop, reads
    // its format and text and clicks No to end it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        shown = box->text();
        box->button(QMessageBox::No)->click();
    });
    // Markup in the text must be shown as written, not rendered: the box's format must be
    // PlainText and its text must come back unchanged.
    QString const text = "<b>1.2</b> is available";
    QCOMPARE(CServicePrompt::Ask(CServicePrompt::Question, nullptr, "", text,
                                 QMessageBox::Yes | QMessageBox::No),
             QMessageBox::No);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
}

void TestPrompt::realBoxShowsTheDetails_data()
{
    QTest::addColumn<QString>("details");
    QTest::newRow("details") << "a.ico\nb.ico\nc.ico";
    QTest::newRow("none: no details button") << "";
}

// The details reach the box behind its details button, and the seam's request carries them.
void TestPrompt::realBoxShowsTheDetails()
{
    QFETCH(QString, details);
    QString shown = "not looked at";
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->detailedText();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(CServicePrompt::Ask(CServicePrompt::Warning, nullptr, "Warn", "These files could not be read:",
                                 QMessageBox::Ok, QMessageBox::NoButton, details),
             QMessageBox::Ok);
    QCOMPARE(shown, details);
    // After the real box, a script takes over the same call, showing that its recorded request
    // carries the details as well.
    PromptScript script;
    script.button(QMessageBox::Ok);
    CServicePrompt::Ask(CServicePrompt::Warning, nullptr, "Warn", "text", QMessageBox::Ok, QMessageBox::NoButton,
                        details);
    QCOMPARE(script.requests.first().details, details);
}

void TestPrompt::realSaveDialogAsksAboutReplacing_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("the dialog asks") << true;
    QTest::newRow("the caller asks") << false;
}

void TestPrompt::realSaveDialogAsksAboutReplacing()
{
    QFETCH(bool, confirm);
    bool seen = false;
    // asks starts as the opposite of the expected value, so the compare fails if the timer never
    // reads the dialog.
    bool asks = !confirm;
    QString suffix;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = true;
        // The confirm argument maps onto DontConfirmOverwrite: with true the option is off, so the
        // dialog itself asks before replacing a file.
        asks = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        suffix = dialog->defaultSuffix();
        // Rejecting the dialog makes GetSaveFileName return an empty string, which the compare
        // below expects.
        dialog->reject();
    });
    QCOMPARE(CServicePrompt::GetSaveFileName(nullptr, "Save As", QDir::tempPath(), "*.icl", nullptr, "icl",
                                             confirm),
             QString());
    QVERIFY(seen);
    QCOMPARE(asks, confirm);
    QCOMPARE(suffix, QString("icl"));
}

QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
