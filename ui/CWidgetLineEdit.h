/*
 * Declares the line edit with a box of widgets at each end and a grey inactive text. The
 * inactiveText property is exposed to the meta-object system, so it can be set from a form. The
 * side boxes and their layouts are children created once by init and kept for the edit's lifetime.
 */
#pragma once

#include <QBoxLayout>
#include <QLineEdit>
#include <QString>

class CWidgetSearchSideWidget;

// A line edit with a box of widgets at each end of the text and a grey inactive text shown
// while it is empty and without focus.
class CWidgetLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString inactiveText READ inactiveText WRITE setInactiveText STORED true
               DESIGNABLE true SCRIPTABLE true)
public:
    // Logical sides. In right-to-left layouts, addWidget swaps them.
    enum WidgetPosition {
        PositionLeft = 0,
        PositionRight = 1
    };
    Q_ENUM(WidgetPosition)

    explicit CWidgetLineEdit(QWidget* parent);
    CWidgetLineEdit(QString const& contents, QWidget* parent);
    ~CWidgetLineEdit() override;

    // A null widget is ignored.
    void addWidget(QWidget* widget, WidgetPosition position);
    void removeWidget(QWidget* widget);
    void setWidgetSpacing(int spacing);
    int widgetSpacing() const;
    // Width of that side's box plus twice the spacing, or 0 while the box is empty.
    int textMargin(WidgetPosition position) const;
    QString inactiveText() const;
    void setInactiveText(QString const& text);
    // Public, so the sides can be placed again outside a resize.
    void updateSideWidgetLocations();

protected slots:
    // Runs whenever a box's layout changes. It also places the boxes again.
    void updateTextMargins();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void init();
    QRect ContentsRect() const;
    QBoxLayout::Direction BoxDirection() const;

    // These are parented to the edit and set by init. All members are used unchecked afterwards.
    CWidgetSearchSideWidget* leftSideWidget = nullptr;
    CWidgetSearchSideWidget* rightSideWidget = nullptr;
    QHBoxLayout* leftSideLayout = nullptr;
    QHBoxLayout* rightSideLayout = nullptr;
    // Text shown in the disabled text colour while the edit is empty and unfocused.
    QString inactiveTextValue;
};
