#pragma once

#include <QToolBar>

class QContextMenuEvent;

// The Standard toolbar: its own context menu switches the icon size and the text labels and
// keeps the choice in the settings.
class CMyToolBar : public QToolBar
{
    Q_OBJECT

public:
    CMyToolBar(QString const& title, QWidget* parent);

    // The icon size that the context menu marks as the one in force.
    void RestoreIconSize();
    // The button style, decided as the context menu marks it.
    void RestoreButtonStyle();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
