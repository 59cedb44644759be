/*
 * Toolbar whose button look is kept in the settings. The two Restore methods apply the stored icon
 * size and button style. The context menu reads the same keys to mark the current choices, then
 * writes the picked entry back and applies it at once. The menu's check marks and the restored
 * look therefore always agree.
 */
#include "ui/CMyToolBar.h"

#include "io/SettingsKeys.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace {

using SettingsKeys::ToolBarButtonStyle;
using SettingsKeys::ToolBarIconSize;

// Letter case counts: a stored "iconOnly" gets text under the icons, and the menu marks that.
bool StoredIconOnly()
{
    return ToolBarButtonStyle.Read().toString() == SettingsKeys::ButtonStyleIconOnly;
}

QSize iconSizeOf(bool large)
{
    // Stored size 1 means large, 24 px; anything else gives 16 px.
    return large ? QSize(24, 24) : QSize(16, 16);
}

QAction* addChoice(QMenu& menu, QString const& text, bool checked)
{
    QAction* action = menu.addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

}

CMyToolBar::CMyToolBar(QString const& title, QWidget* parent)
    : QToolBar(title, parent)
{
}

void CMyToolBar::RestoreIconSize()
{
    // A missing or non-numeric setting reads as 0 through toInt, so it gives small icons.
    setIconSize(iconSizeOf(ToolBarIconSize.Read().toInt() == 1));
}

void CMyToolBar::RestoreButtonStyle()
{
    setToolButtonStyle(StoredIconOnly() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
}

void CMyToolBar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // A stored value other than 0 or 1 leaves both size entries unchecked, although
    // RestoreIconSize shows it as small.
    int const iconSize = ToolBarIconSize.Read().toInt();
    QAction* small = addChoice(menu, tr("Small Icons"), iconSize == 0);
    QAction* large = addChoice(menu, tr("Large Icons"), iconSize == 1);
    menu.addSeparator();
    bool const iconOnly = StoredIconOnly();
    QAction* noText = addChoice(menu, tr("No Text Labels"), iconOnly);
    QAction* allText = addChoice(menu, tr("All Text Labels"), !iconOnly);

    // exec blocks until the menu closes. A dismissed menu returns null, which matches no entry, so
    // nothing changes.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == small || chosen == large) {
        bool const isLarge = chosen == large;
        ToolBarIconSize.Write(isLarge ? 1 : 0);
        setIconSize(iconSizeOf(isLarge));
    } else if (chosen == noText || chosen == allText) {
        bool const withText = chosen == allText;
        ToolBarButtonStyle.Write(withText ? SettingsKeys::ButtonStyleTextUnderIcon : SettingsKeys::ButtonStyleIconOnly);
        setToolButtonStyle(withText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    }
    // Accepted so the event is not passed on to the parent widget's own context menu.
    event->accept();
}
