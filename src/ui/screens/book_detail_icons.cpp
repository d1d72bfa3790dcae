/*
 * Draws each icon kind as strokes in a square of side s, with every point given as a fraction of
 * s, so the same shapes serve any size. icon paints the shape three times, into pixmaps at device
 * pixel ratios 1, 1.5 and 2, and collects them in one QIcon, which then offers the pixmap that
 * matches the screen.
 */
#include "screens/book_detail_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace BookDetailIcons {

namespace {

void paint(QPainter &painter, Kind kind, qreal s, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the icon at s/12 but never drops below 1.5: a 16 px icon gets 1.5, a
    // 24 px icon 2.
    painter.setPen(QPen(color, qMax(1.5, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    auto at = [s](qreal x, qreal y) {
        return QPointF(x * s, y * s);
    };
    switch (kind) {
    case Kind::Search:
        // A lens from 0.14 to 0.62, and a handle from just inside its rim to near the lower right
        // corner.
        painter.drawEllipse(QRectF(at(0.14, 0.14), at(0.62, 0.62)));
        painter.drawLine(at(0.58, 0.58), at(0.86, 0.86));
        break;
    case Kind::Checklist:
        for (int i = 0; i < 3; ++i) {
            // Three rows 0.28 apart, at 0.22, 0.50 and 0.78, each a small tick followed by a line.
            const qreal y = 0.22 + i * 0.28;
            painter.drawPolyline(QList<QPointF>{at(0.1, y), at(0.17, y + 0.07), at(0.3, y - 0.07)});
            painter.drawLine(at(0.42, y), at(0.9, y));
        }
        break;
    case Kind::SelectAll:
    case Kind::Deselect: {
        painter.drawRoundedRect(QRectF(at(0.14, 0.14), at(0.86, 0.86)), s * 0.1, s * 0.1);
        if (kind == Kind::SelectAll)
            painter.drawPolyline(QList<QPointF>{at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.36)});
        else
            painter.drawLine(at(0.3, 0.5), at(0.7, 0.5));
        break;
    }
    case Kind::PlaylistAdd:
        painter.drawLine(at(0.1, 0.25), at(0.62, 0.25));
        painter.drawLine(at(0.1, 0.45), at(0.62, 0.45));
        painter.drawLine(at(0.1, 0.65), at(0.42, 0.65));
        // A vertical and a horizontal stroke crossing at (0.72, 0.68) form the plus beside the
        // three list lines.
        painter.drawLine(at(0.72, 0.5), at(0.72, 0.86));
        painter.drawLine(at(0.54, 0.68), at(0.9, 0.68));
        break;
    }
}

} // namespace

QIcon icon(Kind kind, int size, const QColor &color)
{
    QIcon result;
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        // A 20 px icon gets pixmaps of 20, 30 and 40 pixels; with the ratio set, the painter still
        // draws in 20 logical pixels.
        QPixmap pixmap(int(size * ratio), int(size * ratio));
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(ratio);
        QPainter painter(&pixmap);
        paint(painter, kind, size, color);
        // Ended before the pixmap is copied into the icon, so the icon gets the finished drawing.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace BookDetailIcons
