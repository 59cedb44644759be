/*
 * Checks the two generated rename forms, RenameAnIcon and RenameSeveralIcons, by setting each one
 * up on a plain QDialog. A compile-time check fixes the order of the generated members. SetUpNamed
 * then copies each form's widget and spacer pointers into one Parts struct, so a single set of
 * tests, driven by a form-name column, covers both forms. The tests compare the fixed size, grid
 * rows, spacers, fonts and texts, check that the laid-out texts fit, and check that OK and Cancel
 * end the dialog with the matching result.
 */
#include "ui_RenameAnIcon.h"
#include "ui_RenameSeveralIcons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QtTest>

#include <cstddef>

// The members come in the order the rename command's code was written against.
template <class Form>
constexpr bool MembersInOrder()
{
    // Each comparison names a member, so renaming or removing a member fails the build just as
    // reordering one does.
    return offsetof(Form, gridLayout) < offsetof(Form, label)
        && offsetof(Form, label) < offsetof(Form, edName)
        && offsetof(Form, edName) < offsetof(Form, buttonBox)
        && offsetof(Form, buttonBox) < offsetof(Form, label_2)
        && offsetof(Form, label_2) < offsetof(Form, verticalSpacer)
        && offsetof(Form, verticalSpacer) < offsetof(Form, verticalSpacer_2)
        && offsetof(Form, verticalSpacer_2) < offsetof(Form, label_3)
        && offsetof(Form, label_3) < offsetof(Form, verticalSpacer_3);
}
// Both asserts are evaluated at compile time, so a reordered form stops the build before any test
// runs.
static_assert(MembersInOrder<Ui_RenameAnIcon>());
static_assert(MembersInOrder<Ui_RenameSeveralIcons>());

namespace {

// The parts of either form, set up on a dialog.
struct Parts
{
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edName = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QLabel* label_2 = nullptr;
    QSpacerItem* tall = nullptr;    // 20 x 40
    QSpacerItem* gap = nullptr;     // 10 x 15
    QLabel* label_3 = nullptr;
    QSpacerItem* top = nullptr;     // 20 x 10
};

// The Ui object is local, but the widgets and layout that setupUi creates belong to the dialog, so
// the returned pointers stay valid for as long as the dialog lives. The spacers are mapped by
// position: verticalSpacer becomes tall, verticalSpacer_2 becomes gap and verticalSpacer_3 becomes
// top.
template <class Form>
Parts SetUp(QDialog& dialog)
{
    Form form;
    form.setupUi(&dialog);
    return {form.gridLayout, form.label, form.edName, form.buttonBox, form.label_2,
            form.verticalSpacer, form.verticalSpacer_2, form.label_3, form.verticalSpacer_3};
}

Parts SetUpNamed(QString const& form, QDialog& dialog)
{
    // Any name other than "RenameAnIcon" selects the several-icons form.
    return form == "RenameAnIcon" ? SetUp<Ui_RenameAnIcon>(dialog) : SetUp<Ui_RenameSeveralIcons>(dialog);
}

// Scans the grid for the item, reads its cell and returns the row only when the item sits alone in
// column 0 and spans one row and one column. In every other case, and when the item is absent, it
// returns -1, so comparing against a row also checks the item's column and span.
int RowOf(QGridLayout* grid, QLayoutItem* item)
{
    for (int i = 0; i < grid->count(); ++i) {
        if (grid->itemAt(i) != item)
            continue;
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        return column == 0 && rowSpan == 1 && columnSpan == 1 ? row : -1;
    }
    return -1;
}

int RowOf(QGridLayout* grid, QWidget* widget)
{
    // indexOf gives -1 for a widget that is not in the grid, and itemAt then gives null, which the
    // scan never matches, so the result is -1.
    return RowOf(grid, grid->itemAt(grid->indexOf(widget)));
}

// A failed check ends only this helper and the calling test goes on; every spacer is expected to
// have the Minimum horizontal policy.
void CompareSpacer(QSpacerItem* spacer, QSize hint, QSizePolicy::Policy vertical)
{
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), hint);
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), vertical);
}

// The expected hint texts, compared word for word with each form's label_2.
QString const theSingleHint = "You can select several icons before launching the \"Rename\" command. "
                              "This is a useful trick to rename a group of icons in one step. Icons "
                              "names will be automatically indexed (Name1, Name2 ... NameN).";
QString const theSeveralHint = "Icon names will be automatically indexed. Examples, \"Icon\" will "
                               "result in: \"Icon1\", \"Icon2\", ... \"IconN\".";

} // namespace

// The two forms of the rename command, each set up on a plain dialog.
class TestRenameForms : public QObject
{
    Q_OBJECT
private slots:
    void formsLayOutTheDialog_data();
    void formsLayOutTheDialog();
    void formsShowTheirTexts_data();
    void formsShowTheirTexts();
    void buttonsEndTheDialog_data();
    void buttonsEndTheDialog();
    void anObjectNameOfTheDialogIsKept();
};

// Shared by the data functions that need only the form column.
static void AddForms()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("one icon") << "RenameAnIcon";
    QTest::newRow("several icons") << "RenameSeveralIcons";
}

void TestRenameForms::formsLayOutTheDialog_data()
{
    AddForms();
}

void TestRenameForms::formsLayOutTheDialog()
{
    QFETCH(QString, form);
    QDialog dialog;
    Parts const parts = SetUpNamed(form, dialog);

    QCOMPARE(dialog.objectName(), form);
    QCOMPARE(dialog.windowModality(), Qt::NonModal);
    // Size, minimum and maximum are all 344 x 220 and both policies are Fixed, so the dialog
    // cannot be resized.
    QCOMPARE(dialog.size(), QSize(344, 220));
    QCOMPARE(dialog.minimumSize(), QSize(344, 220));
    QCOMPARE(dialog.maximumSize(), QSize(344, 220));
    QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog.font().pointSize(), 8);
    QCOMPARE(dialog.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(!dialog.isSizeGripEnabled());

    QGridLayout* const grid = parts.gridLayout;
    QVERIFY(grid);
    QCOMPARE(dialog.layout(), grid);
    QCOMPARE(grid->objectName(), QString("gridLayout"));
    QCOMPARE(grid->contentsMargins(), QMargins(15, 15, 15, 15));
    QCOMPARE(grid->columnCount(), 1);
    // Eight items, five widgets and three spacers, fill rows 0 to 7 of the single column.
    QCOMPARE(grid->count(), 8);

    // From top to bottom: heading, top spacer, prompt, name field, gap, hint, tall spacer,
    // buttons.
    QCOMPARE(RowOf(grid, parts.label_3), 0);
    QCOMPARE(RowOf(grid, parts.top), 1);
    QCOMPARE(RowOf(grid, parts.label), 2);
    QCOMPARE(RowOf(grid, parts.edName), 3);
    QCOMPARE(RowOf(grid, parts.gap), 4);
    QCOMPARE(RowOf(grid, parts.label_2), 5);
    QCOMPARE(RowOf(grid, parts.tall), 6);
    QCOMPARE(RowOf(grid, parts.buttonBox), 7);
    QCOMPARE(parts.label_3->objectName(), QString("label_3"));
    QCOMPARE(parts.label->objectName(), QString("label"));
    QCOMPARE(parts.edName->objectName(), QString("edName"));
    QCOMPARE(parts.label_2->objectName(), QString("label_2"));
    QCOMPARE(parts.buttonBox->objectName(), QString("buttonBox"));

    CompareSpacer(parts.top, QSize(20, 10), QSizePolicy::Fixed);
    CompareSpacer(parts.gap, QSize(10, 15), QSizePolicy::Fixed);
    // Only the tall spacer expands vertically, so any spare height goes between the hint and the
    // buttons.
    CompareSpacer(parts.tall, QSize(20, 40), QSizePolicy::Expanding);

    QCOMPARE(parts.label_3->font().pointSize(), 11);
    QCOMPARE(parts.label_3->font().weight(), QFont::Normal);
    QCOMPARE(parts.label_3->styleSheet(), QString("color:rgb(0, 0, 255)"));
    QVERIFY(parts.label_2->wordWrap());
    QCOMPARE(parts.buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(parts.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // Laid out at its one size, every text fits: the hint needs no more height than it gets.
    dialog.show();
    // Waiting for exposure lets the layout give each widget its real geometry before any sizes are
    // compared.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(344, 220));
    // heightForWidth at the label's actual width gives the height that the word-wrapped hint
    // needs.
    QVERIFY(parts.label_2->heightForWidth(parts.label_2->width()) <= parts.label_2->height());
    // The heading and the prompt do not wrap, so their preferred widths must fit the widths they
    // got.
    for (QLabel* label : {parts.label_3, parts.label})
        QVERIFY(label->sizeHint().width() <= label->width());
    // geometry().bottom() is the last pixel row, so a strict comparison means the labels do not
    // overlap.
    QVERIFY(parts.label_3->geometry().bottom() < parts.label->geometry().top());
    QVERIFY(parts.label_2->geometry().bottom() < parts.buttonBox->geometry().top());
}

void TestRenameForms::formsShowTheirTexts_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("hint");

    // For the one-icon form, the title and the heading differ only in capital letters.
    QTest::newRow("one icon") << "RenameAnIcon" << "Rename an icon" << "Rename an Icon"
                              << "Enter the new name of the icon:" << theSingleHint;
    QTest::newRow("several icons") << "RenameSeveralIcons" << "Rename Several Icons"
                                   << "Rename Several Icons" << "Enter the new name of the icons:"
                                   << theSeveralHint;
}

void TestRenameForms::formsShowTheirTexts()
{
    QFETCH(QString, form);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    QFETCH(QString, prompt);
    QFETCH(QString, hint);

    QDialog dialog;
    Parts const parts = SetUpNamed(form, dialog);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(parts.label_3->text(), heading);
    QCOMPARE(parts.label->text(), prompt);
    QCOMPARE(parts.label_2->text(), hint);
    QCOMPARE(parts.edName->text(), QString());
}

void TestRenameForms::buttonsEndTheDialog_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");

    // Each form gets an OK row and a Cancel row, named after the form.
    for (QString const form : {"RenameAnIcon", "RenameSeveralIcons"}) {
        QTest::addRow("%s, OK", qPrintable(form)) << form << int(QDialogButtonBox::Ok)
                                                  << int(QDialog::Accepted);
        QTest::addRow("%s, Cancel", qPrintable(form)) << form << int(QDialogButtonBox::Cancel)
                                                      << int(QDialog::Rejected);
    }
}

void TestRenameForms::buttonsEndTheDialog()
{
    QFETCH(QString, form);
    QFETCH(int, button);
    QFETCH(int, result);

    QDialog dialog;
    Parts const parts = SetUpNamed(form, dialog);
    // -1 is neither Accepted nor Rejected, so the result read afterwards can only come from the
    // click.
    dialog.setResult(-1);
    dialog.show();
    // The click alone must set the result and hide the dialog.
    parts.buttonBox->button(QDialogButtonBox::StandardButton(button))->click();
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
}

void TestRenameForms::anObjectNameOfTheDialogIsKept()
{
    QDialog dialog;
    // Setting up the form must leave a name already given to the dialog in place.
    dialog.setObjectName("renameDialog");
    SetUp<Ui_RenameSeveralIcons>(dialog);
    QCOMPARE(dialog.objectName(), QString("renameDialog"));
}

QTEST_MAIN(TestRenameForms)
#include "tst_renameforms.moc"
