#pragma once

#include <QStyledItemDelegate>

// Draws one daily log as a tile: the date as title, the counts below it and,
// right-aligned on two lines, the day's time and total. The texts come from
// the model's roles; the display role holds all of them for screen readers.
class StudyLogDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubtitleRole,
        DurationRole,
        TotalRole,
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // Every tile has the same height, so the list never measures its rows.
    static int rowHeight(const QFont &font);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
