#include "ui/CWidgetIconList.h"

#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconListItem.h"
#include "ui/CWidgetIconListSort.h"
#include "ui_RenameAnIcon.h"
#include "ui_RenameSeveralIcons.h"

#include "formats/CDataIcl.h"
#include "io/CDlgImportFolder.h"
#include "io/CServiceIcon.h"
#include "io/CServicePrompt.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>
#include <QSet>
#include <QSettings>
#include <QSignalMapper>
#include <QUrl>

#include <limits>
#include <memory>

CWidgetIconList::CWidgetIconList(CDataIconClipboard* clipboard, QWidget* parent)
    : QListWidget(parent)
    , mapper(new QSignalMapper(this))
    , clipboard(clipboard)
{
    rowListMimeType = QString("application/x-iconlist-rowlist-%1")
                          .arg(reinterpret_cast<qlonglong>(QCoreApplication::instance()));
    connect(mapper, &QSignalMapper::mappedInt, this, &CWidgetIconList::OnCommand);

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(&delegate);
    setResizeMode(QListView::Adjust);
    setFrameStyle(0);
    setSpacing(5);
    delegate.setParent(this);

    unsigned int const back = QSettings().value("WidgetIconList/BackColor", 0xFFFFFFFFu).toUInt();
    OnBackColorChanged(QColor::fromRgba(back));
    setViewMode(GetViewStyle() == CWidgetIconListDelegate::ViewStyleRaw ? QListView::ListMode
                                                                        : QListView::IconMode);
    EnableDragAndDrop();
}

CWidgetIconList::~CWidgetIconList()
{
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
    return reinterpret_cast<CDataIcon*>(rowItem->data(IconRole).toLongLong());
}

void CWidgetIconList::SetRowIcon(QListWidgetItem* rowItem, CDataIcon* icon)
{
    rowItem->setData(IconRole, QVariant::fromValue(reinterpret_cast<qlonglong>(icon)));
}

void CWidgetIconList::AddIcons(CDataIconList& list, int row)
{
    if (!document)
        return;
    int const first = document->icons.size();
    document->Add(list.icons);
    list.TakeAll();
    Icons2ListItems(first, row);
}

bool CWidgetIconList::Icons2ListItems(int from, int row)
{
    if (!document)
        return false;
    InsertRows(document->icons.mid(qMax(0, from)), row);
    return SetAllIconsShowState();
}

// New rows go to the end, where each insertion is cheap, and move to their place in one reorder.
void CWidgetIconList::InsertRows(QList<CDataIcon*> const& icons, int row)
{
    int const before = count();
    if (row < 0 || row > before)
        row = before;
    for (CDataIcon* icon : icons) {
        auto* rowItem = new CWidgetIconListItem(icon->name());
        SetRowIcon(rowItem, icon);
        addItem(rowItem);
    }
    if (row == before)
        return;
    QList<int> target(count());
    for (int old = 0; old < before; ++old)
        target[old] = old < row ? old : old + int(icons.size());
    for (int added = 0; added < icons.size(); ++added)
        target[before + added] = row + added;
    ReorderRows(target);
}

bool CWidgetIconList::RowShouldShow(CDataIcon* icon) const
{
    if (!icon)
        return filterText.isEmpty() && GetViewStyle() != CWidgetIconListDelegate::ViewStyleSpecial;
    if (!filterText.isEmpty() && icon->name().indexOf(filterText, 0, Qt::CaseInsensitive) == -1)
        return false;
    if (GetViewStyle() != CWidgetIconListDelegate::ViewStyleSpecial)
        return true;
    QSize const size = GetSpecialSize();
    return icon->IndexOf(size.width(), size.height(), GetSpecialDepth(), true) != nullptr;
}

QList<bool> CWidgetIconList::SelectedFlags() const
{
    QList<bool> flags(count(), false);
    for (QItemSelectionRange const& range : selectionModel()->selection()) {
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
        if (isRowHidden(row) == show) {
            setRowHidden(row, !show);
            changed = true;
        }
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
    if (SetAllIconsShowState())
        updateGeometry();
}

void CWidgetIconList::SetViewStyle(int style, QSize size, int depth)
{
    bool const special = style == CWidgetIconListDelegate::ViewStyleSpecial;
    if (style == GetViewStyle()
        && (!special || (size == delegate.GetIconSize() && depth == GetSpecialDepth())))
        return;
    bool const changed = delegate.SetViewStyle(style, size, depth);
    QListView::ViewMode const wanted = style == CWidgetIconListDelegate::ViewStyleRaw
                                           ? QListView::ListMode
                                           : QListView::IconMode;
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
    unsigned int const word = delegate.GetBackColor();
    auto const hex = [](int value) { return QString("%1").arg(value, 2, 16, QLatin1Char('0')); };
    setStyleSheet(QString("background-color:#%1%2%3")
                      .arg(hex(qRed(word)), hex(qGreen(word)), hex(qBlue(word))));
    repaint();
    QSettings().setValue("WidgetIconList/BackColor", word);
}

void CWidgetIconList::UpdateUI()
{
    emit undoAvailable(!undoStack.isEmpty());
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

// Hidden rows are selected too, which the toolkit's selectAll() leaves out.
void CWidgetIconList::SelectAll()
{
    if (count() == 0)
        return;
    QItemSelection const all(model()->index(0, 0), model()->index(count() - 1, 0));
    selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

void CWidgetIconList::InvertSelection()
{
    QList<bool> selected = SelectedFlags();
    for (int row = 0; row < selected.size(); ++row) {
        if (!isRowHidden(row))
            selected[row] = !selected.at(row);
    }
    ReplaceSelection(selected);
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
    auto* group = new CDataIconList(nullptr);
    group->Add(icons);
    undoStack.append(group);
    TakeFromLibrary(icons);
}

// The library's icons are unique, so one pass over it takes every given icon out.
void CWidgetIconList::TakeFromLibrary(QList<CDataIcon*> const& icons)
{
    if (!document)
        return;
    QSet<CDataIcon*> const taken(icons.cbegin(), icons.cend());
    document->icons.removeIf([&taken](CDataIcon* icon) { return taken.contains(icon); });
    document->SetModified(true);
}

void CWidgetIconList::EmptyUndoStack()
{
    // Thumbnails go before their icons: a later icon may be made at a freed address.
    for (CDataIconList* group : std::as_const(undoStack)) {
        for (CDataIcon* icon : std::as_const(group->icons))
            delegate.RemoveItemCache(icon);
        delete group;
    }
    undoStack.clear();
    emit undoAvailable(false);
}

namespace {

// A key that equal icons share: their shape and, in full, every pixel word; otherwise only the
// first words of each image, enough to tell most different icons apart without reading them all.
size_t IconKey(CDataIcon const& icon, bool full)
{
    constexpr qsizetype kPrefixWords = 16;
    size_t key = qHash(icon.images.size());
    for (CDataIconImage const* image : icon.images) {
        key = qHashMulti(key, image->width(), image->height(), image->depth);
        CDataPixel const* pixel = image->pixel;
        if (!pixel || !pixel->pixels || pixel->count <= 0)
            continue;
        qsizetype const words = full ? pixel->count : qMin<qsizetype>(pixel->count, kPrefixWords);
        key = qHash(QByteArrayView(reinterpret_cast<char const*>(pixel->pixels),
                                   words * qsizetype(sizeof(unsigned int))), key);
    }
    return key;
}

} // namespace

// For each row, the first row above or at it whose icon is equal to its own (itself when none).
QList<int> CWidgetIconList::DuplicateOf() const
{
    int const n = count();
    QList<int> first(n);
    QHash<size_t, QList<int>> byPrefix;
    for (int row = 0; row < n; ++row) {
        first[row] = row;
        if (CDataIcon const* icon = GetRowIcon(row))
            byPrefix[IconKey(*icon, false)].append(row);
    }
    for (QList<int> const& rows : std::as_const(byPrefix)) {
        if (rows.size() < 2)
            continue;
        QHash<size_t, QList<int>> groups;   // full key -> rows that stay, in row order
        for (int row : rows) {
            CDataIcon const& icon = *GetRowIcon(row);
            QList<int>& kept = groups[IconKey(icon, true)];
            auto const equal = std::find_if(kept.cbegin(), kept.cend(),
                                            [&](int other) { return *GetRowIcon(other) == icon; });
            if (equal == kept.cend())
                kept.append(row);
            else
                first[row] = *equal;
        }
    }
    return first;
}

void CWidgetIconList::DeleteDuplicates()
{
    QList<int> const first = DuplicateOf();
    // Found in the order of the rows they duplicate, then in row order.
    QList<int> found;
    for (int row = 0; row < first.size(); ++row) {
        if (first.at(row) != row)
            found.append(row);
    }
    std::stable_sort(found.begin(), found.end(),
                     [&first](int a, int b) { return first.at(a) < first.at(b); });
    if (found.isEmpty()) {
        CServicePrompt::Ask(CServicePrompt::Information, DialogParent(), QString(),
                            tr("Did not find any duplicate icons"), QMessageBox::Ok);
        emit undoAvailable(!undoStack.isEmpty());
        return;
    }
    QList<CDataIcon*> icons;
    icons.reserve(found.size());
    for (int row : std::as_const(found))
        icons.append(GetRowIcon(row));
    RemoveRows(found);
    CServicePrompt::Ask(CServicePrompt::Information, DialogParent(), QString(),
                        tr("Find and delete %1 duplicate icons").arg(found.size()), QMessageBox::Ok);
    PushUndoGroup(icons);
    emit undoAvailable(!undoStack.isEmpty());
}

// Moves the rows to the end in one reorder, then removes them there in one go.
void CWidgetIconList::RemoveRows(QList<int> const& rows)
{
    QList<bool> removed(count(), false);
    for (int row : rows)
        removed[row] = true;
    QList<int> target(count());
    int kept = 0;
    for (int row = 0; row < count(); ++row) {
        if (!removed.at(row))
            target[row] = kept++;
    }
    int tail = kept;
    for (int row = 0; row < count(); ++row) {
        if (removed.at(row))
            target[row] = tail++;
    }
    ReorderRows(target);
    model()->removeRows(kept, count() - kept);
}

// Puts every row at its target position (a permutation of the rows) in one pass; hidden and
// selected rows stay so.
void CWidgetIconList::ReorderRows(QList<int> const& target)
{
    for (int row = 0; row < count(); ++row) {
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
            if (image->pixel)
                image->pixel->AutoTransparent(0, 0);
        }
        delegate.RemoveItemCache(icon);
        viewport()->repaint(visualItemRect(item(row)));
    }
    if (document)
        document->SetModified(true);
}

void CWidgetIconList::SortByName()
{
    QList<int> target;
    QList<bool> selected = SelectedFlags();
    if (!CWidgetIconListSort::SelectionSort(RowNames(), selected, target))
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
    emit undoAvailable(!undoStack.isEmpty());
}

void CWidgetIconList::Undelete()
{
    if (undoStack.isEmpty())
        return;
    std::unique_ptr<CDataIconList> const group(undoStack.takeLast());
    AddIcons(*group, -1);
    emit undoAvailable(!undoStack.isEmpty());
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
    CDataIconList copies(nullptr);
    for (CDataIcon* icon : std::as_const(clipboard->icons))
        copies.icons.append(new CDataIcon(*icon));
    AddIcons(copies, -1);
}

void CWidgetIconList::startDrag(Qt::DropActions)
{
    QList<int> const rows = SelectedRows();
    if (rows.isEmpty())
        return;
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (int row : rows)
        stream << qint32(row);
    auto* data = new QMimeData;
    data->setData(rowListMimeType, payload);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    CDataIcon* icon = GetRowIcon(rows.first());
    CDataIconImage* image = icon ? icon->IndexOf(48, 48, 32, false) : nullptr;
    if (image && image->pixel && image->pixel->pixels) {
        std::unique_ptr<QImage> const wrapper(CDataPixel::DataPixel2QImage32b(*image->pixel));
        QPixmap const pixmap = QPixmap::fromImage(*wrapper);
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    }
    drag->exec(Qt::MoveAction);
}

// Rows of this view's own drag: in range, unique and ascending; empty for anything else.
QList<int> CWidgetIconList::DraggedRows(QDropEvent const* event) const
{
    if (event->source() != this || !event->mimeData()->hasFormat(rowListMimeType))
        return {};
    QByteArray const payload = event->mimeData()->data(rowListMimeType);
    if (payload.size() % int(sizeof(qint32)) != 0)
        return {};
    QDataStream stream(payload);
    QList<int> rows;
    while (!stream.atEnd()) {
        qint32 row = 0;
        stream >> row;
        if (row < 0 || row >= count() || (!rows.isEmpty() && row <= rows.last()))
            return {};
        rows.append(row);
    }
    return rows;
}

// Only local files are imported; another program's drop is taken as a copy, so that it never
// deletes what it dragged here.
QStringList CWidgetIconList::DroppedFiles(QMimeData const* data)
{
    QStringList paths;
    for (QUrl const& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool CWidgetIconList::AcceptDrag(QDropEvent* event) const
{
    if (event->source() == this && event->mimeData()->hasFormat(rowListMimeType)) {
        event->acceptProposedAction();
        return true;
    }
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    for (QString const& path : DroppedFiles(event->mimeData())) {
        if (theServiceIcon.HasExt(QFileInfo(path).suffix())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return true;
        }
    }
    return false;
}

void CWidgetIconList::dragEnterEvent(QDragEnterEvent* event)
{
    QAbstractItemView::dragEnterEvent(event);
    if (!AcceptDrag(event))
        event->ignore();
}

void CWidgetIconList::dragMoveEvent(QDragMoveEvent* event)
{
    QListView::dragMoveEvent(event);
    if (!AcceptDrag(event)) {
        event->ignore();
        return;
    }
    QListWidgetItem* target = itemAt(event->position().toPoint());
    int const targetRow = target ? row(target) : -1;
    if (target && targetRow != dropRow) {
        target->setData(DropTargetRole, true);
        viewport()->update(visualItemRect(target));
    }
    if (dropRow >= 0 && targetRow != dropRow)
        SetDropMark(dropRow, false);
    if (target)
        dropRow = targetRow;
}

void CWidgetIconList::dragLeaveEvent(QDragLeaveEvent* event)
{
    QListView::dragLeaveEvent(event);
    ClearDropMark();
}

void CWidgetIconList::SetDropMark(int row, bool marked)
{
    if (QListWidgetItem* target = item(row))
        target->setData(DropTargetRole, marked);
}

void CWidgetIconList::ClearDropMark()
{
    if (dropRow >= 0)
        SetDropMark(dropRow, false);
    dropRow = -1;
}

void CWidgetIconList::dropEvent(QDropEvent* event)
{
    int const position = dropRow >= 0 ? dropRow : count();
    ClearDropMark();
    if (event->mimeData()->hasFormat(rowListMimeType)) {
        QList<int> const rows = DraggedRows(event);
        if (rows.isEmpty()) {
            event->ignore();
            return;
        }
        MoveRows(rows, position);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    ImportDroppedFiles(DroppedFiles(event->mimeData()), position);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The block keeps its order and lands just before the marked row; a drop on one of the dragged
// rows moves nothing.
void CWidgetIconList::MoveRows(QList<int> const& rows, int position)
{
    if (rows.contains(position))
        return;
    QList<bool> moved(count(), false);
    for (int row : rows)
        moved[row] = true;
    int before = 0;
    for (int row = 0; row < position; ++row)
        before += moved.at(row) ? 0 : 1;
    QList<int> target(count());
    int next = 0;
    for (int row = 0; row < count(); ++row) {
        if (row == position)
            next += rows.size();
        if (!moved.at(row))
            target[row] = next++;
    }
    int block = before;
    for (int row : rows)
        target[row] = block++;
    ReorderRows(target);
    QList<bool> selected(count(), false);
    for (int row = before; row < before + rows.size(); ++row)
        selected[row] = true;
    ReplaceSelection(selected);
    if (document)
        document->SetModified(true);
}

// Every file is read before the library changes once; the rows of a later file stand before
// those of an earlier one, and the library holds them in file order.
void CWidgetIconList::ImportDroppedFiles(QStringList const& paths, int position)
{
    CDataIconList found(nullptr);
    QList<int> fileSizes;
    for (QString const& path : paths) {
        if (!QFileInfo(path).isFile())
            continue;
        CDataIconList icons(nullptr);
        int unused = 0;
        if (!theServiceIcon.ImportFromFile(path, icons, QSize(-1, -1), &unused) || icons.icons.isEmpty())
            continue;
        fileSizes.append(icons.icons.size());
        found.icons.append(icons.icons);
        icons.icons.clear();
    }
    if (found.icons.isEmpty() || !document)
        return;
    QList<CDataIcon*> rowOrder;
    rowOrder.reserve(found.icons.size());
    qsizetype end = found.icons.size();
    for (qsizetype file = fileSizes.size() - 1; file >= 0; --file) {
        end -= fileSizes.at(file);
        rowOrder.append(found.icons.mid(end, fileSizes.at(file)));
    }
    document->Add(found.icons);
    found.icons.clear();
    InsertRows(rowOrder, position);
    SetAllIconsShowState();
}

namespace {

// Runs one of the rename forms on a parentless dialog; false when it was cancelled.
template <class Form>
bool AskName(QString const& initial, QString& name)
{
    QDialog dialog;
    Form form;
    form.setupUi(&dialog);
    form.edName->setText(initial);
    if (CServicePrompt::Exec(dialog) != QDialog::Accepted)
        return false;
    name = form.edName->text().trimmed();
    return true;
}

} // namespace

void CWidgetIconList::Rename()
{
    QList<QListWidgetItem*> const items = selectedItems();
    if (items.isEmpty())
        return;
    if (items.size() == 1) {
        RenameOne(items.first());
        return;
    }
    RenameSeveral();
}

bool CWidgetIconList::NameIsBlank(QString const& name) const
{
    if (!name.isEmpty())
        return false;
    CServicePrompt::Ask(CServicePrompt::Warning, DialogParent(), tr("Warn"),
                        tr("Icon name can not be empty"), QMessageBox::Ok);
    return true;
}

void CWidgetIconList::RenameOne(QListWidgetItem* rowItem)
{
    CDataIcon* icon = GetRowIcon(rowItem);
    if (!icon)
        return;
    QString name;
    if (!AskName<Ui_RenameAnIcon>(icon->name(), name) || NameIsBlank(name))
        return;
    icon->SetName(name);
    if (document)
        document->SetModified(true);
    rowItem->setData(Qt::DisplayRole, name);
}

void CWidgetIconList::RenameSeveral()
{
    QString base;
    if (!AskName<Ui_RenameSeveralIcons>(QStringLiteral("Icon"), base) || NameIsBlank(base))
        return;
    int k = 1;
    for (int row : SelectedRows()) {
        QString const name = QString("%1%2").arg(base).arg(k++);
        if (CDataIcon* icon = GetRowIcon(row))
            icon->SetName(name);
        item(row)->setData(Qt::DisplayRole, name);
    }
    if (document)
        document->SetModified(true);
}

QString CWidgetIconList::GetExportInitPath() const
{
    return QSettings().value("WidgetIconList/LastExportPath", QDir::currentPath()).toString();
}

void CWidgetIconList::SaveExportInitPath(QString path)
{
    QSettings().setValue("WidgetIconList/LastExportPath", path);
}

void CWidgetIconList::ImportFiles(QString const& filter)
{
    QString const start
        = QSettings().value("WidgetIconList/LastImportPath", QDir::currentPath()).toString();
    QStringList const files = CServicePrompt::GetOpenFileNames(this, tr("Import Icons"), start, filter);
    if (files.isEmpty())
        return;
    QSettings().setValue("WidgetIconList/LastImportPath", QFileInfo(files.first()).path());
    CDataIconList found(nullptr);
    int n = 0;
    theServiceIcon.ImportFromFileList(files, false, std::numeric_limits<unsigned long long>::max(),
                                      QStringList(), &found, &n, DialogParent());
    if (n < 1) {
        CServicePrompt::Ask(CServicePrompt::Warning, DialogParent(), tr("Warn"),
                            tr("Can not find any icon"), QMessageBox::Ok);
        return;
    }
    AddIcons(found, -1);
}

void CWidgetIconList::ImportFolder()
{
    CDataIconList found(nullptr);
    CDlgImportFolder dialog(&found, DialogParent());
    CServicePrompt::Exec(dialog);
    if (!found.icons.isEmpty())
        AddIcons(found, -1);
}

// The library's own order is written, whatever the rows show.
void CWidgetIconList::SaveAsLibrary()
{
    if (!document)
        return;
    QString const filter = theServiceIcon.GetFilter(QStringLiteral("icl"), false) + QStringLiteral(";;")
                           + theServiceIcon.GetFilter(QStringLiteral("dll"), false);
    QString const name
        = CServicePrompt::GetSaveFileName(this, tr("Save as ICL"), GetExportInitPath(), filter);
    if (name.isEmpty())
        return;
    SaveExportInitPath(QFileInfo(name).path());
    int const result = CDataIcl(name).Save(document);
    if (result != CDataIcl::NoError)
        CServicePrompt::Ask(CServicePrompt::Critical, DialogParent(), tr("Error"),
                            CDataIcl::GetErrorMessage(result), QMessageBox::Ok);
}

void CWidgetIconList::ExportImage()
{
    QList<int> const rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (CDataIcon* icon = GetRowIcon(rows.first()))
        theServiceIcon.ExportDialog(icon, DialogParent());
}

void CWidgetIconList::ExportToFolder(QString const& extension)
{
    CServiceIcon::_Ext const kind = theServiceIcon.GetExt(extension);
    QString const caption = tr("Export as %1 (*.%2)...")
                                .arg(kind.description, kind.extensions.value(0).toUpper());
    QString const folder = CServicePrompt::GetExistingDirectory(this, caption, GetExportInitPath());
    if (folder.isEmpty())
        return;
    SaveExportInitPath(folder);
    QList<CDataIcon*> icons = RowIcons(SelectedRows());
    QStringList written;
    theServiceIcon.ExportAs(icons, extension, folder, written);
}
