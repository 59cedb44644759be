#include "ui_RenameAnIcon.h"
#include "ui_RenameSeveralIcons.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <type_traits>

// The rename command reads and writes the name field of either form directly.
static_assert(std::is_same_v<decltype(Ui_RenameAnIcon::edName), QLineEdit*>);
static_assert(std::is_same_v<decltype(Ui_RenameSeveralIcons::edName), QLineEdit*>);

namespace {

// Either form set up on a dialog of the test's own, shown at the size the form gives it, with
// its parts found as the command and the answering tests find them.
class ShownForm
{
public:
    explicit ShownForm(QString const& form)
    {
        if (form == "RenameAnIcon")
            Ui_RenameAnIcon().setupUi(&dialog);
        else
            Ui_RenameSeveralIcons().setupUi(&dialog);
        dialog.show();
        field = dialog.findChild<QLineEdit*>("edName");
        buttons = dialog.findChild<QDialogButtonBox*>();
        labels = dialog.findChildren<QLabel*>();
        // Top to bottom, as they are read.
        std::sort(labels.begin(), labels.end(),
                  [](QLabel* a, QLabel* b) { return a->geometry().top() < b->geometry().top(); });
    }

    QDialog dialog;
    QLineEdit* field = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QList<QLabel*> labels;
};

QString const theSingleHint = "You can select several icons before launching the \"Rename\" command. "
                              "This is a useful trick to rename a group of icons in one step. Icons "
                              "names will be automatically indexed (Name1, Name2 ... NameN).";
QString const theSeveralHint = "Icon names will be automatically indexed. Examples, \"Icon\" will "
                               "result in: \"Icon1\", \"Icon2\", ... \"IconN\".";

void AddForms()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("one icon") << "RenameAnIcon";
    QTest::newRow("several icons") << "RenameSeveralIcons";
}

// The widgets that show something, the layout's spacers being none.
QList<QWidget*> ShownWidgets(QDialog const& dialog)
{
    QList<QWidget*> widgets = dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    widgets.removeIf([](QWidget const* widget) { return !widget->isVisible(); });
    return widgets;
}

} // namespace

// The two forms of the rename command, each set up on a plain dialog and shown offscreen.
class TestRenameForms : public QObject
{
    Q_OBJECT
private slots:
    void formsHoldWhatTheCommandUses_data();
    void formsHoldWhatTheCommandUses();
    void formsShowTheirTexts_data();
    void formsShowTheirTexts();
    void textsFitTheDialog_data();
    void textsFitTheDialog();
    void widgetsDoNotOverlap_data();
    void widgetsDoNotOverlap();
    void dialogKeepsItsSize_data();
    void dialogKeepsItsSize();
    void nameFieldTakesTheFocus_data();
    void nameFieldTakesTheFocus();
    void dialogEnds_data();
    void dialogEnds();
    void anObjectNameOfTheDialogIsKept();
};

void TestRenameForms::formsHoldWhatTheCommandUses_data()
{
    AddForms();
}

// The answering tests find the field by its name and the form by the dialog's name.
void TestRenameForms::formsHoldWhatTheCommandUses()
{
    QFETCH(QString, form);
    ShownForm shown(form);
    QCOMPARE(shown.dialog.objectName(), form);
    QVERIFY(shown.field);
    QVERIFY(shown.buttons);
    QVERIFY(shown.buttons->button(QDialogButtonBox::Ok));
    QVERIFY(shown.buttons->button(QDialogButtonBox::Cancel));
    QCOMPARE(shown.field->text(), QString());
}

void TestRenameForms::formsShowTheirTexts_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("one icon") << "RenameAnIcon" << "Rename an icon"
                              << QStringList{"Rename an Icon", "Enter the new name of the icon:", theSingleHint};
    QTest::newRow("several icons") << "RenameSeveralIcons" << "Rename Several Icons"
                                   << QStringList{"Rename Several Icons", "Enter the new name of the icons:",
                                                  theSeveralHint};
}

// Heading, prompt and hint, in the order they are read; the heading stands out.
void TestRenameForms::formsShowTheirTexts()
{
    QFETCH(QString, form);
    QFETCH(QString, title);
    QFETCH(QStringList, texts);

    ShownForm shown(form);
    QCOMPARE(shown.dialog.windowTitle(), title);
    QStringList read;
    for (QLabel const* label : std::as_const(shown.labels))
        read << label->text();
    QCOMPARE(read, texts);
    QVERIFY(shown.labels.first()->font().pointSizeF() > shown.labels.at(1)->font().pointSizeF());
    // The prompt asks for the field below it; the buttons come last.
    QVERIFY(shown.labels.at(1)->geometry().bottom() < shown.field->geometry().top());
    QVERIFY(shown.field->geometry().bottom() < shown.labels.at(2)->geometry().top());
    QVERIFY(shown.labels.at(2)->geometry().bottom() < shown.buttons->geometry().top());
}

void TestRenameForms::textsFitTheDialog_data()
{
    AddForms();
}

// At the form's own size every text shows whole: a one-line text within its label's width, a
// wrapped one within its height, each button's text within its button.
void TestRenameForms::textsFitTheDialog()
{
    QFETCH(QString, form);
    ShownForm shown(form);
    for (QLabel const* label : std::as_const(shown.labels)) {
        QRect const room = label->contentsRect();
        int const needed = label->wordWrap() ? label->heightForWidth(label->width())
                                             : label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= (label->wordWrap() ? room.height() : room.width()), qPrintable(label->text()));
        QVERIFY2(shown.dialog.rect().contains(label->geometry()), qPrintable(label->text()));
    }
    for (QAbstractButton const* button : shown.buttons->buttons()) {
        QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
        QVERIFY2(shown.dialog.rect().contains(button->mapTo(&shown.dialog, button->rect().bottomRight())),
                 qPrintable(button->text()));
    }
    QVERIFY(shown.field->sizeHint().height() <= shown.field->height());
}

void TestRenameForms::widgetsDoNotOverlap_data()
{
    AddForms();
}

void TestRenameForms::widgetsDoNotOverlap()
{
    QFETCH(QString, form);
    ShownForm shown(form);
    QList<QWidget*> const widgets = ShownWidgets(shown.dialog);
    QCOMPARE(widgets.size(), 5);
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        for (qsizetype j = i + 1; j < widgets.size(); ++j)
            QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                     qPrintable(widgets[i]->objectName() + " overlaps " + widgets[j]->objectName()));
    }
}

void TestRenameForms::dialogKeepsItsSize_data()
{
    AddForms();
}

// The dialog cannot be resized, so the texts that fit it always fit.
void TestRenameForms::dialogKeepsItsSize()
{
    QFETCH(QString, form);
    ShownForm shown(form);
    QSize const size = shown.dialog.size();
    QVERIFY(!shown.dialog.isSizeGripEnabled());
    shown.dialog.resize(size * 2);
    QCOMPARE(shown.dialog.size(), size);
    shown.dialog.resize(size / 2);
    QCOMPARE(shown.dialog.size(), size);
}

void TestRenameForms::nameFieldTakesTheFocus_data()
{
    AddForms();
}

// What is typed as soon as the dialog opens goes into the name.
void TestRenameForms::nameFieldTakesTheFocus()
{
    QFETCH(QString, form);
    ShownForm shown(form);
    QApplication::setActiveWindow(&shown.dialog);
    QVERIFY(QTest::qWaitForWindowActive(&shown.dialog));
    QCOMPARE(QApplication::focusWidget(), shown.field);
    QTest::keyClicks(QApplication::focusWidget(), "Trip");
    QCOMPARE(shown.field->text(), QString("Trip"));
}

void TestRenameForms::dialogEnds_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("button");   // clicked when not NoButton
    QTest::addColumn<int>("key");      // else pressed in the name field
    QTest::addColumn<int>("result");

    int const typed = QDialogButtonBox::NoButton;
    for (QString const form : {"RenameAnIcon", "RenameSeveralIcons"}) {
        QByteArray const name = form.toLatin1();
        QTest::addRow("%s, OK", name.data()) << form << int(QDialogButtonBox::Ok) << 0 << int(QDialog::Accepted);
        QTest::addRow("%s, Cancel", name.data()) << form << int(QDialogButtonBox::Cancel) << 0
                                                 << int(QDialog::Rejected);
        QTest::addRow("%s, Return", name.data()) << form << typed << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::addRow("%s, Escape", name.data()) << form << typed << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
}

// OK and Return accept, Cancel and Escape cancel; the name typed stays in the field for the
// command to read.
void TestRenameForms::dialogEnds()
{
    QFETCH(QString, form);
    QFETCH(int, button);
    QFETCH(int, key);
    QFETCH(int, result);

    ShownForm shown(form);
    shown.dialog.setResult(-1);
    QTest::keyClicks(shown.field, "Trip");
    if (button != QDialogButtonBox::NoButton) {
        QPushButton* pressed = shown.buttons->button(QDialogButtonBox::StandardButton(button));
        QVERIFY(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
    } else {
        QTest::keyClick(shown.field, Qt::Key(key));
    }
    QCOMPARE(shown.dialog.result(), result);
    QVERIFY(!shown.dialog.isVisible());
    QCOMPARE(shown.field->text(), QString("Trip"));
}

void TestRenameForms::anObjectNameOfTheDialogIsKept()
{
    QDialog dialog;
    dialog.setObjectName("renameDialog");
    Ui_RenameSeveralIcons().setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QString("renameDialog"));
}

QTEST_MAIN(TestRenameForms)
#include "tst_renameforms.moc"
