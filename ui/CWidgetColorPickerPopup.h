#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QRectF>
#include <QStringList>

class QMouseEvent;
class QPaintEvent;

// A popup grid of one swatch per colour name the toolkit knows, with "More..." for the colour
// dialog; a choice is announced by selected() and nothing is stored here.
class CWidgetColorPickerPopup : public QFrame
{
    Q_OBJECT

public:
    struct ColorKeyInfo
    {
        QColor color;
        QRectF rect;
    };

    explicit CWidgetColorPickerPopup(QWidget* parent);
    ~CWidgetColorPickerPopup() override;

    QColor color;
    QStringList colorNames;
    QList<ColorKeyInfo> keys;   // the swatches as painted last, for the hit tests of a press
    QRectF moreRect;            // the "More..." button as painted last

signals:
    void selected(QColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void ChooseMoreColor();

private:
    static constexpr int Columns = 11;
    static constexpr int Pitch = 20;
    static constexpr int SwatchSize = 16;

    QRectF SwatchRect(int index) const;
    QRectF MoreRect() const;
    void Choose(QColor chosen);
};
