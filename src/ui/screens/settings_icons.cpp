/*
 * Draws the settings icons by hand into transparent square pixmaps at a given device pixel ratio.
 * Each icon is painted in logical coordinates from 0 to size, while the backing store holds size ×
 * ratio physical pixels. The anonymous helper prepares the empty pixmap, and each public function
 * paints one filled shape on it with antialiasing.
 */
#include "screens/settings_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap blank(int size, qreal ratio)
{
    // The backing store is size × ratio pixels per side, so 24 at ratio 2 gives 48 × 48. Setting
    // the ratio afterwards lets painters keep using coordinates from 0 to size.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap's contents are uninitialised, so it is cleared to transparent before anything
    // is drawn.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

namespace SettingsIcons {

QPixmap warning(int size, const QColor &color, qreal ratio)
{
    QPixmap pixmap = blank(size, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath triangle;
    triangle.moveTo(s * 0.5, s * 0.08);
    triangle.lineTo(s * 0.96, s * 0.9);
    triangle.lineTo(s * 0.04, s * 0.9);
    triangle.closeSubpath();
    // The outline pen, at least one pixel wide, rounds the triangle's corners. For example, size
    // 20 gives max(1.0, 1.2) = 1.2.
    painter.setPen(QPen(color, qMax(1.0, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    painter.drawPath(triangle);
    // The white mark is a stroke from 38% to 60% of the height and a dot at 76%. The round cap
    // turns the point into a disc as wide as the pen.
    painter.setPen(QPen(Qt::white, qMax(1.5, s * 0.1), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.6));
    painter.drawPoint(QPointF(s * 0.5, s * 0.76));
    return pixmap;
}

QPixmap megaphone(int size, const QColor &color, qreal ratio)
{
    QPixmap pixmap = blank(size, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath horn;
    horn.moveTo(s * 0.12, s * 0.38);
    horn.lineTo(s * 0.36, s * 0.38);
    horn.lineTo(s * 0.82, s * 0.12);
    horn.lineTo(s * 0.82, s * 0.84);
    horn.lineTo(s * 0.36, s * 0.6);
    horn.lineTo(s * 0.12, s * 0.6);
    horn.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(horn);
    // The handle hangs below the horn and starts at 0.58, just above the horn's lower edge at 0.6,
    // so the two shapes overlap into one outline.
    painter.drawRoundedRect(QRectF(s * 0.26, s * 0.58, s * 0.14, s * 0.3), s * 0.04, s * 0.04);
    return pixmap;
}

} // namespace SettingsIcons
