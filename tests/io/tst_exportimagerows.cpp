#include "tst_iconlistfixtures.h"
#include "tst_imageservices.h"
#include "tst_uisupport.h"

#include "io/CDlgExportImage.h"
#include "io/CServiceIcon.h"

#include <QImage>
#include <QListWidget>
#include <QPalette>
#include <QtTest>

#include <memory>

namespace {

QColor const theHighlight(0, 0, 160);
QColor const theHighlightedText(255, 255, 0);

// The lists of a shown export dialog, in a palette whose selection colours are easy to tell apart.
struct Lists
{
    Lists()
        : icon(MakeIcon("sample", {{32, 32, 32, 0xFF808080u}, {16, 16, 8, 0xFF808080u}})),
          dialog(icon.get(), nullptr),
          formats(dialog.findChild<QListWidget*>("widgetFormats")),
          pages(dialog.findChild<QListWidget*>("widgetPages"))
    {
        QPalette palette = dialog.palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Highlight, theHighlight);
            palette.setColor(group, QPalette::HighlightedText, theHighlightedText);
        }
        dialog.setPalette(palette);
        dialog.show();
    }

    // The pixels of one row of a list as the list shows it.
    static QImage Row(QListWidget* list, int row)
    {
        QImage const shown = list->viewport()->grab().toImage();
        return shown.copy(list->visualItemRect(list->item(row)));
    }

    IsolatedSettings settings;
    std::unique_ptr<CDataIcon> icon;
    CDlgExportImage dialog;
    QListWidget* formats;
    QListWidget* pages;
};

// Pixels in a part of a row that are nearer to the colour than to the row's background.
int PixelsNear(QImage const& row, QRect const& part, QColor color, QColor background)
{
    auto const distance = [](QRgb a, QColor b) {
        return qAbs(qRed(a) - b.red()) + qAbs(qGreen(a) - b.green()) + qAbs(qBlue(a) - b.blue());
    };
    int near = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            QRgb const pixel = row.pixel(x, y);
            near += distance(pixel, color) < distance(pixel, background) ? 1 : 0;
        }
    }
    return near;
}

enum Part { FormatName, FormatDepths, PageCaption };

// Where a part of a row is written, within the row, above the line along its bottom.
QRect PartOf(Part part, QImage const& row)
{
    switch (part) {
    case FormatName:
        return QRect(34, 0, 50, row.height() - 1);
    case FormatDepths:
        return QRect(QPoint(84, 0), QPoint(row.width() - 6, row.height() - 2));
    case PageCaption:
        return QRect(QPoint(42, 4), QPoint(111, 35)).intersected(row.rect());
    }
    return QRect();
}

} // namespace

// The rows of the export-as-image dialog's lists: selected rows are written in the palette's
// colour for text on the selection.
class TestExportImageRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void selectedRowsUseHighlightedText_data();
    void selectedRowsUseHighlightedText();
    void otherRowsKeepTheirColours();
};

void TestExportImageRows::initTestCase()
{
    StartImageServices();
}

void TestExportImageRows::cleanupTestCase()
{
    StopImageServices();
}

void TestExportImageRows::selectedRowsUseHighlightedText_data()
{
    QTest::addColumn<int>("part");
    QTest::newRow("format name") << int(FormatName);
    QTest::newRow("format depths") << int(FormatDepths);
    QTest::newRow("page caption") << int(PageCaption);
}

void TestExportImageRows::selectedRowsUseHighlightedText()
{
    QFETCH(int, part);
    Lists lists;
    QListWidget* list = part == PageCaption ? lists.pages : lists.formats;
    list->setCurrentRow(0);
    QVERIFY(list->item(0)->isSelected());
    QImage const row = Lists::Row(list, 0);
    QCOMPARE(row.pixel(2, 2), theHighlight.rgb());
    QVERIFY(PixelsNear(row, PartOf(Part(part), row), theHighlightedText, theHighlight) > 10);
}

void TestExportImageRows::otherRowsKeepTheirColours()
{
    Lists lists;
    lists.formats->setCurrentRow(0);
    QImage const row = Lists::Row(lists.formats, 1);
    QColor const base = lists.formats->palette().color(QPalette::Base);
    QCOMPARE(row.pixel(2, 2), base.rgb());
    QVERIFY(PixelsNear(row, PartOf(FormatName, row), Qt::darkBlue, base) > 10);
    QVERIFY(PixelsNear(row, PartOf(FormatDepths, row), Qt::darkGray, base) > 10);
    QCOMPARE(PixelsNear(row, PartOf(FormatName, row), theHighlightedText, base), 0);
}

QTEST_MAIN(TestExportImageRows)
#include "tst_exportimagerows.moc"
