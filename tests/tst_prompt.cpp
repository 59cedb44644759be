/*
 * Checks that PromptScript answers CServicePrompt calls in the order its answers were queued and
 * records each request with its kind, text and suffix. It also checks that Exec runs the scripted
 * callback on the dialog and returns the scripted result.
 */
#include "tst_uisupport.h"

#include <QDialog>

class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void answersInOrderAndRecords();
    void execSetsTheDialogsResult();
};

void TestPrompt::answersInOrderAndRecords()
{
    PromptScript script;
    // button and paths return the script, so answers chain; the first answers the question box and
    // the second answers the save-file prompt.
    script.button(QMessageBox::Cancel).paths({"/tmp/a.icl"});
    QCOMPARE(CServicePrompt::Ask(CServicePrompt::Question, nullptr, "", "Save changed?",
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
             QMessageBox::Cancel);
    QCOMPARE(CServicePrompt::GetSaveFileName(nullptr, "Save As", "/tmp", "*.icl", nullptr, "icl"),
             QString("/tmp/a.icl"));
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
    script.dialog([&seen](QDialog& dialog) { seen = dialog.windowTitle(); }, QDialog::Accepted);
    QDialog dialog;
    dialog.setWindowTitle("Rename");
    // Exec both returns the scripted result and stores it as the dialog's result, so code that
    // reads dialog.result() afterwards sees the same value.
    QCOMPARE(CServicePrompt::Exec(dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(seen, QString("Rename"));
}

QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
