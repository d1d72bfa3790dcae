/*
 * Paints each row of the new-word queue as a rounded card inside a fixed-height row, reading the
 * position, word, today flag, manual flag and source text from the model's roles. The geometry
 * helpers rowHeight, cardRect and badgeRect are public statics, so the same numbers are available
 * outside the delegate. The swiped and lifted rows are state the view sets before repainting;
 * paint then draws a dashed empty slot, a card shifted over a red delete background, or a plain
 * card. Every element is placed in left-to-right coordinates and then mirrored for right-to-left
 * layouts.
 */
#include "screens/pending_queue_delegate.h"

#include "screens/pending_queue_icons.h"
#include "screens/pending_queue_model.h"
#include "theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// All sizes are in device-independent pixels; kGap is taken from both the top and the bottom of a
// row, so adjacent cards are 2 × 4 = 8 pixels apart.
constexpr int kGap = 4;   // above and below each card
constexpr int kPadH = 12; // inside the card
constexpr int kPadV = 12;
constexpr int kBadge = 28;
constexpr int kHandle = 22;
constexpr int kSpacing = 10;
constexpr int kTagPadH = 6;
constexpr int kTagSpacing = 6;
constexpr qreal kRadius = 12;

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

QFont tagFontOf(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.8);
    return font;
}

struct TagColors
{
    QColor fill;
    QColor text;
};

// Amber for words added by hand, blue-grey for those the top-up picked.
TagColors sourceColors(bool manual, const ColorRoles &roles)
{
    // Dark themes get lighter text colours so the tags stay readable, and a slightly stronger fill
    // alpha (48 against 36) over the dark surface.
    const bool dark = roles.brightness == ThemeBrightness::Dark;
    QColor text = manual ? (dark ? QColor(0xFF, 0xCA, 0x28) : QColor(0xA6, 0x5F, 0x00))
                         : (dark ? QColor(0xB0, 0xBE, 0xC5) : QColor(0x54, 0x6E, 0x7A));
    QColor fill = manual ? QColor(0xFF, 0xB3, 0x00) : QColor(0x78, 0x90, 0x9C);
    fill.setAlpha(dark ? 48 : 36);
    return {fill, text};
}

// Flips a rect laid out left-to-right within the card when the option's direction is
// right-to-left; in left-to-right layouts it returns the rect unchanged.
QRect mirrored(const QStyleOptionViewItem &option, const QRect &card, const QRect &logical)
{
    return QStyle::visualRect(option.direction, card, logical);
}

// Draws a small rounded tag ending at `right` (logical); returns its left.
int paintTag(QPainter *painter, const QStyleOptionViewItem &option, const QRect &card,
             const QString &text, const TagColors &colors, int left, int centreY)
{
    // The tag uses a font 0.8 times the item's point size; its width is the text advance plus 6
    // pixels of padding on each side, and its height is the line height plus 4 pixels.
    const QFont font = tagFontOf(option.font);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 2 * kTagPadH;
    const int height = metrics.height() + 4;
    const QRect logical(left, centreY - height / 2, width, height);
    const QRect box = mirrored(option, card, logical);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors.fill);
    painter->drawRoundedRect(QRectF(box), 4, 4);
    painter->setFont(font);
    painter->setPen(colors.text);
    painter->drawText(box, Qt::AlignCenter, text);
    // The width is returned so that the caller can advance its running left edge past this tag.
    return width;
}

// Measures with the same font and padding as paintTag, so the space reserved before painting
// matches what is painted.
int tagWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(tagFontOf(font)).horizontalAdvance(text) + 2 * kTagPadH;
}

} // namespace

// The content height is the larger of the badge and a bold line: with a 17-pixel bold line this
// gives max(28, 17) + 24 + 8 = 60 pixels per row, of which the card takes 52.
int PendingQueueDelegate::rowHeight(const QFont &font)
{
    const int content = std::max(kBadge, QFontMetrics(boldOf(font)).height());
    return content + 2 * kPadV + 2 * kGap;
}

QRect PendingQueueDelegate::cardRect(const QRect &rowRect)
{
    // The card is the row minus the gap at the top and the bottom; it keeps the row's full width.
    return rowRect.adjusted(0, kGap, 0, -kGap);
}

QRect PendingQueueDelegate::badgeRect(const QRect &card, Qt::LayoutDirection direction)
{
    const QRect inner = card.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    // The badge sits at the start edge of the padded area, vertically centred on it.
    const QRect logical(inner.left(), inner.center().y() - kBadge / 2 + 1, kBadge, kBadge);
    return QStyle::visualRect(direction, card, logical);
}

QSize PendingQueueDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {240, rowHeight(option.font)};
}

// A negative row forces the distance to 0, and a negative distance is clamped to 0; paint only
// draws the swipe when the distance is above 0, so either case draws a plain card.
void PendingQueueDelegate::setSwipe(int row, int distance)
{
    m_swipeRow = row;
    m_swipeDistance = row < 0 ? 0 : std::max(0, distance);
}

void PendingQueueDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const QRect card = cardRect(option.rect);
    // The lifted check comes first, so a row that is both lifted and swiped is drawn only as the
    // dashed outline.
    if (index.row() == m_liftedRow) {
        // The slot the lifted card came from: an outline only.
        const ColorRoles &roles = Theme::current();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(roles.outline, 1.5, Qt::DashLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kRadius, kRadius);
        painter->restore();
        return;
    }
    if (index.row() == m_swipeRow && m_swipeDistance > 0) {
        paintSwipeBackground(painter, card, option);
        // The card moves towards the start edge: left (negative) in left-to-right layouts, right
        // (positive) in right-to-left ones. It is drawn with an elevation of 1 so it casts a
        // shadow over the red background.
        const int shift = option.direction == Qt::RightToLeft ? m_swipeDistance : -m_swipeDistance;
        paintCard(painter, card.translated(shift, 0), option, index, 1);
        return;
    }
    paintCard(painter, card, option, index, 0);
}

void PendingQueueDelegate::paintSwipeBackground(QPainter *painter, const QRect &card,
                                                const QStyleOptionViewItem &option) const
{
    const ColorRoles &roles = Theme::current();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(roles.brightness == ThemeBrightness::Dark ? QColor(0xC6, 0x28, 0x28)
                                                                : roles.error);
    painter->drawRoundedRect(QRectF(card), kRadius, kRadius);
    // The symbol sits in the part the card uncovers, at the end edge.
    const int size = 24;
    // The delete symbol is placed in logical coordinates 8 pixels in from the end padding, then
    // mirrored, so it stays on the side the card uncovers.
    const QRect logical(card.right() - kPadH - 8 - size, card.center().y() - size / 2, size, size);
    PendingQueueIcons::paintDelete(*painter, QRectF(mirrored(option, card, logical)),
                                   QColor(0xFF, 0xFF, 0xFF));
    painter->restore();
}

void PendingQueueDelegate::paintCard(QPainter *painter, const QRect &card,
                                     const QStyleOptionViewItem &option, const QModelIndex &index,
                                     qreal elevation) const
{
    const ColorRoles &roles = Theme::current();
    const bool dark = roles.brightness == ThemeBrightness::Dark;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    // Shadow: a few widening, fading rounded rectangles below the card.
    if (elevation > 0) {
        painter->setPen(Qt::NoPen);
        // With an elevation of 1 there are 2 steps: first spread 1 at alpha 13 (light theme), then
        // spread 0.5 at alpha 26. The wider, fainter rectangle is drawn first, so the darker,
        // tighter one lies on top of it.
        const int steps = std::max(1, int(std::ceil(elevation * 2)));
        for (int i = steps; i >= 1; --i) {
            const qreal spread = elevation * i / steps;
            QColor shade(0, 0, 0, int((dark ? 60 : 26) * (1.0 - qreal(i - 1) / steps)));
            painter->setBrush(shade);
            painter->drawRoundedRect(
                QRectF(card).adjusted(-spread / 2, spread / 2, spread / 2, spread * 1.2),
                kRadius + spread / 2, kRadius + spread / 2);
        }
    }

    const bool selected = option.state & QStyle::State_Selected;
    // Focus counts only on a selected row, so a focused but unselected row is drawn as a plain
    // card. A focused selection gets a 2-pixel primary border; a selection without focus gets a
    // thin border plus a primary tint.
    const bool focused = selected && (option.state & QStyle::State_HasFocus);
    painter->setBrush(roles.surface);
    painter->setPen(QPen(focused ? roles.primary : roles.outline, focused ? 2.0 : 1.0));
    // The inset keeps the stroke inside the card: half of a 1-pixel pen or half of a 2-pixel pen.
    const qreal inset = focused ? 1.0 : 0.5;
    painter->drawRoundedRect(QRectF(card).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
    if (selected && !focused) {
        QColor tint = roles.primary;
        tint.setAlpha(dark ? 30 : 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kRadius, kRadius);
    }

    const QRect inner = card.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    const int centreY = inner.center().y();
    const bool today = index.data(PendingQueueModel::TodayRole).toBool();
    const bool manual = index.data(PendingQueueModel::ManualRole).toBool();

    // Position badge.
    const QRect badge = badgeRect(card, option.direction);
    painter->setPen(Qt::NoPen);
    QColor grey = dark ? QColor(0x4A, 0x55, 0x52) : QColor(0xBD, 0xC6, 0xC3);
    painter->setBrush(today ? roles.primary : grey);
    painter->drawEllipse(QRectF(badge));
    QFont badgeFont = boldOf(option.font);
    const QString position = index.data(PendingQueueModel::PositionRole).toString();
    // Long positions shrink to stay inside the circle.
    const int available = kBadge - 6;
    const int advance = QFontMetrics(badgeFont).horizontalAdvance(position);
    if (advance > available)
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * available / advance);
    else
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    painter->setFont(badgeFont);
    painter->setPen(today ? roles.onPrimary : (dark ? roles.onSurface : QColor(0xFF, 0xFF, 0xFF)));
    painter->drawText(badge, Qt::AlignCenter, position);

    // Grip at the end.
    const QRect handle = mirrored(
        option, card, QRect(inner.right() - kHandle + 1, centreY - kHandle / 2, kHandle, kHandle));
    PendingQueueIcons::paintDragHandle(*painter, QRectF(handle), roles.onSurfaceVariant);

    // Word, then the tags right after it; the word gives way when narrow.
    const QString todayText = QStringLiteral("今日");
    const QString sourceText = index.data(PendingQueueModel::SourceTextRole).toString();
    // The tags' width is reserved before the word is measured, so the word is elided rather than
    // pushing the tags into the grip.
    const int tagsWidth = (today ? tagWidth(option.font, todayText) + kTagSpacing : 0) +
                          tagWidth(option.font, sourceText);
    const int textLeft = inner.left() + kBadge + kSpacing;
    const int textRight = inner.right() - kHandle - kSpacing;
    // For a 240-pixel card at x 0, textLeft is 50 and textRight 195; with 40 pixels of tags the
    // word gets 195 − 50 − 40 − 10 = 95 pixels. The space never goes below 0 on very narrow cards.
    const int wordSpace = std::max(0, textRight - textLeft - tagsWidth - kSpacing);
    const QFont wordFont = boldOf(option.font);
    const QFontMetrics wordMetrics(wordFont);
    const QString word = wordMetrics.elidedText(index.data(PendingQueueModel::WordRole).toString(),
                                                Qt::ElideRight, wordSpace);
    // A short word takes only its own width, so the tags follow right after it rather than at a
    // fixed column.
    const int wordWidth = std::min(wordSpace, wordMetrics.horizontalAdvance(word));
    const QRect wordBox = mirrored(
        option, card,
        QRect(textLeft, centreY - wordMetrics.height() / 2, wordWidth + 1, wordMetrics.height()));
    painter->setFont(wordFont);
    painter->setPen(roles.onSurface);
    painter->drawText(wordBox, Qt::AlignLeading | Qt::AlignVCenter, word);

    // The running left edge starts one spacing past the word; the "今日" tag, when present, advances
    // it by its width plus the tag spacing before the source tag is painted.
    int left = textLeft + wordWidth + kSpacing;
    if (today) {
        QColor fill = roles.primary;
        fill.setAlpha(dark ? 50 : 30);
        left += paintTag(painter, option, card, todayText, {fill, roles.primary}, left, centreY) +
                kTagSpacing;
    }
    paintTag(painter, option, card, sourceText, sourceColors(manual, roles), left, centreY);
    painter->restore();
}
