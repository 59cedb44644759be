/*
 * Tests two about-dialog classes, CDialogAbout and CAboutDlg, with the `second` flag choosing
 * between them through makeDialog, against app data that initTestCase sets once through
 * theApp.init. The checks cover labels, title, size, the Qt button, that every way of closing ends
 * in Rejected, that theApp.callAboutDlg shows the box modally over the given parent, and how the
 * icon widgets place the picture. Modal steps are driven by whenModal, which queues a step that
 * runs only once a dialog's exec() loop is running. initTestCase must run first, because every
 * test reads theApp's data.
 */
#include "app/CAboutDlg.h"
#include "app/CAboutIconWidget.h"
#include "app/CDataApp.h"
#include "app/CDialogAbout.h"
#include "tst_uisupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

class TestDialogAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void contents_data();
    void contents();
    void endsThroughReject_data();
    void endsThroughReject();
    void qtButtonShowsAboutQt();
    void callAboutDlgRunsModally();
    void callAboutDlgGoesThroughThePrompt();

    void iconPainting_data();
    void iconPainting();
    void iconSitsAtTopOfColumn();
};

namespace {

// The colours of the top-left and bottom-right quarters that iconPainting looks for; the other two
// colours only need to differ from them.
QRgb const topLeft = qRgb(255, 0, 0);
QRgb const bottomRight = qRgb(0, 0, 255);

// Four colours in four pixels: scaled to 64 x 64 without smoothing, each fills one quarter.
QImage quarters()
{
    // ARGB32 with qRgb (alpha 255) lets painted pixels be compared as whole QRgb words and told
    // apart from the transparent canvas.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, topLeft);
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(255, 255, 0));
    image.setPixel(1, 1, bottomRight);
    return image;
}

// Returns either class as a QDialog that the caller owns, so each data-driven test runs the same
// checks on both.
std::unique_ptr<QDialog> makeDialog(bool second, QWidget* parent = nullptr)
{
    if (second)
        return std::make_unique<CAboutDlg>(parent);
    return std::make_unique<CDialogAbout>(parent);
}

// Runs the first modal widget that appears through the given step, once the modal loop is up.
void whenModal(std::function<void(QWidget*)> step)
{
    // A zero-delay timer fires only when an event loop runs, here the one exec() starts, so
    // whenModal must be called before exec(); if no modal widget is active by then, the step is
    // skipped and the dialog stays open.
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal)
            step(modal);
    });
}

QString labelText(QDialog const& dialog, char const* name)
{
    QLabel const* label = dialog.findChild<QLabel*>(name);
    // A missing label gives a marker text that names it, so QCOMPARE reports which label is absent
    // instead of dereferencing null.
    return label ? label->text() : QString("<missing %1>").arg(name);
}

}

void TestDialogAbout::initTestCase()
{
    // Every test reads these values: the name and version appear in the labels, and the quarters()
    // image is the icon that iconPainting expects the icon widgets to paint.
    theApp.init(2, 1, "Pictavo", "1.0.0", QDate(2012, 5, 1), "Norvane",
                "Copyright (C) 2012 Norvane", "http://www.norvane.example/pictavo/",
                "http://www.norvane.example/pictavo/download/", "http://www.norvane.example/",
                "http://www.norvane.example/pictavo/help/", "support@norvane.example",
                "http://www.norvane.example/pictavo/update-check", quarters());
}

void TestDialogAbout::contents_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("webSite");
    QTest::addColumn<bool>("qtButtonHidden");
    // The two classes differ only in the address shown in lbCorpUrl and whether btnQT is hidden.
    QTest::newRow("about box names the product page and hides the Qt button")
        << false << "Visit http://www.norvane.example/pictavo/ for updates!" << true;
    QTest::newRow("second about box names the update-check endpoint and keeps the Qt button")
        << true << "Visit http://www.norvane.example/pictavo/update-check for updates!" << false;
}

void TestDialogAbout::contents()
{
    QFETCH(bool, second);
    QFETCH(QString, webSite);
    QFETCH(bool, qtButtonHidden);
    std::unique_ptr<QDialog> const dialog = makeDialog(second);
    QCOMPARE(dialog->windowTitle(), QString("About Pictavo"));
    QCOMPARE(dialog->objectName(), QString("CAboutDlgClass"));
    QCOMPARE(dialog->size(), QSize(408, 255));
    QCOMPARE(labelText(*dialog, "lbName"), QString("Pictavo"));
    QCOMPARE(labelText(*dialog, "lbVersion"), QString("Version 1.0.0 (Build: 2012-05-01)"));
    QCOMPARE(labelText(*dialog, "lbCopyright"), QString("Copyright (C) 2012 Norvane"));
    QCOMPARE(labelText(*dialog, "lbCorpUrl"), webSite);
    QPushButton const* qtButton = dialog->findChild<QPushButton*>("btnQT");
    QVERIFY(qtButton);
    QCOMPARE(qtButton->isHidden(), qtButtonHidden);
    QCOMPARE(qtButton->text(), QString("About &QT..."));
}

void TestDialogAbout::endsThroughReject_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("how");
    for (bool second : {false, true}) {
        char const* const kind = second ? "second about box" : "about box";
        // Three close routes for each class, six rows in all.
        QTest::addRow("%s, Close button", kind) << second << "button";
        QTest::addRow("%s, Escape key", kind) << second << "escape";
        QTest::addRow("%s, window close box", kind) << second << "close box";
    }
}

void TestDialogAbout::endsThroughReject()
{
    QFETCH(bool, second);
    QFETCH(QString, how);
    std::unique_ptr<QDialog> const dialog = makeDialog(second);
    // The step runs inside exec()'s loop; each route must end the dialog as Rejected.
    whenModal([how](QWidget* modal) {
        if (how == "button")
            modal->findChild<QPushButton*>("btnClose")->click();
        else if (how == "escape")
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
}

void TestDialogAbout::qtButtonShowsAboutQt()
{
    std::unique_ptr<QDialog> const dialog = makeDialog(true);
    QString aboutQtTitle;
    // The outer step runs in the about box's loop. It queues the inner step and then clicks btnQT,
    // which opens the Qt about box with its own modal loop. The inner timer fires there, finds
    // that box as the active modal widget, closes it and then closes the about box, so both exec()
    // calls return.
    whenModal([&aboutQtTitle](QWidget* about) {
        whenModal([&aboutQtTitle, about](QWidget* box) {
            aboutQtTitle = box->windowTitle();
            box->close();
            about->findChild<QPushButton*>("btnClose")->click();
        });
        about->findChild<QPushButton*>("btnQT")->click();
    });
    dialog->exec();
    QCOMPARE(aboutQtTitle, QString("About Qt"));
}

void TestDialogAbout::callAboutDlgRunsModally()
{
    QWidget mainWindow;
    QWidget* seenParent = nullptr;
    bool wasAboutBox = false;
    whenModal([&](QWidget* modal) {
        // callAboutDlg runs exec() itself, so only a queued step can inspect and close the dialog
        // while it is open.
        wasAboutBox = qobject_cast<CDialogAbout*>(modal) != nullptr;
        seenParent = modal->parentWidget();
        modal->findChild<QPushButton*>("btnClose")->click();
    });
    theApp.callAboutDlg(&mainWindow);
    QVERIFY(wasAboutBox);
    QCOMPARE(seenParent, &mainWindow);
    // No QDialog child remains on the window after the call returns.
    QVERIFY(mainWindow.findChildren<QDialog*>().isEmpty());
}

// A widget test answers the about box as it answers every other dialog.
void TestDialogAbout::callAboutDlgGoesThroughThePrompt()
{
    QWidget mainWindow;
    PromptScript script;
    bool wasAboutBox = false;
    // The scripted answer sees the dialog and answers Rejected; the test then checks that exactly
    // one Dialog request was made, with the main window as its parent.
    script.dialog([&wasAboutBox](QDialog& dialog) { wasAboutBox = qobject_cast<CDialogAbout*>(&dialog); },
                  QDialog::Rejected);
    theApp.callAboutDlg(&mainWindow);
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(script.requests[0].kind, CServicePrompt::Dialog);
    QCOMPARE(script.requests[0].parent, &mainWindow);
    QVERIFY(wasAboutBox);
}

void TestDialogAbout::iconPainting_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("corner");
    // The icon is drawn at 64 x 64, so the corner is half the spare room: (70-64)/2 = 3 and
    // (100-64)/2 = 18; for a width of 101 the spare 37 pixels put the corner at 19.
    QTest::newRow("70 x 70: centred both ways") << false << QSize(70, 70) << QPoint(3, 3);
    QTest::newRow("taller widget: centred vertically") << false << QSize(70, 100) << QPoint(3, 18);
    QTest::newRow("wider widget: centred horizontally") << false << QSize(101, 70) << QPoint(19, 3);
    QTest::newRow("second about box's icon widget paints alike") << true << QSize(70, 100) << QPoint(3, 18);
}

void TestDialogAbout::iconPainting()
{
    QFETCH(bool, second);
    QFETCH(QSize, size);
    QFETCH(QPoint, corner);
    std::unique_ptr<QWidget> const widget =
        second ? std::unique_ptr<QWidget>(new CAboutIconWidget) : std::make_unique<CDialogAbout::CWidgetIcon>();
    // Both widgets keep at least 70 pixels of height.
    QCOMPARE(widget->minimumHeight(), 70);
    widget->resize(size);

    QImage canvas(size, QImage::Format_ARGB32);
    // A transparent canvas leaves alpha 0 wherever the widget paints nothing, which the last four
    // checks rely on.
    canvas.fill(Qt::transparent);
    widget->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());

    QPoint const last = corner + QPoint(63, 63);
    QCOMPARE(canvas.pixel(corner), topLeft);
    // Each source pixel covers a 32 x 32 block, so offset 31 is the last pixel of the top-left
    // quarter and 32 is the first pixel of the bottom-right one.
    QCOMPARE(canvas.pixel(corner + QPoint(31, 31)), topLeft);
    QCOMPARE(canvas.pixel(corner + QPoint(32, 32)), bottomRight);
    QCOMPARE(canvas.pixel(last), bottomRight);
    // The pixels just outside each edge are untouched, which pins the drawn size to exactly 64.
    QCOMPARE(qAlpha(canvas.pixel(corner - QPoint(1, 0))), 0);
    QCOMPARE(qAlpha(canvas.pixel(corner - QPoint(0, 1))), 0);
    QCOMPARE(qAlpha(canvas.pixel(last + QPoint(1, 0))), 0);
    QCOMPARE(qAlpha(canvas.pixel(last + QPoint(0, 1))), 0);
}

void TestDialogAbout::iconSitsAtTopOfColumn()
{
    CDialogAbout dialog(nullptr);
    // A window larger than the icon gives the column spare height, which shows whether the icon is
    // stretched or top-aligned.
    dialog.resize(600, 500);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget const* column = dialog.findChild<QWidget*>("widgetIcon");
    QVERIFY(column);
    QCOMPARE(column->width(), 70);
    // The column's first layout item is the icon widget.
    QWidget const* icon = column->layout()->itemAt(0)->widget();
    QVERIFY(icon);
    QCOMPARE(icon->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(icon->width(), 70);
    QVERIFY(icon->height() >= 70);
    // The icon starts at the top and is shorter than the column, so it is not stretched to fill
    // the column's height.
    QVERIFY(icon->height() < column->height());
}

QTEST_MAIN(TestDialogAbout)
#include "tst_dialogabout.moc"
