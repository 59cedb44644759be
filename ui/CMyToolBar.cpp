#include "ui/CMyToolBar.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QSettings>

namespace {

char const* const iconSizeKey = "ToolBar/IconSize";
char const* const buttonStyleKey = "ToolBar/ButtonStyle";
char const* const iconOnly = "IconOnly";
char const* const textUnderIcon = "TextUnderIcon";

QSize iconSizeOf(bool large)
{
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
    setIconSize(iconSizeOf(QSettings().value(iconSizeKey, 0).toInt() == 1));
}

void CMyToolBar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QSettings settings;
    int const iconSize = settings.value(iconSizeKey, 0).toInt();
    QAction* small = addChoice(menu, tr("Small Icons"), iconSize == 0);
    QAction* large = addChoice(menu, tr("Large Icons"), iconSize == 1);
    menu.addSeparator();
    QString const style = settings.value(buttonStyleKey, iconOnly).toString();
    QAction* noText = addChoice(menu, tr("No Text Labels"), style.compare(iconOnly, Qt::CaseInsensitive) == 0);
    QAction* allText = addChoice(menu, tr("All Text Labels"),
                                 style.compare(textUnderIcon, Qt::CaseInsensitive) == 0);

    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == small || chosen == large) {
        bool const isLarge = chosen == large;
        settings.setValue(iconSizeKey, isLarge ? 1 : 0);
        setIconSize(iconSizeOf(isLarge));
    } else if (chosen == noText || chosen == allText) {
        bool const withText = chosen == allText;
        settings.setValue(buttonStyleKey, withText ? textUnderIcon : iconOnly);
        setToolButtonStyle(withText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    }
    event->accept();
}
