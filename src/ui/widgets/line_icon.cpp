/*
 * Draws five kinds of line icon from coordinates given as fractions of a box. An icon is drawn
 * either live in a fixed-size widget or into a QIcon. Both routes go through the static paint,
 * which holds all the geometry. The widget falls back to the theme's primary colour when it was
 * given no valid colour.
 */
#include "widgets/line_icon.h"

#include "theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

LineIcon::LineIcon(Kind kind, int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_size(size)
    , m_color(color)
{
    setFixedSize(size, size);
}

// Renders the same logical size at pixel ratios 1, 1.5 and 2. For size 24 the pixmaps are 24, 36
// and 48 pixels wide, and with the ratio set, painting in 24×24 logical coordinates fills each
// one. The painter is ended before addPixmap so the drawing is finished when the icon takes the
// pixmap.
QIcon LineIcon::icon(Kind kind, int size, const QColor &color)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        QPixmap pixmap(int(size * ratio), int(size * ratio));
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(ratio);
        QPainter painter(&pixmap);
        paint(painter, kind, QRectF(0, 0, size, size), color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void LineIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, m_kind, QRectF(rect()), m_color.isValid() ? m_color : Theme::current().primary);
}

void LineIcon::paint(QPainter &painter, Kind kind, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the box width sets the scale, so a non-square box is drawn as a square on its width.
    // The pen is at least 1.5 wide, for example 2 in a 24-pixel box.
    const qreal s = box.width();
    const qreal w = qMax(1.5, s / 12.0);
    painter.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.translate(box.topLeft());
    // Maps fractions to points after the translation, so at(0.5, 0.5) is the centre of the box.
    auto at = [s](qreal x, qreal y) {
        return QPointF(x * s, y * s);
    };

    switch (kind) {
    case Kind::Book: {
        // Two pages opening from a spine.
        QPainterPath left;
        left.moveTo(at(0.5, 0.3));
        left.cubicTo(at(0.38, 0.2), at(0.22, 0.2), at(0.1, 0.24));
        left.lineTo(at(0.1, 0.8));
        left.cubicTo(at(0.22, 0.76), at(0.38, 0.76), at(0.5, 0.86));
        QPainterPath right;
        right.moveTo(at(0.5, 0.3));
        right.cubicTo(at(0.62, 0.2), at(0.78, 0.2), at(0.9, 0.24));
        right.lineTo(at(0.9, 0.8));
        right.cubicTo(at(0.78, 0.76), at(0.62, 0.76), at(0.5, 0.86));
        // The pages get a fill of the line colour at 18% opacity. This brush lasts only until the
        // restore at the end.
        QColor fill = color;
        fill.setAlphaF(0.18f);
        painter.setBrush(fill);
        painter.drawPath(left);
        painter.drawPath(right);
        painter.drawLine(at(0.5, 0.3), at(0.5, 0.86));
        break;
    }
    case Kind::CloudUpload: {
        QPainterPath cloud;
        cloud.moveTo(at(0.28, 0.78));
        cloud.cubicTo(at(0.08, 0.78), at(0.06, 0.5), at(0.26, 0.48));
        cloud.cubicTo(at(0.28, 0.24), at(0.6, 0.18), at(0.68, 0.4));
        cloud.cubicTo(at(0.92, 0.38), at(0.98, 0.76), at(0.74, 0.78));
        painter.drawPath(cloud);
        painter.drawLine(at(0.5, 0.82), at(0.5, 0.5));
        painter.drawLine(at(0.38, 0.61), at(0.5, 0.5));
        painter.drawLine(at(0.62, 0.61), at(0.5, 0.5));
        break;
    }
    case Kind::Storage: {
        // Three stacked drives.
        for (int i = 0; i < 3; ++i) {
            const qreal top = 0.14 + i * 0.26;
            painter.drawRoundedRect(QRectF(at(0.14, top), at(0.86, top + 0.2)), s * 0.04, s * 0.04);
            painter.drawPoint(at(0.26, top + 0.1));
        }
        break;
    }
    case Kind::QrScanner: {
        // a and b are the inset corners and l is the length of each bracket arm. The four corner
        // brackets frame a horizontal line across the middle.
        const qreal a = 0.12, b = 0.88, l = 0.22;
        painter.drawPolyline(QPolygonF({at(a, a + l), at(a, a), at(a + l, a)}));
        painter.drawPolyline(QPolygonF({at(b - l, a), at(b, a), at(b, a + l)}));
        painter.drawPolyline(QPolygonF({at(a, b - l), at(a, b), at(a + l, b)}));
        painter.drawPolyline(QPolygonF({at(b - l, b), at(b, b), at(b, b - l)}));
        painter.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        break;
    }
    case Kind::Refresh: {
        const QRectF ring(at(0.18, 0.18), at(0.82, 0.82));
        // Arc angles are in sixteenths of a degree. The arc starts at 60 degrees and sweeps 290,
        // leaving a 70-degree gap at the upper right where the arrow head is drawn.
        painter.drawArc(ring, 60 * 16, 290 * 16);
        // The arrow head at the arc's open end.
        const QPointF tip = at(0.66, 0.22);
        painter.drawLine(tip, at(0.5, 0.14));
        painter.drawLine(tip, at(0.6, 0.36));
        break;
    }
    }
    painter.restore();
}
