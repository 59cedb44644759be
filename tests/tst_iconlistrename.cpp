/*
 * Tests the icon list's rename command through an EditBrowser fixture and a PromptScript that
 * answers its dialogs in place of a user. Each test builds a browser over named rows and selects
 * some of them. It queues a scripted answer for the rename dialog, plus an OK for a warning box
 * where one is expected, and then runs CmdRename through OnCommand. Afterwards it checks the row
 * texts, the icons' own names and the library's modified flag. The script has to be filled before
 * OnCommand, because the dialog runs and is answered during that call.
 */
#include "tst_browserfixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QtTest>

namespace {

// findChild returns null when the dialog has no line edit named "edName", so callers check the
// result before using it.
QLineEdit* NameField(QDialog& dialog)
{
    return dialog.findChild<QLineEdit*>("edName");
}

// Answers the rename dialog: notes what it showed, types the text and accepts or cancels.
PromptScript& Answer(PromptScript& script, QString const& typed, int result, QString* shown = nullptr,
                     QString* form = nullptr)
{
    // The lambda captures the pointers by value, so the strings they point at must outlive the
    // command call; a failed QVERIFY inside it ends only the lambda, recording the failure while
    // the command carries on.
    return script.dialog([=](QDialog& dialog) {
        QVERIFY(NameField(dialog));
        if (shown)
            *shown = NameField(dialog)->text();
        if (form)
            *form = dialog.objectName();
        NameField(dialog)->setText(typed);
    }, result);
}

} // namespace

// Each slot is one test case; a slot ending in _data supplies the rows that its namesake runs once
// each.
class TestIconListRename : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneIconTakesTheTrimmedName();
    void severalIconsAreNumberedInRowOrder_data();
    void severalIconsAreNumberedInRowOrder();
    void blankNameIsRefused_data();
    void blankNameIsRefused();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void nothingSelectedAsksNothing();
};

void TestIconListRename::initTestCase()
{
    // These names choose where a default-constructed QSettings reads and writes, so the test keeps
    // its own settings store.
    QCoreApplication::setOrganizationName("PictavoTests");
    QCoreApplication::setApplicationName("tst_iconlistrename");
}

void TestIconListRename::oneIconTakesTheTrimmedName()
{
    EditBrowser browser({"a", "b", "c"});
    // The pointer is kept to show that rename changes the icon in place: the same object is still
    // in row 1 afterwards.
    CDataIcon* icon = browser.view.GetRowIcon(1);
    browser.Select({1});
    PromptScript script;
    QString shown;
    QString form;
    // The typed text has blanks on both sides, so the stored name "star" shows that leading and
    // trailing blanks are trimmed.
    Answer(script, "  star  ", QDialog::Accepted, &shown, &form);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    // A single selected icon opens the one-icon form, prefilled with that icon's current name.
    QCOMPARE(shown, QString("b"));
    QCOMPARE(form, QString("RenameAnIcon"));
    QCOMPARE(icon->name(), QString("star"));
    QCOMPARE(browser.RowNames(), (QStringList{"a", "star", "c"}));
    QCOMPARE(browser.view.GetRowIcon(1), icon);
    QVERIFY(browser.library.IsModified());
    // The one queued answer was used, so the command did open the dialog.
    QCOMPARE(script.pending(), 0);
}

void TestIconListRename::severalIconsAreNumberedInRowOrder_data()
{
    QTest::addColumn<QList<int>>("clicked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QStringList const names{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    // Numbers follow row order, not click order: clicking 9, 2 and 5 gives Icon1 in row 2, Icon2
    // in row 5 and Icon3 in row 9.
    QTest::newRow("rows 2 5 9 clicked backwards") << QList<int>{9, 2, 5} << "Icon"
        << QStringList{"r0", "r1", "Icon1", "r3", "r4", "Icon2", "r6", "r7", "r8", "Icon3"};
    // The trailing blank is trimmed before the number is appended, giving Arrow1 rather than
    // "Arrow 1".
    QTest::newRow("trailing blank dropped") << QList<int>{0, 1} << "Arrow "
        << QStringList{"Arrow1", "Arrow2", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
}

void TestIconListRename::severalIconsAreNumberedInRowOrder()
{
    QFETCH(QList<int>, clicked);
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    EditBrowser browser({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
    browser.Select(clicked);
    PromptScript script;
    QString shown;
    QString form;
    Answer(script, typed, QDialog::Accepted, &shown, &form);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    // With several icons selected, the dialog starts with "Icon" and not with any selected icon's
    // name.
    QCOMPARE(shown, QString("Icon"));
    QCOMPARE(form, QString("RenameSeveralIcons"));
    QCOMPARE(browser.RowNames(), rows);
    // Both the row texts and the icon objects must carry the new names.
    QCOMPARE(browser.RowIconNames(), rows);
    QVERIFY(browser.library.IsModified());
}

void TestIconListRename::blankNameIsRefused_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("one icon") << QList<int>{0};
    QTest::newRow("several icons") << QList<int>{0, 1};
}

void TestIconListRename::blankNameIsRefused()
{
    QFETCH(QList<int>, selected);
    EditBrowser browser({"a", "b"});
    browser.Select(selected);
    PromptScript script;
    // Three blanks trim to an empty name, which the command refuses.
    Answer(script, "   ", QDialog::Accepted);
    // Queues the answer to the warning that follows the refused name.
    script.button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    // The first request is the rename dialog and the second is the warning.
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).title, QString("Warn"));
    QCOMPARE(script.requests.at(1).text, QString("Icon name can not be empty"));
    QCOMPARE(browser.RowNames(), (QStringList{"a", "b"}));
    QCOMPARE(browser.RowIconNames(), (QStringList{"a", "b"}));
    QVERIFY(!browser.library.IsModified());
}

void TestIconListRename::cancelChangesNothing_data()
{
    // Reuses the same rows, so cancelling is tried with one and with two icons selected.
    blankNameIsRefused_data();
}

void TestIconListRename::cancelChangesNothing()
{
    QFETCH(QList<int>, selected);
    EditBrowser browser({"a", "b"});
    browser.Select(selected);
    PromptScript script;
    // A rejected dialog discards the typed text.
    Answer(script, "other", QDialog::Rejected);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QCOMPARE(browser.RowIconNames(), (QStringList{"a", "b"}));
    QVERIFY(!browser.library.IsModified());
}

void TestIconListRename::nothingSelectedAsksNothing()
{
    EditBrowser browser({"a"});
    PromptScript script;
    // With no row selected, the command returns without asking anything.
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QVERIFY(script.requests.isEmpty());
}

QTEST_MAIN(TestIconListRename)
#include "tst_iconlistrename.moc"
