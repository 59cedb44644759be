/*
 * Tests CWidgetIconListDelegate: how settings seed its view style, row sizes per style and info
 * switch, the raw-style strip of all of an icon's images and the thumbnail of the other styles,
 * its byte-bounded cache, colours derived from the back colour, tooltips, and painting down to
 * single pixels. Painted binds a library to a view and lets the delegate alone paint one row into
 * an image filled with the back colour. Over predicts alpha blending over white or another opaque
 * colour, Near allows 2 per channel of rounding, and Ink with DifferentPixels compare painted text
 * with text that DrawText renders in the same font and colour. The scrolling tests show the view
 * for real and read pixels from the grabbed viewport.
 */
#include "tst_iconlistfixtures.h"
#include "tst_uisupport.h"

#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetIconListDelegate.h"

#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace {

// The tip as the user reads it: the tip label takes a text that looks like markup as markup.
QString ShownToolTip()
{
    // Plain text is returned unchanged; text that looks like markup is turned into what the user
    // reads, so the tooltip tests fail if a name is taken as HTML.
    QString const text = QToolTip::text();
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

struct Painted
{
    explicit Painted(QList<CDataIcon*> const& icons)
    {
        // The library receives the caller's icons before binding, so the view has one row per icon
        // from construction on.
        library.Add(icons);
        view.resize(600, 400);
        view.SetIconList(&library);
    }
    ~Painted() { view.SetIconList(nullptr); }

    CWidgetIconListDelegate& delegate() { return view.GetDelegate(); }
    // The list model has one column, so column 0 names each row.
    QModelIndex index(int row) const { return view.model()->index(row, 0); }

    // The row painted by the delegate alone into an image of the background colour, at an offset;
    // the image has as many pixels a side per unit as the ratio says.
    QImage Paint(int row, QSize size, bool selected, QPoint offset = QPoint(10, 10), int ratio = 1)
    {
        // The image grows by the offset on every side, so anything painted outside option.rect
        // lands on background and shows up in the checks.
        QImage image = Background(size + QSize(2 * offset.x(), 2 * offset.y()), ratio);
        QStyleOptionViewItem option;
        option.rect = QRect(offset, size);
        option.state = QStyle::State_Enabled;
        if (selected)
            option.state |= QStyle::State_Selected;
        QPainter painter(&image);
        view.GetDelegate().paint(&painter, option, index(row));
        return image;
    }
    QImage Background(QSize size, int ratio = 1)
    {
        // Storage is ratio times larger while the device pixel ratio keeps painting in logical
        // units, as on a high-density screen.
        QImage image(size * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor::fromRgba(view.GetDelegate().GetBackColor()));
        return image;
    }

    IsolatedSettings settings;
    CDataIconList library{nullptr};
    CDataIconClipboard clipboard;
    CWidgetIconList view{&clipboard, nullptr};
};

// A colour laid over an opaque one, as the painter blends it.
QRgb Over(QColor color, QRgb under)
{
    // Integer blend rounded to nearest. With alpha 150, a top channel of 0 over 255 gives (0 + 255
    // x 105 + 127) / 255 = 105.
    auto const mix = [&](int top, int bottom) {
        return (top * color.alpha() + bottom * (255 - color.alpha()) + 127) / 255;
    };
    return qRgb(mix(color.red(), qRed(under)), mix(color.green(), qGreen(under)),
                mix(color.blue(), qBlue(under)));
}

bool Near(QRgb actual, QRgb expected)
{
    // A tolerance of 2 per channel absorbs rounding differences between this blend and the
    // painter's; alpha is not compared.
    return qAbs(qRed(actual) - qRed(expected)) <= 2 && qAbs(qGreen(actual) - qGreen(expected)) <= 2
           && qAbs(qBlue(actual) - qBlue(expected)) <= 2;
}

QString Hex(QRgb rgb)
{
    return QString::number(rgb, 16);
}

// The text as QPainter::drawText draws it in a rectangle, in the given font and colour.
void DrawText(QImage& image, QFont const& font, QColor color, QRect const& rect,
              Qt::Alignment alignment, QString const& text)
{
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, int(alignment), text);
}

// Pixels of two images of one size that differ by more than a quarter in some channel.
int DifferentPixels(QImage const& a, QImage const& b)
{
    // A pixel counts only when some channel differs by more than 64, so slight antialiasing
    // differences in glyph edges are ignored.
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            QRgb const p = a.pixel(x, y);
            QRgb const q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 64 || qAbs(qGreen(p) - qGreen(q)) > 64
                || qAbs(qBlue(p) - qBlue(q)) > 64)
                ++different;
        }
    }
    return different;
}

// Pixels of an image that are not of the given colour.
int Ink(QImage const& image, QRgb back)
{
    // The comparison is exact, alpha included, so any painted pixel, however faint, counts as ink.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) == back ? 0 : 1;
    }
    return ink;
}

CDataIcon* ThreeSizes()
{
    // Each size has its own fill value, so any pixel read from a strip or thumbnail shows which
    // image it came from.
    return MakeIcon("three", {{16, 16, 32, 0xFF000010u}, {32, 32, 32, 0xFF000020u},
                              {48, 48, 32, 0xFF000030u}});
}

} // namespace

#define QVERIFY_NEAR(actual, expected)                                                            \
    QVERIFY2(Near(actual, expected), qPrintable(Hex(actual) + " != " + Hex(expected)))

class TestIconListDelegate : public QObject
{
    Q_OBJECT

private slots:
    void defaultsFromSettings();
    void storedStyleIsApplied_data();
    void storedStyleIsApplied();
    void rowSizes_data();
    void rowSizes();
    void rawRowHeight_data();
    void rawRowHeight();
    void wideStripScrollsSideways();
    void tallStripScrollsByPixels();
    void hiddenRowHasNoSize();
    void stripLayout();
    void stripOfIconWithoutImages();
    void imagesWithoutPixels();
    void thumbnailSource();
    void thumbnailFromDeepestOfNearestSize();
    void specialPlaceholder();
    void cacheDroppedBySwitchAndBinding();
    void cacheKeptByRename();
    void cacheBoundedInBytes();
    void colours_data();
    void colours();
    void tooltip();
    void tooltipShowsTheNameAsItIs_data();
    void tooltipShowsTheNameAsItIs();
    void paintSelection();
    void paintUnselected();
    void paintDropMark();
    void paintRawSeparator();
    void paintPlaceholderHatching();
    void textAtTheDevicePixelRatio();
    void longNamesElideAtTheEnd();
};

void TestIconListDelegate::defaultsFromSettings()
{
    IsolatedSettings settings;
    // With empty settings the style is 3 and is written back at once, while SpecialSize is not
    // written; the frame colour stays invalid until a back colour is set.
    CWidgetIconListDelegate delegate;
    QCOMPARE(delegate.GetViewStyle(), 3);
    QCOMPARE(delegate.IsShowInfo(), true);
    QCOMPARE(delegate.GetSpecialSize(), QSize(-1, -1));
    QCOMPARE(delegate.GetIconSize(), QSize(-1, -1));
    QCOMPARE(QSettings().value("WidgetIconList/ViewStyle").toInt(), 3);
    QVERIFY(!QSettings().contains("WidgetIconList/SpecialSize"));
    QVERIFY(!delegate.GetFrameColor().isValid());
}

void TestIconListDelegate::storedStyleIsApplied_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("style");
    QTest::addColumn<QSize>("iconSize");
    QTest::newRow("32x32") << 1 << 1 << QSize(32, 32);
    QTest::newRow("special") << 4 << 4 << QSize(24, 24);
    // An unknown stored value of 9 falls back to style 3 and is rewritten as 3, as the settings
    // check below shows.
    QTest::newRow("unknown value is the raw style") << 9 << 3 << QSize(-1, -1);
}

void TestIconListDelegate::storedStyleIsApplied()
{
    QFETCH(int, stored);
    QFETCH(int, style);
    QFETCH(QSize, iconSize);
    IsolatedSettings settings;
    QSettings().setValue("WidgetIconList/ViewStyle", stored);
    QSettings().setValue("WidgetIconList/SpecialSize", QSize(24, 24));
    QSettings().setValue("WidgetIconList/SpecialDepth", 8);
    CWidgetIconListDelegate delegate;
    QCOMPARE(delegate.GetViewStyle(), style);
    QCOMPARE(delegate.GetIconSize(), iconSize);
    QCOMPARE(QSettings().value("WidgetIconList/ViewStyle").toInt(), style);
}

void TestIconListDelegate::rowSizes_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QSize>("special");
    QTest::addColumn<bool>("info");
    QTest::addColumn<QSize>("row");
    // Without information a row is the icon size plus 4 wide and plus 8 high (48 gives 52 x 56, 16
    // gives 20 x 24); with information it is 24 higher and at least 64 wide (32 gives 64 x 64, 128
    // gives 132 x 160).
    QTest::newRow("48 with information") << 2 << QSize() << true << QSize(64, 80);
    QTest::newRow("48 without") << 2 << QSize() << false << QSize(52, 56);
    QTest::newRow("32 with information") << 1 << QSize() << true << QSize(64, 64);
    QTest::newRow("16 without") << 0 << QSize() << false << QSize(20, 24);
    QTest::newRow("special 128 with information") << 4 << QSize(128, 128) << true
                                                  << QSize(132, 160);
}

void TestIconListDelegate::rowSizes()
{
    QFETCH(int, style);
    QFETCH(QSize, special);
    QFETCH(bool, info);
    QFETCH(QSize, row);
    Painted painted({MakeIcon("a", {{128, 128, 32}, {48, 48, 32}})});
    painted.view.SetViewStyle(style, special, 32);
    // CmdShowInfo flips the switch, so it is sent only when the current state differs from the
    // wanted one.
    if (painted.delegate().IsShowInfo() != info)
        painted.view.OnCommand(CWidgetIconList::CmdShowInfo);
    QCOMPARE(painted.delegate().GetItemSize(), row);
    QCOMPARE(painted.delegate().sizeHint(QStyleOptionViewItem(), painted.index(0)), row);
}

void TestIconListDelegate::rawRowHeight_data()
{
    QTest::addColumn<bool>("info");
    QTest::addColumn<int>("height");
    // The strip is 48 high (the largest image); without information the row adds 8, giving 56, and
    // with information it is 88.
    QTest::newRow("with information") << true << 88;
    QTest::newRow("without") << false << 56;
}

void TestIconListDelegate::rawRowHeight()
{
    QFETCH(bool, info);
    QFETCH(int, height);
    Painted painted({ThreeSizes()});
    if (!info)
        painted.view.OnCommand(CWidgetIconList::CmdShowInfo);
    // As wide as the strip with its margins, 146 + 2 x 5, so that a wide strip can be scrolled to.
    QCOMPARE(painted.delegate().sizeHint(QStyleOptionViewItem(), painted.index(0)),
             QSize(156, height));
}

void TestIconListDelegate::wideStripScrollsSideways()
{
    CDataIcon* wide = MakeIcon("wide", {{512, 512, 32, 0xFF0000A0u}, {512, 512, 32, 0xFF00A000u}});
    CDataIcon* large = MakeIcon("large", {{256, 256, 32, 0xFFA00000u}});
    Painted painted({wide, large});
    painted.view.resize(800, 600);
    painted.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&painted.view));
    QScrollBar* bar = painted.view.horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->isVisible());

    // Scrolled to the end, the right edge of the second 512 px image and its caption line show.
    bar->setValue(bar->maximum());
    QImage const shown = painted.view.viewport()->grab().toImage();
    QRect const row = painted.view.visualItemRect(painted.view.item(0));
    // Row left, a 5 px margin, the first 512 px image, a 5 px gap and 511 more gives the last
    // column of the second image; one pixel to its right must be background.
    int const right = row.left() + 5 + 512 + 5 + 511;
    QVERIFY2(right < shown.width(), qPrintable(QString::number(right)));
    // The strip starts 18 px below the row top, so 100 px further down lies inside the images.
    QCOMPARE(shown.pixel(right, row.top() + 18 + 100), 0xFF00A000u);
    QCOMPARE(shown.pixel(right + 1, row.top() + 18 + 100), 0xFFFFFFFFu);
    QRgb const line = Over(painted.delegate().GetInfoColor(), qRgb(255, 255, 255));
    QVERIFY_NEAR(shown.pixel(right, row.top() + 512 + 22), line);

    // A narrow strip's row still spans the viewport, as the separator under it shows.
    painted.view.item(0)->setHidden(true);
    bar->setValue(0);
    QVERIFY(!bar->isVisible() || bar->maximum() == 0);
    QRect const narrow = painted.view.visualItemRect(painted.view.item(1));
    QVERIFY(narrow.width() >= painted.view.viewport()->width() - 10);
}

// A strip taller than the viewport scrolls by pixels: its bottom and the captions under its
// largest image can be brought into view.
void TestIconListDelegate::tallStripScrollsByPixels()
{
    CDataIcon* tall = MakeIcon("tall", {{256, 256, 32, 0xFFA00000u}, {512, 512, 32, 0xFF0000A0u}});
    Painted painted({tall, MakeIcon("small", {{16, 16, 32, 0xFF00A000u}})});
    painted.view.resize(900, 300);
    painted.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&painted.view));
    QScrollBar* bar = painted.view.verticalScrollBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(painted.view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);

    // Scrolled until the 512 px image's caption line stands in the viewport, its last pixel row
    // and the line show.
    int const rowTop = painted.view.visualItemRect(painted.view.item(0)).top();
    int const lineY = 512 + 22;
    bar->setValue(rowTop + bar->value() + lineY - (painted.view.viewport()->height() - 20));
    QRect const row = painted.view.visualItemRect(painted.view.item(0));
    QVERIFY2(row.top() + lineY < painted.view.viewport()->height() && row.top() + lineY > 0,
             qPrintable(QString::number(row.top())));
    QImage const shown = painted.view.viewport()->grab().toImage();
    // Five of margin, the 256 px image and a 5 px gap put 100 px into the 512 px image.
    int const x = row.left() + 5 + 256 + 5 + 100;
    QCOMPARE(shown.pixel(x, row.top() + 18 + 511), 0xFF0000A0u);
    QRgb const line = Over(painted.delegate().GetInfoColor(), qRgb(255, 255, 255));
    QVERIFY_NEAR(shown.pixel(x, row.top() + lineY), line);

    // At the end the whole of the last row shows.
    bar->setValue(bar->maximum());
    QRect const last = painted.view.visualItemRect(painted.view.item(1));
    QVERIFY2(last.bottom() < painted.view.viewport()->height(), qPrintable(QString::number(last.bottom())));
}

void TestIconListDelegate::hiddenRowHasNoSize()
{
    Painted painted({MakeIcon("shown"), MakeIcon("gone")});
    painted.view.Filter("shown");
    // A hidden row's size hint is invalid (-1, -1), so it takes no space in the layout.
    QCOMPARE(painted.delegate().sizeHint(QStyleOptionViewItem(), painted.index(1)), QSize(-1, -1));
    QCOMPARE(painted.delegate().sizeHint(QStyleOptionViewItem(), painted.index(0)).height(), 56);
}

void TestIconListDelegate::stripLayout()
{
    CDataIcon* icon = ThreeSizes();
    Painted painted({icon});
    painted.delegate().Item2Cache(painted.index(0));
    QImage const* strip = painted.delegate().CachedImage(icon);
    QVERIFY(strip);
    // Slots are at least 44 wide and images sit centred in them and on the bottom edge: the 16 px
    // image at ((44 - 16) / 2, 48 - 16) = (14, 32), the 48 px one at 44 + 5 + 44 + 5 = 98; the
    // width is 98 + 48 = 146.
    QCOMPARE(strip->size(), QSize(146, 48));
    QCOMPARE(strip->format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(strip->pixel(14, 32), 0xFF000010u);
    QCOMPARE(strip->pixel(29, 47), 0xFF000010u);
    // Space around the smaller images stays fully transparent (0), not background colour.
    QCOMPARE(strip->pixel(13, 32), 0u);
    QCOMPARE(strip->pixel(14, 31), 0u);
    QCOMPARE(strip->pixel(30, 47), 0u);
    QCOMPARE(strip->pixel(55, 16), 0xFF000020u);   // 44 + 5, then (44 - 32) / 2
    QCOMPARE(strip->pixel(54, 16), 0u);
    QCOMPARE(strip->pixel(98, 0), 0xFF000030u);
    QCOMPARE(strip->pixel(145, 47), 0xFF000030u);
}

void TestIconListDelegate::stripOfIconWithoutImages()
{
    CDataIcon* icon = MakeIcon("empty", QList<ImageSpec>{});
    Painted painted({icon});
    painted.delegate().Item2Cache(painted.index(0));
    QImage const* strip = painted.delegate().CachedImage(icon);
    QVERIFY(strip);
    // An icon without images caches an empty strip; painting it selected in raw style and then in
    // style 0 must still work.
    QCOMPARE(strip->size(), QSize(0, 0));
    painted.Paint(0, QSize(300, 40), true);
    painted.view.SetViewStyle(0, QSize(), 32);
    painted.Paint(0, QSize(64, 48), false);
    // After the switch to style 0 such an icon leaves no cached thumbnail.
    QVERIFY(!painted.delegate().CachedImage(icon));
}

void TestIconListDelegate::imagesWithoutPixels()
{
    CDataIcon* icon = MakeIcon("hollow", {{16, 16, 32}, {48, 48, 32}});
    // The first image loses its pixel object and the second keeps one with a null buffer; both
    // cases must paint as empty slots.
    delete icon->images.at(0)->pixel;
    icon->images.at(0)->pixel = nullptr;
    delete[] icon->images.at(1)->pixel->pixels;
    icon->images.at(1)->pixel->pixels = nullptr;
    Painted painted({icon});
    painted.Paint(0, QSize(300, 90), false);
    QImage const* strip = painted.delegate().CachedImage(icon);
    QVERIFY(strip);
    // The 16 px slot is still 44 wide and the 48 px one follows after 5, so the strip is 97 x 48
    // with transparent content.
    QCOMPARE(strip->size(), QSize(44 + 5 + 48, 48));
    QCOMPARE(strip->pixel(60, 10), 0u);
    painted.view.SetViewStyle(2, QSize(), 32);
    painted.Paint(0, QSize(64, 80), false);
    QImage const* thumbnail = painted.delegate().CachedImage(icon);
    QVERIFY(thumbnail);
    QCOMPARE(thumbnail->size(), QSize(48, 48));
    QCOMPARE(thumbnail->pixel(10, 10), 0u);
}

void TestIconListDelegate::thumbnailSource()
{
    CDataIcon* exact = MakeIcon("exact", {{16, 16, 4, 0xFF0000AAu}, {32, 32, 32, 0xFF0000BBu}});
    CDataIcon* large = MakeIcon("large", {{48, 48, 32, 0xFF0000CCu}});
    Painted painted({exact, large});
    painted.view.SetViewStyle(0, QSize(), 32);
    painted.delegate().Item2Cache(painted.index(0));
    painted.delegate().Item2Cache(painted.index(1));

    QImage const* own = painted.delegate().CachedImage(exact);
    QVERIFY(own);
    // The 16 x 16 image itself, shown in place.
    QCOMPARE(own->constBits(), reinterpret_cast<uchar const*>(exact->images.at(0)->pixel->pixels));

    QImage const* scaled = painted.delegate().CachedImage(large);
    QVERIFY(scaled);
    // Without an exact size the 48 px image is scaled to 16 x 16 into a buffer of its own, keeping
    // its colour.
    QCOMPARE(scaled->size(), QSize(16, 16));
    QVERIFY(scaled->constBits() != reinterpret_cast<uchar const*>(large->images.at(0)->pixel->pixels));
    QCOMPARE(scaled->pixel(8, 8), 0xFF0000CCu);
}

// An icon as a Macintosh icon file holds it: 16, 32 and 128 px, the 32 px one also at 1 bit, first.
void TestIconListDelegate::thumbnailFromDeepestOfNearestSize()
{
    CDataIcon* icon = MakeIcon("icns", {{16, 16, 32, 0xFF0000AAu}, {32, 32, 1, 0xFF000000u},
                                        {32, 32, 32, 0xFF00BB00u}, {128, 128, 32, 0xFFCC0000u}});
    Painted painted({icon});
    painted.view.SetViewStyle(2, QSize(), 32);
    // For 48 x 48 the nearest size is 32; of the two 32 px images the delegate takes the 32-bit
    // one, though it comes second.
    QImage const image = painted.Paint(0, QSize(64, 80), false);
    // The 48 x 48 thumbnail at ((64 - 48) / 2, 4) within the row, scaled from the 32-bit image.
    QCOMPARE(image.pixel(10 + 8, 10 + 4), 0xFF00BB00u);
    QCOMPARE(image.pixel(10 + 55, 10 + 51), 0xFF00BB00u);
    // Others asking for that size still get the first image of the nearest size.
    QCOMPARE(icon->IndexOf(48, 48, 32, false), icon->images.at(1));
}

void TestIconListDelegate::specialPlaceholder()
{
    CDataIcon* four = MakeIcon("four", {{32, 32, 4}});
    CDataIcon* eight = MakeIcon("eight", {{32, 32, 8, 0xFF123456u}});
    Painted painted({four, eight});
    painted.view.SetViewStyle(4, QSize(32, 32), 8);
    // In style 4 at 32 x 32 and depth 8 the 4-bit icon has no matching image, so its row is
    // hidden.
    QVERIFY(painted.view.isRowHidden(0));
    painted.delegate().Item2Cache(painted.index(0));
    painted.delegate().Item2Cache(painted.index(1));

    QImage const* placeholder = painted.delegate().CachedImage(four);
    QVERIFY(placeholder);
    QCOMPARE(placeholder->size(), QSize(32, 32));
    int hatched = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            QRgb const pixel = reinterpret_cast<QRgb const*>(placeholder->constScanLine(y))[x];
            // The placeholder holds only transparent pixels and the premultiplied frame colour,
            // and some of each, so it is hatched rather than filled.
            QVERIFY(pixel == 0 || pixel == qPremultiply(painted.delegate().GetFrameColor().rgba()));
            hatched += pixel != 0;
        }
    }
    QVERIFY(hatched > 0 && hatched < 32 * 32);
    // The icon with an 8-bit 32 x 32 image is shown from that image's own buffer.
    QCOMPARE(painted.delegate().CachedImage(eight)->constBits(),
             reinterpret_cast<uchar const*>(eight->images.at(0)->pixel->pixels));
}

void TestIconListDelegate::cacheDroppedBySwitchAndBinding()
{
    CDataIcon* icon = ThreeSizes();
    Painted painted({icon});
    painted.delegate().Item2Cache(painted.index(0));
    QCOMPARE(painted.delegate().Cache().Count(), 1);
    // A style switch empties the cache, while the info switch and a new back colour keep it;
    // binding the same library again empties it.
    painted.view.SetViewStyle(2, QSize(), 32);
    QCOMPARE(painted.delegate().Cache().Count(), 0);
    painted.delegate().Item2Cache(painted.index(0));
    painted.view.OnCommand(CWidgetIconList::CmdShowInfo);
    QCOMPARE(painted.delegate().Cache().Count(), 1);   // thumbnails do not depend on the switch
    painted.view.OnBackColorChanged(Qt::black);
    QCOMPARE(painted.delegate().Cache().Count(), 1);
    painted.view.SetIconList(&painted.library);
    QCOMPARE(painted.delegate().Cache().Count(), 0);
}

void TestIconListDelegate::cacheKeptByRename()
{
    CDataIcon* icon = ThreeSizes();
    Painted painted({icon});
    painted.delegate().Item2Cache(painted.index(0));
    QImage const* before = painted.delegate().CachedImage(icon);
    icon->SetName("renamed");
    painted.view.item(0)->setText("renamed");
    painted.Paint(0, QSize(300, 90), false);
    // Renaming the icon and its row keeps the same cached image, so a rename does not drop it.
    QCOMPARE(painted.delegate().CachedImage(icon), before);
}

void TestIconListDelegate::cacheBoundedInBytes()
{
    QList<CDataIcon*> icons;
    for (int i = 0; i < 6; ++i)
        icons.append(MakeIcon(QString::number(i), {{64, 64, 32, 0xFF000000u + unsigned(i)}}));
    Painted painted(icons);
    CWidgetIconListDelegateCache& cache = painted.delegate().Cache();
    QImage const reference = painted.Paint(0, QSize(300, 110), false);
    // All six icons make strips of one size, so three times the first strip's bytes holds exactly
    // three entries.
    qint64 const strip = cache.Bytes();
    cache.SetMaxBytes(3 * strip);
    for (int row = 1; row < 6; ++row)
        painted.Paint(row, QSize(300, 110), false);
    // After six strips only three remain; row 0, the first painted, is gone while row 5, the last,
    // is kept.
    QCOMPARE(cache.Count(), 3);
    QVERIFY(cache.Bytes() <= 3 * strip);
    QVERIFY(!cache.Contains(reinterpret_cast<long long>(icons.at(0))));
    QVERIFY(cache.Contains(reinterpret_cast<long long>(icons.at(5))));
    // Dropped entries come back when painted, the same to the pixel.
    QCOMPARE(painted.Paint(0, QSize(300, 110), false), reference);

    // An entry larger than the bound is still kept while it is the newest.
    cache.SetMaxBytes(1);
    // With a bound of 1 byte the cache shrinks to one entry; after painting row 3 that row's strip
    // is the one entry kept.
    QCOMPARE(cache.Count(), 1);
    painted.Paint(3, QSize(300, 110), false);
    QCOMPARE(cache.Count(), 1);
    QVERIFY(cache.Contains(reinterpret_cast<long long>(icons.at(3))));
}

void TestIconListDelegate::colours_data()
{
    QTest::addColumn<QColor>("back");
    QTest::addColumn<QColor>("frame");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("info");
    // White counts as light: a translucent green frame and fill, black text and grey information
    // text.
    QTest::newRow("white is light") << QColor(Qt::white) << QColor(0, 128, 0, 150)
                                    << QColor(217, 255, 217, 150) << QColor(Qt::black)
                                    << QColor(128, 128, 128);
    // A blue of 229 makes the colour dark, so each colour is the inverse of the background: 255 -
    // 230, 255 - 240, 255 - 229 = 25, 15, 26. The fill then has alpha 50 and the information text
    // alpha 150.
    QTest::newRow("blue of 229 is not light") << QColor(230, 240, 229) << QColor(25, 15, 26)
                                              << QColor(25, 15, 26, 50) << QColor(25, 15, 26)
                                              << QColor(25, 15, 26, 150);
    // The dark row works the same way (20, 30, 40 inverts to 235, 225, 215), and its alpha of 7 is
    // dropped from the stored back colour, which is compared with back.rgb().
    QTest::newRow("dark") << QColor(20, 30, 40, 7) << QColor(235, 225, 215)
                          << QColor(235, 225, 215, 50) << QColor(235, 225, 215)
                          << QColor(235, 225, 215, 150);
}

void TestIconListDelegate::colours()
{
    QFETCH(QColor, back);
    QFETCH(QColor, frame);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    QFETCH(QColor, info);
    IsolatedSettings settings;
    CWidgetIconListDelegate delegate;
    delegate.OnBackColorChanged(back);
    QCOMPARE(delegate.GetBackColor(), back.rgb());
    QCOMPARE(delegate.GetFrameColor(), frame);
    QCOMPARE(delegate.GetFillColor(), fill);
    QCOMPARE(delegate.GetTextColor(), text);
    QCOMPARE(delegate.GetInfoColor(), info);
}

void TestIconListDelegate::tooltip()
{
    Painted painted({MakeIcon("folder", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}})});
    painted.view.addItem("no icon");
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), QPoint(100, 100));
    // The tip is the name, a line break and the count of images.
    QVERIFY(painted.delegate().helpEvent(&help, &painted.view, QStyleOptionViewItem(),
                                         painted.index(0)));
    QCOMPARE(ShownToolTip(), QString("folder\n3 Formats"));
    QToolTip::hideText();

    // An item added without an icon gives no tip, and a WhatsThis event is not handled even for an
    // icon row.
    QVERIFY(!painted.delegate().helpEvent(&help, &painted.view, QStyleOptionViewItem(),
                                          painted.index(1)));
    QHelpEvent whatsThis(QEvent::WhatsThis, QPoint(5, 5), QPoint(100, 100));
    QVERIFY(!painted.delegate().helpEvent(&whatsThis, &painted.view, QStyleOptionViewItem(),
                                          painted.index(0)));
}

void TestIconListDelegate::tooltipShowsTheNameAsItIs_data()
{
    QTest::addColumn<QString>("name");
    // Markup, an entity, a double blank and a percent sign followed by digits would all come out
    // changed if the name were taken as HTML or passed through QString::arg.
    QTest::newRow("tags") << "<b>bold<i>x";
    QTest::newRow("an entity") << "a &amp; b";
    QTest::newRow("two blanks") << "a  b";
    QTest::newRow("a place marker") << "a%2b1";
}

void TestIconListDelegate::tooltipShowsTheNameAsItIs()
{
    QFETCH(QString, name);
    Painted painted({MakeIcon(name, {{16, 16, 32}, {32, 32, 32}})});
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), QPoint(100, 100));
    QVERIFY(painted.delegate().helpEvent(&help, &painted.view, QStyleOptionViewItem(), painted.index(0)));
    QCOMPARE(ShownToolTip(), name + "\n2 Formats");
    QToolTip::hideText();
}

void TestIconListDelegate::paintSelection()
{
    Painted painted({ThreeSizes()});
    painted.view.SetViewStyle(2, QSize(), 32);
    QImage const image = painted.Paint(0, QSize(64, 80), true);
    QRgb const white = qRgb(255, 255, 255);
    QRgb const fill = Over(painted.delegate().GetFillColor(), white);
    QRgb const frame = Over(painted.delegate().GetFrameColor(), white);
    // The row spans (10, 10) to (73, 89): 64 x 80 at offset 10, so r = 10 + 63 and b = 10 + 79.
    int const l = 10, t = 10, r = 73, b = 89;
    QVERIFY_NEAR(image.pixel(l + 2, b - 2), fill);
    QVERIFY_NEAR(image.pixel(r - 2, t + 2), fill);
    // The frame lies one pixel inside the row and the fill from two pixels in; the row's own edge
    // pixels stay unpainted.
    QVERIFY_NEAR(image.pixel(l + 1, b - 2), frame);
    QVERIFY_NEAR(image.pixel(r - 1, t + 2), frame);
    QVERIFY_NEAR(image.pixel(l + 2, t + 1), frame);
    QVERIFY_NEAR(image.pixel(r - 2, b - 1), frame);
    QVERIFY_NEAR(image.pixel(l, b - 2), white);
    QVERIFY_NEAR(image.pixel(r, t + 2), white);
    QVERIFY_NEAR(image.pixel(l + 2, b), white);
    // The 48 x 48 thumbnail at ((64 - 48) / 2, 4) within the row.
    QCOMPARE(image.pixel(l + 8, t + 4), 0xFF000030u);
    QCOMPARE(image.pixel(l + 55, t + 51), 0xFF000030u);
    // The column just left of the thumbnail shows the fill, so the thumbnail does not cover more
    // than 48 x 48.
    QVERIFY_NEAR(image.pixel(l + 7, t + 4), fill);
}

void TestIconListDelegate::paintUnselected()
{
    Painted painted({ThreeSizes()});
    painted.view.OnBackColorChanged(QColor(40, 50, 60));
    painted.view.SetViewStyle(2, QSize(), 32);
    QImage const image = painted.Paint(0, QSize(64, 80), false);
    QRgb const back = qRgb(40, 50, 60);
    // Without selection nothing is painted over the background near the row's corners and edges.
    QCOMPARE(image.pixel(11, 11), back);
    QCOMPARE(image.pixel(12, 87), back);
    QCOMPARE(image.pixel(72, 88), back);
}

void TestIconListDelegate::paintDropMark()
{
    Painted painted({ThreeSizes()});
    painted.view.SetViewStyle(2, QSize(), 32);
    painted.view.item(0)->setData(CWidgetIconList::DropTargetRole, true);
    QImage const image = painted.Paint(0, QSize(64, 80), false);
    QRgb const mark = Over(painted.delegate().GetFrameColor(), qRgb(255, 255, 255));
    // A drop mark is a line down the row's left column, from its top (10) through the middle (40)
    // to its bottom (89), while two columns in stays background.
    for (int y : {10, 40, 89})
        QVERIFY_NEAR(image.pixel(10, y), mark);
    QVERIFY_NEAR(image.pixel(12, 40), qRgb(255, 255, 255));
}

void TestIconListDelegate::paintRawSeparator()
{
    Painted painted({ThreeSizes()});
    QImage const image = painted.Paint(0, QSize(300, 88), false);
    QColor separator = painted.delegate().GetFrameColor();
    separator.setAlpha(150);
    QRgb const line = Over(separator, qRgb(255, 255, 255));
    // The separator lies on the row's last pixel row, 10 + 88 - 1; it is the frame colour at alpha
    // 150 and dashed, starting with a dash at the row's left edge.
    int const b = 10 + 87;
    int dashed = 0;
    int gaps = 0;
    for (int x = 10; x < 310; ++x) {
        QRgb const pixel = image.pixel(x, b);
        QVERIFY(Near(pixel, line) || Near(pixel, qRgb(255, 255, 255)));
        (Near(pixel, line) ? dashed : gaps) += 1;
    }
    QVERIFY(dashed > 100);
    QVERIFY(gaps > 50);
    QVERIFY_NEAR(image.pixel(10, b), line);
    // The strip stands at (5, 18) of the row, the 16 x 16 image at (14, 32) of the strip.
    QCOMPARE(image.pixel(10 + 5 + 14, 10 + 18 + 32), 0xFF000010u);
    QVERIFY_NEAR(image.pixel(10 + 5 + 13, 10 + 18 + 32), qRgb(255, 255, 255));
}

void TestIconListDelegate::paintPlaceholderHatching()
{
    Painted painted({MakeIcon("four", {{32, 32, 4}})});
    painted.view.SetViewStyle(4, QSize(32, 32), 8);
    QImage const image = painted.Paint(0, QSize(64, 64), false);
    QImage const* placeholder = painted.delegate().CachedImage(painted.library.icons.at(0));
    QVERIFY(placeholder);
    QRgb const hatch = Over(painted.delegate().GetFrameColor(), qRgb(255, 255, 255));
    int const left = 10 + (64 - 32) / 2;
    int const top = 10 + 4;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            QRgb const expected = placeholder->pixel(x, y) ? hatch : qRgb(255, 255, 255);
            QVERIFY_NEAR(image.pixel(left + x, top + y), expected);
        }
    }
}

// A ratio of 2, as on a high-density screen: the name must be as sharp as drawText draws it,
// not a picture of one pixel per unit made twice as large.
void TestIconListDelegate::textAtTheDevicePixelRatio()
{
    Painted painted({ThreeSizes()});
    // Painted at ratio 2 with no offset, so the image is 600 x 176 device pixels for a 300 x 88
    // row.
    QImage const image = painted.Paint(0, QSize(300, 88), false, QPoint(0, 0), 2);
    QCOMPARE(image.devicePixelRatio(), 2.0);
    QFont font;
    font.setPixelSize(11);
    // The name sits in an 11 px font within (3, 2) to (296, 15); the reference draws it there in
    // the delegate's text colour on a background of the same ratio.
    QRect const nameRect(QPoint(3, 2), QPoint(300 - 1 - 3, 15));
    QImage expected = painted.Background(QSize(300, 88), 2);
    DrawText(expected, font, painted.delegate().GetTextColor(), nameRect, Qt::AlignLeft, "three");
    QRect const band(0, 0, 2 * 300, 2 * 17);
    QImage const drawn = image.copy(band);
    QImage const wanted = expected.copy(band);
    QVERIFY(Ink(wanted, qRgb(255, 255, 255)) > 50);
    int const different = DifferentPixels(drawn, wanted);
    // At most a tenth of the reference's ink pixels may differ; a name drawn at one pixel per unit
    // and doubled would differ along every glyph edge.
    QVERIFY2(different <= Ink(wanted, qRgb(255, 255, 255)) / 10, qPrintable(QString::number(different)));
}

// A name wider than its row ends in an ellipsis, drawn from its first letter on; the tooltip keeps
// the whole name.
void TestIconListDelegate::longNamesElideAtTheEnd()
{
    QString const name = "Cecilia__Cecilia__Cecilia";
    Painted painted({MakeIcon(name, {{48, 48, 32}})});
    painted.view.SetViewStyle(2, QSize(), 32);
    QImage const image = painted.Paint(0, QSize(64, 80), false, QPoint(0, 0));
    QFont font;
    font.setPixelSize(9);
    // In style 2 the name lies under the 48 px thumbnail, from 4 to 15 px below it, in a 9 px
    // font, centred within a 3 px margin of a 64 px wide row.
    QRect const nameRect(QPoint(3, 48 + 4), QPoint(63 - 3, 48 + 15));
    QString const elided = QFontMetricsF(font).elidedText(name, Qt::ElideRight, nameRect.width());
    QVERIFY(elided.endsWith(QChar(0x2026)));
    QVERIFY(elided.startsWith("Ceci"));
    QImage expected = painted.Background(QSize(64, 80));
    DrawText(expected, font, painted.delegate().GetTextColor(), nameRect, Qt::AlignCenter, elided);
    QRect const band(0, 48 + 4, 64, 12);
    QImage const drawn = image.copy(band);
    QImage const wanted = expected.copy(band);
    // The band must hold real ink, so an empty paint cannot pass the comparison by matching empty
    // background.
    QVERIFY(Ink(wanted, qRgb(255, 255, 255)) > 30);
    int const different = DifferentPixels(drawn, wanted);
    QVERIFY2(different <= Ink(wanted, qRgb(255, 255, 255)) / 10, qPrintable(QString::number(different)));

    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), QPoint(100, 100));
    QVERIFY(painted.delegate().helpEvent(&help, &painted.view, QStyleOptionViewItem(), painted.index(0)));
    // The tooltip keeps the whole name, though the row shows it elided.
    QCOMPARE(ShownToolTip(), name + "\n1 Formats");
    QToolTip::hideText();
}

QTEST_MAIN(TestIconListDelegate)
#include "tst_iconlistdelegate.moc"
