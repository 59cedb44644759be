#include "tst_importfixtures.h"

#include "io/CDlgExportImagePreview.h"

#include <FreeImage.h>

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>


using fixtures::Bitmap;

namespace {

constexpr QRgb theGrey = 0xFFCCCCCCu;
constexpr QRgb theWhite = 0xFFFFFFFFu;
constexpr QRgb theRed = 0xFFFF0000u;
constexpr QRgb theBlue = 0xFF0000FFu;

// The checkerboard as the preview tiles it from its top-left corner.
QRgb Checker(int x, int y)
{
    return ((x % 25) / 4 + (y % 16) / 4) % 2 == 0 ? theGrey : theWhite;
}

// A side x side picture: the top row red, the rest blue, and the top-left pixel transparent
// where the layout can carry transparency. FreeImage stores the top row as its last scan line.
Bitmap MakeTrueColor(int side, int bpp)
{
    Bitmap bitmap(FreeImage_Allocate(side, side, bpp));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bool const top = y == side - 1;
            RGBQUAD colour = {BYTE(top ? 0 : 255), 0, BYTE(top ? 255 : 0), 255};
            if (top && x == 0)
                colour = {BYTE(255), BYTE(255), BYTE(255), 0};
            FreeImage_SetPixelColor(bitmap.get(), x, y, &colour);
        }
    }
    return bitmap;
}

// The same picture with a palette: index 0 red, 1 blue, 2 white for the top-left pixel.
Bitmap MakeIndexed(int side, int bpp, bool transparent)
{
    Bitmap bitmap(FreeImage_Allocate(side, side, bpp));
    RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
    palette[0] = {0, 0, 255, 255};
    palette[1] = {255, 0, 0, 255};
    if (bpp > 1)
        palette[2] = {255, 255, 255, 255};
    BYTE const firstIndex = bpp > 1 ? 2 : 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bool const top = y == side - 1;
            BYTE index = top ? (x == 0 ? firstIndex : 0) : 1;
            FreeImage_SetPixelIndex(bitmap.get(), x, y, &index);
        }
    }
    if (transparent)
        FreeImage_SetTransparentIndex(bitmap.get(), firstIndex);
    return bitmap;
}

} // namespace

// The preview: its own copy of the bitmap, drawn upright and enlarged over a checkerboard,
// and dragged with the mouse inside its scroll area.
class TestExportPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkerboardResource();
    void pixelsOverTheCheckerboard_data();
    void pixelsOverTheCheckerboard();
    void copyOutlivesTheBitmap();
    void zoomEnlargesEachPixelToABlock();
    void zoomBeforeAnImageIsAppliedLater();
    void nullBitmapClearsThePicture();
    void draggingMovesThePictureInTheViewport();
};

void TestExportPreview::initTestCase()
{
    FreeImage_Initialise(FALSE);
}

void TestExportPreview::cleanupTestCase()
{
    FreeImage_DeInitialise();
}

void TestExportPreview::checkerboardResource()
{
    QImage const texture(":/images/trans.png");
    QCOMPARE(texture.size(), QSize(25, 16));
    for (int y = 0; y < texture.height(); ++y) {
        for (int x = 0; x < texture.width(); ++x)
            QCOMPARE(texture.pixel(x, y), Checker(x, y));
    }
}

void TestExportPreview::pixelsOverTheCheckerboard_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("cornerShowsChecker");

    QTest::newRow("32 bits, alpha 0 shows the board") << 32 << false << true << true;
    QTest::newRow("24 bits, opaque everywhere") << 24 << false << false << false;
    QTest::newRow("8 bits with a transparent index") << 8 << true << true << true;
    QTest::newRow("8 bits without transparency") << 8 << true << false << false;
    QTest::newRow("4 bits with a transparent index") << 4 << true << true << true;
    QTest::newRow("1 bit with a transparent index") << 1 << true << true << true;
    QTest::newRow("1 bit without transparency") << 1 << true << false << false;
}

// The top row is red with its first pixel white or transparent, the rest blue: a picture
// drawn upside down would show blue on the first row.
void TestExportPreview::pixelsOverTheCheckerboard()
{
    QFETCH(int, bpp);
    QFETCH(bool, indexed);
    QFETCH(bool, transparent);
    QFETCH(bool, cornerShowsChecker);

    int const side = 32;
    Bitmap const bitmap = indexed ? MakeIndexed(side, bpp, transparent) : MakeTrueColor(side, bpp);
    CDlgExportImagePreview preview(nullptr);
    preview.setImage(bitmap.get());
    QCOMPARE(preview.size(), QSize(side, side));

    QImage const shown = preview.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // In the 1-bit picture the corner shares the red of the top row.
    QRgb const opaqueCorner = bpp == 1 ? theRed : theWhite;
    QCOMPARE(shown.pixel(0, 0), cornerShowsChecker ? Checker(0, 0) : opaqueCorner);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (x == 0 && y == 0)
                continue;
            bool const top = y == 0;
            bool const checker = bpp == 1 && transparent && top;
            QRgb const expected = checker ? Checker(x, y) : (top ? theRed : theBlue);
            if (shown.pixel(x, y) != expected)
                QFAIL(qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(shown.pixel(x, y), 8, 16)));
        }
    }
}

void TestExportPreview::copyOutlivesTheBitmap()
{
    CDlgExportImagePreview preview(nullptr);
    {
        Bitmap const bitmap = MakeTrueColor(8, 24);
        preview.setImage(bitmap.get());
    }
    QImage const shown = preview.grab().toImage();
    QCOMPARE(shown.pixel(3, 3), theBlue);
    QCOMPARE(shown.pixel(3, 0), theRed);
}

void TestExportPreview::zoomEnlargesEachPixelToABlock()
{
    Bitmap const bitmap = MakeTrueColor(32, 32);
    CDlgExportImagePreview preview(nullptr);
    preview.setImage(bitmap.get());
    preview.setZoom(8);
    QCOMPARE(preview.size(), QSize(256, 256));

    QImage const shown = preview.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(256, 256));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            // Image pixel (0, 0) is transparent, (1, 0) red, (0, 1) blue: 8 x 8 blocks each.
            QCOMPARE(shown.pixel(x, y), x < 8 && y < 8 ? Checker(x, y) : (y < 8 ? theRed : theBlue));
        }
    }
}

void TestExportPreview::zoomBeforeAnImageIsAppliedLater()
{
    CDlgExportImagePreview preview(nullptr);
    preview.resize(10, 10);
    preview.setZoom(4);
    QCOMPARE(preview.size(), QSize(10, 10));
    Bitmap const bitmap = MakeTrueColor(16, 32);
    preview.setImage(bitmap.get());
    QCOMPARE(preview.size(), QSize(64, 64));
}

// Without a bitmap nothing is painted, and a repaint is asked for so the last picture goes.
void TestExportPreview::nullBitmapClearsThePicture()
{
    class PaintCounter : public QObject
    {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
        int paints = 0;
    };

    Bitmap const bitmap = MakeTrueColor(16, 32);
    CDlgExportImagePreview preview(nullptr);
    preview.setImage(bitmap.get());
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    PaintCounter counter;
    preview.installEventFilter(&counter);
    QCoreApplication::processEvents();
    int const before = counter.paints;

    preview.setImage(nullptr);
    QTRY_VERIFY(counter.paints > before);
    QCOMPARE(preview.size(), QSize(16, 16));

    QImage shown(preview.size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    preview.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(shown.pixel(5, 5), QRgb(0));
}

void TestExportPreview::draggingMovesThePictureInTheViewport()
{
    QScrollArea area;
    area.resize(300, 300);
    auto* preview = new CDlgExportImagePreview(nullptr);
    area.setWidget(preview);
    area.setAlignment(Qt::AlignCenter);
    Bitmap const bitmap = MakeTrueColor(32, 32);
    preview->setImage(bitmap.get());
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QPoint const start = preview->pos();
    int const bar = area.horizontalScrollBar()->value();

    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), preview->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(preview, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(15, 5), Qt::LeftButton);
    QCOMPARE(preview->pos(), start + QPoint(10, 0));
    // The pointer is now at (5, 5) of the moved picture; moving on follows it again.
    send(QEvent::MouseMove, QPoint(5, 12), Qt::LeftButton);
    QCOMPARE(preview->pos(), start + QPoint(10, 7));
    send(QEvent::MouseButtonRelease, QPoint(5, 12), Qt::NoButton);
    send(QEvent::MouseMove, QPoint(25, 12), Qt::NoButton);
    QCOMPARE(preview->pos(), start + QPoint(10, 7));
    QCOMPARE(area.horizontalScrollBar()->value(), bar);
}

QTEST_MAIN(TestExportPreview)
#include "tst_exportpreview.moc"
