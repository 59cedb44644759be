/*
 * Puts two side boxes inside the line edit's frame and keeps the text clear of them. Each box
 * emits sizeHintChanged when its layout changes. The text margins are then set to each box's width
 * plus spacing, and the boxes are placed inside the style's contents rectangle. Widgets are
 * assigned to a box when they are added, with left and right swapped for right-to-left layouts. A
 * grey placeholder is painted over the empty, unfocused edit, inset by the same margins.
 */
#include "ui/CWidgetLineEdit.h"

#include "ui/CWidgetSearchSideWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

CWidgetLineEdit::CWidgetLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    init();
}

CWidgetLineEdit::CWidgetLineEdit(QString const& contents, QWidget* parent)
    : QLineEdit(contents, parent)
{
    init();
}

CWidgetLineEdit::~CWidgetLineEdit() = default;

QBoxLayout::Direction CWidgetLineEdit::BoxDirection() const
{
    return layoutDirection() == Qt::RightToLeft ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight;
}

void CWidgetLineEdit::init()
{
    // The box starts at zero size. When placing it, a zero width is read as not yet laid out, and
    // the size hint is used instead.
    leftSideWidget = new CWidgetSearchSideWidget(this);
    leftSideWidget->resize(0, 0);
    leftSideLayout = new QHBoxLayout(leftSideWidget);
    leftSideLayout->setContentsMargins(0, 0, 0, 0);
    leftSideLayout->setDirection(BoxDirection());
    // With a fixed size constraint, the left box shrinks to its size hint, so it is only as wide
    // as its widgets.
    leftSideLayout->setSizeConstraint(QLayout::SetFixedSize);

    rightSideWidget = new CWidgetSearchSideWidget(this);
    rightSideWidget->resize(0, 0);
    rightSideLayout = new QHBoxLayout(rightSideWidget);
    rightSideLayout->setDirection(BoxDirection());
    rightSideLayout->setContentsMargins(0, 0, 0, 0);
    // An expanding spacer at index 0 pushes the right box's widgets against its right edge. Added
    // widgets are inserted after it.
    rightSideLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Setting the spacing also computes the first margins, before any layout request arrives.
    setWidgetSpacing(3);
    connect(leftSideWidget, &CWidgetSearchSideWidget::sizeHintChanged,
            this, &CWidgetLineEdit::updateTextMargins);
    connect(rightSideWidget, &CWidgetSearchSideWidget::sizeHintChanged,
            this, &CWidgetLineEdit::updateTextMargins);
}

void CWidgetLineEdit::addWidget(QWidget* widget, WidgetPosition position)
{
    if (!widget)
        return;
    bool left = position == PositionLeft;
    // Positions are logical: in right-to-left layouts, PositionLeft lands in the right box and
    // vice versa.
    if (layoutDirection() == Qt::RightToLeft)
        left = !left;
    if (left)
        leftSideLayout->addWidget(widget);
    else
        rightSideLayout->insertWidget(1, widget);
}

void CWidgetLineEdit::removeWidget(QWidget* widget)
{
    if (!widget)
        return;
    // The widget is removed from both boxes, because the caller need not know which box the swap
    // chose. It stays a child of the box, so it is hidden.
    leftSideLayout->removeWidget(widget);
    rightSideLayout->removeWidget(widget);
    widget->hide();
}

void CWidgetLineEdit::setWidgetSpacing(int spacing)
{
    leftSideLayout->setSpacing(spacing);
    rightSideLayout->setSpacing(spacing);
    updateTextMargins();
}

int CWidgetLineEdit::widgetSpacing() const
{
    return leftSideLayout->spacing();
}

int CWidgetLineEdit::textMargin(WidgetPosition position) const
{
    CWidgetSearchSideWidget const* box = position == PositionLeft ? leftSideWidget : rightSideWidget;
    int const width = box->sizeHint().width();
    if (width == 0)
        return 0;
    // An empty box takes no margin. Otherwise the spacing is added on both sides of it, so a width
    // of 22 with spacing 3 gives 28.
    return width + 2 * widgetSpacing();
}

void CWidgetLineEdit::updateTextMargins()
{
    setTextMargins(textMargin(PositionLeft), 0, textMargin(PositionRight), 0);
    updateSideWidgetLocations();
}

QRect CWidgetLineEdit::ContentsRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

void CWidgetLineEdit::updateSideWidgetLocations()
{
    QRect r = ContentsRect();
    int const spacing = widgetSpacing();
    r.setLeft(r.left() + spacing);
    r.setRight(r.right() - spacing);
    // Vertical centre of the contents, rounded down by one row. For top 2 and bottom 21, mid is
    // 12.
    int const mid = (r.top() + r.bottom()) / 2 + 1;

    if (leftSideLayout->count() > 0) {
        int const height = leftSideWidget->width() == 0 ? leftSideWidget->sizeHint().height()
                                                         : leftSideWidget->height();
        leftSideWidget->move(r.left(), mid - height / 2);
    }
    // The right box spans from the end of the left margin to the right edge, and its spacer
    // decides where its widgets sit. Its height is the preferred one, centred on mid: with mid 12
    // and height 22, it covers rows 1 to 22.
    int const left = textMargin(PositionLeft);
    int const preferred = rightSideWidget->sizeHint().height();
    rightSideWidget->setGeometry(QRect(QPoint(left, mid - preferred / 2),
                                       QPoint(r.right(), mid - preferred / 2 + preferred - 1)));
}

QString CWidgetLineEdit::inactiveText() const
{
    return inactiveTextValue;
}

void CWidgetLineEdit::setInactiveText(QString const& text)
{
    inactiveTextValue = text;
}

bool CWidgetLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        // Only the box directions follow the change. Widgets stay in the box they were first put
        // in.
        leftSideLayout->setDirection(BoxDirection());
        rightSideLayout->setDirection(BoxDirection());
    }
    return QLineEdit::event(event);
}

void CWidgetLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // The placeholder is drawn only while the edit is empty, the placeholder text is set, and the
    // edit has no focus.
    if (!text().isEmpty() || inactiveTextValue.isEmpty() || hasFocus())
        return;
    QRect r = ContentsRect();
    // The extra 2 pixels offset the placeholder from the left margin.
    r.setLeft(r.left() + 2 + textMargin(PositionLeft));
    r.setRight(r.right() - textMargin(PositionRight));
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, inactiveTextValue);
}

void CWidgetLineEdit::resizeEvent(QResizeEvent* event)
{
    // The side boxes are placed before the base handler runs, so they follow every size change.
    updateSideWidgetLocations();
    QWidget::resizeEvent(event);
}
