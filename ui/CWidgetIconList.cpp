#include "ui/CWidgetIconList.h"

#include "ui/CDataIconClipboard.h"
#include "ui/CWidgetIconListItem.h"
#include "ui/CWidgetIconListSort.h"

#include "io/CServicePrompt.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QSettings>
#include <QSignalMapper>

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
    if (row < 0 || row > count())
        row = count();
    for (int i = qMax(0, from); i < document->icons.size(); ++i) {
        CDataIcon* icon = document->icons.at(i);
        auto* rowItem = new CWidgetIconListItem(icon->name());
        SetRowIcon(rowItem, icon);
        insertItem(row++, rowItem);
    }
    return SetAllIconsShowState();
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
    QList<CDataIcon*> taken = icons;
    if (document)
        document->Take(taken);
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
