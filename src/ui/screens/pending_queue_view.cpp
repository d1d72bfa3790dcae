/*
 * A list view for the queue with its own mouse gestures: a press on a card waits until the pointer
 * passes the drag distance, then becomes a horizontal swipe towards the start edge or a vertical
 * reorder drag. A swipe hands its distance to the delegate and, if released far enough, emits
 * skipRequested; a reorder lifts the card with an elevation animation, tracks the drop gap,
 * scrolls near the edges and emits reorderRequested on release. The view never changes the model
 * itself; the screen acts on the signals. cancelGesture clears all gesture state, and is called on
 * release, Escape and model reset.
 */
#include "screens/pending_queue_view.h"

#include "screens/pending_queue_delegate.h"
#include "theme/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdlib>

namespace {

// Height in pixels of the zones at the top and bottom of the viewport where a reorder drag
// scrolls, by 8 pixels every 16 ms.
constexpr int kScrollZone = 28;
constexpr int kScrollStep = 8;
constexpr int kScrollIntervalMs = 16;
constexpr int kLiftDurationMs = 150;

} // namespace

PendingQueueView::PendingQueueView(QWidget *parent)
    : QListView(parent)
{
    m_delegate = new PendingQueueDelegate(this);
    setItemDelegate(m_delegate);
    // Uniform sizes fit updateDrop and paintEvent, which place rows at the row index times one
    // rowHeight.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Qt's own drag and drop is off; the mouse events below handle dragging.
    setDragEnabled(false);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    m_lift = new QVariantAnimation(this);
    m_lift->setDuration(kLiftDurationMs);
    m_lift->setStartValue(0.0);
    m_lift->setEndValue(kLiftedElevation);
    // Each animation step stores the elevation and repaints, so the lifted card rises over 150 ms.
    connect(m_lift, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_elevation = value.toReal();
        viewport()->update();
    });

    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setInterval(kScrollIntervalMs);
    connect(m_scrollTimer, &QTimer::timeout, this, &PendingQueueView::autoScroll);
}

int PendingQueueView::towardsStart(int dx) const
{
    // Positive when dx points towards the start edge: leftwards in left-to-right layouts,
    // rightwards in right-to-left ones.
    return layoutDirection() == Qt::RightToLeft ? dx : -dx;
}

void PendingQueueView::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first, so a press still selects and sets the current card.
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    m_gesture = Gesture::Pending;
    m_row = index.row();
    m_pressPos = event->position().toPoint();
    m_pointer = m_pressPos;
}

void PendingQueueView::mouseMoveEvent(QMouseEvent *event)
{
    // Without a pending or active gesture, or once the left button is no longer held, moves go to
    // QListView.
    if (m_gesture == Gesture::None || !(event->buttons() & Qt::LeftButton)) {
        QListView::mouseMoveEvent(event);
        return;
    }
    m_pointer = event->position().toPoint();
    const QPoint delta = m_pointer - m_pressPos;
    if (m_gesture == Gesture::Pending) {
        // Below the platform drag distance the press may still turn out to be a click.
        if (delta.manhattanLength() < QApplication::startDragDistance())
            return;
        // The larger axis decides: more horizontal than vertical is a swipe, otherwise a reorder.
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            if (towardsStart(delta.x()) <= 0) {
                // Towards the end edge: nothing to do there.
                m_gesture = Gesture::None;
                return;
            }
            m_gesture = Gesture::Swipe;
        } else {
            m_gesture = Gesture::Reorder;
            // Distance from the card's top to the press point, so the lifted card keeps the same
            // spot under the pointer.
            m_grabOffset = m_pressPos.y() - visualRect(model()->index(m_row, 0)).top();
            m_delegate->setLiftedRow(m_row);
            m_lift->start();
        }
    }
    if (m_gesture == Gesture::Swipe) {
        // The distance towards the start edge can fall to zero or below when the pointer moves
        // back.
        m_delegate->setSwipe(m_row, towardsStart(delta.x()));
        viewport()->update();
        return;
    }
    updateDrop(m_pointer);
    // The timer starts once when the pointer enters a zone and stops when it leaves; autoScroll
    // keeps scrolling while the pointer rests there, since no move events arrive then.
    const bool nearEdge =
        m_pointer.y() < kScrollZone || m_pointer.y() > viewport()->height() - kScrollZone;
    if (nearEdge && !m_scrollTimer->isActive())
        m_scrollTimer->start();
    else if (!nearEdge)
        m_scrollTimer->stop();
    viewport()->update();
}

void PendingQueueView::mouseReleaseEvent(QMouseEvent *event)
{
    const Gesture gesture = m_gesture;
    // A left release after a plain click or a dropped gesture only resets state before normal
    // handling.
    if (event->button() != Qt::LeftButton ||
        (gesture != Gesture::Swipe && gesture != Gesture::Reorder)) {
        if (event->button() == Qt::LeftButton)
            cancelGesture();
        QListView::mouseReleaseEvent(event);
        return;
    }
    // The gesture values are copied before cancelGesture clears them.
    const int row = m_row;
    const int drop = m_dropIndex;
    const int swiped = m_delegate->swipeDistance();
    cancelGesture();
    // The release ends a gesture, not a click: the selection stays on the card
    // that was pressed.
    setState(NoState);
    const int count = model() ? model()->rowCount() : 0;
    // The pressed row may no longer exist if the model changed during the gesture.
    if (row < 0 || row >= count)
        return;
    if (gesture == Gesture::Swipe) {
        // A swipe shorter than kSkipFraction of the viewport width emits nothing, and the card
        // returns because cancelGesture cleared the swipe.
        if (swiped >= viewport()->width() * kSkipFraction)
            emit skipRequested(row);
    } else if (drop >= 0 && drop != row && drop != row + 1) {
        emit reorderRequested(row, drop);
    }
}

void PendingQueueView::updateDrop(const QPoint &pos)
{
    const int count = model() ? model()->rowCount() : 0;
    if (count == 0) {
        m_dropIndex = -1;
        return;
    }
    // The gap nearest to the middle of the lifted card.
    const int height = PendingQueueDelegate::rowHeight(font());
    // middle is the lifted card's centre; adding half a row before dividing rounds to the nearest
    // gap, e.g. height 60, top 0 and middle 100 give (100 + 30) / 60 = 2, the gap between rows 1
    // and 2.
    const int middle = pos.y() - m_grabOffset + height / 2;
    const int top = visualRect(model()->index(0, 0)).top();
    const int gap = (middle - top + height / 2) / std::max(1, height);
    // A card above the first row goes to gap 0, and the clamp keeps any gap within 0 to count.
    m_dropIndex = std::clamp(middle < top ? 0 : gap, 0, count);
}

void PendingQueueView::autoScroll()
{
    // The timer stops itself when no reorder is in progress.
    if (m_gesture != Gesture::Reorder) {
        m_scrollTimer->stop();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    if (m_pointer.y() < kScrollZone)
        bar->setValue(bar->value() - kScrollStep);
    else if (m_pointer.y() > viewport()->height() - kScrollZone)
        bar->setValue(bar->value() + kScrollStep);
    else
        m_scrollTimer->stop();
    // Scrolling moves the rows under a still pointer, so the drop gap is recomputed.
    updateDrop(m_pointer);
    viewport()->update();
}

void PendingQueueView::cancelGesture()
{
    m_gesture = Gesture::None;
    m_row = -1;
    m_dropIndex = -1;
    m_lift->stop();
    m_elevation = 0;
    m_scrollTimer->stop();
    m_delegate->setSwipe(-1, 0);
    m_delegate->setLiftedRow(-1);
    viewport()->update();
}

void PendingQueueView::reset()
{
    // A model reset, as setWords causes, cancels a running gesture, whose row would refer to the
    // old list.
    if (m_gesture != Gesture::None)
        cancelGesture();
    QListView::reset();
}

void PendingQueueView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void PendingQueueView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const int count = model() ? model()->rowCount() : 0;
    if (m_gesture == Gesture::Swipe || m_gesture == Gesture::Reorder) {
        if (event->key() == Qt::Key_Escape) {
            cancelGesture();
            event->accept();
            return;
        }
    }
    if (current.isValid() && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        event->accept();
        emit skipRequested(current.row());
        return;
    }
    if (current.isValid() && event->modifiers() == Qt::AltModifier) {
        if (event->key() == Qt::Key_Up) {
            event->accept();
            if (current.row() > 0)
                emit reorderRequested(current.row(), current.row() - 1);
            return;
        }
        if (event->key() == Qt::Key_Down) {
            event->accept();
            if (current.row() + 1 < count)
                emit reorderRequested(current.row(), current.row() + 2);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void PendingQueueView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // The lifted card and the drop line are drawn over the normal list only during a reorder.
    if (m_gesture != Gesture::Reorder || m_row < 0 || !model() || m_row >= model()->rowCount())
        return;
    QPainter painter(viewport());
    const ColorRoles &roles = Theme::current();
    const int height = PendingQueueDelegate::rowHeight(font());
    const int top = visualRect(model()->index(0, 0)).top();
    // Where the card will land.
    if (m_dropIndex >= 0 && m_dropIndex != m_row && m_dropIndex != m_row + 1) {
        const int y = top + m_dropIndex * height;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(roles.primary, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, y), QPointF(viewport()->width() - 8, y));
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The lifted card follows the pointer vertically, offset by the grab point, across the full
    // viewport width.
    option.rect = QRect(0, m_pointer.y() - m_grabOffset, viewport()->width(), height);
    option.state |= QStyle::State_Selected;
    const QRect card = PendingQueueDelegate::cardRect(option.rect);
    m_delegate->paintCard(&painter, card, option, model()->index(m_row, 0), m_elevation);
}
