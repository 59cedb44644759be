/*
 * Builds the main window from one table of action rows: each row becomes a QAction kept in actions
 * at the row's index, and its trigger goes through a QSignalMapper either to OnCommand here or to
 * the list view's own mapper, or straight to close. Menus, toolbars and the list view's context
 * menu all add these same QAction objects, so a row enabled, disabled or checked changes
 * everywhere at once. The constructor's order matters: the list view and both mappers must exist
 * before the actions, and the actions before the menus and bars. OnCommand dispatches the window's
 * commands, and an update check lives in updateCheck until its final signal.
 */
#include "ui/CMainWindow.h"

#include "app/CDataApp.h"
#include "app/CServiceUpdateCheck.h"
#include "io/CServicePrompt.h"
#include "io/SettingsKeys.h"
#include "ui/CMyToolBar.h"
#include "ui/CWidgetColorPickerPopup.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetSearchEdit.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalMapper>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Where a row's trigger goes: WindowCommand through commandMapper to OnCommand, ListCommand
// through the list view's mapper, CloseWindow straight to close, with its command ignored.
enum Receiver { WindowCommand, ListCommand, CloseWindow };

using W = CMainWindow;
using L = CWidgetIconList;

// The command of a row that no mapper delivers.
constexpr int NoCommand = -1;

// Text and tip are untranslated source strings, translated only in SetupActions; an empty
// shortcut, icon or tip means the action gets none.
struct ActionRow
{
    CMainWindow::Row row;
    char const* text;
    char const* shortcut;
    char const* icon;
    char const* tip;
    bool checkable;
    Receiver receiver;
    int command;
};

// Marks a string for extraction in the "CMainWindow" context without translating it; tr() in
// SetupActions looks it up at run time in that same context, so the two must agree.
#define TR(text) QT_TRANSLATE_NOOP("CMainWindow", text)

// One row per action; the row is the action's index and data. Only the first of the two "New"
// rows carries Ctrl+N: a shortcut held by two actions is ambiguous and fires neither.
constexpr ActionRow actionTable[CMainWindow::ActionCount] = {
    {W::RowNewLibrary, TR("New Icon Library"), "Ctrl+N", ":/images/new24.png", TR("Creates a new Icon Library (ICL)"), false, WindowCommand, W::CmdNew},
    {W::RowNew, TR("New"), "", ":/images/new24.png", TR("Creates a new Icon Library (ICL)"), false, WindowCommand, W::CmdNew},
    {W::RowOpen, TR("Open..."), "Ctrl+O", ":/images/open24.png", TR("Opens an existing file"), false, WindowCommand, W::CmdOpen},
    {W::RowSave, TR("Save"), "Ctrl+S", ":/images/save24.png", TR("Saves the active document"), false, WindowCommand, W::CmdSave},
    {W::RowSaveAs, TR("Save as..."), "", "", TR("Saves the active document with a new name"), false, WindowCommand, W::CmdSaveAs},
    {W::RowClose, TR("Close"), "Ctrl+W", ":/images/close24.png", TR("Closes the document"), false, WindowCommand, W::CmdClose},
    {W::RowCut, TR("Cut"), "Ctrl+X", ":/images/cut24.png", TR("Removes the selected items and copies them onto the Clipboard."), false, ListCommand, L::CmdCut},
    {W::RowCopy, TR("Copy"), "Ctrl+C", ":/images/copy24.png", TR("Copies the selected items to the Clipboard. To put them in the new location, use the Paste command."), false, ListCommand, L::CmdCopy},
    {W::RowPaste, TR("Paste"), "Ctrl+V", ":/images/paste24.png", TR("Inserts the items you have copied or cut into the selected location."), false, ListCommand, L::CmdPaste},
    {W::RowDelete, TR("Delete"), "Del", ":/images/delete24.png", TR("Deletes the selected items."), false, ListCommand, L::CmdDelete},
    {W::RowUndelete, TR("Undelete"), "Ctrl+Z", ":/images/undo24.png", TR("Undos the previous operation."), false, ListCommand, L::CmdUndelete},
    {W::RowSortByName, TR("Sort By Name"), "", ":/images/sort24.png", TR("Sorts Items by Name."), false, ListCommand, L::CmdSortByName},
    {W::RowSort, TR("Sort"), "", ":/images/sort24.png", TR("Sorts Items by Name."), false, ListCommand, L::CmdSortByName},
    {W::RowSelectAll, TR("Select All"), "Ctrl+A", "", TR("Selects all items in the window"), false, ListCommand, L::CmdSelectAll},
    {W::RowInvertSelection, TR("Invert Selection"), "", "", TR("Inverts selection"), false, ListCommand, L::CmdInvertSelection},
    {W::RowRename, TR("Rename"), "F2", ":/images/rename24.png", TR("Rename the selected items"), false, ListCommand, L::CmdRename},
    {W::RowDeleteDuplicates, TR("Delete &Duplicate Icons"), "", "", "", false, ListCommand, L::CmdDeleteDuplicates},
    {W::RowAutoTransparent, TR("Auto Transparent"), "", "", TR("Makes the selected icons background transparent"), false, ListCommand, L::CmdAutoTransparent},
    {W::RowView16, TR("16x16"), "1", ":/images/1616.png", TR("Displays icons using 16x16 format"), true, ListCommand, L::CmdViewStyle16},
    {W::RowView32, TR("32x32"), "3", ":/images/3216.png", TR("Displays icons using 32x32 format"), true, ListCommand, L::CmdViewStyle32},
    {W::RowView48, TR("48x48"), "4", ":/images/4816.png", TR("Displays icons using 48x48 format"), true, ListCommand, L::CmdViewStyle48},
    {W::RowViewRaw, TR("All Formats in Raw"), "A", ":/images/all16.png", TR("Displays icons using formats in raw"), true, ListCommand, L::CmdViewStyleRaw},
    {W::RowViewSpecial, TR("Special Format"), "S", ":/images/special16.png", TR("Displays icons using special format"), true, WindowCommand, W::CmdSpecialFormat},
    {W::RowIconInformation, TR("Icon Information"), "I", ":/images/info24.png", TR("Displays icon name and formats information"), true, ListCommand, L::CmdShowInfo},
    {W::RowIconInfo, TR("Icon Info"), "", ":/images/info24.png", TR("Displays icon name and formats information"), true, ListCommand, L::CmdShowInfo},
    {W::RowAddIcons, TR("Add Icons (ICO,ICNS,ICL,DLL)..."), "Alt+Shift+I", ":/filetypes/ico24.png", TR("Imports/Adds icons in the library"), false, ListCommand, L::CmdAddIconFiles},
    {W::RowImportPictures, TR("Import Icons from 20+ Formats Image..."), "Alt+Shift+M", ":/filetypes/images24.png", TR("Imports icons in the library from 20+ formats images"), false, ListCommand, L::CmdImportPictures},
    {W::RowImportFolder, TR("Import Icons from Folder on Local Computer..."), "Alt+Shift+F", ":/images/computer24.png", TR("Imports icons in the library from folder on local computer"), false, ListCommand, L::CmdImportFolder},
    {W::RowExportLibrary, TR("Export as ICL (Icon Library) or DLL..."), "Ctrl+Shift+L", ":/filetypes/icl24.png", TR("Save all icons in an external ICL or Win32 DLL file"), false, ListCommand, L::CmdSaveAsLibrary},
    {W::RowExportIco, TR("Export as Windows Icon (ICO)..."), "Ctrl+Shift+I", ":/filetypes/ico24.png", TR("Save the selected icons as external Windows Icon file"), false, ListCommand, L::CmdExportIco},
    {W::RowExportIcns, TR("Export as Macintosh Icon (ICNS)..."), "Ctrl+Shift+S", ":/filetypes/icns24.png", TR("Save the selected icons as external Macintosh Icon file"), false, ListCommand, L::CmdExportIcns},
    {W::RowExportImage, TR("Export as 10+ Formats Image..."), "Ctrl+Shift+M", ":/filetypes/images24.png", TR("Save the selected icons as external image file"), false, ListCommand, L::CmdExportImage},
    {W::RowExportBmp, TR("Export as BMP Image..."), "Ctrl+Shift+B", ":/filetypes/bmp24.png", "", false, ListCommand, L::CmdExportBmp},
    {W::RowExportPng, TR("Export as PNG with Transparency..."), "Ctrl+Shift+P", ":/filetypes/png24.png", "", false, ListCommand, L::CmdExportPng},
    {W::RowExportJp2, TR("Export as JPEG 2000 with Transparency (JP2)..."), "Ctrl+Shift+J", ":/filetypes/j2k24.png", "", false, ListCommand, L::CmdExportJp2},
    {W::RowExportGif, TR("Export as CompuServe GIF (optimized for the Web)..."), "Ctrl+Shift+G", ":/filetypes/gif24.png", "", false, ListCommand, L::CmdExportGif},
    {W::RowChangeBackColor, TR("Change Background Color"), "", ":/images/backcolor24.png", TR("Changes background color"), false, WindowCommand, W::CmdBackColor},
    {W::RowBackColor, TR("Back Color"), "", ":/images/backcolor24.png", TR("Changes background color"), false, WindowCommand, W::CmdBackColor},
    {W::RowExit, TR("E&xit"), "Alt+F4", "", TR("Quits the application; prompts to save documents"), false, CloseWindow, NoCommand},
    {W::RowMainToolBar, TR("Main ToolBar"), "", "", TR("Shows or hide main toolbar"), true, WindowCommand, W::CmdToggleToolBar},
    {W::RowSearchBar, TR("Search Bar"), "", "", TR("Shows or hide search bar"), true, WindowCommand, W::CmdToggleFindBar},
    {W::RowStatusBar, TR("Status Bar"), "", "", TR("Shows or hide status bar"), true, WindowCommand, W::CmdToggleStatusBar},
    {W::RowHelp, TR("&Help"), "F1", "", "", false, WindowCommand, W::CmdHelp},
    {W::RowCheckForUpdates, TR("&Check for Updates..."), "", "", TR("Check for new version online, download and install a patch if necessary (Internet access needed)."), false, WindowCommand, W::CmdCheckForUpdates},
    {W::RowReportBug, TR("&Report a Bug..."), "", "", "", false, WindowCommand, W::CmdReportBug},
    {W::RowCompanyHome, TR("Norvane Home Page"), "", "", "", false, WindowCommand, W::CmdCompanyHome},
    {W::RowProductHome, TR("%1 Home &Page"), "", "", "", false, WindowCommand, W::CmdProductHome},
    {W::RowAbout, TR("&About..."), "", "", TR("Displays about dialog."), false, WindowCommand, W::CmdAbout},
};

#undef TR

// The table is indexed by Row: each entry names its own row, and the compiler checks the order.
constexpr bool RowsInOrder()
{
    // Each entry must carry the row equal to its own index.
    for (int row = 0; row < CMainWindow::ActionCount; ++row)
        if (actionTable[row].row != row)
            return false;
    return true;
}
// A table shorter than ActionCount fails too: the missing entries are zero-initialised, so their
// row is 0 while their index is 1 or more.
static_assert(RowsInOrder(), "the action table's rows must follow the Row enum");

// A stored default row outside the menu's rows, or none stored, falls back to the menu's first
// row.
int StoredRow(SettingsKeys::Key<int> const& key, int first, int last)
{
    // A stored value that does not convert reads as 0, which is RowNewLibrary and lies before both
    // the import and the export ranges, so it falls back to first.
    int const row = key.Read().toInt();
    return row >= first && row <= last ? row : first;
}

}

// The list view is made before SetupActions, which uses its mapper, and the actions before the
// menus and toolbars that add them; SetupToolbars makes findBar before SetupCentralWidget lays it
// out.
CMainWindow::CMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), document(nullptr)
{
    setToolButtonStyle(Qt::ToolButtonFollowStyle);
    commandMapper = new QSignalMapper(this);
    connect(commandMapper, &QSignalMapper::mappedInt, this, &CMainWindow::OnCommand);
    // Forwards the clipboard's signal as this window's own, so listeners connect to the window
    // alone.
    connect(&clipboard, &CDataIconClipboard::pasteAvailable, this, &CMainWindow::pasteAvailable);
    iconListView = new CWidgetIconList(&clipboard, this);
    // readInPart is a member of this window and outlives the list view, which the destructor
    // deletes first.
    iconListView->SetFileReadInPart(&readInPart);
    completer.setModel(iconListView->model());
    connect(&document, &CDataIconList::iconListChanged, this, &CMainWindow::iconListChanged);
    connect(iconListView, &CWidgetIconList::undoAvailable, this, &CMainWindow::undoAvailable);
    connect(iconListView, &QListWidget::itemSelectionChanged, this, &CMainWindow::selectedChanged);
    connect(iconListView, &CWidgetIconList::viewStyleChanged, this, &CMainWindow::viewStyleChanged);
    // Sized before SetupActions, which writes every slot by row.
    actions.resize(ActionCount);
    SetupActions();
    // Read before SetupMenus, which makes the Open Recent menu.
    recentFileNames = SettingsKeys::RecentOpenFileNames.Read().toStringList();
    SetupMenus();
    SetupToolbars();
    SetupStatusbar();
    SetupCentralWidget();
    // Starts with an empty library through the same path as New and Close.
    OnCommand(CmdNew);
    // Sent after the pasteAvailable connection, so the paste actions start in the clipboard's
    // state.
    clipboard.UpdateUI();
    // Runs after the empty library is set up, so a file named on the command line is opened in its
    // place.
    OpenFromCommandLine();
    // Last, since the bars and their check actions must already exist.
    RestoreBars();
}

CMainWindow::~CMainWindow()
{
    // The list view's destructor empties its undo stack and reports it; this window, the
    // library and the clipboard must not hear of it half destroyed.
    document.disconnect(this);
    clipboard.disconnect(this);
    iconListView->disconnect(this);
    // Deleted here, not left to QWidget's child deletion: that runs in the base destructor, after
    // document, clipboard and readInPart, which the list view was given, are already destroyed.
    delete iconListView;
    delete updateCheck;
}

// --- actions ---------------------------------------------------------------------------------

void CMainWindow::SetupActions()
{
    // One QAction per table row, parented to this window.
    for (int row = 0; row < ActionCount; ++row) {
        ActionRow const& entry = actionTable[row];
        // The translation is looked up in the context TR marked the string with.
        QString text = tr(entry.text);
        // The placeholder is filled after translation, so a translator keeps %1 where the
        // application's name belongs.
        if (row == RowProductHome)
            text = text.arg(QCoreApplication::applicationName());
        // An empty icon path gives an action with text only.
        QAction* action = *entry.icon ? new QAction(QIcon(entry.icon), text, this) : new QAction(text, this);
        actions[row] = action;
        if (entry.receiver == CloseWindow) {
            connect(action, &QAction::triggered, this, &QWidget::close);
        } else {
            // A ListCommand needs the list view's mapper, so iconListView must already exist.
            QSignalMapper* mapper = entry.receiver == WindowCommand ? commandMapper : iconListView->mapper;
            connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
            // NoCommand is never mapped, because only CloseWindow rows carry it and they take the
            // branch above.
            mapper->setMapping(action, entry.command);
        }
        if (*entry.shortcut)
            action->setShortcut(QKeySequence(entry.shortcut));
        // The row as data lets a handler that gets only the QAction find which row it came from.
        action->setData(row);
        // An empty tip is left empty instead of passed through tr().
        action->setStatusTip(*entry.tip ? tr(entry.tip) : QString());
        action->setCheckable(entry.checkable);
    }
    // A checkable action flips its own mark, also when its command changes nothing (the style
    // already in force); the marks are taken from the list view again after each such command.
    for (int row : {RowView16, RowView32, RowView48, RowViewRaw, RowViewSpecial, RowIconInformation, RowIconInfo})
        connect(actions[row], &QAction::triggered, this, &CMainWindow::viewStyleChanged);
    // A rename leaves the selection as it was, but the selection label shows the name.
    connect(actions[RowRename], &QAction::triggered, this, &CMainWindow::selectedChanged);
}

// Separator is a value outside the rows; each separator is a fresh QAction owned by the target,
// while the row actions are shared.
void CMainWindow::AddRows(QWidget* target, std::initializer_list<int> rows)
{
    for (int row : rows) {
        if (row == Separator) {
            QAction* separator = new QAction(target);
            separator->setSeparator(true);
            target->addAction(separator);
        } else {
            target->addAction(actions[row]);
        }
    }
}

// Applies to the shared action, so every menu and bar holding the row follows.
void CMainWindow::EnableRows(std::initializer_list<int> rows, bool enabled)
{
    for (int row : rows)
        actions[row]->setEnabled(enabled);
}

// --- menus, toolbars, status bar -------------------------------------------------------------

void CMainWindow::SetupMenus()
{
    int const sep = Separator;
    // The list view's context menu takes the same actions as the menus, so its items enable and
    // check with them.
    AddRows(&iconListView->menu, {RowUndelete, RowDelete, RowCopy, RowCut, RowPaste, sep,
                                  RowExportIco, RowExportIcns, RowExportPng, RowExportGif, RowExportJp2,
                                  RowExportBmp, RowExportImage, sep, RowRename, sep, RowAutoTransparent});

    QMenu* file = menuBar()->addMenu(tr("&File"));
    AddRows(file, {RowNewLibrary, RowOpen, RowClose});
    // Only made here; nothing is added to it in this method.
    recentFileMenu = file->addMenu(tr("Open Recent"));
    file->addSeparator();
    AddRows(file, {RowSave, RowSaveAs});
    file->addSeparator();
    AddRows(file->addMenu(tr("&Import")), {RowAddIcons, RowImportPictures, RowImportFolder});
    AddRows(file->addMenu(tr("&Export")), {RowExportLibrary, RowExportIco, RowExportIcns, sep,
                                           RowExportBmp, RowExportPng, RowExportGif, RowExportJp2, sep,
                                           RowExportImage});
    file->addSeparator();
    AddRows(file, {RowExit});

    AddRows(menuBar()->addMenu(tr("&Edit")),
            {RowUndelete, sep, RowCopy, RowCut, RowPaste, RowDelete, sep, RowSelectAll, RowInvertSelection,
             sep, RowRename, sep, RowAutoTransparent});
    AddRows(menuBar()->addMenu(tr("&Icon Library")),
            {RowSortByName, sep, RowAddIcons, RowImportPictures, RowImportFolder, sep, RowExportLibrary,
             RowExportIco, RowExportIcns, RowExportImage, sep, RowDeleteDuplicates});
    AddRows(menuBar()->addMenu(tr("&View")),
            {RowView16, RowView32, RowView48, RowViewRaw, RowViewSpecial, sep, RowIconInformation, sep,
             RowMainToolBar, RowSearchBar, RowStatusBar});
    AddRows(menuBar()->addMenu(tr("&Help")),
            {RowHelp, sep, RowCheckForUpdates, RowReportBug, RowCompanyHome, RowProductHome, sep, RowAbout});
    // Moved into the application menu on the Mac; no effect elsewhere.
    actions[RowCheckForUpdates]->setMenuRole(QAction::ApplicationSpecificRole);
}

// With MenuButtonPopup, a click on the button's face triggers the default action and the arrow
// opens the menu; the button's text and icon follow its default action.
QToolButton* CMainWindow::AddMenuButton(QString const& label, QMenu* menu, int defaultRow)
{
    QLabel* caption = new QLabel(label, this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setMargin(5);
    toolBar->addWidget(caption);
    QToolButton* button = new QToolButton(this);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setMenu(menu);
    // The menu's default is marked as well, so the menu shows which row a click on the face runs.
    menu->setDefaultAction(actions[defaultRow]);
    button->setDefaultAction(actions[defaultRow]);
    toolBar->addWidget(button);
    return button;
}

void CMainWindow::SetupToolbars()
{
    int const sep = Separator;
    // The Mac's unified title and toolbar look; no effect elsewhere.
    setUnifiedTitleAndToolBarOnMac(true);
    toolBar = new CMyToolBar(tr("Standard"), this);
    addToolBar(toolBar);
    // The toolbar's own entry in the bar menu of the window hides it too.
    connect(toolBar, &QToolBar::visibilityChanged, actions[RowMainToolBar], &QAction::setChecked);
    AddRows(toolBar, {RowNew, RowOpen, RowSave, RowClose, sep, RowCopy, RowCut, RowDelete, RowPaste, sep,
                      RowSort, RowRename, RowIconInfo, RowBackColor, sep});

    importMenu = new QMenu(this);
    AddRows(importMenu, {RowAddIcons, RowImportPictures, RowImportFolder});
    connect(importMenu, &QMenu::triggered, this, &CMainWindow::on_importmenu_triggered);
    // The range is in table order: RowAddIcons, RowImportPictures and RowImportFolder are adjacent
    // there, so any of the three stored is kept.
    importButton = AddMenuButton(tr("Import:"), importMenu, StoredRow(SettingsKeys::LastImportAction, RowAddIcons, RowImportFolder));
    toolBar->addSeparator();

    exportMenu = new QMenu(this);
    AddRows(exportMenu, {RowExportLibrary, RowExportIco, RowExportIcns, sep, RowExportBmp, RowExportPng,
                         RowExportGif, RowExportJp2, sep, RowExportImage});
    connect(exportMenu, &QMenu::triggered, this, &CMainWindow::on_exportmenu_triggered);
    // In table order RowExportGif is the last export row, so this range also keeps RowExportImage
    // and RowExportJp2, though the menu lists them elsewhere.
    exportButton = AddMenuButton(tr("Export:"), exportMenu, StoredRow(SettingsKeys::LastExportAction, RowExportLibrary, RowExportGif));

    // Made without a parent; it gets one when SetupCentralWidget adds it to the layout.
    findBar = new QToolBar(tr("Find"));
    searchEdit = new CWidgetSearchEdit(this);
    // The completer's model is the list view's model, so suggestions come from the items in the
    // library shown.
    searchEdit->setCompleter(&completer);
    connect(searchEdit, &QLineEdit::textChanged, this, &CMainWindow::OnFindTextChanged);
    searchEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    findBar->setIconSize(QSize(16, 16));
    findBar->addWidget(new QLabel(tr(" Look For: ")));
    findBar->addWidget(searchEdit);
    findBar->addSeparator();
    findBar->addWidget(new QLabel(tr(" View Style: ")));
    // The same checkable view actions as in the View menu, so the marks agree in both places.
    AddRows(findBar, {RowView16, RowView32, RowView48, RowViewRaw, RowViewSpecial});
    // CmdSpecialFormat reads this combo's current index.
    formatCombo = new QComboBox(this);
    formatCombo->setMinimumWidth(110);
    formatCombo->setStyleSheet("border:0px;");
    formatCombo->setEditable(false);
    findBar->addWidget(formatCombo);
}

void CMainWindow::SetupStatusbar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    bar->setLayoutDirection(Qt::LeftToRight);
    // Each label is parented to the status bar and has a fixed width, so the bar's layout does not
    // shift as texts change.
    auto makeLabel = [bar](int width, Qt::Alignment alignment) {
        QLabel* label = new QLabel(bar);
        // Icon names are shown as they are, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(width);
        label->setAlignment(alignment);
        return label;
    };
    modifiedLabel = makeLabel(60, Qt::AlignCenter);
    totalLabel = makeLabel(110, Qt::AlignLeft | Qt::AlignVCenter);
    selectionLabel = makeLabel(200, Qt::AlignLeft | Qt::AlignVCenter);
    // Permanent widgets line up in the order added: total, selection, then modified, though
    // modified is made first.
    bar->addPermanentWidget(totalLabel);
    bar->addPermanentWidget(selectionLabel);
    bar->addPermanentWidget(modifiedLabel);
}

void CMainWindow::SetupCentralWidget()
{
    QWidget* central = new QWidget(this);
    QVBoxLayout* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(findBar);
    layout->addWidget(new QWidget());
    layout->addWidget(iconListView);
    setCentralWidget(central);
}

void CMainWindow::OpenFromCommandLine()
{
    // Only the first argument is looked at, and only when it ends in .icl in any case; any other
    // argument is ignored.
    QStringList const arguments = QCoreApplication::arguments();
    // Absolute, so that the recent-file entry opens from any folder.
    if (arguments.size() >= 2 && arguments.at(1).endsWith(".icl", Qt::CaseInsensitive))
        OpenFile(QFileInfo(arguments.at(1)).absoluteFilePath());
}

void CMainWindow::RestoreBars()
{
    // The button style and icon size are restored by the toolbar itself.
    toolBar->setVisible(SettingsKeys::IsMainToolBarShow.Read().toBool());
    toolBar->RestoreButtonStyle();
    toolBar->RestoreIconSize();
    findBar->setVisible(SettingsKeys::IsSearchBarShow.Read().toBool());
    statusBar()->setVisible(SettingsKeys::IsStatusBarShow.Read().toBool());
    // The window is not shown yet, so only an explicit hide counts.
    actions[RowMainToolBar]->setChecked(!toolBar->isHidden());
    actions[RowSearchBar]->setChecked(!findBar->isHidden());
    actions[RowStatusBar]->setChecked(!statusBar()->isHidden());
}

// --- commands --------------------------------------------------------------------------------

void CMainWindow::OnCommand(int cmdId)
{
    // Command ids arrive from commandMapper, mapped in SetupActions; an id with no case is
    // ignored.
    switch (cmdId) {
    // New and Close both just close the current library, which leaves an empty one.
    case CmdNew:
    case CmdClose:
        CloseCurrent();
        break;
    case CmdOpen:
        OpenCommand();
        break;
    case CmdSave:
        SaveCurrent(false);
        break;
    case CmdSaveAs:
        SaveCurrent(true);
        break;
    case CmdSpecialFormat:
        // Re-applies the format already chosen in the combo.
        OnFormatComboCurrentIndexChanged(formatCombo->currentIndex());
        break;
    case CmdBackColor:
        ShowBackColorPopup();
        break;
    case CmdToggleToolBar:
        ToggleBar(toolBar, RowMainToolBar);
        break;
    case CmdToggleFindBar:
        ToggleBar(findBar, RowSearchBar);
        break;
    case CmdToggleStatusBar:
        ToggleBar(statusBar(), RowStatusBar);
        break;
    case CmdHelp:
        theApp.callHelp();
        break;
    case CmdCheckForUpdates:
        CheckForUpdates();
        break;
    case CmdReportBug:
        theApp.callReportBug();
        break;
    case CmdCompanyHome:
        theApp.callCompanyUrl();
        break;
    case CmdProductHome:
        theApp.callAppUrl();
        break;
    case CmdAbout:
        theApp.callAboutDlg(this);
        break;
    default:
        break;
    }
}

void CMainWindow::ToggleBar(QWidget* bar, int row)
{
    // For the main toolbar, this also emits visibilityChanged, which sets the same check; setting
    // it again here is what covers the search and status bars.
    bar->setVisible(!bar->isVisible());
    actions[row]->setChecked(bar->isVisible());
}

void CMainWindow::ShowBackColorPopup()
{
    // Made once on first use and reused afterwards, keeping its one connection to the list view.
    if (!colorPopup) {
        colorPopup = new CWidgetColorPickerPopup(this);
        connect(colorPopup, &CWidgetColorPickerPopup::selected, iconListView, &CWidgetIconList::OnBackColorChanged);
    }
    // Placed below the Back Color button, or at the left edge when the toolbar has no widget for
    // that action.
    QWidget const* button = toolBar->widgetForAction(actions[RowBackColor]);
    QPoint const place(button ? button->x() : 0, toolBar->y() + toolBar->height());
    // place is in this window's coordinates; mapToGlobal turns it into screen coordinates for
    // move.
    colorPopup->move(mapToGlobal(place));
    colorPopup->show();
}

void CMainWindow::CheckForUpdates()
{
    // Only one check runs at a time; the command does nothing while one is pending.
    if (updateCheck)
        return;
    updateCheck = new CServiceUpdateCheck(&theApp);
    connect(updateCheck, &CServiceUpdateCheck::checkFinal, this, &CMainWindow::OnUpdateCheckFinal);
    updateCheck->check();
}

void CMainWindow::OnUpdateCheckFinal()
{
    CServiceUpdateCheck* check = updateCheck;
    // No check pending means nothing to report.
    if (!check)
        return;
    switch (check->checkState()) {
    case CServiceUpdateCheck::CheckFailed:
        CServicePrompt::Ask(CServicePrompt::Critical, this, QString(), check->errorMsg());
        break;
    case CServiceUpdateCheck::CheckNoUpdate:
        CServicePrompt::Ask(CServicePrompt::Information, this, QString(), tr("There are no updates available."));
        break;
    case CServiceUpdateCheck::CheckUpdateAvailable: {
        QString const text = tr("The current installed version is %1.\nThe latest version available for download "
                                "is %2\n\nWould you like to go to the download page?")
                                 .arg(QCoreApplication::applicationVersion(), check->version());
        // Yes opens the download page; any other answer just closes the prompt.
        if (CServicePrompt::Ask(CServicePrompt::Information, this, QString(), text,
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            theApp.callDownUrl();
        break;
    }
    default:
        break;
    }
    // Deleted later, since this slot runs inside the check's own signal and deleting the sender at
    // once would pull it out from under that emission.
    check->deleteLater();
    // Cleared so a new check can start and the destructor does not delete this one again.
    updateCheck = nullptr;
}
