#pragma once

#include <QListWidgetItem>

// A row of the icon list view; its order key lets the view reorder all rows in one pass.
class CWidgetIconListItem : public QListWidgetItem
{
public:
    explicit CWidgetIconListItem(QString const& text);

    bool operator<(QListWidgetItem const& other) const override;

    // Where the row goes at the next reorder of the view.
    int orderKey = 0;
};
