#include "ui/CMainWindow.h"

#include "app/CDataApp.h"
#include "app/CServiceUpdateCheck.h"
#include "formats/CDataIcl.h"
#include "io/CServicePrompt.h"
#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconLoan.h"
#include "ui/CMyToolBar.h"
#include "ui/CWidgetColorPickerPopup.h"
#include "ui/CWidgetIconList.h"
#include "ui/CWidgetSearchEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStyle>
#include <QSignalMapper>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

enum Receiver { WindowCommand, ListCommand, CloseWindow };

using W = CMainWindow;
using L = CWidgetIconList;

// The command of a row that no mapper delivers.
constexpr int NoCommand = -1;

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
    for (int row = 0; row < CMainWindow::ActionCount; ++row)
        if (actionTable[row].row != row)
            return false;
    return true;
}
static_assert(RowsInOrder(), "the action table's rows must follow the Row enum");

int const recentFilesMax = 10;
char const* const iclFilter = QT_TRANSLATE_NOOP("CMainWindow", "Icon Library (*.icl)");

QString DepthText(int depth)
{
    switch (depth) {
    case 1:
        return "Mono";
    case 4:
        return "16";
    case 8:
        return "256";
    case 24:
        return "RGB";
    case 32:
        return "RGB/A";
    default:
        return QString::number(depth);
    }
}

QString LoadErrorText(int code)
{
    switch (code) {
    case CDataIcl::FileOpenFailed:
        return CMainWindow::tr("Open file failed");
    case CDataIcl::WriteFailed:
        return CMainWindow::tr("Write file failed");
    case CDataIcl::OutOfMemory:
        return CMainWindow::tr("Out of memory");
    case CDataIcl::IncorrectFormat:
        return CMainWindow::tr("Incorrect format");
    default:
        return CMainWindow::tr("Unknown error");
    }
}

// The labels of the status bar have a fixed width: a long text shows what fits, and the tip
// shows the whole text.
void ShowElided(QLabel* label, QString const& text)
{
    QMargins const margins = label->contentsMargins();
    int const room = label->maximumWidth() - margins.left() - margins.right() - 2 * label->margin();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, room));
    // Pre-formatted: every blank of a name shows, and no line wraps.
    label->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre));
}

// A stored default row outside the menu's rows, or none stored, falls back to the menu's first
// row.
int StoredRow(SettingsKeys::Key<int> const& key, int first, int last)
{
    int const row = key.Read().toInt();
    return row >= first && row <= last ? row : first;
}

}

CMainWindow::CMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), document(nullptr)
{
    setToolButtonStyle(Qt::ToolButtonFollowStyle);
    commandMapper = new QSignalMapper(this);
    connect(commandMapper, &QSignalMapper::mappedInt, this, &CMainWindow::OnCommand);
    connect(&clipboard, &CDataIconClipboard::pasteAvailable, this, &CMainWindow::pasteAvailable);
    iconListView = new CWidgetIconList(&clipboard, this);
    completer.setModel(iconListView->model());
    connect(&document, &CDataIconList::iconListChanged, this, &CMainWindow::iconListChanged);
    connect(iconListView, &CWidgetIconList::undoAvailable, this, &CMainWindow::undoAvailable);
    connect(iconListView, &QListWidget::itemSelectionChanged, this, &CMainWindow::selectedChanged);
    connect(iconListView, &CWidgetIconList::viewStyleChanged, this, &CMainWindow::viewStyleChanged);
    actions.resize(ActionCount);
    SetupActions();
    recentFileNames = SettingsKeys::RecentOpenFileNames.Read().toStringList();
    SetupMenus();
    SetupToolbars();
    SetupStatusbar();
    SetupCentralWidget();
    OnCommand(CmdNew);
    clipboard.UpdateUI();
    OpenFromCommandLine();
    RestoreBars();
}

CMainWindow::~CMainWindow()
{
    // The list view's destructor empties its undo stack and reports it; this window, the
    // library and the clipboard must not hear of it half destroyed.
    document.disconnect(this);
    clipboard.disconnect(this);
    iconListView->disconnect(this);
    delete iconListView;
    delete updateCheck;
}

// --- actions ---------------------------------------------------------------------------------

void CMainWindow::SetupActions()
{
    for (int row = 0; row < ActionCount; ++row) {
        ActionRow const& entry = actionTable[row];
        QString text = tr(entry.text);
        if (row == RowProductHome)
            text = text.arg(QCoreApplication::applicationName());
        QAction* action = *entry.icon ? new QAction(QIcon(entry.icon), text, this) : new QAction(text, this);
        actions[row] = action;
        if (entry.receiver == CloseWindow) {
            connect(action, &QAction::triggered, this, &QWidget::close);
        } else {
            QSignalMapper* mapper = entry.receiver == WindowCommand ? commandMapper : iconListView->mapper;
            connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
            mapper->setMapping(action, entry.command);
        }
        if (*entry.shortcut)
            action->setShortcut(QKeySequence(entry.shortcut));
        action->setData(row);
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

void CMainWindow::EnableRows(std::initializer_list<int> rows, bool enabled)
{
    for (int row : rows)
        actions[row]->setEnabled(enabled);
}

// --- menus, toolbars, status bar -------------------------------------------------------------

void CMainWindow::SetupMenus()
{
    int const sep = Separator;
    AddRows(&iconListView->menu, {RowUndelete, RowDelete, RowCopy, RowCut, RowPaste, sep,
                                  RowExportIco, RowExportIcns, RowExportPng, RowExportGif, RowExportJp2,
                                  RowExportBmp, RowExportImage, sep, RowRename, sep, RowAutoTransparent});

    QMenu* file = menuBar()->addMenu(tr("&File"));
    AddRows(file, {RowNewLibrary, RowOpen, RowClose});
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

QToolButton* CMainWindow::AddMenuButton(QString const& label, QMenu* menu, int defaultRow)
{
    QLabel* caption = new QLabel(label, this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setMargin(5);
    toolBar->addWidget(caption);
    QToolButton* button = new QToolButton(this);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setMenu(menu);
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
    importButton = AddMenuButton(tr("Import:"), importMenu, StoredRow(SettingsKeys::LastImportAction, RowAddIcons, RowImportFolder));
    toolBar->addSeparator();

    exportMenu = new QMenu(this);
    AddRows(exportMenu, {RowExportLibrary, RowExportIco, RowExportIcns, sep, RowExportBmp, RowExportPng,
                         RowExportGif, RowExportJp2, sep, RowExportImage});
    connect(exportMenu, &QMenu::triggered, this, &CMainWindow::on_exportmenu_triggered);
    exportButton = AddMenuButton(tr("Export:"), exportMenu, StoredRow(SettingsKeys::LastExportAction, RowExportLibrary, RowExportGif));

    findBar = new QToolBar(tr("Find"));
    searchEdit = new CWidgetSearchEdit(this);
    searchEdit->setCompleter(&completer);
    connect(searchEdit, &QLineEdit::textChanged, this, &CMainWindow::OnFindTextChanged);
    searchEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    findBar->setIconSize(QSize(16, 16));
    findBar->addWidget(new QLabel(tr(" Look For: ")));
    findBar->addWidget(searchEdit);
    findBar->addSeparator();
    findBar->addWidget(new QLabel(tr(" View Style: ")));
    AddRows(findBar, {RowView16, RowView32, RowView48, RowViewRaw, RowViewSpecial});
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
    QStringList const arguments = QCoreApplication::arguments();
    // Absolute, so that the recent-file entry opens from any folder.
    if (arguments.size() >= 2 && arguments.at(1).endsWith(".icl", Qt::CaseInsensitive))
        OpenFile(QFileInfo(arguments.at(1)).absoluteFilePath());
}

void CMainWindow::RestoreBars()
{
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
    switch (cmdId) {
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
    bar->setVisible(!bar->isVisible());
    actions[row]->setChecked(bar->isVisible());
}

void CMainWindow::ShowBackColorPopup()
{
    if (!colorPopup) {
        colorPopup = new CWidgetColorPickerPopup(this);
        connect(colorPopup, &CWidgetColorPickerPopup::selected, iconListView, &CWidgetIconList::OnBackColorChanged);
    }
    QWidget const* button = toolBar->widgetForAction(actions[RowBackColor]);
    QPoint const place(button ? button->x() : 0, toolBar->y() + toolBar->height());
    colorPopup->move(mapToGlobal(place));
    colorPopup->show();
}

void CMainWindow::CheckForUpdates()
{
    if (updateCheck)
        return;
    updateCheck = new CServiceUpdateCheck(&theApp);
    connect(updateCheck, &CServiceUpdateCheck::checkFinal, this, &CMainWindow::OnUpdateCheckFinal);
    updateCheck->check();
}

void CMainWindow::OnUpdateCheckFinal()
{
    CServiceUpdateCheck* check = updateCheck;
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
        if (CServicePrompt::Ask(CServicePrompt::Information, this, QString(), text,
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            theApp.callDownUrl();
        break;
    }
    default:
        break;
    }
    check->deleteLater();
    updateCheck = nullptr;
}

// --- document life cycle ---------------------------------------------------------------------

void CMainWindow::SetFileName(QString path)
{
    currentPath = path;
    QString const appName = QCoreApplication::applicationName();
    setWindowTitle(path.isEmpty() ? appName : QFileInfo(path).fileName() + " - " + appName);
    if (!path.isEmpty())
        UpdateRecentFiles(path);
    RebuildRecentMenu();
}

// The path swaps places with the first entry (it is not moved to the front).
void CMainWindow::UpdateRecentFiles(QString const& path)
{
    int const index = recentFileNames.indexOf(path);
    if (index > 0)
        recentFileNames.swapItemsAt(0, index);
    else if (index < 0)
        recentFileNames.prepend(path);
    if (recentFileNames.size() > recentFilesMax)
        recentFileNames.removeLast();
    SettingsKeys::RecentOpenFileNames.Write(recentFileNames);
}

// The entry whose signal opened a file is still running when the menu is rebuilt: the old
// entries leave the menu now and are destroyed once control is back in the event loop.
void CMainWindow::RebuildRecentMenu()
{
    for (QAction* entry : recentFileMenu->actions()) {
        recentFileMenu->removeAction(entry);
        entry->deleteLater();
    }
    for (QString const& path : recentFileNames) {
        // A lone "&" would mark a mnemonic and vanish from the entry.
        QAction* entry = recentFileMenu->addAction(QFileInfo(path).fileName().replace('&', "&&"));
        entry->setData(path);
        connect(entry, &QAction::triggered, this, &CMainWindow::OnOpenRecent);
    }
}

void CMainWindow::OnOpenRecent()
{
    QAction const* entry = qobject_cast<QAction*>(sender());
    if (!entry)
        return;
    QString const path = entry->data().toString();
    OpenFile(path);
}

bool CMainWindow::CloseCurrent()
{
    if (document.IsModified()) {
        QMessageBox::StandardButton const answer
            = CServicePrompt::Ask(CServicePrompt::Question, this, QString(), tr("Save changed?"),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !SaveCurrent(false))
            return false;
    }
    iconListView->SetIconList(nullptr);
    document.Clear();
    iconListView->SetIconList(&document);
    SetFileName(QString());
    document.SetModified(false);
    return true;
}

void CMainWindow::OpenCommand()
{
    QString const start = SettingsKeys::LastOpenPath.Read();
    QString const path = CServicePrompt::GetOpenFileName(this, tr("Open..."), start, tr(iclFilter));
    if (path.isEmpty())
        return;
    SettingsKeys::LastOpenPath.Write(QFileInfo(path).path());
    OpenFile(path);
}

void CMainWindow::Warn(QString const& text)
{
    CServicePrompt::Ask(CServicePrompt::Warning, this, tr("Warn"), text);
}

bool CMainWindow::ReadLibrary(QString const& path, CDataIconList& loaded)
{
    int const code = CDataIcl(path).Load(&loaded);
    if (code == CDataIcl::NoError)
        return true;
    Warn(QString("%1\n%2").arg(path, LoadErrorText(code)));
    return false;
}

// The file is read before anything is asked: one that cannot be read leaves the open library,
// its title and its modified state as they were, and no unsaved change is given up for it.
bool CMainWindow::OpenFile(QString path)
{
    if (!QFile::exists(path)) {
        Warn(tr("%1\nFile not found.").arg(path));
        return false;
    }
    CDataIconList loaded(nullptr);
    if (!ReadLibrary(path, loaded))
        return false;
    // Saving the changes may write the very file being opened: then it is read again.
    auto const stamp = [&path] {
        QFileInfo const info(path);
        return std::pair(info.size(), info.lastModified());
    };
    auto const before = stamp();
    if (!CloseCurrent())
        return false;
    if (stamp() != before) {
        loaded.Clear();
        if (!ReadLibrary(path, loaded))
            return false;
    }
    searchEdit->setText(QString());
    document.Append(loaded.TakeIcons());
    iconListView->SetIconList(&document);
    SetFileName(path);
    document.SetModified(false);
    return true;
}

// The file is written in the list view's row order, hidden rows included.
bool CMainWindow::SaveCurrent(bool saveAs)
{
    QString target = currentPath;
    // Only a library file of our own is replaced: one read from a program (a .dll or .exe) would
    // lose the program's code.
    if (target.isEmpty() || saveAs || !target.endsWith(".icl", Qt::CaseInsensitive)) {
        target = AskSaveName();
        if (target.isEmpty())
            return false;
    }
    QList<CDataIcon*> rowIcons;
    for (int row = 0; row < iconListView->count(); ++row)
        rowIcons.append(iconListView->GetRowIcon(row));
    CDataIcl library(target);
    int const code = library.Save(CDataIconLoan(rowIcons).library());
    if (code != CDataIcl::NoError) {
        CServicePrompt::Ask(CServicePrompt::Critical, this, tr("Error"), library.ErrorMessage(code));
        return false;
    }
    int const renamed = AdoptStoredNames();
    // File names are case-sensitive here: another spelling is another file. The path comes
    // first, so that the state display run by the modified flag sees it.
    if (currentPath != target)
        SetFileName(target);
    document.SetModified(false);
    if (renamed > 0)
        CServicePrompt::Ask(CServicePrompt::Information, this, QString(),
                            (renamed == 1 ? tr("1 icon name could not be stored as it was; the list shows it as saved. ")
                                          : tr("%1 icon names could not be stored as they were; the list shows them "
                                               "as saved. ").arg(renamed))
                                + tr("An icon library keeps Latin-1 characters only, at most %1 of them per name.")
                                      .arg(CDataIcl::MaxNameLength));
    return true;
}

// The name always ends in ".icl": the suffix is added to any name without it, also to one with
// another suffix, so the question about replacing a file is asked here, about the final name.
QString CMainWindow::AskSaveName()
{
    QString const start = SettingsKeys::SaveLibraryAsPath.Read();
    QString name = CServicePrompt::GetSaveFileName(this, tr("Save Icon Library as..."), start, tr(iclFilter),
                                                   nullptr, "icl", false);
    if (name.isEmpty())
        return QString();
    SettingsKeys::SaveLibraryAsPath.Write(QFileInfo(name).absolutePath());
    if (!name.endsWith(".icl", Qt::CaseInsensitive))
        name += ".icl";
    if (!QFileInfo::exists(name))
        return name;
    QString const question = tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(name).fileName());
    if (CServicePrompt::Ask(CServicePrompt::Question, this, QString(), question,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return QString();
    return name;
}

// Rows, and the selection label, show the names as the file just written keeps them; returns how
// many changed.
int CMainWindow::AdoptStoredNames()
{
    int changed = 0;
    for (int row = 0; row < iconListView->count(); ++row) {
        CDataIcon* icon = iconListView->GetRowIcon(row);
        QString const stored = CDataIcl::StoredName(icon->name(), row);
        if (stored == icon->name())
            continue;
        icon->SetName(stored);
        iconListView->item(row)->setData(Qt::DisplayRole, stored);
        ++changed;
    }
    if (changed > 0)
        selectedChanged();
    return changed;
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    if (!CloseCurrent()) {
        event->ignore();
        return;
    }
    SettingsKeys::IsMainToolBarShow.Write(!toolBar->isHidden());
    SettingsKeys::IsSearchBarShow.Write(!findBar->isHidden());
    SettingsKeys::IsStatusBarShow.Write(!statusBar()->isHidden());
    event->accept();
}

// --- state display ---------------------------------------------------------------------------

void CMainWindow::iconListChanged()
{
    if (formats.Update(document.icons))
        InitFormatCombo();
    bool const modified = document.IsModified();
    int const count = document.icons.size();
    actions[RowSave]->setEnabled(modified);
    actions[RowClose]->setEnabled(modified || !currentPath.isEmpty() || count > 0);
    actions[RowDeleteDuplicates]->setEnabled(count > 2);
    modifiedLabel->setText(modified ? tr("Modified") : QString());
    totalLabel->setText(tr("Total %1 Icons").arg(count));
}

void CMainWindow::InitFormatCombo()
{
    disconnect(formatCombo, &QComboBox::currentIndexChanged, this, &CMainWindow::OnFormatComboCurrentIndexChanged);
    formatCombo->clear();

    struct Format
    {
        int width;
        int height;
        int depth;
        QString text;
        qint64 area() const { return qint64(width) * height; }
    };
    QList<Format> list;
    QSet<QString> seen;
    for (CDataIcon const* icon : document.icons) {
        for (CDataIconImage const* image : icon->images) {
            Format format{image->width(), image->height(), image->depth, QString()};
            format.text = QString("%1x%2 %3").arg(format.width).arg(format.height).arg(DepthText(format.depth));
            if (seen.contains(format.text))
                continue;
            seen.insert(format.text);
            list.append(format);
        }
    }
    // Largest area first, then deepest; equal ones stay in the order first met.
    std::stable_sort(list.begin(), list.end(), [](Format const& a, Format const& b) {
        return a.area() != b.area() ? a.area() > b.area() : a.depth > b.depth;
    });

    QSize const special = iconListView->GetSpecialSize();
    int const specialDepth = iconListView->GetSpecialDepth();
    int chosen = 0;
    for (int i = 0; i < list.size(); ++i) {
        Format const& format = list.at(i);
        formatCombo->addItem(format.text);
        formatCombo->setItemData(i, format.width, FormatWidthRole);
        formatCombo->setItemData(i, format.height, FormatHeightRole);
        formatCombo->setItemData(i, format.depth, FormatDepthRole);
        if (QSize(format.width, format.height) == special && format.depth == specialDepth)
            chosen = i;
    }
    if (formatCombo->count() > 0) {
        formatCombo->setCurrentIndex(chosen);
        if (iconListView->GetViewStyle() == CWidgetIconListDelegate::ViewStyleSpecial)
            OnFormatComboCurrentIndexChanged(chosen);
    }
    FitFormatCombo();
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &CMainWindow::OnFormatComboCurrentIndexChanged);
}

void CMainWindow::FitFormatCombo()
{
    // The borderless style sheet leaves the arrow out of the combo box's own size hint, so the
    // longest text would be cut: make room for it and the arrow, never below the 110 pixels.
    int widest = 0;
    for (int i = 0; i < formatCombo->count(); ++i)
        widest = qMax(widest, formatCombo->fontMetrics().horizontalAdvance(formatCombo->itemText(i)));
    int const arrow = formatCombo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12;
    formatCombo->setMinimumWidth(qMax(110, widest + arrow));
}

void CMainWindow::selectedChanged()
{
    QList<int> const rows = iconListView->SelectedRows();
    int const count = rows.size();
    EnableRows({RowCut, RowCopy, RowDelete, RowRename, RowAutoTransparent, RowExportLibrary, RowExportIco,
                RowExportIcns, RowExportImage, RowExportBmp, RowExportPng, RowExportJp2, RowExportGif},
               count > 0);
    EnableRows({RowSortByName, RowSort}, count > 1);
    QString text;
    if (count == 1) {
        CDataIcon const* icon = iconListView->GetRowIcon(rows.first());
        // One call of arg: a name holding "%2" would take the count of a second one.
        text = tr("Selection: %1 (%2 formats)").arg(icon->name(), QString::number(icon->images.size()));
    } else if (count > 1) {
        text = tr("Selection: %1 Icons").arg(count);
    }
    ShowElided(selectionLabel, text);
}

void CMainWindow::viewStyleChanged()
{
    int const style = iconListView->GetViewStyle();
    int const rows[] = {RowView16, RowView32, RowView48, RowViewRaw, RowViewSpecial};
    for (int i = 0; i < 5; ++i)
        actions[rows[i]]->setChecked(style == i);
    formatCombo->setEnabled(style == CWidgetIconListDelegate::ViewStyleSpecial);
    bool const info = iconListView->IsShowInfo();
    actions[RowIconInformation]->setChecked(info);
    actions[RowIconInfo]->setChecked(info);
}

void CMainWindow::undoAvailable(bool enabled)
{
    actions[RowUndelete]->setEnabled(enabled);
}

void CMainWindow::pasteAvailable(bool enabled)
{
    actions[RowPaste]->setEnabled(enabled);
}

void CMainWindow::OnFormatComboCurrentIndexChanged(int index)
{
    if (index >= formatCombo->count())
        return;
    // No current item (index -1) reads 0 for all three.
    int const width = formatCombo->itemData(index, FormatWidthRole).toInt();
    int const height = formatCombo->itemData(index, FormatHeightRole).toInt();
    int const depth = formatCombo->itemData(index, FormatDepthRole).toInt();
    iconListView->SetViewStyle(CWidgetIconListDelegate::ViewStyleSpecial, QSize(width, height), depth);
}

void CMainWindow::OnFindTextChanged(QString const& text)
{
    iconListView->Filter(text);
}

void CMainWindow::on_importmenu_triggered(QAction* action)
{
    importMenu->setDefaultAction(action);
    importButton->setDefaultAction(action);
    SettingsKeys::LastImportAction.Write(action->data().toInt());
}

void CMainWindow::on_exportmenu_triggered(QAction* action)
{
    exportMenu->setDefaultAction(action);
    exportButton->setDefaultAction(action);
    SettingsKeys::LastExportAction.Write(action->data().toInt());
}
