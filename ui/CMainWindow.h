#pragma once

#include "model/CDataIconList.h"
#include "ui/CDataFileReadInPart.h"
#include "ui/CDataIconClipboard.h"
#include "ui/CMainWindowFormats.h"

#include <QCompleter>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>

#include <initializer_list>

class CMyToolBar;
class CServiceUpdateCheck;
class CWidgetColorPickerPopup;
class CWidgetIconList;
class CWidgetSearchEdit;
class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QMenu;
class QSignalMapper;
class QToolBar;
class QToolButton;

// The program's only top-level window: it owns the open library, the clipboard and every widget,
// builds all its actions from one table and turns the main-window commands into calls.
// Its methods are in three files: CMainWindow.cpp builds the window and runs the commands,
// CMainWindowDocument.cpp carries the library through its life (new, open, save, close, the
// recent files, the close box), CMainWindowState.cpp keeps what the window shows in step with
// the library and the list view (status bar, enabled and checked actions, format combo box).
class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Ids that the main window's command mapper delivers to OnCommand.
    enum Command {
        CmdNew = 0,
        CmdOpen = 2,
        CmdSave = 3,
        CmdSaveAs = 4,
        CmdClose = 5,
        CmdSpecialFormat = 22,
        CmdBackColor = 36,
        CmdToggleToolBar = 39,
        CmdToggleFindBar = 40,
        CmdToggleStatusBar = 41,
        CmdHelp = 42,
        CmdCheckForUpdates = 43,
        CmdReportBug = 44,
        CmdCompanyHome = 45,
        CmdProductHome = 46,
        CmdAbout = 49
    };

    // Rows of the action table: the index in the action vector and each action's data.
    enum Row {
        RowNewLibrary, RowNew, RowOpen, RowSave, RowSaveAs, RowClose,
        RowCut, RowCopy, RowPaste, RowDelete, RowUndelete, RowSortByName, RowSort,
        RowSelectAll, RowInvertSelection, RowRename, RowDeleteDuplicates, RowAutoTransparent,
        RowView16, RowView32, RowView48, RowViewRaw, RowViewSpecial, RowIconInformation, RowIconInfo,
        RowAddIcons, RowImportPictures, RowImportFolder,
        RowExportLibrary, RowExportIco, RowExportIcns, RowExportImage,
        RowExportBmp, RowExportPng, RowExportJp2, RowExportGif,
        RowChangeBackColor, RowBackColor, RowExit, RowMainToolBar, RowSearchBar, RowStatusBar,
        RowHelp, RowCheckForUpdates, RowReportBug, RowCompanyHome, RowProductHome, RowAbout,
        ActionCount
    };

    // Item data roles of the special-format combo box.
    enum FormatRole {
        FormatWidthRole = Qt::UserRole + 1,
        FormatHeightRole = Qt::UserRole + 2,
        FormatDepthRole = Qt::UserRole + 3
    };

    explicit CMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CMainWindow() override;

    // CMainWindowDocument.cpp
    void SetFileName(QString path);
    bool CloseCurrent();
    bool OpenFile(QString path);
    bool SaveCurrent(bool saveAs);

    // What the window shows, for the start-up code and for tests.
    QAction* action(int row) const { return actions.value(row); }
    QString const& fileName() const { return currentPath; }
    QStringList const& recentFiles() const { return recentFileNames; }
    QMenu* recentMenu() const { return recentFileMenu; }
    CDataIconList& library() { return document; }
    CDataIconClipboard& iconClipboard() { return clipboard; }
    CWidgetIconList* iconList() const { return iconListView; }
    CMyToolBar* standardToolBar() const { return toolBar; }
    QToolBar* findToolBar() const { return findBar; }
    QToolButton* importToolButton() const { return importButton; }
    QToolButton* exportToolButton() const { return exportButton; }
    QComboBox* formatComboBox() const { return formatCombo; }
    CWidgetSearchEdit* searchField() const { return searchEdit; }
    QLabel* modifiedStatusLabel() const { return modifiedLabel; }
    QLabel* totalStatusLabel() const { return totalLabel; }
    QLabel* selectionStatusLabel() const { return selectionLabel; }
    CWidgetColorPickerPopup* backColorPopup() const { return colorPopup; }
    CServiceUpdateCheck* runningUpdateCheck() const { return updateCheck; }

protected:
    // CMainWindowDocument.cpp
    void closeEvent(QCloseEvent* event) override;

private slots:
    // CMainWindow.cpp
    void OnCommand(int cmdId);
    void OnUpdateCheckFinal();
    // CMainWindowDocument.cpp
    void OnOpenRecent();
    // CMainWindowState.cpp
    void OnFormatComboCurrentIndexChanged(int index);
    void OnFindTextChanged(QString const& text);
    void iconListChanged();
    void on_importmenu_triggered(QAction* action);
    void on_exportmenu_triggered(QAction* action);
    void pasteAvailable(bool enabled);
    void undoAvailable(bool enabled);
    void selectedChanged();
    void viewStyleChanged();

private:
    // CMainWindow.cpp
    void SetupActions();
    void SetupMenus();
    void SetupToolbars();
    void SetupStatusbar();
    void SetupCentralWidget();
    void RestoreBars();
    void OpenFromCommandLine();
    // Rows in order; Separator between them adds a separator.
    static constexpr int Separator = -1;
    void AddRows(QWidget* target, std::initializer_list<int> rows);
    QToolButton* AddMenuButton(QString const& label, QMenu* menu, int defaultRow);
    void EnableRows(std::initializer_list<int> rows, bool enabled);
    void ToggleBar(QWidget* bar, int row);
    void ShowBackColorPopup();
    void CheckForUpdates();

    // CMainWindowDocument.cpp
    void OpenCommand();
    // cut receives what the reader left unread, in the user's words; empty when it read the whole file.
    bool ReadLibrary(QString const& path, CDataIconList& loaded, QString& cut);
    // icons: how many the save writes, which the question about replacing a file read in part tells.
    QString AskSaveName(qsizetype icons);
    QString AdoptStoredNames();
    void UpdateRecentFiles(QString const& path);
    void RebuildRecentMenu();
    void Warn(QString const& text);

    // CMainWindowState.cpp
    void InitFormatCombo();
    void FitFormatCombo();

    QString currentPath;
    // The file the open library was read from in part: never replaced without a question, and
    // its Save asks for a name. The list view's export asks through it too.
    CDataFileReadInPart readInPart;
    QStringList recentFileNames;
    QMenu* recentFileMenu = nullptr;
    QSignalMapper* commandMapper = nullptr;
    CMyToolBar* toolBar = nullptr;
    QToolBar* findBar = nullptr;
    QToolButton* exportButton = nullptr;
    QMenu* exportMenu = nullptr;
    QToolButton* importButton = nullptr;
    QMenu* importMenu = nullptr;
    QComboBox* formatCombo = nullptr;
    CWidgetSearchEdit* searchEdit = nullptr;
    CWidgetIconList* iconListView = nullptr;
    CWidgetColorPickerPopup* colorPopup = nullptr;
    CDataIconList document;
    CDataIconClipboard clipboard;
    QCompleter completer;
    QLabel* modifiedLabel = nullptr;
    QLabel* totalLabel = nullptr;
    QLabel* selectionLabel = nullptr;
    CServiceUpdateCheck* updateCheck = nullptr;
    QVector<QAction*> actions;
    CMainWindowFormats formats;
};
