/*
 * Qt Test cases for the search field and its two boxes: the magnifier button's drawn picture and
 * size, the text margins the field reserves around the boxes, the clear button that shows with
 * text and empties the field, the inactive text painted only while the field is unfocused and
 * empty, and the mirrored layout for right-to-left. Field cases first show the edit inside a
 * window and flush posted events, so that geometry and margins are settled before they are read.
 * Pixel checks go through Render, which paints a widget into an image.
 */
#include "ui/CSearchButton.h"
#include "ui/CWidgetSearchClearButton.h"
#include "ui/CWidgetSearchEdit.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The image starts transparent, so any pixel the widget does not paint keeps alpha 0;
// clearButtonPicture relies on this outside its circle.
QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The field and its parent window on screen, so that the boxes lay themselves out.
struct Field
{
    // The window is shown and posted events are sent before the constructor returns, so layout
    // requests queued while the edit was built have run before a case reads positions or margins.
    explicit Field(Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        window.setLayoutDirection(direction);
        edit = new CWidgetSearchEdit(&window);
        // The edit is 26 high, so boxesSitInTheFrame expects the magnifier's middle near 26 / 2 =
        // 13.
        edit->setGeometry(10, 10, 300, 26);
        window.resize(320, 60);
        window.show();
        QCoreApplication::sendPostedEvents();
    }

    QWidget window;
    CWidgetSearchEdit* edit;
};

} // namespace

class TestSearchEdit : public QObject
{
    Q_OBJECT

private slots:
    void magnifierPicture();
    void magnifierWithTriangle();
    void magnifierSize();
    void textMargins();
    void clearButtonFollowsText();
    void clearButtonEmptiesField();
    void clearButtonPicture_data();
    void clearButtonPicture();
    void inactiveText();
    void rightToLeft();
    void boxesSitInTheFrame();
};

// Without the menu triangle the picture is 12 by 16. Ink is checked by alpha above 100, and gaps
// by alpha 0: the ring's inside at (5, 5) and both bottom corners. The ink is a grey with equal
// channels and red within 20 of 128.
void TestSearchEdit::magnifierPicture()
{
    CWidgetSearchEdit::CSearchButton button(nullptr);
    QImage const picture = button.generateSearchImage(false);
    QCOMPARE(picture.size(), QSize(12, 16));
    QCOMPARE(picture.format(), QImage::Format_ARGB32);
    auto const alpha = [&](int x, int y) { return qAlpha(picture.pixel(x, y)); };
    // The ring, 8 across from (1, 1), is stroked but not filled.
    QVERIFY(alpha(1, 5) > 100);
    QVERIFY(alpha(9, 5) > 100);
    QVERIFY(alpha(5, 1) > 100);
    QCOMPARE(alpha(5, 5), 0);
    // The handle runs down to (10, 12).
    QVERIFY(alpha(10, 12) > 100);
    QVERIFY(alpha(9, 11) > 100);
    QCOMPARE(alpha(11, 15), 0);
    QCOMPARE(alpha(0, 15), 0);
    QRgb const ink = picture.pixel(5, 1);
    QVERIFY(qAbs(qRed(ink) - 128) < 20 && qRed(ink) == qGreen(ink) && qGreen(ink) == qBlue(ink));
}

// The triangle widens the picture to 16 while the handle end stays at (10, 12), so the triangle
// must show as some inked pixel in columns 11 to 15.
void TestSearchEdit::magnifierWithTriangle()
{
    CWidgetSearchEdit::CSearchButton button(nullptr);
    QImage const picture = button.generateSearchImage(true);
    QCOMPARE(picture.size(), QSize(16, 16));
    QVERIFY(qAlpha(picture.pixel(10, 12)) > 100);   // the same handle end
    int inked = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 11; x < 16; ++x)
            inked += qAlpha(picture.pixel(x, y)) > 0;
    }
    QVERIFY(inked > 0);   // the triangle right of the ring
}

// The size hint follows the picture: 12 by 16, then 16 by 16 with the triangle. An image set with
// setImage (20 by 10) overrides both, and minimumSize follows the hint.
void TestSearchEdit::magnifierSize()
{
    CWidgetSearchEdit::CSearchButton button(nullptr);
    QCOMPARE(button.sizeHint(), QSize(12, 16));
    QCOMPARE(button.minimumSize(), QSize(12, 16));
    button.setShowMenuTriangle(true);
    QVERIFY(button.showMenuTriangle());
    QCOMPARE(button.sizeHint(), QSize(16, 16));
    button.setImage(QImage(20, 10, QImage::Format_ARGB32));
    QCOMPARE(button.sizeHint(), QSize(20, 10));
    QCOMPARE(button.minimumSize(), QSize(20, 10));
}

// The left margin is the magnifier's width plus the spacing on each side: 12 + 3 + 3 = 18. With
// spacing 5 it becomes 12 + 5 + 5 = 22.
void TestSearchEdit::textMargins()
{
    Field field;
    QCOMPARE(field.edit->widgetSpacing(), 3);
    QCOMPARE(field.edit->textMargin(CWidgetLineEdit::PositionLeft), 18);
    QCOMPARE(field.edit->textMargin(CWidgetLineEdit::PositionRight), 0);
    QCOMPARE(field.edit->textMargins(), QMargins(18, 0, 0, 0));
    field.edit->setWidgetSpacing(5);
    QCOMPARE(field.edit->textMargins(), QMargins(22, 0, 0, 0));
}

// The clear button is hidden while the field is empty. Typing one key shows it and adds its 22
// plus twice the spacing of 3 to the right margin, so 28. The margins are polled because they
// settle through events.
void TestSearchEdit::clearButtonFollowsText()
{
    Field field;
    CWidgetSearchClearButton* clear = field.edit->clearButton();
    QVERIFY(clear->isHidden());
    QCOMPARE(clear->toolTip(), QString("Clear"));
    QCOMPARE(clear->minimumSize(), QSize(22, 22));
    QTest::keyClick(field.edit, Qt::Key_A);
    QVERIFY(!clear->isHidden());
    QTRY_COMPARE(field.edit->textMargins(), QMargins(18, 0, 22 + 6, 0));
    // The button stands at the right end of the text area.
    QPoint const at = clear->mapTo(field.edit, QPoint(0, 0));
    QRect const contents = field.edit->rect();
    // The button's right edge must lie within 8 pixels left of the edit's right edge, never beyond
    // it.
    QVERIFY(at.x() + clear->width() <= contents.right());
    QVERIFY(at.x() + clear->width() >= contents.right() - 8);
    QTest::keyClick(field.edit, Qt::Key_Backspace);
    QVERIFY(clear->isHidden());
    QTRY_COMPARE(field.edit->textMargins(), QMargins(18, 0, 0, 0));
}

void TestSearchEdit::clearButtonEmptiesField()
{
    Field field;
    field.edit->setText("folder");
    // The spy is made after setText, so it counts only the change made by the click: exactly one
    // textChanged, carrying an empty string.
    QSignalSpy text(field.edit, &QLineEdit::textChanged);
    QTRY_VERIFY(field.edit->clearButton()->isVisible());
    QTest::mouseClick(field.edit->clearButton(), Qt::LeftButton);
    QCOMPARE(field.edit->text(), QString());
    QCOMPARE(text.count(), 1);
    QCOMPARE(text.at(0).at(0).toString(), QString());
    QVERIFY(field.edit->clearButton()->isHidden());
}

// A button that is up draws its circle in Mid, one held down in Dark.
void TestSearchEdit::clearButtonPicture_data()
{
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("role");
    QTest::newRow("up") << false << int(QPalette::Mid);
    QTest::newRow("held down") << true << int(QPalette::Dark);
}

void TestSearchEdit::clearButtonPicture()
{
    QFETCH(bool, down);
    QFETCH(int, role);
    CWidgetSearchClearButton button(nullptr);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Mid, QColor(10, 20, 30));
    palette.setColor(QPalette::Dark, QColor(200, 0, 0));
    // Mid and Dark have green 20 and 0 while Base has green 250, so green alone tells the cross
    // from the circle.
    palette.setColor(QPalette::Base, QColor(250, 250, 0));
    button.setPalette(palette);
    button.resize(22, 22);
    button.setDown(down);
    QImage const image = Render(button);
    QRgb const circle = palette.color(QPalette::ColorRole(role)).rgba();
    QRgb const base = palette.color(QPalette::Base).rgba();
    // The circle fills the square from (4, 4) with side 14.
    QCOMPARE(image.pixel(6, 11), circle);
    QCOMPARE(image.pixel(11, 6), circle);
    QCOMPARE(image.pixel(16, 11), circle);
    // Both points lie outside the circle, which spans 4 to 18: (2, 2) is above and left of it, and
    // y 20 is below it.
    QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
    QCOMPARE(qAlpha(image.pixel(11, 20)), 0);
    // The cross from (8, 8) to (14, 14) and from (8, 14) to (14, 8), in the Base colour, whose
    // green the circle lacks; antialiasing shares each point with the pixel up and left of it.
    auto const green = [&](int x, int y) {
        return qMax(qGreen(image.pixel(x, y)), qGreen(image.pixel(x - 1, y - 1)));
    };
    // The threshold is a third of Base's green, 250 / 3 = 83. The points lie along both diagonals
    // of the cross.
    for (QPoint const point : {QPoint(9, 9), QPoint(11, 11), QPoint(13, 13), QPoint(13, 9),
                               QPoint(9, 13)})
        QVERIFY2(green(point.x(), point.y()) > qGreen(base) / 3, qPrintable(QString::number(point.x())));
    // (11, 7) lies inside the circle but above the cross's top at y 8, so its green stays near the
    // circle's.
    QVERIFY(green(11, 7) < 40);
}

// Each render is compared with one made without inactive text. Unfocused and empty, the text must
// change more than 50 pixels, all right of the left margin, and some of them must be close to the
// disabled Text colour. Once the field is focused, or holds text, the two renders must be
// identical.
void TestSearchEdit::inactiveText()
{
    Field field;
    QCOMPARE(field.edit->inactiveText(), QString("Search in icon library"));
    QCOMPARE(field.edit->property("inactiveText").toString(), QString("Search in icon library"));
    field.edit->clearFocus();
    QImage const shown = Render(*field.edit);
    field.edit->setInactiveText(QString());
    QImage const plain = Render(*field.edit);
    field.edit->setInactiveText("Search in icon library");

    int const margin = field.edit->textMargin(CWidgetLineEdit::PositionLeft);
    QRgb const grey = field.edit->palette().color(QPalette::Disabled, QPalette::Text).rgb();
    int differing = 0;
    int nearGrey = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == plain.pixel(x, y))
                continue;
            QVERIFY2(x > margin, "the inactive text stays right of the magnifier");
            ++differing;
            // Only the red channel is compared with the disabled Text colour.
            nearGrey += qAbs(qRed(shown.pixel(x, y)) - qRed(grey)) < 24;
        }
    }
    QVERIFY(differing > 50);
    QVERIFY(nearGrey > 5);

    field.window.activateWindow();
    field.edit->setFocus();
    // Focus is polled because it can arrive through events after setFocus.
    QTRY_VERIFY(field.edit->hasFocus());
    QImage focused = Render(*field.edit);
    field.edit->setInactiveText(QString());
    QCOMPARE(focused, Render(*field.edit));
    field.edit->setInactiveText("Search in icon library");

    field.edit->clearFocus();
    field.edit->setText("x");
    QImage const typed = Render(*field.edit);
    field.edit->setInactiveText(QString());
    QCOMPARE(typed, Render(*field.edit));
}

// In right-to-left the margins mirror: the magnifier's 18 goes right and the magnifier sits in the
// right half. Text adds the clear button's 28 on the left, and the button sits in the left half.
void TestSearchEdit::rightToLeft()
{
    Field field(Qt::RightToLeft);
    QCOMPARE(field.edit->textMargins(), QMargins(0, 0, 18, 0));
    QPoint const magnifier = field.edit->searchButton()->mapTo(field.edit, QPoint(0, 0));
    QVERIFY(magnifier.x() > field.edit->width() / 2);
    field.edit->setText("x");
    QTRY_COMPARE(field.edit->textMargins(), QMargins(28, 0, 18, 0));
    QPoint const clear = field.edit->clearButton()->mapTo(field.edit, QPoint(0, 0));
    QVERIFY(clear.x() < field.edit->width() / 2);
}

// The magnifier starts between 3 and 8 pixels in from the edit's left edge.
void TestSearchEdit::boxesSitInTheFrame()
{
    Field field;
    QWidget* magnifier = field.edit->searchButton();
    QPoint const at = magnifier->mapTo(field.edit, QPoint(0, 0));
    QVERIFY(at.x() >= 3 && at.x() <= 8);
    // Centred on the middle of the text area, give or take the rounding of the halves.
    int const middle = at.y() + magnifier->height() / 2;
    QVERIFY(qAbs(middle - field.edit->height() / 2) <= 2);
}

QTEST_MAIN(TestSearchEdit)
#include "tst_searchedit.moc"
