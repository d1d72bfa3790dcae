/*
 * Paints each log row as a two-line tile with fixed padding. A bold, elided title and a smaller
 * subtitle sit on the left, and the duration and total are right-aligned on the same two lines.
 * Row height depends only on the font, so sizeHint() and the static rowHeight() agree for every
 * row. Colours come from the current theme at paint time.
 */
#include "widgets/study_log_delegate.h"

#include "theme/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 10;
constexpr int kLineGap = 4;

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

QFont smallOf(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

int StudyLogDelegate::rowHeight(const QFont &font)
{
    // For example, a bold line height of 20 and a small line height of 16 give 2 × 10 + 20 + 4 +
    // 16 = 60.
    return 2 * kPadV + QFontMetrics(boldOf(font)).height() + kLineGap +
           QFontMetrics(smallOf(font)).height();
}

QSize StudyLogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {200, rowHeight(option.font)};
}

void StudyLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const ColorRoles &roles = Theme::current();
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRect box = option.rect;
    // Only a row that is both selected and focused gets the highlight.
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected) {
        painter->fillRect(box, roles.primaryContainer);
    }
    // Each row except the first gets a separator on its top edge, inset by the side padding. The
    // 0.5 offset centres the 1-pixel line on a pixel row.
    if (index.row() > 0) {
        painter->setPen(QPen(roles.outline, 1));
        painter->drawLine(QPointF(box.left() + kPadH, box.top() + 0.5),
                          QPointF(box.right() - kPadH, box.top() + 0.5));
    }

    const QFont title = boldOf(option.font);
    const QFont small = smallOf(option.font);
    const int titleHeight = QFontMetrics(title).height();
    const int smallHeight = QFontMetrics(small).height();
    const QRect inner = box.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    const QRect top(inner.left(), inner.top(), inner.width(), titleHeight);
    const QRect bottom(inner.left(), inner.top() + titleHeight + kLineGap, inner.width(),
                       smallHeight);

    const QString duration = index.data(DurationRole).toString();
    const QString total = index.data(TotalRole).toString();
    // The trailing column is as wide as the wider of its two texts, each measured in the font it
    // is drawn in. This makes both left texts stop at the same edge, 12 pixels before that column.
    const int trailingWidth = qMax(QFontMetrics(option.font).horizontalAdvance(duration),
                                   QFontMetrics(small).horizontalAdvance(total));
    const QRect leadingTop = top.adjusted(0, 0, -(trailingWidth + 12), 0);
    const QRect leadingBottom = bottom.adjusted(0, 0, -(trailingWidth + 12), 0);

    painter->setFont(title);
    painter->setPen(roles.onSurface);
    painter->drawText(leadingTop, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(title).elidedText(index.data(TitleRole).toString(),
                                                     Qt::ElideRight, leadingTop.width()));
    painter->setFont(option.font);
    painter->setPen(roles.primary);
    // Drawn across the full top line and right-aligned, so it ends at the same edge as the total
    // below it.
    painter->drawText(top, Qt::AlignRight | Qt::AlignVCenter, duration);

    painter->setFont(small);
    painter->setPen(roles.onSurfaceVariant);
    painter->drawText(leadingBottom, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(index.data(SubtitleRole).toString(),
                                                     Qt::ElideRight, leadingBottom.width()));
    painter->drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, total);
    painter->restore();
}
