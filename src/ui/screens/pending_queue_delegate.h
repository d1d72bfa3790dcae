#pragma once

#include <QStyledItemDelegate>

// Draws one word of the new-word queue as a card: the position in a round
// badge (accent while today's quota still takes it, grey after), the word,
// the "今日" and source tags and a drag grip. The list view tells it which
// card is being swiped away or lifted for a move, so that it can draw the
// red delete background or leave the card's slot empty.
class PendingQueueDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every card has the same height, so the list never measures its rows.
    static int rowHeight(const QFont &font);
    // The card inside a row (the rest of the row is the gap between cards).
    static QRect cardRect(const QRect &rowRect);
    // The position badge inside a card.
    static QRect badgeRect(const QRect &card, Qt::LayoutDirection direction);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card drawn at `card`, raised by `elevation` units of shadow (a
    // lifted card is drawn by the view, above the others).
    void paintCard(QPainter *painter, const QRect &card, const QStyleOptionViewItem &option,
                   const QModelIndex &index, qreal elevation) const;

    // The row being swiped and how far (towards the start edge, in pixels,
    // always positive); row -1 when none.
    void setSwipe(int row, int distance);
    int swipeRow() const { return m_swipeRow; }
    int swipeDistance() const { return m_swipeDistance; }
    // The row lifted for a move; its slot is drawn empty. -1 when none.
    void setLiftedRow(int row) { m_liftedRow = row; }
    int liftedRow() const { return m_liftedRow; }

private:
    void paintSwipeBackground(QPainter *painter, const QRect &card,
                              const QStyleOptionViewItem &option) const;

    int m_swipeRow = -1;
    int m_swipeDistance = 0;
    int m_liftedRow = -1;
};
