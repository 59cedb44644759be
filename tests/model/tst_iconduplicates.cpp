/*
 * Tests duplicate-icon detection: CServiceIconDuplicates::Find must return the indices of icons
 * that repeat an earlier one, and Key must give equal icons equal keys. Icons are built from short
 * spec strings through ImageOf and the Icons table, which owns them while the list holds raw
 * pointers. Find is checked against hand-written cases and against PairwiseDuplicates, a
 * brute-force reference, on random lists that mix nulls, empty icons and images without buffers.
 */
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataPixel.h"
#include "model/CServiceIconDuplicates.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// One image: "WxHxD:fill", optionally "/last" for a last pixel of its own; "nobuffer" for an
// image without pixel buffer.
CDataIconImage* ImageOf(QString const& spec)
{
    // An image made without a pixel buffer; two such images still compare equal, as the "images
    // without buffer" row shows.
    if (spec == "nobuffer")
        return new CDataIconImage;
    QStringList const parts = spec.split(':');
    QStringList const shape = parts.at(0).split('x');
    QStringList const fills = parts.at(1).split('/');
    // "16x16x32:1/2" gives a 16 x 16 buffer filled with 1, a last word of 2 and depth 32.
    auto* pixel = new CDataPixel(shape.at(0).toInt(), shape.at(1).toInt());
    std::fill(pixel->pixels, pixel->pixels + pixel->count, fills.at(0).toUInt());
    if (fills.size() > 1)
        pixel->pixels[pixel->count - 1] = fills.at(1).toUInt();
    return new CDataIconImage(pixel, shape.at(2).toInt(), false);
}

// The icons of a table: one string per icon, its images separated by spaces; "-" is a null
// entry. Every icon has a name of its own, so that names never make icons equal.
class Icons
{
public:
    // The unique_ptrs in owned keep each icon alive for as long as the table exists; list holds
    // only borrowed pointers, with nulls for "-".
    explicit Icons(QStringList const& specs)
    {
        for (QString const& spec : specs) {
            if (spec == "-") {
                list.append(nullptr);
                continue;
            }
            auto icon = std::make_unique<CDataIcon>();
            // The name uses the list index, which is unique per table and also counts the null
            // entries.
            icon->SetName(QString("icon %1").arg(list.size()));
            for (QString const& image : spec.split(' ', Qt::SkipEmptyParts))
                icon->Add(ImageOf(image));
            list.append(icon.get());
            owned.push_back(std::move(icon));
        }
    }

    QList<CDataIcon*> list;

private:
    std::vector<std::unique_ptr<CDataIcon>> owned;
};

// The plain rule: every later icon equal to a kept one is a duplicate of the first such icon.
QList<int> PairwiseDuplicates(QList<CDataIcon*> const& icons)
{
    QList<int> found;
    // A marked icon is never used as a model, so each duplicate is reported only once, under its
    // first match.
    QList<bool> duplicate(icons.size(), false);
    for (int i = 0; i < icons.size(); ++i) {
        if (duplicate.at(i) || !icons.at(i))
            continue;
        for (int j = i + 1; j < icons.size(); ++j) {
            // Results are grouped by model in index order: for icons 1, 2, 2, 1, 2, icon 0 claims
            // 3, then icon 1 claims 2 and 4, giving {3, 2, 4}.
            if (!duplicate.at(j) && icons.at(j) && *icons.at(j) == *icons.at(i)) {
                duplicate[j] = true;
                found.append(j);
            }
        }
    }
    return found;
}

} // namespace

class TestIconDuplicates : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void findFollowsThePairwiseRule();
    void equalIconsShareKeys();
};

void TestIconDuplicates::find_data()
{
    QTest::addColumn<QStringList>("icons");
    QTest::addColumn<QList<int>>("found");

    QTest::newRow("no icons") << QStringList() << QList<int>();
    QTest::newRow("all different") << QStringList({"4x4x32:1", "4x4x32:2", "4x4x32:3"})
                                   << QList<int>();
    QTest::newRow("the first of equal icons stays")
        << QStringList({"4x4x32:1", "4x4x32:2", "4x4x32:1", "4x4x32:3", "4x4x32:1"})
        << QList<int>({2, 4});
    QTest::newRow("grouped by the icon they repeat")
        << QStringList({"4x4x32:1", "4x4x32:2", "4x4x32:2", "4x4x32:1", "4x4x32:2"})
        << QList<int>({3, 2, 4});
    QTest::newRow("another depth") << QStringList({"4x4x32:1", "4x4x24:1"}) << QList<int>();
    QTest::newRow("another size") << QStringList({"4x4x32:1", "2x8x32:1"}) << QList<int>();
    QTest::newRow("a last pixel of its own")
        << QStringList({"16x16x32:1/2", "16x16x32:1", "16x16x32:1/2"}) << QList<int>({2});
    // Images are compared in order, so the same two images swapped make different icons.
    QTest::newRow("images in another order")
        << QStringList({"4x4x32:1 4x4x32:2", "4x4x32:2 4x4x32:1"}) << QList<int>();
    QTest::newRow("one image more")
        << QStringList({"4x4x32:1", "4x4x32:1 4x4x32:1"}) << QList<int>();
    // Two icons with no images count as equal, while the one with an image matches neither of
    // them.
    QTest::newRow("icons without images") << QStringList({"", "4x4x32:1", ""})
                                          << QList<int>({2});
    QTest::newRow("images without buffer") << QStringList({"nobuffer", "nobuffer"})
                                           << QList<int>({1});
    QTest::newRow("null entries") << QStringList({"-", "4x4x32:1", "-", "4x4x32:1"})
                                  << QList<int>({3});
    QTest::newRow("every copy repeats the first")
        << QStringList({"4x4x32:7", "4x4x32:7", "4x4x32:7", "4x4x32:7"})
        << QList<int>({1, 2, 3});
}

void TestIconDuplicates::find()
{
    QFETCH(QStringList, icons);
    QFETCH(QList<int>, found);
    Icons const table(icons);
    QCOMPARE(CServiceIconDuplicates::Find(table.list), found);
}

// Lists from a few shapes and fills, many of them sharing the first pixel words.
void TestIconDuplicates::findFollowsThePairwiseRule()
{
    QStringList const kinds({"8x8x32:1", "8x8x32:1/5", "8x8x32:2", "8x8x8:1", "8x8x32:1 8x8x32:1",
                             "", "-", "nobuffer", "16x16x32:1/9"});
    QRandomGenerator random(20240611);
    for (int round = 0; round < 50; ++round) {
        QStringList specs;
        // Up to 39 icons per round, drawn from kinds that share leading pixel words, so the keys
        // collide often and Find must still separate the icons.
        int const n = random.bounded(40);
        for (int i = 0; i < n; ++i)
            specs.append(kinds.at(random.bounded(int(kinds.size()))));
        Icons const table(specs);
        QCOMPARE(CServiceIconDuplicates::Find(table.list), PairwiseDuplicates(table.list));
    }
}

void TestIconDuplicates::equalIconsShareKeys()
{
    // The third icon differs from the first only in the last word of its first image's buffer.
    Icons const table({"16x16x32:1/2 4x4x8:3", "16x16x32:1/2 4x4x8:3", "16x16x32:1 4x4x8:3"});
    CDataIcon const& first = *table.list.at(0);
    CDataIcon const& same = *table.list.at(1);
    CDataIcon const& other = *table.list.at(2);
    QCOMPARE(CServiceIconDuplicates::Key(first, true), CServiceIconDuplicates::Key(same, true));
    QCOMPARE(CServiceIconDuplicates::Key(first, false), CServiceIconDuplicates::Key(same, false));
    // Only the last pixel differs: the short key cannot see it, the full one does.
    QCOMPARE(CServiceIconDuplicates::Key(first, false), CServiceIconDuplicates::Key(other, false));
    QVERIFY(CServiceIconDuplicates::Key(first, true) != CServiceIconDuplicates::Key(other, true));
}

QTEST_GUILESS_MAIN(TestIconDuplicates)
#include "tst_iconduplicates.moc"
