#include "ui/CWidgetIconList.h"

#include "ui/CWidgetIconListRows.h"

#include "io/CServiceIcon.h"
#include "io/CServicePictureHelper.h"
#include "io/CThreadImportIcons.h"
#include "model/CDataIcon.h"
#include "model/CDataIconBatch.h"
#include "model/CDataIconImage.h"
#include "model/CDataIconList.h"
#include "model/CDataPixel.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <memory>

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
    CDataIconImage* image = icon ? icon->ImageToDraw(48, 48, 32) : nullptr;
    if (image && image->pixel && image->pixel->pixels) {
        std::unique_ptr<QImage> const wrapper(CDataPixel::DataPixel2QImage32b(*image->pixel));
        // A larger picture would hide the drop mark under the cursor.
        constexpr int kMaxSide = 48;
        QPixmap const pixmap = QPixmap::fromImage(
            wrapper->width() > kMaxSide || wrapper->height() > kMaxSide
                ? wrapper->scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : *wrapper);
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
    dragAction = AcceptDrag(event) ? event->dropAction() : Qt::IgnoreAction;
    if (dragAction == Qt::IgnoreAction)
        event->ignore();
}

// The drag was judged when it entered: its URLs are not read again on every move.
void CWidgetIconList::dragMoveEvent(QDragMoveEvent* event)
{
    QListView::dragMoveEvent(event);
    if (dragAction == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(dragAction);
    event->accept();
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
    dragAction = Qt::IgnoreAction;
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
    dragAction = Qt::IgnoreAction;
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
    QList<int> target;
    if (!CWidgetIconListRows::Move(count(), rows, position, target))
        return;
    ReorderRows(target);
    QList<bool> selected(count(), false);
    for (int row : rows)
        selected[target.at(row)] = true;
    ReplaceSelection(selected);
    if (document)
        document->SetModified(true);
}

// Every file is read before the library changes once; the rows of a later file stand before
// those of an earlier one, and the library holds them in file order. As with Add Icons, the icons
// of a file read in part are kept, and the files not read whole are told in one box.
void CWidgetIconList::ImportDroppedFiles(QStringList const& paths, int position)
{
    CDataIconBatch found;
    QList<int> fileSizes;
    CThreadImportIcons::_Report report;
    CServicePictureHelper pictures;
    for (QString const& path : paths) {
        if (!QFileInfo(path).isFile())
            continue;
        CDataIconList icons(nullptr);
        int added = 0;
        CServiceIcon::ReadOutcome outcome = CServiceIcon::ReadOutcome::Read;
        QString reason;
        theServiceIcon.ImportFromFile(path, icons, QSize(-1, -1), &added, &outcome, &reason, &pictures);
        report.Add(path, added, outcome, reason, true);
        if (icons.icons.isEmpty())
            continue;
        fileSizes.append(icons.icons.size());
        found.Append(icons.TakeIcons());
    }
    AddDroppedIcons(std::move(found), fileSizes, position);
    // A drop of files read whole says nothing. The box comes once the drop has ended, so that the
    // program the files were dragged from is not kept waiting for its end.
    QString const message = report.Message();
    if (message.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this, [this, message, details = report.Details(), foundNone = fileSizes.isEmpty()] {
            WarnAfterImport(message, details, foundNone);
        }, Qt::QueuedConnection);
}

void CWidgetIconList::AddDroppedIcons(CDataIconBatch&& found, QList<int> const& fileSizes, int position)
{
    if (found.isEmpty() || !document)
        return;
    QList<CDataIcon*> const fileOrder = found.Icons();
    QList<CDataIcon*> rowOrder;
    rowOrder.reserve(fileOrder.size());
    qsizetype end = fileOrder.size();
    for (qsizetype file = fileSizes.size() - 1; file >= 0; --file) {
        end -= fileSizes.at(file);
        rowOrder.append(fileOrder.mid(end, fileSizes.at(file)));
    }
    document->Append(std::move(found));
    InsertRows(rowOrder, position);
    SetAllIconsShowState();
}
