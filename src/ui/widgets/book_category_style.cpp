/*
 * Maps a category name to a colour and one of five line-drawn icons, and paints those icons with a
 * painter into any box. Both widgets here draw through paintIcon. CategoryIconBadge puts the
 * category's icon in its own colour on a rounded tint of that colour. BookCover fills a gradient
 * of the colour and draws the open book in white on it. Every icon is stroked from fractions of
 * its box, so it scales with whatever size the widget is given.
 */
#include "widgets/book_category_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Shade 600/700 of the usual material hues.
const QColor kBlue600(0x1E, 0x88, 0xE5);
const QColor kPurple600(0x8E, 0x24, 0xAA);
const QColor kTeal600(0x00, 0x89, 0x7B);
const QColor kOrange700(0xF5, 0x7C, 0x00);
const QColor kGrey600(0x75, 0x75, 0x75);

// Draws the two pages as mirrored paths: each starts at the bottom of the spine, curves out to an
// edge 8% in from the side, runs up, and curves back to the top of the spine. The spine itself
// then runs from 22% to 88% of the height.
void openBook(QPainter &p, const QRectF &r)
{
    const QPointF spineTop(r.center().x(), r.top() + r.height() * 0.22);
    const QPointF spineBottom(r.center().x(), r.bottom() - r.height() * 0.12);
    QPainterPath left;
    left.moveTo(spineBottom);
    left.quadTo(QPointF(r.left() + r.width() * 0.3, r.bottom() - r.height() * 0.24),
                QPointF(r.left() + r.width() * 0.08, r.bottom() - r.height() * 0.16));
    left.lineTo(r.left() + r.width() * 0.08, r.top() + r.height() * 0.28);
    left.quadTo(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.16), spineTop);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(spineBottom);
    right.quadTo(QPointF(r.right() - r.width() * 0.3, r.bottom() - r.height() * 0.24),
                 QPointF(r.right() - r.width() * 0.08, r.bottom() - r.height() * 0.16));
    right.lineTo(r.right() - r.width() * 0.08, r.top() + r.height() * 0.28);
    right.quadTo(QPointF(r.right() - r.width() * 0.3, r.top() + r.height() * 0.16), spineTop);
    p.drawPath(right);
    p.drawLine(spineTop, spineBottom);
}

} // namespace

// Matches the exact category text. Any other string, including an empty one, falls through to teal
// with the open book, while "其他" gets grey with the same icon. Passing an empty category through
// groupKey first therefore gives grey rather than the teal fallback.
BookCategoryStyle BookCategoryStyle::forCategory(const QString &category)
{
    if (category == QStringLiteral("初中"))
        return {kBlue600, Icon::School};
    if (category == QStringLiteral("高中"))
        return {kPurple600, Icon::Education};
    if (category == QStringLiteral("大学"))
        return {kTeal600, Icon::Institution};
    if (category == QStringLiteral("考研"))
        return {kOrange700, Icon::Library};
    if (category == QStringLiteral("其他"))
        return {kGrey600, Icon::OpenBook};
    return {kTeal600, Icon::OpenBook};
}

QString BookCategoryStyle::groupKey(const QString &category)
{
    return category.isEmpty() ? QStringLiteral("其他") : category;
}

// Saves and restores the painter state, so the caller's pen, brush and transforms are left as they
// were. The pen width scales with the box, never below 1.5: a 24-wide box gives 2. Drawing happens
// inside a 10% inset on every side, which leaves a margin for the stroke; w and h are the size of
// that inner rectangle.
void BookCategoryStyle::paintIcon(QPainter &p, Icon icon, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, qMax(1.5, box.width() / 12.0));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF r = box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1,
                                  -box.height() * 0.1);
    const qreal w = r.width();
    const qreal h = r.height();
    switch (icon) {
    case Icon::School: {
        // A schoolhouse: roof, walls and a door.
        QPolygonF roof{QPointF(r.left(), r.top() + h * 0.42), QPointF(r.center().x(), r.top()),
                       QPointF(r.right(), r.top() + h * 0.42)};
        p.drawPolyline(roof);
        p.drawRect(QRectF(r.left() + w * 0.12, r.top() + h * 0.42, w * 0.76, h * 0.58));
        p.drawRect(QRectF(r.center().x() - w * 0.1, r.bottom() - h * 0.3, w * 0.2, h * 0.3));
        break;
    }
    case Icon::Education: {
        // A mortarboard.
        QPolygonF board{QPointF(r.left(), r.top() + h * 0.35), QPointF(r.center().x(), r.top()),
                        QPointF(r.right(), r.top() + h * 0.35),
                        QPointF(r.center().x(), r.top() + h * 0.7)};
        p.drawPolygon(board);
        QPainterPath cap;
        cap.moveTo(r.left() + w * 0.2, r.top() + h * 0.48);
        cap.lineTo(r.left() + w * 0.2, r.top() + h * 0.78);
        cap.quadTo(QPointF(r.center().x(), r.bottom()),
                   QPointF(r.right() - w * 0.2, r.top() + h * 0.78));
        cap.lineTo(r.right() - w * 0.2, r.top() + h * 0.48);
        p.drawPath(cap);
        break;
    }
    case Icon::Institution: {
        // A columned building.
        QPolygonF pediment{QPointF(r.left(), r.top() + h * 0.3), QPointF(r.center().x(), r.top()),
                           QPointF(r.right(), r.top() + h * 0.3)};
        p.drawPolygon(pediment);
        // Four columns at 14%, 38%, 62% and 86% of the width, running from under the pediment down
        // to just above the base line.
        for (int i = 0; i < 4; ++i) {
            const qreal x = r.left() + w * (0.14 + 0.24 * i);
            p.drawLine(QPointF(x, r.top() + h * 0.42), QPointF(x, r.bottom() - h * 0.12));
        }
        p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
        break;
    }
    // The third book is drawn in a translated and rotated frame, so it leans by 14 degrees. The
    // inner save/restore undoes only that transform before the outer restore at the end.
    case Icon::Library: {
        // Books standing on a shelf.
        p.drawRect(QRectF(r.left(), r.top() + h * 0.1, w * 0.22, h * 0.9));
        p.drawRect(QRectF(r.left() + w * 0.3, r.top(), w * 0.22, h));
        p.save();
        p.translate(r.left() + w * 0.66, r.top() + h * 0.12);
        p.rotate(-14);
        p.drawRect(QRectF(0, 0, w * 0.22, h * 0.88));
        p.restore();
        break;
    }
    case Icon::OpenBook:
        openBook(p, r);
        break;
    }
    p.restore();
}

CategoryIconBadge::CategoryIconBadge(const BookCategoryStyle &style, int size, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_size(size)
{
    setFixedSize(size, size);
}

// The tint is the category colour at 14% opacity, filling a rounded square whose corner radius is
// a quarter of the size. The icon goes in a box inset 20% on each side, so a 40-pixel badge draws
// its icon in 24 pixels.
void CategoryIconBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_style.color;
    tint.setAlphaF(0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), m_size * 0.25, m_size * 0.25);
    const qreal inset = m_size * 0.2;
    BookCategoryStyle::paintIcon(
        p, m_style.icon, QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_style.color);
}

BookCover::BookCover(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    // Fixed to the 36×48 size hint, so the cover never stretches in a layout.
    setFixedSize(sizeHint());
}

void BookCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor from = m_color;
    from.setAlphaF(0.7);
    // The gradient runs diagonally, from the colour at 70% opacity at the top left to the full
    // colour at the bottom right. The icon box is a centred square 62% of the width: on a 36-wide
    // cover, about 22.3 pixels.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, m_color);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(rect()), 5, 5);
    const qreal side = width() * 0.62;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    BookCategoryStyle::paintIcon(p, BookCategoryStyle::Icon::OpenBook, box, Qt::white);
}
