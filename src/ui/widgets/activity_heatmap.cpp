/*
 * Paints a wrapping grid of day squares and converts between tile indexes and positions through
 * one step, tile size plus spacing, in row-major order; its height follows its width. Three paths
 * lead to a tile's tooltip: hovering, a long press (m_pressed with a single-shot timer) and Space
 * or Enter on the keyboard selection m_current. Colours are looked up at paint time from
 * HeatmapScale against the current theme, and a theme change only triggers a repaint.
 */
#include "widgets/activity_heatmap.h"

#include "theme/heatmap_scale.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

ActivityHeatmap::ActivityHeatmap(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("activityHeatmap"));
    setAccessibleName(QStringLiteral("学习贡献热力图"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets layouts ask heightForWidth, so the grid gets enough lines for the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    // Fires only if the button is held for kLongPressMs; mouseReleaseEvent stops it first on a
    // short click.
    connect(m_longPress, &QTimer::timeout, this, [this] { showTileToolTip(m_pressed); });
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { update(); });
}

void ActivityHeatmap::setTiles(QList<Tile> tiles)
{
    m_tiles = std::move(tiles);
    // Keeps the selection inside a shorter list; an empty list gives 0 - 1, that is, no selection.
    if (m_current >= tileCount())
        m_current = tileCount() - 1;
    setAccessibleDescription(m_current >= 0 ? tileToolTip(m_current) : QString());
    updateGeometry();
    update();
}

QColor ActivityHeatmap::tileColor(int index) const
{
    if (index < 0 || index >= tileCount())
        return {};
    return HeatmapScale::colorFor(m_tiles[index].count);
}

QString ActivityHeatmap::tileToolTip(int index) const
{
    if (index < 0 || index >= tileCount())
        return {};
    return m_tiles[index].toolTip;
}

int ActivityHeatmap::columns() const
{
    // The last square on a line needs no trailing gap, hence the added spacing: width 200 gives
    // (200 + 6) / 28 = 7 columns, 7 × 22 + 6 × 6 = 190 pixels. Never fewer than one column.
    return qMax(1, (width() + kSpacing) / (kTileSize + kSpacing));
}

QRect ActivityHeatmap::tileRect(int index) const
{
    if (index < 0 || index >= tileCount())
        return {};
    const int perLine = columns();
    const int step = kTileSize + kSpacing;
    return {(index % perLine) * step, (index / perLine) * step, kTileSize, kTileSize};
}

int ActivityHeatmap::tileAt(const QPoint &position) const
{
    const int step = kTileSize + kSpacing;
    if (position.x() < 0 || position.y() < 0)
        return -1;
    // Example: x = 30 gives column 1 and 30 % 28 = 2, inside the square; x = 25 gives 25 % 28 = 25
    // ≥ 22, a gap.
    const int column = position.x() / step;
    const int line = position.y() / step;
    // The gaps between squares belong to no day.
    if (column >= columns() || position.x() % step >= kTileSize || position.y() % step >= kTileSize)
        return -1;
    const int index = line * columns() + column;
    // A point in the last line past the final square maps to no tile.
    return index < tileCount() ? index : -1;
}

int ActivityHeatmap::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    // Same formula as columns(), but for the width asked about instead of the current width.
    const int perLine = qMax(1, (width + kSpacing) / (kTileSize + kSpacing));
    const int lines = (tileCount() + perLine - 1) / perLine;
    // Example: 30 tiles at 15 per line give 2 lines, 2 × 22 + 1 × 6 = 50 pixels.
    return lines * kTileSize + (lines - 1) * kSpacing;
}

QSize ActivityHeatmap::sizeHint() const
{
    // Fifteen squares to a line: two tidy lines for the month.
    const int width = 15 * kTileSize + 14 * kSpacing;
    // 15 × 22 + 14 × 6 = 414 pixels wide.
    return {width, heightForWidth(width)};
}

QSize ActivityHeatmap::minimumSizeHint() const
{
    // One tile wide means one column, so the minimum height grows with the tile count.
    return {kTileSize, heightForWidth(kTileSize)};
}

bool ActivityHeatmap::event(QEvent *event)
{
    // Each square gets its own text; passing tileRect lets Qt close the tooltip when the pointer
    // leaves that square. The event is consumed over gaps as well, where any open tooltip is
    // hidden.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = tileAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), tileToolTip(index), this, tileRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ActivityHeatmap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < tileCount(); ++i) {
        painter.setBrush(tileColor(i));
        painter.drawRoundedRect(QRectF(tileRect(i)), 4, 4);
    }
    // The 1-pixel inset keeps the 2-pixel pen inside the square.
    if (hasFocus() && m_current >= 0) {
        QPen ring(Theme::current().primary, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(tileRect(m_current)).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void ActivityHeatmap::setCurrent(int index)
{
    // With no tiles every move is ignored; otherwise the index is clamped, so Up from index 3 with
    // 15 per line gives -12 and selects 0.
    if (tileCount() == 0)
        return;
    m_current = qBound(0, index, tileCount() - 1);
    setAccessibleDescription(tileToolTip(m_current));
    update();
}

void ActivityHeatmap::keyPressEvent(QKeyEvent *event)
{
    // With no selection yet, Left and Up clamp to 0 and Right selects index 0.
    const int perLine = columns();
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrent(m_current - 1);
        break;
    case Qt::Key_Right:
        setCurrent(m_current + 1);
        break;
    case Qt::Key_Up:
        setCurrent(m_current - perLine);
        break;
    case Qt::Key_Down:
        setCurrent(m_current + perLine);
        break;
    case Qt::Key_Home:
        setCurrent(0);
        break;
    case Qt::Key_End:
        setCurrent(tileCount() - 1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        showTileToolTip(m_current);
        break;
    default:
        // Other keys go to QWidget and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ActivityHeatmap::mousePressEvent(QMouseEvent *event)
{
    // Only the left button on a square arms the long press; other buttons and gaps leave m_pressed
    // at -1.
    m_pressed = event->button() == Qt::LeftButton ? tileAt(event->position().toPoint()) : -1;
    if (m_pressed >= 0) {
        setCurrent(m_pressed);
        m_longPress->start();
    }
    event->accept();
}

void ActivityHeatmap::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing before kLongPressMs stops the timer, so a short click only selects.
    m_longPress->stop();
    m_pressed = -1;
    event->accept();
}

void ActivityHeatmap::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Today, the newest square, is where a learner looks first.
    if (m_current < 0)
        setCurrent(tileCount() - 1);
    // Draws the focus ring.
    update();
}

void ActivityHeatmap::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Removes the focus ring.
    update();
}

void ActivityHeatmap::showTileToolTip(int index)
{
    if (index < 0 || index >= tileCount())
        return;
    const QRect tile = tileRect(index);
    // The tooltip opens at the square's bottom-left corner in screen coordinates and closes when
    // the pointer leaves the square's rectangle.
    QToolTip::showText(mapToGlobal(tile.bottomLeft()), tileToolTip(index), this, tile);
}
