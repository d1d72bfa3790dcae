#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;
class QRectF;

// The small drawings of the new-word queue screen, painted rather than
// taken from a font so that they look the same on every system and stay
// sharp at any device pixel ratio.
namespace PendingQueueIcons {

// Three short bars: the grip of a card that can be dragged.
void paintDragHandle(QPainter &painter, const QRectF &box, const QColor &color);
// A waste bin: what a card swiped away does.
void paintDelete(QPainter &painter, const QRectF &box, const QColor &color);
// An empty tray.
void paintEmptyQueue(QPainter &painter, const QRectF &box, const QColor &color);
// A plus sign.
void paintAdd(QPainter &painter, const QRectF &box, const QColor &color);

enum class Kind { DragHandle, Delete, EmptyQueue, Add };
QPixmap pixmap(Kind kind, int size, const QColor &color, qreal ratio);

} // namespace PendingQueueIcons
