/*
 * Tests CDataIconClipboard. Add, whether given one icon or a list, replaces the whole content with
 * copies. The copies stay as they were when the source icons change or are deleted, and adding the
 * clipboard's own list still works. pasteAvailable reports whether anything can be pasted. The
 * tests own the source icons and delete them, which shows that the clipboard keeps no pointer to
 * them.
 */
#include "tst_iconlistfixtures.h"

#include "ui/CDataIconClipboard.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void addReplacesContent();
    void addOfEmptyListEmpties();
    void copiesAreIndependent();
    void addOfOwnIcons();
    void updateUi();
};

void TestClipboard::addReplacesContent()
{
    CDataIconClipboard clipboard;
    std::unique_ptr<CDataIcon> a(MakeIcon("a")), b(MakeIcon("b")), c(MakeIcon("c"));
    QList<CDataIcon*> two{a.get(), b.get()};
    // The spy is created after construction, so it counts one signal from each Add.
    QSignalSpy paste(&clipboard, &CDataIconClipboard::pasteAvailable);
    clipboard.Add(two);
    QCOMPARE(clipboard.icons.size(), 2);
    QCOMPARE(clipboard.icons.at(1)->name(), QString("b"));
    clipboard.Add(c.get());
    QCOMPARE(clipboard.icons.size(), 1);
    QCOMPARE(clipboard.icons.at(0)->name(), QString("c"));
    // The stored pointer differs from the source, so Add stores a copy.
    QVERIFY(clipboard.icons.at(0) != c.get());
    QCOMPARE(paste.count(), 2);
    QCOMPARE(paste.at(1).at(0).toBool(), true);
}

void TestClipboard::addOfEmptyListEmpties()
{
    CDataIconClipboard clipboard;
    clipboard.Add(std::unique_ptr<CDataIcon>(MakeIcon("a")).get());
    QSignalSpy paste(&clipboard, &CDataIconClipboard::pasteAvailable);
    QList<CDataIcon*> none;
    // An empty list clears the content, and one signal is still emitted.
    clipboard.Add(none);
    QVERIFY(clipboard.icons.isEmpty());
    QCOMPARE(paste.count(), 1);
    QCOMPARE(paste.at(0).at(0).toBool(), true);
}

void TestClipboard::copiesAreIndependent()
{
    CDataIconClipboard clipboard;
    auto* icon = MakeIcon("a", {{4, 4, 32, 0xFF010203u}});
    // Afterwards the source's pixel and name are changed and the source is deleted, so the checks
    // read only the clipboard's copy.
    clipboard.Add(icon);
    icon->images.at(0)->pixel->pixels[0] = 0;
    icon->SetName("changed");
    delete icon;
    CDataIcon const* copy = clipboard.icons.at(0);
    QCOMPARE(copy->name(), QString("a"));
    QCOMPARE(copy->images.at(0)->pixel->pixels[0], 0xFF010203u);
    // The copy is not marked modified, even though its source was renamed before deletion.
    QVERIFY(!copy->modified);
}

void TestClipboard::addOfOwnIcons()
{
    CDataIconClipboard clipboard;
    QList<CDataIcon*> icons{MakeIcon("a", 1), MakeIcon("b", 2)};
    clipboard.Add(icons);
    qDeleteAll(icons);
    // The clipboard is given its own list, and a and b come back intact, so the old icons are not
    // deleted before the new copies are made.
    clipboard.Add(clipboard.icons);
    QCOMPARE(clipboard.icons.size(), 2);
    QCOMPARE(clipboard.icons.at(0)->name(), QString("a"));
    QCOMPARE(clipboard.icons.at(1)->images.at(0)->pixel->pixels[0], 2u);
}

void TestClipboard::updateUi()
{
    CDataIconClipboard clipboard;
    QSignalSpy paste(&clipboard, &CDataIconClipboard::pasteAvailable);
    clipboard.UpdateUI();
    clipboard.Add(std::unique_ptr<CDataIcon>(MakeIcon("a")).get());
    clipboard.UpdateUI();
    clipboard.Clear();
    clipboard.UpdateUI();
    // UpdateUI emits even when nothing changed, while Clear emits nothing: the four signals come
    // from three UpdateUI calls and one Add, and the last is false after Clear.
    QCOMPARE(paste.count(), 4);
    QCOMPARE(paste.at(0).at(0).toBool(), false);
    QCOMPARE(paste.at(2).at(0).toBool(), true);
    QCOMPARE(paste.at(3).at(0).toBool(), false);
}

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
