/*
 * Keeps the status bar, the enabled and checked actions and the special-format combo box in step
 * with the library and the list view. iconListChanged asks the format index whether the set of
 * formats changed, and only then rebuilds the combo box. The rebuilt box lists each format text
 * once, largest first, and keeps the list view's special format selected when it is there. The
 * selection and view-style slots set the actions that depend on them. The import and export menus
 * take the last chosen action as their default and write its data to the settings.
 */
#include "ui/CMainWindow.h"

#include "io/SettingsKeys.h"
#include "model/CDataIcon.h"
#include "model/CDataIconImage.h"
#include "ui/CWidgetIconList.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

namespace {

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

// The labels of the status bar have a fixed width: a long text shows what fits, and the tip
// shows the whole text.
void ShowElided(QLabel* label, QString const& text)
{
    QMargins const margins = label->contentsMargins();
    // The margin property counts on both sides. For example, a maximum width of 200 with contents
    // margins of 2 and 2 and a margin of 1 leaves 194 pixels for the text.
    int const room = label->maximumWidth() - margins.left() - margins.right() - 2 * label->margin();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, room));
    // Pre-formatted: every blank of a name shows, and no line wraps.
    label->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre));
}

}

// --- state display ---------------------------------------------------------------------------

void CMainWindow::iconListChanged()
{
    if (formats.Update(document.icons))
        InitFormatCombo();
    bool const modified = document.IsModified();
    int const count = document.icons.size();
    actions[RowSave]->setEnabled(modified);
    // Close is offered while there is anything to close: unsaved changes, a file name or any
    // icons.
    actions[RowClose]->setEnabled(modified || !currentPath.isEmpty() || count > 0);
    actions[RowDeleteDuplicates]->setEnabled(count > 2);
    modifiedLabel->setText(modified ? tr("Modified") : QString());
    totalLabel->setText(tr("Total %1 Icons").arg(count));
}

void CMainWindow::InitFormatCombo()
{
    // While the items are cleared and added, index changes must not reach the list view; the slot
    // is connected again at the end.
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
            // Duplicates are dropped by this text, not by the three numbers.
            format.text = QString("%1x%2 %3").arg(format.width).arg(format.height).arg(DepthText(format.depth));
            if (seen.contains(format.text))
                continue;
            seen.insert(format.text);
            list.append(format);
        }
    }
    // Largest area first, then deepest; equal ones stay in the order first met.
    std::stable_sort(list.begin(), list.end(), [](Format const& a, Format const& b) {
        // For example, 48x48 comes before 32x32, and 32x32 RGB/A (depth 32) before 32x32 256
        // (depth 8).
        return a.area() != b.area() ? a.area() > b.area() : a.depth > b.depth;
    });

    QSize const special = iconListView->GetSpecialSize();
    int const specialDepth = iconListView->GetSpecialDepth();
    // When the view's special format is not in the list, the first item, the largest, is chosen.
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
        // With the slot disconnected, the view gets the chosen format only through this direct
        // call, and only while it shows the special style.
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
    // The arrow is given the width of a scroll bar plus 12 pixels.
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
    // Sorting is offered only for two or more selected icons.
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
    // View style i checks the i-th row, so the rows follow the style numbers 0 to 4; any other
    // style leaves all five unchecked.
    for (int i = 0; i < 5; ++i)
        actions[rows[i]]->setChecked(style == i);
    // The format box has an effect only in the special style, so it is disabled in every other
    // one.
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
    // Only an index past the last item is refused; -1 goes on.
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
    // Both the menu and the tool button take the chosen action as their default, so a click on the
    // button repeats it.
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
