#include "tst_mainwindow_fixtures.h"

#include "ui/CMyToolBar.h"

#include <QContextMenuEvent>
#include <QMenuBar>
#include <QSignalMapper>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

using namespace MainWindowFixtures;

// The main window's actions, menus and bars, the settings they start from, and what the window
// shows after each change of the library, the selection, the view style and the clipboard.
class TestMainWindow : public QObject, public WindowTest
{
    Q_OBJECT

private slots:
    // A slot whose name ends in _data fills the table that the slot of the same name reads with
    // QFETCH; that test slot then runs once per row of the table.
    void initTestCase();
    void init();
    void cleanup();

    void standardRows_data();
    void standardRows();
    void actionsKnowTheirRows();
    void eachActionRunsOneCommand();
    void statusTipsShowInTheStatusBar();
    void menuMnemonicsAreUnique();
    void menusAndBarsShowTheTable();
    void toolBarTextsFit_data();
    void toolBarTextsFit();
    void ctrlNFiresNew();
    void eachShortcutFiresItsOwnAction();
    void menus_data();
    void menus();
    void barsHoldTheirActionsInOrder();
    void storedDefaultAction_data();
    void storedDefaultAction();
    void choosingFromAMenuMakesTheDefault();
    void barsFromTheSettings_data();
    void barsFromTheSettings();
    void toggleBarsStoresOnClose();
    void toolBarContextMenu();
    void toolBarIconSizeFromTheSettings_data();
    void toolBarIconSizeFromTheSettings();
    void toolBarMenuMarksTheStyleShown_data();
    void toolBarMenuMarksTheStyleShown();
    void toolBarsOwnToggleKeepsTheViewMenuInStep();
    void formatComboOrder();
    void formatComboFollowsTheLibrary();
    void specialFormatWithoutIcons();
    void documentEnabling();
    void selectionEnabling_data();
    void selectionEnabling();
    void selectionLabelFollowsARename_data();
    void selectionLabelFollowsARename();
    void statusLabelsShowPlainText_data();
    void statusLabelsShowPlainText();
    void viewStyleMarks();
    void undeleteAndPaste();
    void searchFieldFilters();
};

void TestMainWindow::initTestCase()
{
    // InitProgram runs once for the whole run, before any window is built, so whatever it prepares
    // is shared by every test below.
    InitProgram();
}

void TestMainWindow::init()
{
    Begin();
}

void TestMainWindow::cleanup()
{
    // A non-zero result from End fails the test here, after its own checks have already passed.
    QCOMPARE(End(), 0);
}

void TestMainWindow::standardRows_data()
{
    // The standard key goes into the table as an int holding a QKeySequence::StandardKey value;
    // standardRows casts it back before asking for its bindings.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<int>("standardKey");

    // UnknownKey marks the rows whose shortcut belongs to no platform standard key; for those,
    // standardRows checks only the text and the portable key string.
    int const none = QKeySequence::UnknownKey;
    QTest::newRow("New") << int(CMainWindow::RowNewLibrary) << "New Icon Library" << "Ctrl+N" << int(QKeySequence::New);
    QTest::newRow("Open") << int(CMainWindow::RowOpen) << "Open..." << "Ctrl+O" << int(QKeySequence::Open);
    QTest::newRow("Save") << int(CMainWindow::RowSave) << "Save" << "Ctrl+S" << int(QKeySequence::Save);
    QTest::newRow("Close") << int(CMainWindow::RowClose) << "Close" << "Ctrl+W" << int(QKeySequence::Close);
    QTest::newRow("Copy") << int(CMainWindow::RowCopy) << "Copy" << "Ctrl+C" << int(QKeySequence::Copy);
    QTest::newRow("Paste") << int(CMainWindow::RowPaste) << "Paste" << "Ctrl+V" << int(QKeySequence::Paste);
    QTest::newRow("Delete") << int(CMainWindow::RowDelete) << "Delete" << "Del" << int(QKeySequence::Delete);
    // Undelete must carry the portable Ctrl+Z and, besides, that key must be among the platform's
    // bindings for Undo.
    QTest::newRow("Undelete undoes") << int(CMainWindow::RowUndelete) << "Undelete" << "Ctrl+Z" << int(QKeySequence::Undo);
    QTest::newRow("Rename") << int(CMainWindow::RowRename) << "Rename" << "F2" << none;
    // The text keeps its ampersand because QAction::text returns the mnemonic marker as written;
    // Alt+F4 is checked only as a key string.
    QTest::newRow("Exit") << int(CMainWindow::RowExit) << "E&xit" << "Alt+F4" << none;
}

// The keys that users bring from other programs.
void TestMainWindow::standardRows()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(int, standardKey);

    auto window = Shown();
    QAction const* action = window->action(row);
    QCOMPARE(action->text(), text);
    // PortableText writes the key the same way on every platform, for example Ctrl+N rather than a
    // native symbol form, so one string per row serves everywhere.
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
    // keyBindings can list several sequences for one standard key; the action passes when its own
    // shortcut is any one of them.
    if (standardKey != QKeySequence::UnknownKey)
        QVERIFY(QKeySequence::keyBindings(QKeySequence::StandardKey(standardKey)).contains(action->shortcut()));
}

// The import and export menus read an action's row back from its data.
void TestMainWindow::actionsKnowTheirRows()
{
    auto window = Shown();
    // Rows run from 0 to ActionCount - 1; every row must yield a non-null action whose parent is
    // the window itself.
    for (int row = 0; row < CMainWindow::ActionCount; ++row) {
        QAction const* action = window->action(row);
        QVERIFY(action);
        QCOMPARE(action->parent(), window.get());
        // The row goes into the action's data as a plain number: row 27 must read back as
        // QVariant(27).
        QCOMPARE(action->data(), QVariant(row));
    }
}

// Each action runs one command. Two actions run the same command only to give the Standard
// toolbar a shorter text: then they look alike, and only one of them stands on the toolbar.
void TestMainWindow::eachActionRunsOneCommand()
{
    auto window = Shown();
    // The mappers report the command instead of running it.
    QSignalMapper* windowMapper = window->findChild<QSignalMapper*>(QString(), Qt::FindDirectChildrenOnly);
    QSignalMapper* listMapper = window->iconList()->mapper;
    QVERIFY(windowMapper && listMapper);
    // With every connection from the mappers to their receivers cut, triggering an action runs
    // nothing, while the spies still record mappedInt and its command id.
    QObject::disconnect(windowMapper, nullptr, window.get(), nullptr);
    QObject::disconnect(listMapper, nullptr, window->iconList(), nullptr);
    QSignalSpy windowIds(windowMapper, &QSignalMapper::mappedInt);
    QSignalSpy listIds(listMapper, &QSignalMapper::mappedInt);
    // The Standard toolbar's actions are read once, before any action runs, to judge the
    // look-alike pairs later.
    QList<QAction*> const onToolBar = window->standardToolBar()->actions();

    // runBy maps each command string to the first row that produced it; a later row with the same
    // string forms a look-alike pair with that row.
    QMap<QString, int> runBy;
    for (int row = 0; row < CMainWindow::ActionCount; ++row) {
        QAction* action = window->action(row);
        windowIds.clear();
        listIds.clear();
        // The window is shown again each round because an action that closed it would otherwise
        // leave later rounds testing a hidden window.
        window->show();
        // A disabled action ignores trigger(), so each one is enabled first; this test checks
        // wiring, not enabling.
        action->setEnabled(true);
        action->trigger();
        QString command;
        // Closing is the one command seen without a mapper: after trigger the window is no longer
        // visible.
        if (!window->isVisible())
            command = "close";
        // Each spy record holds the mapped int as its first argument; an id of 5 from the window
        // mapper adds "window 5" to the command.
        for (auto const& arguments : std::as_const(windowIds))
            command += QString("window %1").arg(arguments.at(0).toInt());
        for (auto const& arguments : std::as_const(listIds))
            command += QString("list %1").arg(arguments.at(0).toInt());
        // Exactly one of the three outcomes must occur: an action that runs nothing, emits twice,
        // or both closes the window and emits fails with its text and what it ran.
        QVERIFY2(windowIds.size() + listIds.size() + (command == "close" ? 1 : 0) == 1,
                 qPrintable(action->text() + " runs " + (command.isEmpty() ? "nothing" : command)));
        if (!runBy.contains(command)) {
            runBy.insert(command, row);
            continue;
        }
        QAction const* first = window->action(runBy.value(command));
        QString const pair = first->text() + " and " + action->text() + " both run " + command;
        // Of a look-alike pair, exactly one stands on the Standard toolbar; both on it or both off
        // it fails with the pair's texts.
        QVERIFY2(onToolBar.contains(first) != onToolBar.contains(action), qPrintable(pair));
        QAction const* shorter = onToolBar.contains(action) ? action : first;
        QAction const* longer = shorter == action ? first : action;
        // Text sizes are compared in characters: "New" (3) would pass against "New Icon Library"
        // (16), while equal sizes fail.
        QVERIFY2(shorter->text().size() < longer->text().size(), qPrintable(pair));
        // Apart from the text, the pair must look the same to the user: the same status tip, the
        // same icon rendered at 24 pixels and compared as images, and the same checkability.
        QCOMPARE(action->statusTip(), first->statusTip());
        QCOMPARE(action->icon().pixmap(24).toImage(), first->icon().pixmap(24).toImage());
        QCOMPARE(action->isCheckable(), first->isCheckable());
    }
    // At least one action must close the window; otherwise no row would have produced "close".
    QVERIFY(runBy.contains("close"));
}

// Every action tells in the status bar what it does, but those that say it in their text.
void TestMainWindow::statusTipsShowInTheStatusBar()
{
    // These rows have no status tip and every other row must have one; the check runs both ways,
    // so a tip on a listed row fails too.
    QList<int> const untipped{CMainWindow::RowDeleteDuplicates, CMainWindow::RowExportBmp,
                              CMainWindow::RowExportPng, CMainWindow::RowExportJp2, CMainWindow::RowExportGif,
                              CMainWindow::RowHelp, CMainWindow::RowReportBug, CMainWindow::RowCompanyHome,
                              CMainWindow::RowProductHome};
    auto window = Shown();
    for (int row = 0; row < CMainWindow::ActionCount; ++row) {
        QAction* action = window->action(row);
        QVERIFY2(action->statusTip().isEmpty() == untipped.contains(row), qPrintable(action->text()));
        // The bar is set to "before" each round, so the compare passes only once the action's tip
        // has reached it; an untipped action must leave it empty, not "before".
        window->statusBar()->showMessage("before");
        // The tip is sent as a status-tip event to the list view, from where it must reach the
        // window's status bar.
        action->showStatusText(window->iconList());
        QCOMPARE(window->statusBar()->currentMessage(), action->statusTip());
    }
    // It writes the whole library, whatever is selected.
    QCOMPARE(window->action(CMainWindow::RowExportLibrary)->statusTip(),
             QString("Save all icons in an external ICL or Win32 DLL file"));
}

namespace {

// The menu bar's menus with their submenus, the toolbar buttons' menus and the list view's menu.
QList<QMenu*> AllMenus(CMainWindow& window)
{
    // The tool buttons' menus and the list view's menu hang off no menu bar entry, so they start
    // the list; their own submenus are not walked.
    QList<QMenu*> menus{window.importToolButton()->menu(), window.exportToolButton()->menu(),
                        &window.iconList()->menu};
    // owners works as a queue: each menu found on an entry is added to the result and queued in
    // turn, so submenus of any depth are reached breadth first.
    QList<QWidget*> owners{window.menuBar()};
    while (!owners.isEmpty()) {
        for (QAction const* action : owners.takeFirst()->actions()) {
            if (action->menu()) {
                menus << action->menu();
                owners << action->menu();
            }
        }
    }
    // The result starts with the import and export button menus and the list view's menu, followed
    // by the menu bar's menus level by level.
    return menus;
}

}

// Alt and a letter opens or chooses one entry, never two.
void TestMainWindow::menuMnemonicsAreUnique()
{
    auto window = Shown();
    // The menu bar is an owner too, so its top-level titles must not share an Alt letter.
    QList<QWidget*> owners{window->menuBar()};
    for (QMenu* menu : AllMenus(*window))
        owners << menu;
    for (QWidget const* owner : std::as_const(owners)) {
        // The map is rebuilt for each owner, so the same letter may appear in different menus,
        // e.g. "&Help" as a menu title and again as an entry inside that menu.
        QMap<QKeySequence, QString> taken;
        for (QAction const* action : owner->actions()) {
            // mnemonic returns Alt plus the letter after the ampersand, or an empty sequence when
            // the text has none; entries without one are skipped.
            QKeySequence const key = QKeySequence::mnemonic(action->text());
            if (key.isEmpty())
                continue;
            // The failure message names both the earlier entry and the later one that use the same
            // letter.
            QVERIFY2(!taken.contains(key), qPrintable(taken.value(key) + " and " + action->text()));
            taken.insert(key, action->text());
        }
    }
}

// Every action of the table stands in a menu or on a bar, but the long background-colour row,
// whose command the toolbar's short one gives; and everything they show is of the table.
void TestMainWindow::menusAndBarsShowTheTable()
{
    auto window = Shown();
    QList<QAction*> table;
    for (int row = 0; row < CMainWindow::ActionCount; ++row)
        table << window->action(row);
    // The Find bar sits inside the central widget rather than among the main window's toolbars, so
    // it is listed by hand beside the Standard bar.
    QList<QWidget*> places{window->standardToolBar(), window->findToolBar()};
    for (QMenu* menu : AllMenus(*window))
        places << menu;
    QSet<QAction*> shown;
    for (QWidget const* place : std::as_const(places)) {
        for (QAction* action : place->actions()) {
            // Separators, submenu entries and widget actions (the labels, the buttons that carry
            // menus, the search field and the combo box) are not rows of the table and are passed
            // over.
            if (action->isSeparator() || action->menu() || qobject_cast<QWidgetAction*>(action))
                continue;
            // Anything else that is shown must be one of the window's table actions, compared by
            // pointer.
            QVERIFY2(table.contains(action), qPrintable(action->text()));
            shown.insert(action);
        }
    }
    // The equality fails both when a row is shown nowhere and when the background-colour row turns
    // up somewhere.
    for (int row = 0; row < CMainWindow::ActionCount; ++row)
        QVERIFY2(shown.contains(table[row]) == (row != CMainWindow::RowChangeBackColor),
                 qPrintable(table[row]->text()));
}

void TestMainWindow::toolBarTextsFit_data()
{
    QTest::addColumn<QString>("style");
    // The icon size is stored as a number: 0 for small icons and 1 for large ones, which
    // toolBarContextMenu shows as 16 and 24 pixels.
    QTest::addColumn<QVariant>("iconSize");
    QTest::addColumn<bool>("allOnTheBar");

    // With text labels the bar is wider than the window: the last parts go to its overflow menu.
    QTest::newRow("no text labels, small icons") << "IconOnly" << QVariant(0) << true;
    QTest::newRow("no text labels, large icons") << "IconOnly" << QVariant(1) << true;
    QTest::newRow("all text labels, small icons") << "TextUnderIcon" << QVariant(0) << false;
    QTest::newRow("all text labels, large icons") << "TextUnderIcon" << QVariant(1) << false;
}

// In the window at the size it first opens with, each button of the Standard toolbar shows its
// icon and, when it shows text, its whole text.
void TestMainWindow::toolBarTextsFit()
{
    QFETCH(QString, style);
    QFETCH(QVariant, iconSize);
    QFETCH(bool, allOnTheBar);

    // Both settings are written before the window is built, since the window reads them while it
    // is created.
    QSettings().setValue("ToolBar/ButtonStyle", style);
    QSettings().setValue("ToolBar/IconSize", iconSize);
    auto window = Shown();
    // 800x600 stands for the size the window first opens with; the bar's layout is checked at that
    // width.
    window->resize(800, 600);
    QToolBar* toolBar = window->standardToolBar();
    // The toolbar spans the full window width only after the window has been laid out; waiting for
    // that keeps the checks from reading sizes from before the resize.
    QVERIFY(QTest::qWaitFor([&window, toolBar] { return toolBar->width() == window->width(); }));
    // Sending the pending layout requests now lets the bar place its buttons, and move the ones
    // that do not fit into its overflow menu, before they are examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(toolBar->toolButtonStyle(), style == "IconOnly" ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    for (QAction* entry : toolBar->actions()) {
        if (entry->isSeparator())
            continue;
        QWidget* widget = toolBar->widgetForAction(entry);
        QVERIFY(widget);
        // A hidden widget has gone to the overflow menu, which is allowed only in the rows with
        // text labels.
        if (!widget->isVisible()) {
            QVERIFY2(!allOnTheBar, qPrintable(entry->text()));
            continue;
        }
        // A visible widget must lie wholly inside the bar, not clipped at its end.
        QVERIFY2(toolBar->rect().contains(widget->geometry()), qPrintable(entry->text()));
        // Labels such as "Import:" must show their whole text within their contents rectangle.
        if (auto const* label = qobject_cast<QLabel*>(widget)) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->text()));
            continue;
        }
        auto const* button = qobject_cast<QToolButton*>(widget);
        QVERIFY(button && button->defaultAction());
        QString const text = button->defaultAction()->text();
        QVERIFY2(!button->icon().isNull(), qPrintable(text));
        // The button's size hint, which covers its icon and any text it shows, must fit the width
        // the layout gave it.
        QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(text));
        // The Import and Export buttons show no text; their labels tell what they are.
        bool const ownButton = !qobject_cast<QWidgetAction*>(entry);
        QCOMPARE(button->toolButtonStyle(), ownButton ? toolBar->toolButtonStyle() : Qt::ToolButtonIconOnly);
        // When a button shows text, the text's advance in the button's font must fit its contents
        // width; a 70 pixel text in a 64 pixel contents area would fail.
        if (button->toolButtonStyle() != Qt::ToolButtonIconOnly)
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->contentsRect().width(),
                     qPrintable(text));
    }
}

void TestMainWindow::ctrlNFiresNew()
{
    auto window = Shown();
    // The path comes from a lambda called on the spot: it writes a library with one icon, "a", and
    // returns the path for OpenFile.
    QVERIFY(window->OpenFile([this] {
        QString const path = dir->filePath("one.icl");
        WriteLibrary(path, Icons({"a"}));
        return path;
    }()));
    // Key shortcuts reach only an active window, so the test waits for activation before sending
    // Ctrl+N.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    // After Ctrl+N the window holds an untitled library: an empty file name and no icons, where
    // the opened one had one icon.
    QCOMPARE(window->fileName(), QString());
    QCOMPARE(window->library().icons.size(), 0);
}

// No two actions share a shortcut, which would make the key ambiguous and fire neither, and each
// key fires exactly the action that shows it.
void TestMainWindow::eachShortcutFiresItsOwnAction()
{
    auto window = Shown();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The list view takes the focus, so the keys arrive while a child of the window has it, as
    // when the user works in the list.
    window->iconList()->setFocus();
    // The actions stay where they are, but no command runs: only the triggers are counted.
    QSignalMapper* windowMapper = window->findChild<QSignalMapper*>(QString(), Qt::FindDirectChildrenOnly);
    QObject::disconnect(windowMapper, nullptr, window.get(), nullptr);
    QObject::disconnect(window->iconList()->mapper, nullptr, window->iconList(), nullptr);
    QList<QAction*> actions;
    // QSignalSpy is a QObject and cannot be copied, so the spies are held through unique_ptr in a
    // vector, one per row in row order.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int row = 0; row < CMainWindow::ActionCount; ++row) {
        QAction* action = window->action(row);
        // Each action's own connections to the window are cut too, so a trigger reaches nothing
        // but its spy.
        QObject::disconnect(action, nullptr, window.get(), nullptr);
        // A disabled action does not fire on its shortcut, so every action is enabled first.
        action->setEnabled(true);
        actions << action;
        spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
    }
    QStringList seen;
    for (int row = 0; row < CMainWindow::ActionCount; ++row) {
        // Rows without a shortcut are skipped; the others are visited in row order.
        QKeySequence const key = actions[row]->shortcut();
        if (key.isEmpty())
            continue;
        QString const name = key.toString(QKeySequence::PortableText);
        // Portable names are compared, so two actions that show the same key fail here, before
        // that key is even sent.
        QVERIFY2(!seen.contains(name), qPrintable(name + " is shared"));
        seen << name;
        // The sequence is sent to the window; exactly one triggered signal is expected, from the
        // action whose row is being visited.
        QTest::keySequence(window.get(), key);
        // Every spy is checked, so a key that fires its own action and another one as well fails,
        // naming the other action.
        for (int other = 0; other < CMainWindow::ActionCount; ++other)
            QVERIFY2(spies[std::size_t(other)]->count() == (other == row ? 1 : 0),
                     qPrintable(QString("%1 fired %2").arg(name, actions[other]->text())));
        // Only the firing row's spy holds a count; clearing it leaves every spy at zero for the
        // next key.
        spies[std::size_t(row)]->clear();
    }
    // If no action had a shortcut, the loop would pass without checking anything; this check rules
    // that out.
    QVERIFY(!seen.isEmpty());
}

void TestMainWindow::menus_data()
{
    // path lists the menu titles followed from the menu bar, and is empty for the bar itself.
    // contents is what Describe reports for that menu: a bracketed text stands for a submenu and
    // "|" for a separator.
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("contents");

    QTest::newRow("menu bar") << QStringList()
                              << QStringList{"[&File]", "[&Edit]", "[&Icon Library]", "[&View]", "[&Help]"};
    // Open Recent is a submenu with no ampersand, so it takes no Alt letter.
    QTest::newRow("File") << QStringList{"&File"}
                          << QStringList{"New Icon Library", "Open...", "Close", "[Open Recent]", "|", "Save",
                                         "Save as...", "|", "[&Import]", "[&Export]", "|", "E&xit"};
    QTest::newRow("File, Import") << QStringList{"&File", "&Import"}
                                  << QStringList{"Add Icons (ICO,ICNS,ICL,DLL)...",
                                                 "Import Icons from 20+ Formats Image...",
                                                 "Import Icons from Folder on Local Computer..."};
    QTest::newRow("File, Export") << QStringList{"&File", "&Export"}
                                  << QStringList{"Export as ICL (Icon Library) or DLL...",
                                                 "Export as Windows Icon (ICO)...",
                                                 "Export as Macintosh Icon (ICNS)...", "|",
                                                 "Export as BMP Image...", "Export as PNG with Transparency...",
                                                 "Export as CompuServe GIF (optimized for the Web)...",
                                                 "Export as JPEG 2000 with Transparency (JP2)...", "|",
                                                 "Export as 10+ Formats Image..."};
    QTest::newRow("Edit") << QStringList{"&Edit"}
                          << QStringList{"Undelete", "|", "Copy", "Cut", "Paste", "Delete", "|", "Select All",
                                         "Invert Selection", "|", "Rename", "|", "Auto Transparent"};
    QTest::newRow("Icon Library") << QStringList{"&Icon Library"}
                                  << QStringList{"Sort By Name", "|", "Add Icons (ICO,ICNS,ICL,DLL)...",
                                                 "Import Icons from 20+ Formats Image...",
                                                 "Import Icons from Folder on Local Computer...", "|",
                                                 "Export as ICL (Icon Library) or DLL...",
                                                 "Export as Windows Icon (ICO)...",
                                                 "Export as Macintosh Icon (ICNS)...",
                                                 "Export as 10+ Formats Image...", "|", "Delete &Duplicate Icons"};
    QTest::newRow("View") << QStringList{"&View"}
                          << QStringList{"16x16", "32x32", "48x48", "All Formats in Raw", "Special Format", "|",
                                         "Icon Information", "|", "Main ToolBar", "Search Bar", "Status Bar"};
    QTest::newRow("Help") << QStringList{"&Help"}
                          << QStringList{"&Help", "|", "&Check for Updates...", "&Report a Bug...",
                                         "Norvane Home Page", "Pictavo Home &Page", "|", "&About..."};
}

void TestMainWindow::menus()
{
    QFETCH(QStringList, path);
    QFETCH(QStringList, contents);

    auto window = Shown();
    QWidget* menu = window->menuBar();
    for (QString const& title : path) {
        // MenuNamed looks up a submenu by its title, ampersand included, under the widget found so
        // far; a missing title stops the test and names that title.
        menu = MenuNamed(menu, title);
        QVERIFY2(menu, qPrintable(title));
    }
    // Describe turns the actions into strings in their order, so a moved, added or missing entry
    // fails the compare.
    QCOMPARE(Describe(menu->actions()), contents);
}

void TestMainWindow::barsHoldTheirActionsInOrder()
{
    auto window = Shown();
    // The list view's menu keeps its own export order, with PNG, GIF and JPEG 2000 before BMP,
    // unlike the File, Export menu.
    QCOMPARE(Describe(window->iconList()->menu.actions()),
             (QStringList{"Undelete", "Delete", "Copy", "Cut", "Paste", "|", "Export as Windows Icon (ICO)...",
                          "Export as Macintosh Icon (ICNS)...", "Export as PNG with Transparency...",
                          "Export as CompuServe GIF (optimized for the Web)...",
                          "Export as JPEG 2000 with Transparency (JP2)...", "Export as BMP Image...",
                          "Export as 10+ Formats Image...", "|", "Rename", "|", "Auto Transparent"}));
    // The Standard bar uses short texts such as "New", "Sort" and "Back Color"; Import and Export
    // each appear as a label followed by a button named after its default action.
    QCOMPARE(Describe(window->standardToolBar()->actions()),
             (QStringList{"New", "Open...", "Save", "Close", "|", "Copy", "Cut", "Delete", "Paste", "|", "Sort",
                          "Rename", "Icon Info", "Back Color", "|", "label:Import:",
                          "button:Add Icons (ICO,ICNS,ICL,DLL)...", "|", "label:Export:",
                          "button:Export as ICL (Icon Library) or DLL..."}));
    QCOMPARE(window->standardToolBar()->windowTitle(), QString("Standard"));
    // findChildren searches all descendants, so the count of two already includes the Find bar
    // inside the central widget; any third toolbar fails.
    QCOMPARE(window->findChildren<QToolBar*>().size(), 2);
    QCOMPARE(window->toolBarArea(window->standardToolBar()), Qt::TopToolBarArea);
    QCOMPARE(Describe(window->importToolButton()->menu()->actions()),
             (QStringList{"Add Icons (ICO,ICNS,ICL,DLL)...", "Import Icons from 20+ Formats Image...",
                          "Import Icons from Folder on Local Computer..."}));
    QCOMPARE(Describe(window->exportToolButton()->menu()->actions()),
             (QStringList{"Export as ICL (Icon Library) or DLL...", "Export as Windows Icon (ICO)...",
                          "Export as Macintosh Icon (ICNS)...", "|", "Export as BMP Image...",
                          "Export as PNG with Transparency...",
                          "Export as CompuServe GIF (optimized for the Web)...",
                          "Export as JPEG 2000 with Transparency (JP2)...", "|",
                          "Export as 10+ Formats Image..."}));
    // MenuButtonPopup splits the button: its body runs the default action and its arrow opens the
    // menu, which storedDefaultAction relies on.
    QCOMPARE(window->importToolButton()->popupMode(), QToolButton::MenuButtonPopup);

    // The Find bar stands at the top of the central widget, above the list view.
    QToolBar* find = window->findToolBar();
    QCOMPARE(find->windowTitle(), QString("Find"));
    // The Find bar and the list view are both children of the central widget, so their geometries
    // share one coordinate system and can be compared directly.
    QCOMPARE(find->parentWidget(), window->centralWidget());
    QCOMPARE(window->iconList()->parentWidget(), window->centralWidget());
    QVERIFY(find->geometry().bottom() < window->iconList()->geometry().top());
    QCOMPARE(find->iconSize(), QSize(16, 16));
    QCOMPARE(Describe(find->actions()),
             (QStringList{"label: Look For: ", "search", "|", "label: View Style: ", "16x16", "32x32", "48x48",
                          "All Formats in Raw", "Special Format", "combo"}));
    // The combo box is at least 110 pixels wide, and the user can only pick from its items, not
    // type into it.
    QCOMPARE(window->formatComboBox()->minimumWidth(), 110);
    QVERIFY(!window->formatComboBox()->isEditable());
    // The search field's completer draws on the same model the list view shows, so it offers the
    // names of the listed icons.
    QCOMPARE(window->searchField()->completer()->model(), window->iconList()->model());

    // Only the menu role of the update check differs; the background-colour row sits nowhere.
    for (int row = 0; row < CMainWindow::ActionCount; ++row) {
        // On macOS the menu role decides whether an entry moves into the application menu; only
        // the update check is placed by role, and every other row keeps Qt's default text
        // heuristic.
        QAction::MenuRole const role = row == CMainWindow::RowCheckForUpdates ? QAction::ApplicationSpecificRole
                                                                               : QAction::TextHeuristicRole;
        QCOMPARE(window->action(row)->menuRole(), role);
    }
    // associatedObjects lists the widgets an action was added to; an empty list means the
    // background-colour row is in no menu and on no bar.
    QVERIFY(window->action(CMainWindow::RowChangeBackColor)->associatedObjects().isEmpty());

    // Status bar: Total, Selection, Modified at the right-hand end.
    QLabel* total = window->totalStatusLabel();
    QLabel* selection = window->selectionStatusLabel();
    QLabel* modified = window->modifiedStatusLabel();
    // The widths are fixed in pixels: 110 for the total, 200 for the selection and 60 for the
    // modified mark, and their x positions must rise in that order.
    QCOMPARE(total->width(), 110);
    QCOMPARE(selection->width(), 200);
    QCOMPARE(modified->width(), 60);
    QVERIFY(total->x() < selection->x() && selection->x() < modified->x());
    QCOMPARE(modified->alignment(), Qt::AlignCenter);
    // The size grip sits at the right-hand end of the status bar, past the three labels.
    QVERIFY(window->statusBar()->isSizeGripEnabled());
}

void TestMainWindow::storedDefaultAction_data()
{
    // An invalid variant leaves the key unwritten. As the cases below show, the valid import rows
    // are 25 to 27 and the valid export rows are 28 to 35, and anything else falls back to 25 and
    // 28.
    QTest::addColumn<QVariant>("storedImport");
    QTest::addColumn<QVariant>("storedExport");
    QTest::addColumn<int>("importRow");
    QTest::addColumn<int>("exportRow");

    QTest::newRow("nothing stored") << QVariant() << QVariant() << 25 << 28;
    QTest::newRow("the folder import and the JPEG 2000 export") << QVariant(27) << QVariant(34) << 27 << 34;
    QTest::newRow("the last rows of both menus") << QVariant(27) << QVariant(35) << 27 << 35;
    // Each value lies outside its own menu: 3 comes before the import rows, and 27, though an
    // import row, comes before the export rows.
    QTest::newRow("a row before either menu") << QVariant(3) << QVariant(27) << 25 << 28;
    // 28 is the first export row and so lies outside the import rows, while 36 lies after the
    // export rows.
    QTest::newRow("a row after either menu") << QVariant(28) << QVariant(36) << 25 << 28;
    // Negative rows, -1 for import and -28 for export, fall back as well.
    QTest::newRow("negative rows") << QVariant(-1) << QVariant(-28) << 25 << 28;
    // Text that does not read as a number falls back to the first row of each menu.
    QTest::newRow("text that is no number") << QVariant("folder") << QVariant("jp2") << 25 << 28;
}

void TestMainWindow::storedDefaultAction()
{
    QFETCH(QVariant, storedImport);
    QFETCH(QVariant, storedExport);
    QFETCH(int, importRow);
    QFETCH(int, exportRow);

    // The settings are written before Shown, so the window reads them while it is built.
    if (storedImport.isValid())
        QSettings().setValue("LastImportAction", storedImport);
    if (storedExport.isValid())
        QSettings().setValue("LastExportAction", storedExport);
    auto window = Shown();
    // The stored row decides both the tool button's default action and the entry its menu marks as
    // the default.
    QCOMPARE(window->importToolButton()->defaultAction(), window->action(importRow));
    QCOMPARE(window->importToolButton()->menu()->defaultAction(), window->action(importRow));
    QCOMPARE(window->exportToolButton()->defaultAction(), window->action(exportRow));
    QCOMPARE(window->exportToolButton()->menu()->defaultAction(), window->action(exportRow));

    // A click on the button (not its arrow) runs the default action; its file dialog is cancelled.
    prompts->then(Cancelled);
    QSignalSpy triggered(window->action(exportRow), &QAction::triggered);
    QToolButton* button = window->exportToolButton();
    // Export actions are off while nothing is selected, as selectionEnabling shows for rows 28 to
    // 35, and a disabled default action would not fire on the click.
    button->defaultAction()->setEnabled(true);
    // x = 4 lies at the button's left edge, on its body and away from the menu arrow on the right;
    // y is the middle of the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    // Exactly one trigger of the expected default action; a click on the arrow would have opened
    // the menu instead.
    QCOMPARE(triggered.size(), 1);
}

void TestMainWindow::choosingFromAMenuMakesTheDefault()
{
    auto window = Shown();
    QMenu* menu = window->importToolButton()->menu();
    // Emitting the menu's triggered signal does not run the action itself; only the window's
    // handling of that signal reacts, as it would to the user's choice.
    emit menu->triggered(window->action(CMainWindow::RowImportFolder));
    QCOMPARE(window->importToolButton()->defaultAction(), window->action(CMainWindow::RowImportFolder));
    QCOMPARE(menu->defaultAction(), window->action(CMainWindow::RowImportFolder));
    // The choice is stored at once as its row number, 27 for the folder import.
    QCOMPARE(QSettings().value("LastImportAction").toInt(), 27);

    menu = window->exportToolButton()->menu();
    emit menu->triggered(window->action(CMainWindow::RowExportGif));
    QCOMPARE(window->exportToolButton()->defaultAction(), window->action(CMainWindow::RowExportGif));
    // The export choice is stored the same way, 35 for the GIF export.
    QCOMPARE(QSettings().value("LastExportAction").toInt(), 35);

    // The next start restores both.
    window.reset();
    // Resetting destroys the first window before Shown builds a new one, which reads both stored
    // rows back.
    window = Shown();
    QCOMPARE(window->importToolButton()->defaultAction(), window->action(CMainWindow::RowImportFolder));
    QCOMPARE(window->exportToolButton()->defaultAction(), window->action(CMainWindow::RowExportGif));
}

void TestMainWindow::barsFromTheSettings_data()
{
    QTest::addColumn<QVariantList>("stored");   // tool bar, find bar, status bar, button style
    QTest::addColumn<bool>("toolBarShown");
    QTest::addColumn<bool>("findBarShown");
    QTest::addColumn<bool>("statusBarShown");
    QTest::addColumn<int>("buttonStyle");

    // With nothing stored every bar shows and the toolbar buttons show icons only.
    QTest::newRow("nothing stored") << QVariantList{QVariant(), QVariant(), QVariant(), QVariant()} << true << true
                                    << true << int(Qt::ToolButtonIconOnly);
    QTest::newRow("every bar hidden") << QVariantList{false, false, false, "IconOnly"} << false << false << false
                                      << int(Qt::ToolButtonIconOnly);
    QTest::newRow("only the find bar hidden, text under icons")
        << QVariantList{true, false, true, "TextUnderIcon"} << true << false << true
        << int(Qt::ToolButtonTextUnderIcon);
    // Style names are matched with exact case: "iconOnly" is not "IconOnly" and yields text under
    // icons, like any unknown text.
    QTest::newRow("a style differing in letter case gets text") << QVariantList{true, true, false, "iconOnly"}
                                                                << true << true << false
                                                                << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("an unknown style gets text") << QVariantList{true, true, true, "Whatever"} << true << true << true
                                                << int(Qt::ToolButtonTextUnderIcon);
}

void TestMainWindow::barsFromTheSettings()
{
    QFETCH(QVariantList, stored);
    QFETCH(bool, toolBarShown);
    QFETCH(bool, findBarShown);
    QFETCH(bool, statusBarShown);
    QFETCH(int, buttonStyle);

    // The keys follow the order of the stored column: tool bar, find bar, status bar, button
    // style.
    char const* const keys[] = {"IsMainToolBarShow", "IsSearchBarShow", "IsStatusBarShow", "ToolBar/ButtonStyle"};
    for (int i = 0; i < 4; ++i) {
        // An invalid entry leaves its key unwritten, so the window's default applies to it.
        if (stored.at(i).isValid())
            QSettings().setValue(keys[i], stored.at(i));
    }
    auto window = Shown();
    QCOMPARE(window->standardToolBar()->isVisible(), toolBarShown);
    QCOMPARE(window->findToolBar()->isVisible(), findBarShown);
    QCOMPARE(window->statusBar()->isVisible(), statusBarShown);
    QCOMPARE(int(window->standardToolBar()->toolButtonStyle()), buttonStyle);
    // Each View menu toggle must start checked exactly when its bar starts visible.
    QCOMPARE(window->action(CMainWindow::RowMainToolBar)->isChecked(), toolBarShown);
    QCOMPARE(window->action(CMainWindow::RowSearchBar)->isChecked(), findBarShown);
    QCOMPARE(window->action(CMainWindow::RowStatusBar)->isChecked(), statusBarShown);
    // With the Find bar hidden, the list view moves up to the top of the central widget; a margin
    // of one pixel is allowed.
    if (!findBarShown)
        QVERIFY(window->iconList()->geometry().top() <= 1);
}

void TestMainWindow::toggleBarsStoresOnClose()
{
    auto window = Shown();
    QAction* toolBarToggle = window->action(CMainWindow::RowMainToolBar);
    // The first trigger hides the toolbar and clears its mark; the second brings both back, so the
    // stored value should end as true.
    toolBarToggle->trigger();
    QVERIFY(window->standardToolBar()->isHidden());
    QVERIFY(!toolBarToggle->isChecked());
    toolBarToggle->trigger();
    QVERIFY(window->standardToolBar()->isVisible());
    QVERIFY(toolBarToggle->isChecked());

    window->action(CMainWindow::RowSearchBar)->trigger();
    window->action(CMainWindow::RowStatusBar)->trigger();
    QVERIFY(window->findToolBar()->isHidden());
    QVERIFY(window->statusBar()->isHidden());
    // Nothing is written while toggling: the key is still absent until the window closes.
    QVERIFY(!QSettings().contains("IsSearchBarShow"));

    // close must succeed, and it is closing that writes the three visibilities, as booleans.
    QVERIFY(window->close());
    QSettings settings;
    QCOMPARE(settings.value("IsMainToolBarShow"), QVariant(true));
    QCOMPARE(settings.value("IsSearchBarShow"), QVariant(false));
    QCOMPARE(settings.value("IsStatusBarShow"), QVariant(false));

    // A new window reads the stored false, so it starts with the Find bar hidden and its View
    // entry unchecked.
    window.reset();
    window = Shown();
    QVERIFY(window->findToolBar()->isHidden());
    QVERIFY(!window->action(CMainWindow::RowSearchBar)->isChecked());
}

namespace {

// Opens the tool bar's context menu, notes its entries with their check marks and chooses the
// entry of the given text (none when empty).
QStringList RunToolBarMenu(QToolBar* toolBar, QString const& choice)
{
    QStringList seen;
    // The zero-delay timer is queued before the context menu event is sent; it fires inside the
    // menu's own event loop, once the popup is showing.
    QTimer::singleShot(0, [&seen, choice] {
        // If no popup is active, the lambda does nothing and seen stays empty.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            seen << (action->isSeparator() ? "|" : action->text() + (action->isChecked() ? " *" : ""));
        for (QAction* action : menu->actions()) {
            if (!choice.isEmpty() && action->text() == choice) {
                // A click at the centre of the entry's rectangle chooses it as a user would, and
                // the menu closes with the choice.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        // With no choice, or one that matches no entry, the menu is closed without choosing
        // anything.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), toolBar->mapToGlobal(QPoint(5, 5)));
    // sendEvent returns only after the menu has closed, so seen, captured by reference, is
    // complete by the time it is returned.
    QApplication::sendEvent(toolBar, &event);
    return seen;
}

}

void TestMainWindow::toolBarContextMenu()
{
    // "iconOnly" differs from "IconOnly" in case, so the bar starts with text under its icons and
    // the menu marks All Text Labels.
    QSettings().setValue("ToolBar/ButtonStyle", "iconOnly");
    auto window = Shown();
    QToolBar* toolBar = window->standardToolBar();
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(RunToolBarMenu(toolBar, QString()),
             (QStringList{"Small Icons *", "Large Icons", "|", "No Text Labels", "All Text Labels *"}));

    // Choosing Large Icons stores 1 and sets 24x24 icons; the returned list still holds its five
    // entries.
    QCOMPARE(RunToolBarMenu(toolBar, "Large Icons").size(), 5);
    QCOMPARE(QSettings().value("ToolBar/IconSize").toInt(), 1);
    QCOMPARE(toolBar->iconSize(), QSize(24, 24));
    // The list shows Large Icons marked from the previous choice. Choosing All Text Labels,
    // already in force, rewrites the stored style in its exact spelling.
    QCOMPARE(RunToolBarMenu(toolBar, "All Text Labels"),
             (QStringList{"Small Icons", "Large Icons *", "|", "No Text Labels", "All Text Labels *"}));
    QCOMPARE(QSettings().value("ToolBar/ButtonStyle").toString(), QString("TextUnderIcon"));
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    RunToolBarMenu(toolBar, "Small Icons");
    // Choosing Small Icons brings the bar back to 16x16 icons.
    QCOMPARE(toolBar->iconSize(), QSize(16, 16));
    // The marks are read before the click, so All Text Labels is still marked in the returned list
    // while No Text Labels is being chosen.
    QCOMPARE(RunToolBarMenu(toolBar, "No Text Labels"),
             (QStringList{"Small Icons *", "Large Icons", "|", "No Text Labels", "All Text Labels *"}));
    QCOMPARE(QSettings().value("ToolBar/ButtonStyle").toString(), QString("IconOnly"));
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // The earlier Small Icons choice left the stored size at 0.
    QCOMPARE(QSettings().value("ToolBar/IconSize").toInt(), 0);
}

void TestMainWindow::toolBarIconSizeFromTheSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("marks");

    // With no style stored the bar shows icons only, so No Text Labels is marked in both lists.
    QStringList const small{"Small Icons *", "Large Icons", "|", "No Text Labels *", "All Text Labels"};
    QStringList const large{"Small Icons", "Large Icons *", "|", "No Text Labels *", "All Text Labels"};
    // Nothing stored gives 16x16 icons, which matches the Small Icons mark.
    QTest::newRow("nothing stored: small, as the menu marks") << QVariant() << QSize(16, 16) << small;
    QTest::newRow("small icons stored") << QVariant(0) << QSize(16, 16) << small;
    QTest::newRow("large icons stored") << QVariant(1) << QSize(24, 24) << large;
}

// The size the context menu marks is the size the toolbar starts with.
void TestMainWindow::toolBarIconSizeFromTheSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(QSize, size);
    QFETCH(QStringList, marks);

    if (stored.isValid())
        QSettings().setValue("ToolBar/IconSize", stored);
    auto window = Shown();
    QToolBar* toolBar = window->standardToolBar();
    QCOMPARE(toolBar->iconSize(), size);
    QCOMPARE(RunToolBarMenu(toolBar, QString()), marks);
}

void TestMainWindow::toolBarMenuMarksTheStyleShown_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("buttonStyle");

    // Apart from nothing stored, only the exact "IconOnly" yields icons only; every other
    // spelling, and any unknown text, yields text under icons.
    QTest::newRow("nothing stored") << QVariant() << int(Qt::ToolButtonIconOnly);
    QTest::newRow("icons only") << QVariant("IconOnly") << int(Qt::ToolButtonIconOnly);
    QTest::newRow("text under icons") << QVariant("TextUnderIcon") << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("icons only in other letter case") << QVariant("iconOnly") << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("icons only in small letters") << QVariant("icononly") << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("text under icons in small letters") << QVariant("textundericon")
                                                       << int(Qt::ToolButtonTextUnderIcon);
    QTest::newRow("an unknown style") << QVariant("textonly") << int(Qt::ToolButtonTextUnderIcon);
}

// Whatever text is stored, the context menu marks the button style the toolbar shows.
void TestMainWindow::toolBarMenuMarksTheStyleShown()
{
    QFETCH(QVariant, stored);
    QFETCH(int, buttonStyle);

    if (stored.isValid())
        QSettings().setValue("ToolBar/ButtonStyle", stored);
    auto window = Shown();
    QToolBar* toolBar = window->standardToolBar();
    QCOMPARE(int(toolBar->toolButtonStyle()), buttonStyle);
    bool const iconOnly = buttonStyle == Qt::ToolButtonIconOnly;
    // mid(3) skips the two icon-size entries and the separator, leaving the two style entries, of
    // which exactly one must be marked.
    QCOMPARE(RunToolBarMenu(toolBar, QString()).mid(3),
             (QStringList{iconOnly ? "No Text Labels *" : "No Text Labels",
                          iconOnly ? "All Text Labels" : "All Text Labels *"}));
}

namespace {

// The toolbar's own entry in the menu that a right click on the window's bars opens.
QAction* StandardEntry(QMenu const& menu)
{
    // Entries are matched by text: the toolbar's window title, "Standard", gives its toggle entry
    // that text. The function returns null when no entry matches.
    for (QAction* action : menu.actions()) {
        if (action->text() == "Standard")
            return action;
    }
    return nullptr;
}

}

void TestMainWindow::toolBarsOwnToggleKeepsTheViewMenuInStep()
{
    auto window = Shown();
    QToolBar* toolBar = window->standardToolBar();
    QAction* viewEntry = window->action(CMainWindow::RowMainToolBar);
    // createPopupMenu builds a new menu on each call and the caller owns it, hence the unique_ptr.
    std::unique_ptr<QMenu> barMenu(window->createPopupMenu());
    // This entry is the toolbar's own toggle view action, which the View menu's Main ToolBar row
    // must follow.
    QAction* ownEntry = StandardEntry(*barMenu);
    QVERIFY(ownEntry);
    QVERIFY(ownEntry->isChecked());

    // Hiding the bar through its own entry must also clear the View entry's mark, and showing it
    // must set the mark again.
    ownEntry->trigger();
    QVERIFY(toolBar->isHidden());
    QVERIFY(!viewEntry->isChecked());
    ownEntry->trigger();
    QVERIFY(toolBar->isVisible());
    QVERIFY(viewEntry->isChecked());

    // The other way round, and the stored visibility is what was last shown.
    viewEntry->trigger();
    QVERIFY(toolBar->isHidden());
    QVERIFY(!ownEntry->isChecked());
    viewEntry->trigger();
    QVERIFY(ownEntry->isChecked());
    // The state last shown, visible, is what close stores.
    QVERIFY(window->close());
    QCOMPARE(QSettings().value("IsMainToolBarShow"), QVariant(true));

    // QMainWindow gives this menu the window as its parent, so the menu is released before the
    // window; deleting the window first would also delete the menu held by the unique_ptr.
    barMenu.reset();
    window.reset();
    window = Shown();
    barMenu.reset(window->createPopupMenu());
    // This time only the toolbar's own entry hides the bar; the View entry must still follow, and
    // closing must store false.
    StandardEntry(*barMenu)->trigger();
    QVERIFY(!window->action(CMainWindow::RowMainToolBar)->isChecked());
    QVERIFY(window->close());
    QCOMPARE(QSettings().value("IsMainToolBarShow"), QVariant(false));

    barMenu.reset();
    window.reset();
    window = Shown();
    // A third window reads the stored false and starts with the bar hidden and its View entry
    // unmarked.
    QVERIFY(window->standardToolBar()->isHidden());
    QVERIFY(!window->action(CMainWindow::RowMainToolBar)->isChecked());
}

namespace {

// Takes a row and its icon out of the view and the library, as a deletion does; the caller
// owns the icon.
CDataIcon* TakeRow(CMainWindow& window, int row)
{
    // takeItem removes the row from the view without deleting the item; the icon is read from the
    // item before the item is deleted.
    QListWidgetItem* item = window.iconList()->takeItem(row);
    CDataIcon* icon = window.iconList()->GetRowIcon(item);
    delete item;
    QList<CDataIcon*> taken{icon};
    // Take expects a list, so the single icon is wrapped in one before it leaves the library.
    window.library().Take(taken);
    return icon;
}

QStringList ComboTexts(QComboBox const* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        // Each item becomes its text followed by its width, height and depth roles, e.g. "48x48
        // 256 [48 48 8]", so the text and the data are checked together.
        texts << QString("%1 [%2 %3 %4]")
                     .arg(combo->itemText(i))
                     .arg(combo->itemData(i, CMainWindow::FormatWidthRole).toInt())
                     .arg(combo->itemData(i, CMainWindow::FormatHeightRole).toInt())
                     .arg(combo->itemData(i, CMainWindow::FormatDepthRole).toInt());
    }
    return texts;
}

}

void TestMainWindow::formatComboOrder()
{
    QString const path = dir->filePath("formats.icl");
    // The three icons hold nine different formats between them: two in a, two in b and five in c.
    QVERIFY(WriteLibrary(path, {Icon("a", {{48, 48, 32}, {48, 48, 8}}), Icon("b", {{256, 256, 32}, {16, 32, 8}}),
                                Icon("c", {{32, 32, 32}, {32, 16, 8}, {1, 1, 1}, {16, 16, 4}, {24, 24, 24}})}));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    // The order runs from most pixels to fewest: 256x256 (65536), the two 48x48 formats (2304
    // each, 32 bits before 8), 32x32 (1024), 24x24 (576), 16x32 and 32x16 (512 each), 16x16 (256)
    // and 1x1. The names read depth 32 as RGB/A, 24 as RGB, 8 as 256, 4 as 16 and 1 as Mono.
    QCOMPARE(ComboTexts(window->formatComboBox()),
             (QStringList{"256x256 RGB/A [256 256 32]", "48x48 RGB/A [48 48 32]", "48x48 256 [48 48 8]",
                          "32x32 RGB/A [32 32 32]", "24x24 RGB [24 24 24]", "16x32 256 [16 32 8]",
                          "32x16 256 [32 16 8]", "16x16 16 [16 16 4]", "1x1 Mono [1 1 1]"}));
    // The combo stays disabled because the special view style is not in force.
    QVERIFY(!window->formatComboBox()->isEnabled());
}

void TestMainWindow::formatComboFollowsTheLibrary()
{
    QString const path = dir->filePath("formats.icl");
    // The formats are 48x48 at 32 bits (shared by big and small), 16x16 at 32 bits and 24x24 at 8
    // bits: three items, in the order 48x48, 24x24, 16x16.
    QVERIFY(WriteLibrary(path, {Icon("big", {{48, 48, 32}}), Icon("small", {{16, 16, 32}, {48, 48, 32}}),
                                Icon("odd", {{24, 24, 8}})}));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    QComboBox* combo = window->formatComboBox();
    CWidgetIconList* view = window->iconList();
    QCOMPARE(combo->count(), 3);

    // Choosing an item applies it at once in the special view style.
    window->action(CMainWindow::RowViewSpecial)->trigger();
    // View style 4 is the special style, the only one in which the combo is enabled.
    QCOMPARE(view->GetViewStyle(), 4);
    QVERIFY(combo->isEnabled());
    QVERIFY(window->action(CMainWindow::RowViewSpecial)->isChecked());
    // Index 2 is 16x16 at 32 bits and the view takes it at once: big has no 16x16 image and is
    // hidden, while small has one and shows.
    combo->setCurrentIndex(2);
    QCOMPARE(view->GetSpecialSize(), QSize(16, 16));
    QCOMPARE(view->GetSpecialDepth(), 32);
    QVERIFY(view->item(0)->isHidden());
    QVERIFY(!view->item(1)->isHidden());

    // The last icon of the chosen format leaves the library: the first item is chosen and applied.
    CDataIcon* small = TakeRow(*window, 1);
    QCOMPARE(ComboTexts(combo), (QStringList{"48x48 RGB/A [48 48 32]", "24x24 256 [24 24 8]"}));
    // With 16x16 gone the list shrinks to two items; index 0, 48x48, is chosen and applied, so big
    // shows again.
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(view->GetSpecialSize(), QSize(48, 48));
    QVERIFY(!view->item(0)->isHidden());

    // A change that keeps the formats keeps the current one.
    combo->setCurrentIndex(1);
    // SetModified stands for a library change that leaves the formats as they were, so index 1,
    // 24x24 at 8 bits, stays chosen and applied.
    window->library().SetModified(true);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(view->GetSpecialSize(), QSize(24, 24));
    QCOMPARE(view->GetSpecialDepth(), 8);

    // The icon back at the end brings the 16x16 format back; the chosen one stays chosen.
    window->library().Add(small);
    // Icons2ListItems builds the view row for the icon at the library's last index, the one just
    // added back.
    view->Icons2ListItems(window->library().icons.size() - 1, -1);
    QCOMPARE(combo->count(), 3);
    // The combo has three items again, and its current text still names 24x24 at 8 bits, now
    // standing between 48x48 and 16x16.
    QCOMPARE(combo->currentText(), QString("24x24 256"));
    QCOMPARE(view->GetSpecialSize(), QSize(24, 24));

    // Another view style disables the combo box.
    window->action(CMainWindow::RowView32)->trigger();
    QVERIFY(!combo->isEnabled());
    QVERIFY(!window->action(CMainWindow::RowViewSpecial)->isChecked());
}

void TestMainWindow::specialFormatWithoutIcons()
{
    auto window = Shown();
    QComboBox* combo = window->formatComboBox();
    // With no library open the combo box has no items.
    QCOMPARE(combo->count(), 0);
    window->action(CMainWindow::RowViewSpecial)->trigger();
    CWidgetIconList* view = window->iconList();
    QCOMPARE(view->GetViewStyle(), 4);
    // With no item to apply, the special size is 0x0 and the depth 0, yet the combo is enabled
    // because the special style is in force.
    QCOMPARE(view->GetSpecialSize(), QSize(0, 0));
    QCOMPARE(view->GetSpecialDepth(), 0);
    QVERIFY(combo->isEnabled());

    // Choosing it again changes nothing and keeps its mark.
    window->action(CMainWindow::RowViewSpecial)->trigger();
    QVERIFY(window->action(CMainWindow::RowViewSpecial)->isChecked());

    QString const path = dir->filePath("later.icl");
    QVERIFY(WriteLibrary(path, {Icon("x", {{32, 32, 8}, {48, 48, 32}})}));
    // Opening a library fills the combo and chooses and applies its first item, 48x48 at 32 bits,
    // which ranks before 32x32 at 8 bits; icon x has a 48x48 image and shows.
    QVERIFY(window->OpenFile(path));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(view->GetSpecialSize(), QSize(48, 48));
    QCOMPARE(view->GetSpecialDepth(), 32);
    QVERIFY(!view->item(0)->isHidden());
}

void TestMainWindow::documentEnabling()
{
    auto window = Shown();
    auto enabled = [&window](int row) { return window->action(row)->isEnabled(); };
    // At start no library file is bound: Save, Close, duplicate removal, Undelete and Paste are
    // off, Save as and Select All are on, and the title is the bare program name.
    QVERIFY(!enabled(CMainWindow::RowSave));
    QVERIFY(!enabled(CMainWindow::RowClose));
    QVERIFY(!enabled(CMainWindow::RowDeleteDuplicates));
    QVERIFY(!enabled(CMainWindow::RowUndelete));
    QVERIFY(!enabled(CMainWindow::RowPaste));
    QVERIFY(enabled(CMainWindow::RowSaveAs));
    QVERIFY(enabled(CMainWindow::RowSelectAll));
    QCOMPARE(window->totalStatusLabel()->text(), QString("Total 0 Icons"));
    QCOMPARE(window->modifiedStatusLabel()->text(), QString());
    QCOMPARE(window->selectionStatusLabel()->text(), QString());
    QCOMPARE(window->windowTitle(), QString("Pictavo"));

    // Two equal icons: no duplicate removal yet; a third icon allows it.
    QString const path = dir->filePath("twins.icl");
    CDataIcon* twin = Icon("twin", {{16, 16, 32}}, 7);
    // The second icon is a copy of the first, so the library holds two equal icons.
    QVERIFY(WriteLibrary(path, {twin, new CDataIcon(*twin)}));
    QVERIFY(window->OpenFile(path));
    // A freshly opened library is unmodified, so Save stays off while Close comes on.
    QVERIFY(!enabled(CMainWindow::RowSave));
    QVERIFY(enabled(CMainWindow::RowClose));
    QVERIFY(!enabled(CMainWindow::RowDeleteDuplicates));
    QCOMPARE(window->totalStatusLabel()->text(), QString("Total 2 Icons"));
    window->library().Add(Icon("third", {{16, 16, 32}}));
    // The new icon at library index 2 gets its view row; the library is now modified, so Save and
    // the Modified label come on.
    window->iconList()->Icons2ListItems(2, -1);
    QVERIFY(enabled(CMainWindow::RowDeleteDuplicates));
    QVERIFY(enabled(CMainWindow::RowSave));
    QCOMPARE(window->modifiedStatusLabel()->text(), QString("Modified"));
    QCOMPARE(window->totalStatusLabel()->text(), QString("Total 3 Icons"));
    // The title does not show the modified state.
    QCOMPARE(window->windowTitle(), QString("twins.icl - Pictavo"));

    // Every icon deleted and saved again: Close stays enabled, the library has a path.
    while (window->iconList()->count() > 0)
        delete TakeRow(*window, 0);
    // The library still has its path, so Save writes there, and reading the file back yields no
    // names.
    window->action(CMainWindow::RowSave)->trigger();
    QCOMPARE(ReadNames(path), QStringList());
    // After the save, Save turns off and the Modified label clears, while Close stays on because a
    // file is still bound.
    QVERIFY(!enabled(CMainWindow::RowSave));
    QVERIFY(enabled(CMainWindow::RowClose));
    QCOMPARE(window->totalStatusLabel()->text(), QString("Total 0 Icons"));
    QCOMPARE(window->modifiedStatusLabel()->text(), QString());

    // An untitled library that holds an icon can be closed.
    window->action(CMainWindow::RowClose)->trigger();
    // Close leaves an untitled, empty library, and Close itself turns off.
    QVERIFY(!enabled(CMainWindow::RowClose));
    window->library().Add(Icon("new", {{16, 16, 32}}));
    window->library().SetModified(false);
    // One icon in the untitled library, even with the library unmodified, turns Close back on.
    QVERIFY(enabled(CMainWindow::RowClose));
}

void TestMainWindow::selectionEnabling_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("oneOrMore");
    QTest::addColumn<bool>("twoOrMore");
    QTest::addColumn<QString>("label");

    // One selected icon shows its name and format count, which keeps the plural even for 1; two or
    // more show the number of icons, e.g. "Selection: 2 Icons".
    QTest::newRow("nothing selected") << QList<int>() << false << false << QString();
    QTest::newRow("one icon of one image") << QList<int>{0} << true << false << "Selection: solo (1 formats)";
    QTest::newRow("one icon of three images") << QList<int>{2} << true << false << "Selection: trio (3 formats)";
    QTest::newRow("two icons") << QList<int>{0, 2} << true << true << "Selection: 2 Icons";
    QTest::newRow("every icon") << QList<int>{0, 1, 2} << true << true << "Selection: 3 Icons";
}

void TestMainWindow::selectionEnabling()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, oneOrMore);
    QFETCH(bool, twoOrMore);
    QFETCH(QString, label);

    QString const path = dir->filePath("three.icl");
    // solo has one image, duo two and trio three; they are rows 0, 1 and 2 in that order.
    QVERIFY(WriteLibrary(path, {Icon("solo", {{16, 16, 32}}), Icon("duo", {{16, 16, 32}, {32, 32, 32}}),
                                Icon("trio", {{16, 16, 8}, {32, 32, 8}, {48, 48, 8}})}));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    for (int row : selected)
        window->iconList()->item(row)->setSelected(true);

    // These actions need at least one selected icon; rows 28 to 35 are the export rows that
    // storedDefaultAction uses as defaults.
    for (int row : {int(CMainWindow::RowCut), int(CMainWindow::RowCopy), int(CMainWindow::RowDelete), int(CMainWindow::RowRename),
                    int(CMainWindow::RowAutoTransparent), 28, 29, 30, 31, 32, 33, 34, 35})
        QVERIFY2(window->action(row)->isEnabled() == oneOrMore, qPrintable(window->action(row)->text()));
    // Both sorting rows need at least two selected icons.
    QCOMPARE(window->action(CMainWindow::RowSortByName)->isEnabled(), twoOrMore);
    QCOMPARE(window->action(CMainWindow::RowSort)->isEnabled(), twoOrMore);
    QCOMPARE(window->selectionStatusLabel()->text(), label);
}

namespace {

// Answers the rename dialog with the given name.
void AnswerRename(PromptScript& prompts, QString const& name)
{
    // The handler is queued on the prompt script: it finds the line edit named edName, writes the
    // name, and lets the dialog end as accepted.
    prompts.dialog([name](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("edName");
        QVERIFY(field);
        field->setText(name);
    }, QDialog::Accepted);
}

QString PlainToolTip(QWidget const* widget)
{
    // The tip is parsed as HTML, so escaped markup comes back as literal text, runs of blanks
    // collapse unless the tip keeps them, and non-breaking spaces come back as plain blanks.
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText();
}

}

void TestMainWindow::selectionLabelFollowsARename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");

    QTest::newRow("a short name shows whole") << "star" << true;
    QTest::newRow("a long name is elided") << "trader__48x48-trader_with_a_much_longer_name" << false;
}

void TestMainWindow::selectionLabelFollowsARename()
{
    QFETCH(QString, name);
    QFETCH(bool, fits);

    QString const path = dir->filePath("one.icl");
    // One icon with two formats, so the selected icon reads "(2 formats)".
    QVERIFY(WriteLibrary(path, {Icon("old", {{16, 16, 32}, {32, 32, 32}})}));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    window->iconList()->item(0)->setSelected(true);
    QLabel* label = window->selectionStatusLabel();
    QCOMPARE(label->text(), QString("Selection: old (2 formats)"));

    AnswerRename(*prompts, name);
    // The rename, answered in advance above, acts on the selected icon, and the label follows at
    // once.
    window->action(CMainWindow::RowRename)->trigger();
    QString const full = QString("Selection: %1 (2 formats)").arg(name);
    // The tooltip holds the full text whether the label is shortened or not.
    QCOMPARE(PlainToolTip(label), full);
    // The shown text must fit the label's contents width in both rows.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    // Only the short name fits whole: "Selection: star (2 formats)" shows as it is, while the long
    // name is shortened.
    QCOMPARE(label->text() == full, fits);
    if (!fits)
        QVERIFY(label->text().startsWith("Selection: trader_"));
}

void TestMainWindow::statusLabelsShowPlainText_data()
{
    QTest::addColumn<QString>("name");
    // Markup must not be rendered, %2 must not be replaced by a later QString::arg step, and two
    // blanks must not merge into one.
    QTest::newRow("markup") << "<b>bold</b>";
    QTest::newRow("a place marker") << "a%2b3";
    QTest::newRow("two blanks") << "a  b";
}

// An icon's name is shown as it is written, in the label and in its tip.
void TestMainWindow::statusLabelsShowPlainText()
{
    QFETCH(QString, name);
    QString const path = dir->filePath("markup.icl");
    QVERIFY(WriteLibrary(path, {Icon(name, {{16, 16, 32}})}));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    window->iconList()->item(0)->setSelected(true);
    QLabel* label = window->selectionStatusLabel();
    QString const full = "Selection: " + name + " (1 formats)";
    QString shown = label->text();
    // A shortened text ends in U+2026, the horizontal ellipsis, which is dropped before the
    // comparison.
    if (shown.endsWith(QChar(0x2026)))
        shown.chop(1);
    // The shown part must be a prefix of the full text that is longer than "Selection: " (11
    // characters) plus the name, so the name shows whole; for "a  b" that means more than 15
    // characters.
    QVERIFY2(shown.size() > name.size() + 11 && full.startsWith(shown), qPrintable(label->text()));
    QCOMPARE(PlainToolTip(label), full);
    // All three status labels must treat their text as plain, whatever the name holds.
    for (QLabel const* each : {label, window->totalStatusLabel(), window->modifiedStatusLabel()})
        QCOMPARE(each->textFormat(), Qt::PlainText);
}

void TestMainWindow::viewStyleMarks()
{
    auto window = Shown();
    // The four style rows in the order of GetViewStyle's values 0 to 3.
    int const styleRows[] = {CMainWindow::RowView16, CMainWindow::RowView32, CMainWindow::RowView48,
                             CMainWindow::RowViewRaw};
    // marks reads the checked state of the seven rows from RowView16 through RowIconInfo: five
    // view-style rows, then the two icon-information rows.
    auto marks = [&window] {
        QList<bool> list;
        for (int row = CMainWindow::RowView16; row <= CMainWindow::RowIconInfo; ++row)
            list << window->action(row)->isChecked();
        return list;
    };
    for (int style = 0; style < 4; ++style) {
        window->action(styleRows[style])->trigger();
        QCOMPARE(window->iconList()->GetViewStyle(), style);
        // Both info rows must follow IsShowInfo; among the style rows, only the one just chosen is
        // marked.
        QList<bool> expected{false, false, false, false, false, window->iconList()->IsShowInfo(),
                             window->iconList()->IsShowInfo()};
        expected[style] = true;
        QCOMPARE(marks(), expected);
        // The style in force chosen again keeps its mark.
        window->action(styleRows[style])->trigger();
        QCOMPARE(marks(), expected);
    }
    bool const info = window->iconList()->IsShowInfo();
    // Triggering RowIconInfo flips the list's info display and the marks of both info rows;
    // triggering RowIconInformation then flips them back.
    window->action(CMainWindow::RowIconInfo)->trigger();
    QCOMPARE(window->iconList()->IsShowInfo(), !info);
    QCOMPARE(window->action(CMainWindow::RowIconInformation)->isChecked(), !info);
    QCOMPARE(window->action(CMainWindow::RowIconInfo)->isChecked(), !info);
    window->action(CMainWindow::RowIconInformation)->trigger();
    QCOMPARE(window->action(CMainWindow::RowIconInfo)->isChecked(), info);
}

void TestMainWindow::undeleteAndPaste()
{
    QString const path = dir->filePath("two.icl");
    QVERIFY(WriteLibrary(path, Icons({"a", "b"})));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    QVERIFY(!window->action(CMainWindow::RowUndelete)->isEnabled());
    QVERIFY(!window->action(CMainWindow::RowPaste)->isEnabled());

    // Emitting the list view's undoAvailable signal stands for a deletion that can be undone, and
    // Undelete follows it.
    emit window->iconList()->undoAvailable(true);
    QVERIFY(window->action(CMainWindow::RowUndelete)->isEnabled());
    // Binding a library empties the undo stack.
    prompts->button(QMessageBox::No);
    window->library().SetModified(true);
    window->action(CMainWindow::RowNew)->trigger();
    // After New, Undelete is off again.
    QVERIFY(!window->action(CMainWindow::RowUndelete)->isEnabled());

    // The clipboard outlives the library: Paste stays enabled after New.
    QList<CDataIcon*> copied = Icons({"copied"});
    window->iconClipboard().Add(copied);
    qDeleteAll(copied);
    QVERIFY(window->action(CMainWindow::RowPaste)->isEnabled());
    window->action(CMainWindow::RowNewLibrary)->trigger();
    QVERIFY(window->action(CMainWindow::RowPaste)->isEnabled());
    window->iconClipboard().Clear();
    window->iconClipboard().UpdateUI();
    QVERIFY(!window->action(CMainWindow::RowPaste)->isEnabled());
}

void TestMainWindow::searchFieldFilters()
{
    QString const path = dir->filePath("names.icl");
    QVERIFY(WriteLibrary(path, Icons({"my icon", "Icons", "cursor"})));
    auto window = Shown();
    QVERIFY(window->OpenFile(path));
    CWidgetIconList* view = window->iconList();
    // Typing into the search field sets the list's filter to the same text.
    window->searchField()->setText("ICON");
    QCOMPARE(view->GetFilter(), QString("ICON"));
    // The match ignores case: "ICON" keeps "my icon" and "Icons" and hides "cursor".
    QVERIFY(!view->item(0)->isHidden());
    QVERIFY(!view->item(1)->isHidden());
    QVERIFY(view->item(2)->isHidden());
    // The filter hides rows only; the total counts every icon.
    QCOMPARE(window->totalStatusLabel()->text(), QString("Total 3 Icons"));

    // Opening a library empties the search field and so the filter.
    QVERIFY(window->OpenFile(path));
    // Reopening the same file clears the field and the filter with it, so "cursor" shows again.
    QCOMPARE(window->searchField()->text(), QString());
    QCOMPARE(view->GetFilter(), QString());
    QVERIFY(!view->item(2)->isHidden());
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot of
// TestMainWindow as a test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
