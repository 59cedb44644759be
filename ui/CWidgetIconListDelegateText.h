#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

class QPainter;
class QRect;

// Texts of one font and colour, drawn as QPainter::drawText draws them in a rectangle, from
// pictures rendered once: a repaint then only blends them, without laying out and rasterising
// every glyph again.
class CWidgetIconListDelegateText
{
public:
    explicit CWidgetIconListDelegateText(int pixelSize);

    QFont const& Font() const { return font; }
    QColor Color() const { return color; }
    // A new colour drops the pictures made in the old one.
    void SetColor(QColor value);
    void Draw(QPainter* painter, QRect const& rect, Qt::Alignment alignment, QString const& text);
    // As Draw, but a text wider than the rectangle is cut at its end, where "…" stands instead.
    void DrawElided(QPainter* painter, QRect const& rect, Qt::Alignment alignment,
                    QString const& text);
    void Clear();
    qint64 Bytes() const { return bytes; }

private:
    struct Picture
    {
        QImage image;   // the text at (kMargin, kMargin), room around it for overhanging glyphs;
                        // of the ratio's device pixels per unit
        QSizeF size;    // the text's own size, as laid out
    };

    Picture const& Find(QString const& text);
    QString const& Elided(QString const& text, int width);
    void UseRatioOf(QPainter* painter);

    QFont font;
    QColor color;
    // Device pixels per unit the pictures are made at: the painter's, so that they stay sharp.
    qreal ratio = 1;
    QHash<QString, Picture> pictures;
    // The texts cut to elideWidth, by their whole text.
    QHash<QString, QString> elided;
    int elideWidth = -1;
    qint64 bytes = 0;
};
