/*
 * Paints the search field's magnifier button. A picture set through setImage is drawn as it is.
 * Without one, the first paintEvent generates a grey magnifier and caches it in image. The image
 * is 12x16, or 16x16 with a small drop-down triangle. sizeHint and the minimum size follow the
 * cached image, or the triangle flag before one exists.
 */
#include "ui/CSearchButton.h"

#include <QPainter>
#include <QPainterPath>

CWidgetSearchEdit::CSearchButton::CSearchButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // The button never takes keyboard focus, and it shows an arrow rather than the cursor of the
    // widget under it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setMinimumSize(sizeHint());
}

CWidgetSearchEdit::CSearchButton::~CSearchButton() = default;

QSize CWidgetSearchEdit::CSearchButton::sizeHint() const
{
    // Before any image exists, these sizes match what generateSearchImage will produce for the
    // current flag.
    if (image.isNull())
        return QSize(menuTriangle ? 16 : 12, 16);
    return image.size();
}

QImage CWidgetSearchEdit::CSearchButton::generateSearchImage(bool withTriangle)
{
    QImage picture(withTriangle ? 16 : 12, 16, QImage::Format_ARGB32);
    picture.fill(0);
    // For the 16-high image d is 8, so the ring spans (1,1) to (9,9).
    int const d = picture.height() / 2;
    QRectF const ring(1, 1, d, d);

    QPainterPath path;
    path.addEllipse(ring);
    // 300 degrees, counted anticlockwise from three o'clock, is the ring's lower right, where the
    // handle begins one pixel further out.
    path.arcMoveTo(ring, 300);
    path.moveTo(path.currentPosition() + QPointF(1, 1));
    // Either width puts the handle's end at x = 10 (16-6 or 12-2) and y = 12, so the triangle gets
    // the extra 4 px on the right.
    int const handleX = picture.width() - (withTriangle ? 6 : 2);
    path.lineTo(handleX, picture.height() - 4);

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(Qt::darkGray), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(path);

    if (withTriangle) {
        QPainterPath triangle;
        triangle.arcMoveTo(ring, 320);
        QPointF const p = triangle.currentPosition() + QPointF(2, 0.5);
        triangle.moveTo(p);
        triangle.lineTo(p.x() + 4, p.y());
        triangle.lineTo(p.x() + 2, p.y() + 2);
        triangle.closeSubpath();
        // The small triangle is drawn without antialiasing so its few pixels stay sharp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QColor(Qt::darkGray));
        painter.setBrush(QBrush(Qt::darkGray));
        painter.drawPath(triangle);
    }
    painter.end();
    return picture;
}

void CWidgetSearchEdit::CSearchButton::setShowMenuTriangle(bool show)
{
    menuTriangle = show;
    setMinimumSize(sizeHint());
}

void CWidgetSearchEdit::CSearchButton::setImage(QImage const& picture)
{
    image = picture;
    setMinimumSize(sizeHint());
    update();
}

void CWidgetSearchEdit::CSearchButton::paintEvent(QPaintEvent*)
{
    if (image.isNull())
        image = generateSearchImage(menuTriangle);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}
