/*
 * Renders each distinct text once into a premultiplied image at the painter's device pixel ratio,
 * then blends that image on later draws. The image is placed as drawText would place it for left,
 * centred and bottom alignment. Pictures and elided texts are dropped together when the colour or
 * ratio changes, or when their bytes exceed 4 MiB before a new picture is made. Elided texts are
 * also dropped when the elide width changes.
 */
#include "ui/CWidgetIconListDelegateText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QStaticText>

#include <cmath>

namespace {

// A transparent border around each picture keeps glyphs that overhang their laid-out box; Draw
// shifts the picture back by this margin.
constexpr int kMargin = 2;
constexpr qint64 kMaxBytes = 4ll * 1024 * 1024;

} // namespace

CWidgetIconListDelegateText::CWidgetIconListDelegateText(int pixelSize)
{
    font.setPixelSize(pixelSize);
}

void CWidgetIconListDelegateText::SetColor(QColor value)
{
    if (value == color)
        return;
    color = value;
    Clear();
}

void CWidgetIconListDelegateText::Clear()
{
    pictures.clear();
    elided.clear();
    bytes = 0;
}

void CWidgetIconListDelegateText::UseRatioOf(QPainter* painter)
{
    // Without a device the ratio is 1; a changed ratio drops every picture, because they were
    // rendered for the old one.
    qreal const wanted = painter->device() ? painter->device()->devicePixelRatio() : 1;
    if (qFuzzyCompare(wanted, ratio))
        return;
    Clear();
    ratio = wanted;
}

CWidgetIconListDelegateText::Picture const& CWidgetIconListDelegateText::Find(QString const& text)
{
    auto found = pictures.constFind(text);
    if (found != pictures.constEnd())
        return *found;
    // The check comes before the new picture is added, so the total can exceed 4 MiB by one
    // picture.
    if (bytes > kMaxBytes)
        Clear();
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font);
    Picture picture;
    picture.size = laidOut.size();
    QSize const units(int(std::ceil(picture.size.width())) + 2 * kMargin,
                      int(std::ceil(picture.size.height())) + 2 * kMargin);
    // A text laid out 30.2 by 11 units, at ratio 2, needs 35 by 15 units and so a 70 by 30 pixel
    // image.
    picture.image = QImage(int(std::ceil(units.width() * ratio)), int(std::ceil(units.height() * ratio)),
                           QImage::Format_ARGB32_Premultiplied);
    picture.image.setDevicePixelRatio(ratio);
    picture.image.fill(Qt::transparent);
    QPainter painter(&picture.image);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawStaticText(QPointF(kMargin, kMargin), laidOut);
    painter.end();
    bytes += picture.image.sizeInBytes();
    return *pictures.insert(text, picture);
}

QString const& CWidgetIconListDelegateText::Elided(QString const& text, int width)
{
    // Only one width's cut texts are kept at a time.
    if (width != elideWidth) {
        elided.clear();
        elideWidth = width;
    }
    auto found = elided.constFind(text);
    if (found != elided.constEnd())
        return *found;
    QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    bytes += cut.size() * qint64(sizeof(QChar));
    return *elided.insert(text, std::move(cut));
}

void CWidgetIconListDelegateText::DrawElided(QPainter* painter, QRect const& rect,
                                             Qt::Alignment alignment, QString const& text)
{
    if (text.isEmpty())
        return;
    // A copy: drawing may drop the cut texts with the pictures.
    Draw(painter, rect, alignment, QString(Elided(text, rect.width())));
}

void CWidgetIconListDelegateText::Draw(QPainter* painter, QRect const& rect, Qt::Alignment alignment,
                                       QString const& text)
{
    if (text.isEmpty())
        return;
    UseRatioOf(painter);
    Picture const& picture = Find(text);
    QSizeF const size = picture.size;
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x += (rect.width() - size.width()) / 2;
    qreal y = rect.top();
    if (alignment & Qt::AlignVCenter)
        y += (rect.height() - size.height()) / 2;
    else if (alignment & Qt::AlignBottom)
        y += rect.height() - size.height();
    // x and y place the text's own box, so the picture is drawn kMargin further up and left;
    // centring a 20-wide text in a 58-wide rectangle at 3 gives x = 22, drawn at 20.
    QPoint const at(qRound(x) - kMargin, qRound(y) - kMargin);
    // Clipped to the rectangle, as drawText clips, when the text does not fit in it.
    if (size.width() <= rect.width() && size.height() <= rect.height()) {
        painter->drawImage(at, picture.image);
        return;
    }
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->drawImage(at, picture.image);
    painter->restore();
}
