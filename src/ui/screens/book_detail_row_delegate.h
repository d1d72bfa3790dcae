#pragma once

#include <QStyledItemDelegate>

class QTableView;

// Paints the cells of the book detail's word table: the row number or the
// selection circle, the word in bold, the four counters in their colours,
// and under them a second line (status badge, clock, last review) that runs
// from the word column to the row's end. Each cell draws the part of that
// line that falls inside it, so the table keeps its real columns.
class BookDetailRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit BookDetailRowDelegate(QTableView *view);

    // Every row has the same height, so the view never measures its rows.
    static int rowHeight(const QFont &font);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintSecondLine(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index, const QRect &line) const;

    QTableView *m_view;
};
