/*
 * Adds the search button on the left and the clear button on the right of the base line edit. Text
 * changes drive the clear button's visibility, and its click empties the edit.
 */
#include "ui/CWidgetSearchEdit.h"

#include "ui/CSearchButton.h"
#include "ui/CWidgetSearchClearButton.h"

CWidgetSearchEdit::CWidgetSearchEdit(QWidget* parent)
    : CWidgetLineEdit(parent)
{
    init();
}

CWidgetSearchEdit::~CWidgetSearchEdit() = default;

void CWidgetSearchEdit::init()
{
    searchButtonWidget = new CSearchButton(this);
    addWidget(searchButtonWidget, PositionLeft);
    clearButtonWidget = new CWidgetSearchClearButton(this);
    connect(clearButtonWidget, &QAbstractButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, clearButtonWidget, &CWidgetSearchClearButton::textChanged);
    addWidget(clearButtonWidget, PositionRight);
    // It is hidden again after being placed in the layout, so it appears only once there is text.
    clearButtonWidget->hide();
    // The margins are recomputed now that both boxes hold widgets.
    updateTextMargins();
    setInactiveText(tr("Search in icon library"));
}
