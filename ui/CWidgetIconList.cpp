/*
 * Keeps a list view in step with the bound CDataIconList. Each row item holds its icon's pointer
 * under IconRole. Rows are appended and then moved into place by giving each item an orderKey and
 * sorting. They are removed by sorting them to the end and cutting that tail. Rows hide by filter
 * text and, in the special style, by whether an icon has an image of the chosen size and depth.
 * Deleted icons leave the library for undo groups that Undelete appends back. Selections are built
 * as per-row flags turned into row ranges.
 */
#include "ui/CWidgetIconList.h"

#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconListItem.h"
#include "ui/CWidgetIconListRows.h"
#include "ui/CWidgetIconListSort.h"

#include "io/CServiceIcon.h"
#include "io/CServicePrompt.h"
#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "model/CDataIconBatch.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"
#include "model/CServiceIconDuplicates.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QSignalMapper>

#include <memory>

CWidgetIconList::CWidgetIconList(CDataIconClipboard* clipboard, QWidget* parent)
    : QListWidget(parent)
    , mapper(new QSignalMapper(this))
    , clipboard(clipboard)
{
    // The application object's address makes the type differ between two running instances, so a
    // row-list drag is told apart from one started by another instance.
    rowListMimeType = QString("application/x-iconlist-rowlist-%1")
                          .arg(reinterpret_cast<qlonglong>(QCoreApplication::instance()));
    // The main window maps each list-view action to its command id, which arrives here as an int.
    connect(mapper, &QSignalMapper::mappedInt, this, &CWidgetIconList::OnCommand);

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(&delegate);
    setResizeMode(QListView::Adjust);
    setFrameStyle(0);
    setSpacing(5);
    // By whole rows, a row taller than the viewport (a strip of large images) could never be
    // seen whole.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    delegate.setParent(this);

    // The colour is stored as an ARGB word; a missing setting reads as 0.
    unsigned int const back = SettingsKeys::IconListBackColor.Read().toUInt();
    OnBackColorChanged(QColor::fromRgba(back));
    // The raw style uses list mode and every other style uses icon mode, the same choice
    // SetViewStyle makes.
    setViewMode(GetViewStyle() == CWidgetIconListDelegate::ViewStyleRaw ? QListView::ListMode
                                                                        : QListView::IconMode);
    EnableDragAndDrop();
}

CWidgetIconList::~CWidgetIconList()
{
    // Drops the delegate's thumbnails of the undo groups before the groups and their icons are
    // destroyed.
    OnCommand(CmdEmptyUndo);
}

QWidget* CWidgetIconList::DialogParent() const
{
    return parentWidget();
}

// Switching the view mode switches the toolkit's dragging with it; ours stays on in every mode.
void CWidgetIconList::EnableDragAndDrop()
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setDropIndicatorShown(false);
}

void CWidgetIconList::SetIconList(CDataIconList* list)
{
    document = list;
    // The rows and undo groups of the previous library go before any row is made for the new one.
    clear();
    OnCommand(CmdEmptyUndo);
    delegate.ClearCached();
    if (document)
        Icons2ListItems(0, -1);
    UpdateUI();
}

CDataIcon* CWidgetIconList::GetRowIcon(int row) const
{
    return GetRowIcon(item(row));
}

CDataIcon* CWidgetIconList::GetRowIcon(QListWidgetItem* rowItem) const
{
    if (!rowItem)
        return nullptr;
    // The pointer round-trips through a qlonglong. A row without IconRole data reads 0, that is,
    // null.
    return reinterpret_cast<CDataIcon*>(rowItem->data(IconRole).toLongLong());
}

void CWidgetIconList::SetRowIcon(QListWidgetItem* rowItem, CDataIcon* icon)
{
    rowItem->setData(IconRole, QVariant::fromValue(reinterpret_cast<qlonglong>(icon)));
}

void CWidgetIconList::AddIcons(CDataIconList& list, int row)
{
    if (document)
        AddIcons(list.TakeIcons(), row);
}

void CWidgetIconList::AddIcons(CDataIconBatch&& icons, int row)
{
    if (!document)
        return;
    // The old icon count is the index of the first appended icon, so only the new icons get rows.
    int const first = document->icons.size();
    document->Append(std::move(icons));
    Icons2ListItems(first, row);
}

bool CWidgetIconList::Icons2ListItems(int from, int row)
{
    if (!document)
        return false;
    // Only icons from index from onward get rows; a negative from counts as 0.
    InsertRows(document->icons.mid(qMax(0, from)), row);
    // New rows start shown. This hides those the filter or special style excludes, and reports
    // whether anything changed.
    return SetAllIconsShowState();
}

// New rows go to the end, where each insertion is cheap, and move to their place in one reorder.
void CWidgetIconList::InsertRows(QList<CDataIcon*> const& icons, int row)
{
    int const before = count();
    for (CDataIcon* icon : icons) {
        auto* rowItem = new CWidgetIconListItem(icon->name());
        SetRowIcon(rowItem, icon);
        addItem(rowItem);
    }
    QList<int> target;
    // target is used only when Insert returns true; otherwise the new rows stay at the end.
    if (CWidgetIconListRows::Insert(before, int(icons.size()), row, target))
        ReorderRows(target);
}

bool CWidgetIconList::RowShouldShow(CDataIcon* icon) const
{
    if (!icon)
        return filterText.isEmpty() && GetViewStyle() != CWidgetIconListDelegate::ViewStyleSpecial;
    // Case-insensitive substring match on the name; for example, the filter "arr" keeps "Arrow".
    if (!filterText.isEmpty() && icon->name().indexOf(filterText, 0, Qt::CaseInsensitive) == -1)
        return false;
    if (GetViewStyle() != CWidgetIconListDelegate::ViewStyleSpecial)
        return true;
    QSize const size = GetSpecialSize();
    // In the special style, a null result from IndexOf hides the row.
    return icon->IndexOf(size.width(), size.height(), GetSpecialDepth(), true) != nullptr;
}

QList<bool> CWidgetIconList::SelectedFlags() const
{
    QList<bool> flags(count(), false);
    for (QItemSelectionRange const& range : selectionModel()->selection()) {
        // Each range is clamped to 0..count-1, so a range reaching past the rows cannot index
        // outside flags.
        for (int row = qMax(0, range.top()); row <= range.bottom() && row < flags.size(); ++row)
            flags[row] = true;
    }
    return flags;
}

QList<int> CWidgetIconList::SelectedRows() const
{
    QList<bool> const flags = SelectedFlags();
    QList<int> rows;
    for (int row = 0; row < flags.size(); ++row) {
        if (flags.at(row))
            rows.append(row);
    }
    return rows;
}

// Contiguous runs of the rows for which the flag is set, as one selection.
QItemSelection CWidgetIconList::RowRanges(QList<bool> const& flags) const
{
    QItemSelection selection;
    int row = 0;
    // For example, flags 1,1,0,1 give two ranges: rows 0 to 1 and row 3.
    while (row < flags.size()) {
        if (!flags.at(row)) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < flags.size() && flags.at(last + 1))
            ++last;
        selection.select(model()->index(row, 0), model()->index(last, 0));
        row = last + 1;
    }
    return selection;
}

bool CWidgetIconList::SetAllIconsShowState()
{
    bool changed = false;
    bool deselected = false;
    QList<bool> selected = SelectedFlags();
    for (int row = 0; row < count(); ++row) {
        bool const show = RowShouldShow(GetRowIcon(row));
        // isRowHidden equal to show means the row is in the wrong state; only then is it changed,
        // so changed reports real changes only.
        if (isRowHidden(row) == show) {
            setRowHidden(row, !show);
            changed = true;
        }
        // A row that becomes hidden also loses its selection, so no command acts on a row the user
        // cannot see.
        if (!show && selected.at(row)) {
            selected[row] = false;
            deselected = true;
        }
    }
    if (deselected) {
        ReplaceSelection(selected);
        changed = true;
    }
    return changed;
}

void CWidgetIconList::Filter(QString text)
{
    filterText = text;
    // Geometry is recomputed only when a row's visibility or the selection changed.
    if (SetAllIconsShowState())
        updateGeometry();
}

void CWidgetIconList::SetViewStyle(int style, QSize size, int depth)
{
    bool const special = style == CWidgetIconListDelegate::ViewStyleSpecial;
    // Nothing to do when the style is unchanged and, for the special style, the size and depth as
    // well; other styles ignore size and depth.
    if (style == GetViewStyle()
        && (!special || (size == delegate.GetIconSize() && depth == GetSpecialDepth())))
        return;
    bool const changed = delegate.SetViewStyle(style, size, depth);
    QListView::ViewMode const wanted = style == CWidgetIconListDelegate::ViewStyleRaw
                                           ? QListView::ListMode
                                           : QListView::IconMode;
    // setViewMode resets the toolkit's drag settings, so they are set again right after it.
    if (changed && viewMode() != wanted) {
        setViewMode(wanted);
        EnableDragAndDrop();
    }
    SetAllIconsShowState();
    updateGeometry();
    adjustSize();
    emit viewStyleChanged();
}

void CWidgetIconList::OnBackColorChanged(QColor color)
{
    delegate.OnBackColorChanged(color);
    // From here on the delegate's stored word is used, so the style sheet and the setting show
    // what the delegate kept.
    unsigned int const word = delegate.GetBackColor();
    // Two lowercase hex digits per channel, so red 10 becomes "0a". The style sheet has no alpha,
    // though the setting keeps the whole word.
    auto const hex = [](int value) { return QString("%1").arg(value, 2, 16, QLatin1Char('0')); };
    setStyleSheet(QString("background-color:#%1%2%3")
                      .arg(hex(qRed(word)), hex(qGreen(word)), hex(qBlue(word))));
    repaint();
    SettingsKeys::IconListBackColor.Write(word);
}

void CWidgetIconList::UpdateUI()
{
    // Announces the whole state at once, so the main window can refresh its actions after a new
    // library is bound.
    emit undoAvailable(!undoStack.empty());
    emit itemSelectionChanged();
    emit viewStyleChanged();
}

void CWidgetIconList::contextMenuEvent(QContextMenuEvent* event)
{
    menu.exec(event->globalPos());
}

void CWidgetIconList::OnCommand(int cmdId)
{
    switch (cmdId) {
    case CmdAddIconFiles:
    case CmdImportPictures:
        // The two commands differ only in the file filter they pass.
        ImportFiles(cmdId == CmdAddIconFiles ? theServiceIcon.iconFilter : theServiceIcon.imageFilter);
        break;
    case CmdImportFolder:
        ImportFolder();
        break;
    case CmdSaveAsLibrary:
        SaveAsLibrary();
        break;
    case CmdExportIco:
        ExportToFolder(QStringLiteral("ico"));
        break;
    case CmdExportIcns:
        ExportToFolder(QStringLiteral("icns"));
        break;
    case CmdExportImage:
        ExportImage();
        break;
    case CmdExportPng:
        ExportToFolder(QStringLiteral("png"));
        break;
    case CmdExportBmp:
        ExportToFolder(QStringLiteral("bmp"));
        break;
    case CmdExportGif:
        ExportToFolder(QStringLiteral("gif"));
        break;
    case CmdExportJp2:
        ExportToFolder(QStringLiteral("jp2"));
        break;
    case CmdDelete:
        Delete();
        break;
    case CmdUndelete:
        Undelete();
        break;
    case CmdCut:
        // Copy must come first, because Delete takes the icons out of their rows.
        Copy();
        Delete();
        break;
    case CmdCopy:
        Copy();
        break;
    case CmdPaste:
        Paste();
        break;
    case CmdRename:
        Rename();
        break;
    case CmdViewStyle16:
    case CmdViewStyle32:
    case CmdViewStyle48:
    case CmdViewStyleRaw:
        // Subtracting CmdViewStyle16 gives 0 to 3 in command order. Size (-1,-1) and depth 32 are
        // passed whatever the style.
        SetViewStyle(cmdId - CmdViewStyle16, QSize(-1, -1), 32);
        break;
    case CmdShowInfo:
        ToggleInfo();
        break;
    case CmdSelectAll:
        SelectAll();
        break;
    case CmdInvertSelection:
        InvertSelection();
        break;
    case CmdDeselectAll:
        clearSelection();
        break;
    case CmdEmptyUndo:
        EmptyUndoStack();
        break;
    case CmdDeleteDuplicates:
        DeleteDuplicates();
        break;
    case CmdAutoTransparent:
        AutoTransparent();
        break;
    case CmdSortByName:
        SortByName();
        break;
    // Ids outside the enum do nothing.
    default:
        break;
    }
}

void CWidgetIconList::ToggleInfo()
{
    delegate.OnShowInfoChanged(!delegate.IsShowInfo());
    updateGeometry();
    adjustSize();
    emit viewStyleChanged();
}

// As the toolkit's selectAll() selects: the rows a filter hides are left out.
void CWidgetIconList::SelectAll()
{
    QList<bool> all(count(), true);
    KeepShownRows(all);
    ReplaceSelection(all);
}

void CWidgetIconList::InvertSelection()
{
    QList<bool> selected = SelectedFlags();
    // Flags 1,0,0 become 0,1,1 before hidden rows are dropped.
    for (int row = 0; row < selected.size(); ++row)
        selected[row] = !selected.at(row);
    KeepShownRows(selected);
    ReplaceSelection(selected);
}

// A command selects shown rows only, so that none acts on rows the user cannot see.
void CWidgetIconList::KeepShownRows(QList<bool>& flags) const
{
    for (int row = 0; row < flags.size(); ++row) {
        if (flags.at(row) && isRowHidden(row))
            flags[row] = false;
    }
}

// One change of selection, reported once. The toolkit compares an old and a new selection range
// by range, which takes quadratic time when both hold many ranges; when neither is empty the old
// one is therefore cleared silently first and every visible row repainted.
void CWidgetIconList::ReplaceSelection(QList<bool> const& selected)
{
    QItemSelection const next = RowRanges(selected);
    if (next.isEmpty() || !selectionModel()->hasSelection()) {
        selectionModel()->select(next, QItemSelectionModel::ClearAndSelect);
        return;
    }
    {
        QSignalBlocker const silent(selectionModel());
        selectionModel()->clearSelection();
    }
    selectionModel()->select(next, QItemSelectionModel::Select);
    viewport()->update();
}

void CWidgetIconList::PushUndoGroup(QList<CDataIcon*> const& icons)
{
    if (!document)
        return;
    // The new group is owned by undoStack through the unique_ptr.
    auto group = std::make_unique<CDataIconList>(nullptr);
    // Both callers remove the rows first, so the icons leave the library only once no row shows
    // them.
    group->Append(document->TakeIcons(icons));
    undoStack.push_back(std::move(group));
}

QList<CDataIconList*> CWidgetIconList::GetUndoStack() const
{
    QList<CDataIconList*> groups;
    groups.reserve(qsizetype(undoStack.size()));
    // Raw pointers, usable until the stack is emptied or Undelete pops their group.
    for (std::unique_ptr<CDataIconList> const& group : undoStack)
        groups.append(group.get());
    return groups;
}

void CWidgetIconList::EmptyUndoStack()
{
    // Thumbnails go before their icons: a later icon may be made at a freed address.
    for (std::unique_ptr<CDataIconList> const& group : undoStack) {
        for (CDataIcon* icon : std::as_const(group->icons))
            delegate.RemoveItemCache(icon);
    }
    undoStack.clear();
    emit undoAvailable(false);
}

void CWidgetIconList::DeleteDuplicates()
{
    QList<CDataIcon*> rowIcons;
    rowIcons.reserve(count());
    // Every row, hidden ones included, takes part in the search.
    for (int row = 0; row < count(); ++row)
        rowIcons.append(GetRowIcon(row));
    // Found in the order of the rows they duplicate, then in row order.
    QList<int> const found = CServiceIconDuplicates::Find(rowIcons);
    if (found.isEmpty()) {
        CServicePrompt::Ask(CServicePrompt::Information, DialogParent(), QString(),
                            tr("Did not find any duplicate icons"), QMessageBox::Ok);
        // Nothing was deleted, but the undo state is announced all the same.
        emit undoAvailable(!undoStack.empty());
        return;
    }
    QList<CDataIcon*> icons;
    icons.reserve(found.size());
    // The icons are read before RemoveRows, which renumbers the rows.
    for (int row : std::as_const(found))
        icons.append(GetRowIcon(row));
    RemoveRows(found);
    CServicePrompt::Ask(CServicePrompt::Information, DialogParent(), QString(),
                        tr("Find and delete %1 duplicate icons").arg(found.size()), QMessageBox::Ok);
    PushUndoGroup(icons);
    emit undoAvailable(!undoStack.empty());
}

// Moves the rows to the end in one reorder, then removes them there in one go.
void CWidgetIconList::RemoveRows(QList<int> const& rows)
{
    QList<int> target;
    // Remove returns how many rows stay. For example, removing rows 1 and 3 of 5 leaves 3, and
    // model rows 3 and 4 are cut.
    int const kept = CWidgetIconListRows::Remove(count(), rows, target);
    ReorderRows(target);
    model()->removeRows(kept, count() - kept);
}

// Puts every row at its target position (a permutation of the rows) in one pass; hidden and
// selected rows stay so.
void CWidgetIconList::ReorderRows(QList<int> const& target)
{
    for (int row = 0; row < count(); ++row) {
        // Each row's key is its target position, so target 2,0,1 puts row 0 third and row 1 first.
        if (auto* rowItem = dynamic_cast<CWidgetIconListItem*>(item(row)))
            rowItem->orderKey = target.at(row);
    }
    sortItems(Qt::AscendingOrder);
}

void CWidgetIconList::AutoTransparent()
{
    QList<int> const rows = SelectedRows();
    if (rows.isEmpty())
        return;
    for (int row : rows) {
        CDataIcon* icon = GetRowIcon(row);
        if (!icon)
            continue;
        for (CDataIconImage* image : std::as_const(icon->images)) {
            // Images without pixel data are skipped.
            if (image->pixel)
                image->pixel->AutoTransparent(0, 0);
        }
        // The cached thumbnail is dropped so that the immediate repaint of this row's rectangle
        // shows the changed pixels.
        delegate.RemoveItemCache(icon);
        viewport()->repaint(visualItemRect(item(row)));
    }
    // The library is marked modified whenever a row was selected, even if no image had pixels.
    if (document)
        document->SetModified(true);
}

// Only the selected rows that are shown move, among their own positions: a row the user cannot
// see, or did not choose, keeps its place. The selected positions stay selected.
void CWidgetIconList::SortByName()
{
    QList<bool> selected = SelectedFlags();
    KeepShownRows(selected);
    QList<int> target;
    // When SortAmong returns false, nothing moves and the library is not marked modified.
    if (!CWidgetIconListSort::SortAmong(RowNames(), selected, target))
        return;
    ReorderRows(target);
    ReplaceSelection(selected);
    if (document)
        document->SetModified(true);
}

QStringList CWidgetIconList::RowNames() const
{
    QStringList names;
    names.reserve(count());
    for (int row = 0; row < count(); ++row) {
        CDataIcon const* icon = GetRowIcon(row);
        // A row without an icon sorts under an empty name.
        names.append(icon ? icon->name() : QString());
    }
    return names;
}

QList<CDataIcon*> CWidgetIconList::RowIcons(QList<int> const& rows) const
{
    QList<CDataIcon*> icons;
    icons.reserve(rows.size());
    for (int row : rows) {
        if (CDataIcon* icon = GetRowIcon(row))
            icons.append(icon);
    }
    return icons;
}

void CWidgetIconList::Delete()
{
    QList<int> const rows = SelectedRows();
    if (!rows.isEmpty()) {
        QList<CDataIcon*> const icons = RowIcons(rows);
        RemoveRows(rows);
        PushUndoGroup(icons);
    }
    // Emitted even when nothing was selected, so the undo action always reflects the stack.
    emit undoAvailable(!undoStack.empty());
}

void CWidgetIconList::Undelete()
{
    if (undoStack.empty())
        return;
    // The group is moved out before its slot is popped, so it lives until this method ends, after
    // AddIcons has used it.
    std::unique_ptr<CDataIconList> const group = std::move(undoStack.back());
    undoStack.pop_back();
    AddIcons(*group, -1);
    emit undoAvailable(!undoStack.empty());
}

// In the order the selection was made, which need not be row order.
void CWidgetIconList::Copy()
{
    QList<CDataIcon*> icons;
    for (QListWidgetItem* rowItem : selectedItems()) {
        if (CDataIcon* icon = GetRowIcon(rowItem))
            icons.append(icon);
    }
    clipboard->Add(icons);
}

void CWidgetIconList::Paste()
{
    AddIcons(CDataIconBatch::CopiesOf(clipboard->icons), -1);
}
