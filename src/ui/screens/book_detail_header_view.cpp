/*
 * Paints the word table's header itself and lets the keyboard drive it. m_focused is a column
 * index of its own: Left and Right move it, and Space or Enter report it as a click, so sorting by
 * keyboard goes through the same sectionClicked signal as a mouse click. paintSection takes each
 * section's weight, colour, alignment and text from the model's header data, and draws a ring on
 * the focused column only while the header has focus. Focus changes repaint the viewport so that
 * the ring appears and disappears.
 */
#include "screens/book_detail_header_view.h"

#include "theme/theme.h"

#include <QKeyEvent>
#include <QPainter>

BookDetailHeaderView::BookDetailHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("bookDetailHeader"));
    setAccessibleName(QStringLiteral("排序"));
    // Tab focus only, so a mouse click sorts without moving focus onto the header.
    setFocusPolicy(Qt::TabFocus);
    setSectionsClickable(true);
    setHighlightSections(false);
    // Qt's sort indicator is off, and paintSection draws no arrow either.
    setSortIndicatorShown(false);
    setFixedHeight(42);
}

void BookDetailHeaderView::keyPressEvent(QKeyEvent *event)
{
    const int sections = count();
    switch (event->key()) {
    case Qt::Key_Left:
        // Clamped at both ends; with no sections, Right gives qMin(-1, 1) = -1, which the range
        // check under Enter rejects.
        m_focused = qMax(0, m_focused - 1);
        // Only a repaint is needed, since the ring is drawn by paintSection from m_focused.
        viewport()->update();
        return;
    case Qt::Key_Right:
        m_focused = qMin(sections - 1, m_focused + 1);
        viewport()->update();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_focused >= 0 && m_focused < sections)
            emit sectionClicked(m_focused);
        return;
    default:
        // All other keys keep the base behaviour.
        QHeaderView::keyPressEvent(event);
    }
}

void BookDetailHeaderView::focusInEvent(QFocusEvent *event)
{
    QHeaderView::focusInEvent(event);
    viewport()->update();
}

void BookDetailHeaderView::focusOutEvent(QFocusEvent *event)
{
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void BookDetailHeaderView::paintSection(QPainter *painter, const QRect &rect,
                                        int logicalIndex) const
{
    const ColorRoles &roles = Theme::current();
    painter->save();
    // Every section is filled with the theme surface and gets a bottom border; a pen width of 0 is
    // a cosmetic one-pixel line.
    painter->fillRect(rect, roles.surface);
    painter->setPen(QPen(roles.outline, 0));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    const QVariant font = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
    QFont textFont = this->font();
    // Only the bold flag of the font role is taken; the header's own font keeps its family and
    // size.
    textFont.setBold(font.isValid() && font.value<QFont>().bold());
    painter->setFont(textFont);
    painter->setPen(
        model()->headerData(logicalIndex, orientation(), Qt::ForegroundRole).value<QColor>());
    const auto alignment = model()
                               ->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole)
                               .value<Qt::Alignment>();
    // The text sits 8 px in on the left and 4 px on the right, and is elided to that width.
    const QRect textRect = rect.adjusted(8, 0, -4, 0);
    painter->drawText(textRect, int(alignment),
                      painter->fontMetrics().elidedText(
                          model()->headerData(logicalIndex, orientation()).toString(),
                          Qt::ElideRight, textRect.width()));
    if (hasFocus() && logicalIndex == m_focused) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(roles.primary, 2));
        painter->setBrush(Qt::NoBrush);
        // Inset 2 px at the sides and 4 px at top and bottom, so the 2 px ring stays inside the
        // section.
        painter->drawRoundedRect(QRectF(rect).adjusted(2, 4, -2, -4), 6, 6);
    }
    painter->restore();
}
