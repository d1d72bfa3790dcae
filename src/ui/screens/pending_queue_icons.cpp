/*
 * Paints the queue screen's small glyphs as vector strokes scaled to a given box, and turns any of
 * them into a square pixmap. Each paint function saves the painter, turns on antialiasing, sets a
 * pen sized from the box width by strokeFor, draws lines or open paths at fixed fractions of the
 * box, and restores the painter, so its state does not leak to the caller. pixmap allocates a
 * buffer in device pixels, clears it and dispatches on Kind.
 */
#include "screens/pending_queue_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace PendingQueueIcons {

namespace {

// Pen width is a fraction of the box width, never below one pixel: a 22-wide box at the default
// 0.09 gives 1.98, while an 8-wide box gives 0.72, raised to 1. Round caps and joins keep short
// strokes and path corners from looking square.
QPen strokeFor(const QRectF &box, const QColor &color, double weight = 0.09)
{
    QPen pen(color, std::max(1.0, box.width() * weight));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

void paintDragHandle(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokeFor(box, color));
    // The bars span the middle 60% of the width at 32%, 50% and 68% of the height, evenly spaced
    // 18% apart about the centre.
    const double left = box.left() + box.width() * 0.2;
    const double right = box.right() - box.width() * 0.2;
    for (const double y : {0.32, 0.5, 0.68}) {
        const double at = box.top() + box.height() * y;
        painter.drawLine(QPointF(left, at), QPointF(right, at));
    }
    painter.restore();
}

void paintDelete(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokeFor(box, color, 0.08));
    // No brush, so the bin path below is only outlined, not filled.
    painter.setBrush(Qt::NoBrush);
    const double w = box.width();
    const double h = box.height();
    const double x = box.left();
    const double y = box.top();
    // Lid and its handle.
    painter.drawLine(QPointF(x + w * 0.18, y + h * 0.26), QPointF(x + w * 0.82, y + h * 0.26));
    painter.drawLine(QPointF(x + w * 0.4, y + h * 0.16), QPointF(x + w * 0.6, y + h * 0.16));
    // Bin, narrowing towards the bottom, with two grooves.
    QPainterPath bin;
    bin.moveTo(x + w * 0.26, y + h * 0.34);
    bin.lineTo(x + w * 0.31, y + h * 0.84);
    bin.lineTo(x + w * 0.69, y + h * 0.84);
    bin.lineTo(x + w * 0.74, y + h * 0.34);
    // The path is open at the top: only its three sides are stroked, and the lid line above closes
    // the shape.
    painter.drawPath(bin);
    // The two grooves lean slightly inwards towards the bottom, following the bin's taper.
    painter.drawLine(QPointF(x + w * 0.44, y + h * 0.44), QPointF(x + w * 0.45, y + h * 0.74));
    painter.drawLine(QPointF(x + w * 0.56, y + h * 0.44), QPointF(x + w * 0.55, y + h * 0.74));
    painter.restore();
}

void paintEmptyQueue(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A lighter weight of 0.05; at the 72-pixel size the screen uses, this is a 3.6-pixel stroke.
    painter.setPen(strokeFor(box, color, 0.05));
    painter.setBrush(Qt::NoBrush);
    const double w = box.width();
    const double h = box.height();
    const double x = box.left();
    const double y = box.top();
    // A tray seen from the front: open top, a dip in the middle of its rim.
    QPainterPath tray;
    tray.moveTo(x + w * 0.26, y + h * 0.3);
    tray.lineTo(x + w * 0.12, y + h * 0.56);
    tray.lineTo(x + w * 0.12, y + h * 0.8);
    tray.lineTo(x + w * 0.88, y + h * 0.8);
    tray.lineTo(x + w * 0.88, y + h * 0.56);
    tray.lineTo(x + w * 0.74, y + h * 0.3);
    painter.drawPath(tray);
    // The rim is a separate open path across the tray at 56% of its height, dipping to 64% between
    // 40% and 60% of the width.
    QPainterPath rim;
    rim.moveTo(x + w * 0.12, y + h * 0.56);
    rim.lineTo(x + w * 0.36, y + h * 0.56);
    rim.lineTo(x + w * 0.4, y + h * 0.64);
    rim.lineTo(x + w * 0.6, y + h * 0.64);
    rim.lineTo(x + w * 0.64, y + h * 0.56);
    rim.lineTo(x + w * 0.88, y + h * 0.56);
    painter.drawPath(rim);
    painter.restore();
}

void paintAdd(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokeFor(box, color));
    // Both arms reach 30% of the width from the centre; the vertical arm uses the width as well,
    // which matches the square box pixmap supplies.
    const QPointF c = box.center();
    const double arm = box.width() * 0.3;
    painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    painter.restore();
}

QPixmap pixmap(Kind kind, int size, const QColor &color, qreal ratio)
{
    // The buffer is size times ratio in physical pixels, e.g. 22 at ratio 2 gives 44 by 44, while
    // painting still uses logical coordinates because the ratio is set on the pixmap.
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const QRectF box(0, 0, size, size);
    // A Kind outside the four cases leaves the pixmap blank.
    switch (kind) {
    case Kind::DragHandle:
        paintDragHandle(painter, box, color);
        break;
    case Kind::Delete:
        paintDelete(painter, box, color);
        break;
    case Kind::EmptyQueue:
        paintEmptyQueue(painter, box, color);
        break;
    case Kind::Add:
        paintAdd(painter, box, color);
        break;
    }
    return result;
}

} // namespace PendingQueueIcons
