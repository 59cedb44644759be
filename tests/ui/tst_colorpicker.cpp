/*
 * Tests the colour picker popup: its grid of named-colour swatches and "More..." row, what a press
 * does at each kind of spot, the hover marks it paints, and the colour dialog behind "More...". It
 * also checks that a chosen colour reaches the icon list's background, directly, through the main
 * window's Back Color command and through the CWidgetColorPicker button. Each test gets a fresh
 * visible owner window with a popup parented to it. The popup is shown and repainted before
 * presses, because its key and "More..." rectangles are filled while painting. A PromptScript
 * answers the colour dialogs.
 */
#include "tst_uisupport.h"
#include "ui/CDataIconClipboard.h"
#include "ui/CMainWindow.h"
#include "ui/CMyToolBar.h"
#include "ui/CWidgetColorPicker.h"
#include "ui/CWidgetColorPickerPopup.h"
#include "ui/CWidgetIconList.h"

#include <QCursor>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestColorPicker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void geometry();
    void press_data();
    void press();
    void hover_data();
    void hover();
    void moreAccepted();
    void moreCancelled();
    void shownAgainAfterClosing();
    void choiceReachesTheListView_data();
    void choiceReachesTheListView();
    void backColorCommand();

    void pickerShowsItsPopupAndColour();

private:
    // The popup shown over an owner window and painted once, so that its keys exist.
    void showPopup();
    QImage grabWithCursorAt(QPoint pos);

    // Deleted in cleanup, and it takes the popup, its child, with it.
    std::unique_ptr<QWidget> owner;
    // Not owning; cleared in cleanup after the owner has deleted the popup.
    CWidgetColorPickerPopup* popup = nullptr;
};

namespace {

// The popup's colours, in QColor::colorNames order; count is how many there are.
QStringList const names = QColor::colorNames();
int const count = int(names.size());

// Swatches are laid out 11 to a row on a 20-pixel pitch, and swatch i's 16 x 16 square starts at
// (i % 11 * 20 + 8, i / 11 * 20 + 23), so adding 8 reaches its centre; index 12 gives (36, 51).
QPoint swatchCentre(int index)
{
    return QPoint(index % 11 * 20 + 16, index / 11 * 20 + 31);
}

// The row of the last swatch times 20, plus 48; with 22 colours the last index 21 is in row 1, so
// "More..." would start at y 68.
int moreTop()
{
    return (count - 1) / 11 * 20 + 48;
}

}

void TestColorPicker::init()
{
    owner = std::make_unique<QWidget>();
    owner->setGeometry(100, 100, 400, 400);
    owner->show();
    // The owner is exposed before the popup is built, so mapping to global coordinates gives real
    // screen positions.
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    popup = new CWidgetColorPickerPopup(owner.get());
}

void TestColorPicker::cleanup()
{
    owner.reset();
    popup = nullptr;
}

void TestColorPicker::showPopup()
{
    // The popup is a top-level Popup window, so it is moved in global coordinates, here to 10, 10
    // inside the owner.
    popup->move(owner->mapToGlobal(QPoint(10, 10)));
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // repaint paints at once, which fills the keys and the "More..." rectangle before any press.
    popup->repaint();
}

QImage TestColorPicker::grabWithCursorAt(QPoint pos)
{
    // The real cursor and a synthetic move event both point at pos before the grab.
    QCursor::setPos(popup->mapToGlobal(pos));
    QTest::mouseMove(popup, pos);
    return popup->grab().toImage();
}

void TestColorPicker::geometry()
{
    QCOMPARE(popup->windowFlags() & Qt::Popup, Qt::Popup);
    QCOMPARE(popup->objectName(), QString("popup"));
    QCOMPARE(popup->colorNames, names);
    // 20 pixels per row of 11 swatches, plus 75 for the caption, the "More..." row and the
    // borders.
    QCOMPARE(popup->size(), QSize(232, names.size() / 11 * 20 + 75));
    QVERIFY(!popup->color.isValid());
    // The "More..." rectangle stays empty until the popup is first painted.
    QCOMPARE(popup->moreRect, QRectF());

    showPopup();
    QCOMPARE(popup->keys.size(), names.size());
    for (int i : {0, 10, 11, count - 1}) {
        QCOMPARE(popup->keys[i].color, QColor::fromString(names[i]));
        // Checks the first swatch, the end of the first row, the start of the second row and the
        // last swatch.
        QCOMPARE(popup->keys[i].rect, QRectF(i % 11 * 20 + 8, i / 11 * 20 + 23, 16, 16));
    }
    // "More..." runs from x 4 to 228 and is 20 pixels high.
    QCOMPARE(popup->moreRect, QRectF(4, moreTop(), 224, 20));
    // The last row of swatches ends above "More...", which ends above the bottom edge.
    QVERIFY(popup->keys.last().rect.bottom() < popup->moreRect.top());
    QVERIFY(popup->moreRect.bottom() < popup->height());
}

void TestColorPicker::press_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("swatch");     // -1: no choice
    QTest::addColumn<bool>("closes");

    QTest::newRow("inside the first swatch") << swatchCentre(0) << 0 << true;
    // QRectF includes its right and bottom edges, so x 24 = 8 + 16 and y 39 = 23 + 16 still hit
    // the first swatch; 26 falls in the gap before the second swatch starts at 28.
    QTest::newRow("top-left corner of the first swatch") << QPoint(8, 23) << 0 << true;
    QTest::newRow("right edge of the first swatch") << QPoint(24, 31) << 0 << true;
    QTest::newRow("bottom edge of the first swatch") << QPoint(16, 39) << 0 << true;
    QTest::newRow("left edge of the second swatch") << QPoint(28, 31) << 1 << true;
    QTest::newRow("gap between two swatches") << QPoint(26, 31) << -1 << false;
    QTest::newRow("gap between two rows") << QPoint(16, 41) << -1 << false;
    QTest::newRow("start of the second row") << swatchCentre(11) << 11 << true;
    QTest::newRow("the last swatch") << swatchCentre(count - 1) << count - 1 << true;
    // Presses inside the popup that hit nothing leave it open; presses outside close it without a
    // choice.
    QTest::newRow("caption") << QPoint(40, 10) << -1 << false;
    QTest::newRow("between the swatches and More") << QPoint(16, moreTop() - 2) << -1 << false;
    QTest::newRow("border") << QPoint(1, 1) << -1 << false;
    QTest::newRow("outside the popup") << QPoint(-5, 40) << -1 << true;
    QTest::newRow("below the popup") << QPoint(40, 400) << -1 << true;
}

void TestColorPicker::press()
{
    QFETCH(QPoint, pos);
    QFETCH(int, swatch);
    QFETCH(bool, closes);
    PromptScript prompts;
    showPopup();
    QSignalSpy selected(popup, &CWidgetColorPickerPopup::selected);

    QTest::mousePress(popup, Qt::LeftButton, {}, pos);
    // Runs any events that the press queued before visibility and the signal are checked.
    QCoreApplication::processEvents();

    QCOMPARE(popup->isVisible(), !closes);
    if (swatch < 0) {
        QCOMPARE(selected.size(), 0);
        QVERIFY(!popup->color.isValid());
        return;
    }
    QColor const expected = QColor::fromString(names[swatch]);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0][0].value<QColor>(), expected);
    QCOMPARE(popup->color, expected);
}

void TestColorPicker::hover_data()
{
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<bool>("swatchFramed");

    // The middle of "More...": 4 + 224 / 2 = 116 across and 20 / 2 = 10 down.
    QPoint const onMore(116, moreTop() + 10);
    QTest::newRow("on More") << onMore << QColor(Qt::yellow) << QColor(Qt::blue) << false;
    QTest::newRow("on the first swatch") << swatchCentre(0) << QColor(Qt::lightGray)
                                         << QColor(Qt::black) << true;
    QTest::newRow("on a gap") << QPoint(26, 31) << QColor(Qt::lightGray) << QColor(Qt::black)
                              << false;
}

void TestColorPicker::hover()
{
    QFETCH(QPoint, cursor);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);
    QFETCH(bool, swatchFramed);
    showPopup();

    QImage const image = grabWithCursorAt(cursor);
    int const top = moreTop();
    // Samples the inside of "More..." and its left and top edges: hovered, it is filled yellow
    // with a blue outline, otherwise light grey with black.
    QCOMPARE(image.pixelColor(20, top + 3), fill);
    QCOMPARE(image.pixelColor(4, top + 10), outline);
    QCOMPARE(image.pixelColor(116, top), outline);
    // The hover frame of the first swatch: 2 pixels wide around (6, 21, 20, 20).
    QColor const frame = image.pixelColor(6, 31);
    // x 6 lies in the frame's left side, while the swatch centre keeps its own colour in every
    // case.
    QCOMPARE(frame == QColor(Qt::blue), swatchFramed);
    QCOMPARE(image.pixelColor(16, 31), QColor::fromString(names[0]));

    // Moving away takes the marks away again.
    QImage const away = grabWithCursorAt(QPoint(40, 10));
    QCOMPARE(away.pixelColor(20, top + 3), QColor(Qt::lightGray));
    QCOMPARE(away.pixelColor(4, top + 10), QColor(Qt::black));
    QVERIFY(away.pixelColor(6, 31) != QColor(Qt::blue));
}

void TestColorPicker::moreAccepted()
{
    // Starts true, so the check fails if the dialog is never opened.
    bool popupVisibleAtPrompt = true;
    PromptScript prompts;
    // then answers the next request with a function, which also records whether the popup was
    // still visible when the dialog opened.
    prompts.then([&](CServicePrompt::Request const&) {
        popupVisibleAtPrompt = popup->isVisible();
        CServicePrompt::Answer answer;
        answer.color = QColor(12, 34, 56);
        return answer;
    });
    showPopup();
    QSignalSpy selected(popup, &CWidgetColorPickerPopup::selected);

    QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(116, moreTop() + 10));
    QVERIFY(!popup->isVisible());
    // QTRY_COMPARE keeps the event loop running, because the chosen colour may arrive after the
    // press has already hidden the popup.
    QTRY_COMPARE(selected.size(), 1);

    QCOMPARE(selected[0][0].value<QColor>(), QColor(12, 34, 56));
    QCOMPARE(popup->color, QColor(12, 34, 56));
    QCOMPARE(prompts.requests.size(), 1);
    QCOMPARE(prompts.requests[0].kind, CServicePrompt::Color);
    // The dialog is parented to the owner, not to the hidden popup.
    QCOMPARE(prompts.requests[0].parent, owner.get());
    QVERIFY(!popupVisibleAtPrompt);
}

void TestColorPicker::moreCancelled()
{
    PromptScript prompts;
    // An invalid colour is the answer of a cancelled dialog.
    prompts.color(QColor());
    showPopup();
    QSignalSpy selected(popup, &CWidgetColorPickerPopup::selected);

    // Just inside the top-left corner of "More...".
    QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(5, moreTop() + 1));
    QTRY_COMPARE(prompts.pending(), 0);
    QCoreApplication::processEvents();

    QCOMPARE(selected.size(), 0);
    QVERIFY(!popup->color.isValid());
    QVERIFY(!popup->isVisible());
}

void TestColorPicker::shownAgainAfterClosing()
{
    showPopup();
    // Choosing closes the popup; shown again, it keeps its keys and takes a new choice.
    QTest::mousePress(popup, Qt::LeftButton, {}, swatchCentre(3));
    QVERIFY(!popup->isVisible());

    showPopup();
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->keys.size(), names.size());
    QSignalSpy selected(popup, &CWidgetColorPickerPopup::selected);
    QTest::mousePress(popup, Qt::LeftButton, {}, swatchCentre(4));
    QCOMPARE(selected.size(), 1);
    QCOMPARE(popup->color, QColor::fromString(names[4]));
}

void TestColorPicker::choiceReachesTheListView_data()
{
    QTest::addColumn<bool>("more");
    QTest::addColumn<QColor>("answer");     // the colour dialog's, when "More..." is pressed
    // Orange is 255, 165, 0 with full alpha; 12, 34, 56 is 0C, 22, 38 in hex; after a cancel the
    // list keeps 0xFFFFFFFF.
    QTest::addColumn<unsigned int>("word");

    QTest::newRow("a swatch") << false << QColor() << 0xFFFFA500u;
    QTest::newRow("More... accepted") << true << QColor(12, 34, 56) << 0xFF0C2238u;
    QTest::newRow("More... cancelled") << true << QColor() << 0xFFFFFFFFu;
}

void TestColorPicker::choiceReachesTheListView()
{
    QFETCH(bool, more);
    QFETCH(QColor, answer);
    QFETCH(unsigned int, word);
    // Gives the test empty settings, so BackColor starts unset.
    IsolatedSettings settings;
    CDataIconClipboard clipboard;
    auto* view = new CWidgetIconList(&clipboard, owner.get());
    // The test itself connects the popup's choice to the list's handler.
    connect(popup, &CWidgetColorPickerPopup::selected, view, &CWidgetIconList::OnBackColorChanged);
    PromptScript prompts;
    if (more)
        prompts.color(answer);
    showPopup();

    QPoint const target = more ? QPoint(116, moreTop() + 10) : swatchCentre(names.indexOf("orange"));
    QTest::mousePress(popup, Qt::LeftButton, {}, target);
    QTRY_COMPARE(prompts.pending(), 0);
    QCoreApplication::processEvents();

    QCOMPARE(view->GetDelegate().GetBackColor(), word);
    QCOMPARE(QSettings().value("WidgetIconList/BackColor").toUInt(), word);
    // QColor::name gives "#rrggbb", which the list's style sheet must contain; the sheet is
    // printed if the check fails.
    QVERIFY2(view->styleSheet().contains(QColor::fromRgb(word).name()), qPrintable(view->styleSheet()));
    delete view;
}

void TestColorPicker::backColorCommand()
{
    IsolatedSettings settings;
    CMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // No popup exists before the command first runs.
    QVERIFY(!window.backColorPopup());

    window.action(CMainWindow::RowBackColor)->trigger();
    CWidgetColorPickerPopup* shown = window.backColorPopup();
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->parentWidget(), &window);
    // Under the "Back Color" button, where the platform puts a popup moved there.
    QToolBar const* bar = window.standardToolBar();
    QWidget const* button = bar->widgetForAction(window.action(CMainWindow::RowBackColor));
    QVERIFY(button);
    // A reference popup moved to the same point shows where the platform really places it, so the
    // comparison allows for window-manager adjustments.
    QWidget reference(nullptr, Qt::Popup);
    reference.move(window.mapToGlobal(QPoint(button->x(), bar->y() + bar->height())));
    reference.show();
    QCOMPARE(shown->pos(), reference.pos());
    reference.close();

    QVERIFY(QTest::qWaitForWindowExposed(shown));
    shown->repaint();
    QTest::mousePress(shown, Qt::LeftButton, {}, swatchCentre(names.indexOf("orange")));
    QVERIFY(!shown->isVisible());
    QCOMPARE(window.iconList()->GetDelegate().GetBackColor(), 0xFFFFA500u);
    QCOMPARE(QSettings().value("WidgetIconList/BackColor").toUInt(), 0xFFFFA500u);

    // The change command shows the same popup again rather than making a new one.
    window.action(CMainWindow::RowChangeBackColor)->trigger();
    QCOMPARE(window.backColorPopup(), shown);
    QVERIFY(shown->isVisible());
    shown->close();
}

void TestColorPicker::pickerShowsItsPopupAndColour()
{
    CWidgetColorPicker picker(owner.get());
    picker.move(20, 30);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.color, QColor(Qt::black));
    QCOMPARE(picker.minimumWidth(), 100);
    // The picker's own popup has no parent, so it is a top-level window.
    QVERIFY(picker.popup->parent() == nullptr);

    QTest::mouseClick(&picker, Qt::LeftButton);
    CWidgetColorPickerPopup* own = picker.popup;
    QVERIFY(own->isVisible());
    // Where the platform puts a popup moved to the button's bottom-left corner.
    QWidget reference(nullptr, Qt::Popup);
    reference.move(picker.mapToGlobal(QPoint(0, picker.height())));
    reference.show();
    QCOMPARE(own->pos(), reference.pos());
    reference.close();
    QCOMPARE(own->windowFlags() & Qt::Popup, Qt::Popup);
    QVERIFY(QTest::qWaitForWindowExposed(own));
    own->repaint();

    int const chosen = names.indexOf("orange");
    QTest::mousePress(own, Qt::LeftButton, {}, swatchCentre(chosen));
    QVERIFY(!own->isVisible());
    QCOMPARE(picker.color, QColor("orange"));

    // The button names the colour and shows it in its 10 x 10 icon.
    QImage const image = picker.grab().toImage();
    int found = 0;
    // Counts the pixels that are exactly orange; the 10 x 10 icon alone gives 100 of them.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found += image.pixelColor(x, y) == QColor("orange");
    QVERIFY2(found >= 100, qPrintable(QString::number(found)));
}

QTEST_MAIN(TestColorPicker)
#include "tst_colorpicker.moc"
