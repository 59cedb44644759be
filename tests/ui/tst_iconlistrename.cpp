/*
 * Drives the icon list's rename command against an EditBrowser fixture and checks the names, icons
 * and modified flag it leaves behind. Each test selects rows and queues its answers on a
 * PromptScript before calling OnCommand(CmdRename), because the prompts are raised inside that
 * call. Answer writes into the name field directly, while Type sends key events so that the
 * field's own input limits act. Afterwards each test compares what the dialog showed with the
 * resulting row names.
 */
#include "tst_browserfixture.h"

#include "formats/CDataIcl.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QtTest>

namespace {

// Finds the field by its object name "edName", so this yields null when the dialog has no such
// child; callers verify it before using it.
QLineEdit* NameField(QDialog& dialog)
{
    return dialog.findChild<QLineEdit*>("edName");
}

// Answers the rename dialog: notes what it showed, types the text and accepts or cancels.
PromptScript& Answer(PromptScript& script, QString const& typed, int result, QString* shown = nullptr,
                     QString* form = nullptr)
{
    // The lambda captures the text and the two pointers by value, so the pointed-to strings must
    // outlive the OnCommand call, as each test's locals do. A QVERIFY failure records the failure
    // but returns only from the lambda, not from the test.
    return script.dialog([=](QDialog& dialog) {
        QVERIFY(NameField(dialog));
        if (shown)
            *shown = NameField(dialog)->text();
        if (form)
            *form = dialog.objectName();
        // setText bypasses key handling, so the command receives the string exactly, with any
        // leading and trailing blanks.
        NameField(dialog)->setText(typed);
    }, result);
}

// One key per character, also for characters that QTest's key clicks cannot type.
void TypeKeys(QWidget* widget, QString const& keys)
{
    // Walking UCS-4 code points keeps a character above U+FFFF as one key event instead of two
    // surrogate halves.
    for (uint const character : keys.toUcs4()) {
        QString const text = QString::fromUcs4(reinterpret_cast<char32_t const*>(&character), 1);
        // A key event carrying text makes the line edit insert that text as typed input, so its
        // length limit and any validator act on it as they would for a real key press.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Answers the rename dialog as a person would: selects the text in the field and types over it,
// key by key; notes what the field then holds.
PromptScript& Type(PromptScript& script, QString const& keys, QString* held)
{
    return script.dialog([=](QDialog& dialog) {
        QLineEdit* field = NameField(dialog);
        QVERIFY(field);
        // Selecting first makes the first typed key replace the prefilled name instead of
        // appending to it.
        field->selectAll();
        TypeKeys(field, keys);
        *held = field->text();
    }, QDialog::Accepted);
}

} // namespace

class TestIconListRename : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneIconTakesTheTrimmedName();
    void severalIconsAreNumberedInRowOrder_data();
    void severalIconsAreNumberedInRowOrder();
    void fieldTakesWhatTheFileStores_data();
    void fieldTakesWhatTheFileStores();
    void blankNameIsRefused_data();
    void blankNameIsRefused();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void nothingSelectedAsksNothing();
};

void TestIconListRename::initTestCase()
{
    // Gives the test process its own organization and application names, which Qt uses for
    // anything keyed on them.
    QCoreApplication::setOrganizationName("PictavoTests");
    QCoreApplication::setApplicationName("tst_iconlistrename");
}

void TestIconListRename::oneIconTakesTheTrimmedName()
{
    EditBrowser browser({"a", "b", "c"});
    CDataIcon* icon = browser.view.GetRowIcon(1);
    browser.Select({1});
    PromptScript script;
    QString shown;
    QString form;
    // The blanks around "star" must be trimmed by the command, and the single-icon form must show
    // the current name "b".
    Answer(script, "  star  ", QDialog::Accepted, &shown, &form);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QCOMPARE(shown, QString("b"));
    QCOMPARE(form, QString("RenameAnIcon"));
    QCOMPARE(icon->name(), QString("star"));
    QCOMPARE(browser.RowNames(), (QStringList{"a", "star", "c"}));
    // The same pointer at row 1 shows the icon was renamed in place, not replaced.
    QCOMPARE(browser.view.GetRowIcon(1), icon);
    QVERIFY(browser.library.IsModified());
    // No queued answer may be left over, so the command must have consumed the dialog answer.
    QCOMPARE(script.pending(), 0);
}

void TestIconListRename::severalIconsAreNumberedInRowOrder_data()
{
    QTest::addColumn<QList<int>>("clicked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QStringList const names{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    // Rows are clicked as 9, 2, 5, but numbering follows row order: row 2 gets Icon1, row 5 Icon2,
    // row 9 Icon3.
    QTest::newRow("rows 2 5 9 clicked backwards") << QList<int>{9, 2, 5} << "Icon"
        << QStringList{"r0", "r1", "Icon1", "r3", "r4", "Icon2", "r6", "r7", "r8", "Icon3"};
    QTest::newRow("trailing blank dropped") << QList<int>{0, 1} << "Arrow "
        << QStringList{"Arrow1", "Arrow2", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    QTest::newRow("a per cent sign and a digit in the base") << QList<int>{0, 1, 2} << "a%2b"
        << QStringList{"a%2b1", "a%2b2", "a%2b3", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    // The base is used literally: "%1" yields "%11", "%12", "%13", so the number is appended,
    // never substituted into a placeholder.
    QTest::newRow("a base that is a place marker") << QList<int>{3, 4, 5} << "%1"
        << QStringList{"r0", "r1", "r2", "%11", "%12", "%13", "r6", "r7", "r8", "r9"};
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
    // With several icons the field starts as "Icon" whatever the selected names are.
    QCOMPARE(shown, QString("Icon"));
    QCOMPARE(form, QString("RenameSeveralIcons"));
    QCOMPARE(browser.RowNames(), rows);
    QCOMPARE(browser.RowIconNames(), rows);
    QVERIFY(browser.library.IsModified());
}

void TestIconListRename::fieldTakesWhatTheFileStores_data()
{
    QTest::addColumn<int>("selected");       // the first rows
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("held");       // what the field then holds
    QTest::addColumn<QStringList>("names");  // of the selected rows afterwards

    QString const latin1 = QString::fromUtf8("Caf\u00e9 \u00fcber");
    QTest::newRow("one icon: Latin-1 is taken") << 1 << latin1 << latin1 << QStringList{latin1};
    // Characters beyond Latin-1 are dropped as they are typed while the blanks stay, so the field
    // ends with two blanks that trimming removes from the stored name.
    QTest::newRow("one icon: other characters are not")
        << 1 << QString::fromUtf8("Caf\u00e9 \u2603 \u03a9") << QString::fromUtf8("Caf\u00e9  ")
        << QStringList{QString::fromUtf8("Caf\u00e9")};
    QTest::newRow("one icon: nor one outside the basic plane")
        << 1 << QString::fromUtf8("smile\U0001F600") << "smile" << QStringList{"smile"};
    // One icon gets the full 127 characters. Three icons leave one for the digit (126 plus "1" to
    // "3"), and twelve leave two (125 plus "1" to "12").
    QTest::newRow("one icon: at most 127 characters") << 1 << QString(300, 'x') << QString(127, 'x')
                                                      << QStringList{QString(127, 'x')};
    QStringList three;
    for (int k = 1; k <= 3; ++k)
        three << QString(126, 'y') + QString::number(k);
    QTest::newRow("three icons: the base leaves room for the number") << 3 << QString(300, 'y') << QString(126, 'y')
                                                                       << three;
    QStringList twelve;
    for (int k = 1; k <= 12; ++k)
        twelve << QString(125, 'z') + QString::number(k);
    QTest::newRow("twelve icons: room for two digits") << 12 << QString(300, 'z') << QString(125, 'z') << twelve;
    // Ten and a hundred icons: the count itself has one digit more than the icons before it, and
    // a base one character too long would make the last name equal to the first when stored.
    for (int count : {10, 100}) {
        // The base is the limit less the digits of the count. For example, ten icons have a
        // two-digit count, so base is MaxNameLength − 2; typing base + 1 characters must be cut to
        // base in the field.
        int const base = CDataIcl::MaxNameLength - int(QString::number(count).size());
        QStringList numbered;
        for (int k = 1; k <= count; ++k)
            numbered << QString(base, 'w') + QString::number(k);
        QTest::addRow("%d icons: a base of %d characters is refused", count, base + 1)
            << count << QString(base + 1, 'w') << QString(base, 'w') << numbered;
    }
}

void TestIconListRename::fieldTakesWhatTheFileStores()
{
    QFETCH(int, selected);
    QFETCH(QString, typed);
    QFETCH(QString, held);
    QFETCH(QStringList, names);

    QStringList initial;
    QList<int> rows;
    // Builds max(12, selected) rows "r0", "r1", … and selects the first `selected`, so the
    // hundred-icon case gets a hundred rows.
    for (int row = 0; row < qMax(12, selected); ++row) {
        initial << QString("r%1").arg(row);
        if (row < selected)
            rows << row;
    }
    EditBrowser browser(initial);
    browser.Select(rows);
    PromptScript script;
    QString shown;
    Type(script, typed, &shown);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QCOMPARE(shown, held);
    QCOMPARE(browser.RowNames().mid(0, selected), names);
    QCOMPARE(browser.RowIconNames().mid(0, selected), names);
    // What the field took is what a saved library keeps, and no two names are the same.
    for (int row = 0; row < selected; ++row)
        QCOMPARE(CDataIcl::StoredName(names[row], row), names[row]);
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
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
    Answer(script, "   ", QDialog::Accepted);
    // The blank answer must raise a second prompt, a warning, which this queued Ok answers;
    // requests records both prompts in order, dialog first.
    script.button(QMessageBox::Ok);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).kind, CServicePrompt::Warning);
    QCOMPARE(script.requests.at(1).title, QString("Warn"));
    QCOMPARE(script.requests.at(1).text, QString("Icon name can not be empty"));
    QCOMPARE(browser.RowNames(), (QStringList{"a", "b"}));
    QCOMPARE(browser.RowIconNames(), (QStringList{"a", "b"}));
    // The refusal must leave the library unmodified as well as the names unchanged.
    QVERIFY(!browser.library.IsModified());
}

void TestIconListRename::cancelChangesNothing_data()
{
    // Reuses the one-icon and several-icon rows, so cancelling is checked for both dialog forms.
    blankNameIsRefused_data();
}

void TestIconListRename::cancelChangesNothing()
{
    QFETCH(QList<int>, selected);
    EditBrowser browser({"a", "b"});
    browser.Select(selected);
    PromptScript script;
    // Rejecting means the typed "other" is never applied.
    Answer(script, "other", QDialog::Rejected);
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QCOMPARE(browser.RowIconNames(), (QStringList{"a", "b"}));
    QVERIFY(!browser.library.IsModified());
}

void TestIconListRename::nothingSelectedAsksNothing()
{
    EditBrowser browser({"a"});
    PromptScript script;
    // With no selection and nothing queued, the command must return without raising any prompt.
    browser.view.OnCommand(CWidgetIconList::CmdRename);
    QVERIFY(script.requests.isEmpty());
}

QTEST_MAIN(TestIconListRename)
#include "tst_iconlistrename.moc"
