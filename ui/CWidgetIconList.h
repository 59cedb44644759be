#pragma once

#include "ui/CWidgetIconListDelegate.h"

#include <QColor>
#include <QItemSelection>
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CDataIcon;
class CDataIconBatch;
class CDataFileReadInPart;
class CDataIconClipboard;
class CDataIconList;
class QMimeData;
class QSignalMapper;

// The icon browser: one row per icon of the bound library, and the list-view commands. Its
// methods are in three files: CWidgetIconList.cpp binds the library and keeps the rows, the
// selection, the filter, the commands and the undo stack; CWidgetIconListDragDrop.cpp is drag and
// drop; CWidgetIconListRenameIO.cpp renames, imports and exports.
class CWidgetIconList : public QListWidget
{
    Q_OBJECT
public:
    enum Role {
        IconRole = CWidgetIconListDelegate::IconRole,
        DropTargetRole = CWidgetIconListDelegate::DropTargetRole
    };
    enum Command {
        CmdAddIconFiles = 0,
        CmdImportPictures = 1,
        CmdImportFolder = 2,
        CmdSaveAsLibrary = 3,
        CmdExportIco = 4,
        CmdExportIcns = 5,
        CmdExportImage = 6,
        CmdExportPng = 7,
        CmdExportBmp = 8,
        CmdExportGif = 9,
        CmdExportJp2 = 10,
        CmdViewStyle16 = 11,
        CmdViewStyle32 = 12,
        CmdViewStyle48 = 13,
        CmdViewStyleRaw = 14,
        CmdShowInfo = 15,
        CmdSelectAll = 16,
        CmdInvertSelection = 17,
        CmdDeselectAll = 18,
        CmdDelete = 19,
        CmdUndelete = 20,
        CmdEmptyUndo = 21,
        CmdCut = 22,
        CmdCopy = 23,
        CmdPaste = 24,
        CmdDeleteDuplicates = 25,
        CmdAutoTransparent = 26,
        CmdRename = 27,
        CmdSortByName = 28
    };

    CWidgetIconList(CDataIconClipboard* clipboard, QWidget* parent);
    ~CWidgetIconList() override;

    void SetIconList(CDataIconList* list);
    CDataIconList* GetIconList() const { return document; }
    // The record of the file the bound library was read from in part, kept by the owner of the
    // library; the export as a library asks through it before it replaces that file. None: no
    // file was read in part.
    void SetFileReadInPart(CDataFileReadInPart* record) { readInPart = record; }
    CDataIcon* GetRowIcon(int row) const;
    CDataIcon* GetRowIcon(QListWidgetItem* item) const;
    void SetRowIcon(QListWidgetItem* item, CDataIcon* icon);
    void AddIcons(CDataIconList& list, int row);
    void AddIcons(CDataIconBatch&& icons, int row);
    bool Icons2ListItems(int from, int row);
    bool SetAllIconsShowState();
    void Filter(QString text);
    QString GetFilter() const { return filterText; }
    void SetViewStyle(int style, QSize size, int depth);

    // The folder the export dialogs start in (CWidgetIconListRenameIO.cpp).
    QString GetExportInitPath() const;
    void SaveExportInitPath(QString path);
    // What the user is told of the names a library was written with (CWidgetIconListRenameIO.cpp):
    // changed says what became of the names changed to fit the file (empty when none was), given
    // is how many icons without a name were written as "Icon %1". Empty when there is nothing.
    static QString StoredNamesMessage(QString const& changed, int given);

    // The painter's state, read by the main window for check marks and the format combo box.
    CWidgetIconListDelegate& GetDelegate() { return delegate; }
    CWidgetIconListDelegate const& GetDelegate() const { return delegate; }
    int GetViewStyle() const { return delegate.GetViewStyle(); }
    QSize GetSpecialSize() const { return delegate.GetSpecialSize(); }
    int GetSpecialDepth() const { return delegate.GetSpecialDepth(); }
    bool IsShowInfo() const { return delegate.IsShowInfo(); }

    // The selected rows in row order, read from the selection model's ranges.
    QList<int> SelectedRows() const;
    // The groups of deleted icons, oldest first; they stay the list view's.
    QList<CDataIconList*> GetUndoStack() const;

    // Filled by the main window: the context menu, and the mapper its list-view actions go to.
    QMenu menu;
    QSignalMapper* mapper;

public slots:
    void OnBackColorChanged(QColor color);
    void OnCommand(int cmdId);
    void UpdateUI();

signals:
    void undoAvailable(bool enabled);
    void viewStyleChanged();

protected:
    // CWidgetIconListDragDrop.cpp
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

    // CWidgetIconList.cpp
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Deleted icons: a new undo group takes the icons (already out of their rows) and they are
    // taken out of the library.
    void PushUndoGroup(QList<CDataIcon*> const& icons);
    void EmptyUndoStack();

    QString filterText;
    std::vector<std::unique_ptr<CDataIconList>> undoStack;
    CDataIconClipboard* clipboard;
    CDataIconList* document = nullptr;
    CDataFileReadInPart* readInPart = nullptr;
    CWidgetIconListDelegate delegate;
    int dropRow = -1;
    QString rowListMimeType;
    // What the drag over the view was taken as when it entered; IgnoreAction when refused.
    Qt::DropAction dragAction = Qt::IgnoreAction;

private:
    // CWidgetIconList.cpp
    bool RowShouldShow(CDataIcon* icon) const;
    QList<bool> SelectedFlags() const;
    QItemSelection RowRanges(QList<bool> const& flags) const;
    void ReplaceSelection(QList<bool> const& selected);
    void KeepShownRows(QList<bool>& flags) const;
    void EnableDragAndDrop();
    void ToggleInfo();
    void SelectAll();
    void InvertSelection();
    void DeleteDuplicates();
    void AutoTransparent();
    void SortByName();
    void RemoveRows(QList<int> const& rows);
    void InsertRows(QList<CDataIcon*> const& icons, int row);
    QList<CDataIcon*> RowIcons(QList<int> const& rows) const;
    void Delete();
    void Undelete();
    void Copy();
    void Paste();
    void ReorderRows(QList<int> const& target);
    QStringList RowNames() const;
    QWidget* DialogParent() const;

    // CWidgetIconListRenameIO.cpp
    void Rename();
    void RenameOne(QListWidgetItem* rowItem);
    void RenameSeveral();
    bool NameIsBlank(QString const& name) const;
    void ImportFiles(QString const& filter);
    void ImportFolder();
    void SaveAsLibrary();
    void ReportNamesChanged(int changed, int given);
    void ExportImage();
    void ExportToFolder(QString const& extension);
    void ReportNotExported(QStringList const& missing);
    // One warning after an import that could not read everything, the files it leaves out in its
    // details; none for an empty report. One that found no icon begins by saying so, also with
    // nothing else to report.
    void WarnAfterImport(QString report, QString const& details, bool foundNone = false);

    // CWidgetIconListDragDrop.cpp
    bool AcceptDrag(QDropEvent* event) const;
    QList<int> DraggedRows(QDropEvent const* event) const;
    static QStringList DroppedFiles(QMimeData const* data);
    void SetDropMark(int row, bool marked);
    void ClearDropMark();
    void MoveRows(QList<int> const& rows, int position);
    void ImportDroppedFiles(QStringList const& paths, int position);
    // fileSizes: how many of the icons each file gave, in file order.
    void AddDroppedIcons(CDataIconBatch&& found, QList<int> const& fileSizes, int position);
};
