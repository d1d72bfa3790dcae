/*
 * Paints each cell of the word table as two lines: the number, word or counter on top, and, under
 * the word and counter columns, a status badge, a clock and the last-reviewed text. The model's
 * roles supply text, status, selection and muting, and the theme supplies colours; light or dark
 * tones are picked at paint time, so a theme switch needs only a repaint. rowHeight gives the
 * height both lines need, and sizeHint reports it for every cell. The second line is wider than
 * one cell: each cell from the word column on draws all of it at the same viewport position,
 * clipped to itself, so together they show one unbroken line.
 */
#include "screens/book_detail_row_delegate.h"

#include "screens/book_detail_row.h"
#include "screens/book_detail_table_model.h"
#include "theme/theme.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

namespace {

// Vertical padding above the top line and below the second, the gap between the two lines, and the
// horizontal inset of the text.
constexpr int kPadV = 8;
constexpr int kLineGap = 4;
constexpr int kPadH = 8;

bool isDark()
{
    return Theme::current().brightness == ThemeBrightness::Dark;
}

// The table's tones, each as it is drawn on the light and on the dark theme.
struct Tone
{
    QRgb light;
    QRgb dark;
};
constexpr Tone kRed{0xE53935, 0xEF5350};
constexpr Tone kOrange{0xEF6C00, 0xFFA726};
constexpr Tone kGreen{0x2E7D32, 0x66BB6A};
constexpr Tone kSlate{0x546E7A, 0x90A4AE};
constexpr Tone kGrey{0x757575, 0xBDBDBD};

QColor colorOf(Tone tone)
{
    // fromRgb ignores the alpha byte of a QRgb, so these six-digit constants give opaque colours.
    return QColor::fromRgb(isDark() ? tone.dark : tone.light);
}

// Counter colours: forget, vague, recognised, removed.
QColor counterColor(int column)
{
    // Any column not named here falls to slate.
    switch (column) {
    case BookDetailTableModel::ForgetColumn:
        return colorOf(kRed);
    case BookDetailTableModel::VagueColumn:
        return colorOf(kOrange);
    case BookDetailTableModel::RecognizedColumn:
        return colorOf(kGreen);
    default:
        return colorOf(kSlate);
    }
}

QColor statusColor(BookDetailStatus status)
{
    // Unlearned, and anything else, is grey; removed shares slate with the default counter colour.
    switch (status) {
    case BookDetailStatus::Learning:
        return colorOf(kOrange);
    case BookDetailStatus::Mastered:
        return colorOf(kGreen);
    case BookDetailStatus::Removed:
        return colorOf(kSlate);
    default:
        return colorOf(kGrey);
    }
}

QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

QFont smallOf(QFont font)
{
    // Scales the point size by 0.8, so 10 pt becomes 8 pt.
    font.setPointSizeF(font.pointSizeF() * 0.8);
    return font;
}

void drawClock(QPainter *painter, const QRectF &box, const QColor &color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the box width, and at least 1 px.
    painter->setPen(QPen(color, qMax(1.0, box.width() / 10.0), Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    const QRectF face = box.adjusted(1, 1, -1, -1);
    painter->drawEllipse(face);
    const QPointF c = face.center();
    // Two hands from the centre: one up to 0.22 of the face height below its top, one right to
    // 0.25 of its width short of its right edge.
    painter->drawLine(c, QPointF(c.x(), face.top() + face.height() * 0.22));
    painter->drawLine(c, QPointF(face.right() - face.width() * 0.25, c.y()));
    painter->restore();
}

void drawCheckCircle(QPainter *painter, const QRectF &box, bool checked, const QColor &color,
                     const QColor &onColor)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Checked fills the circle and draws the tick in onColor; unchecked draws only the ring, inset
    // 1 px so the stroke is not cut by the box edge.
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(box);
        painter->setPen(
            QPen(onColor, box.width() / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal s = box.width();
        const QPointF o = box.topLeft();
        const QPointF tick[] = {o + QPointF(0.28 * s, 0.52 * s), o + QPointF(0.44 * s, 0.68 * s),
                                o + QPointF(0.72 * s, 0.36 * s)};
        painter->drawPolyline(tick, 3);
    } else {
        painter->setPen(QPen(color, qMax(1.5, box.width() / 12.0)));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

} // namespace

BookDetailRowDelegate::BookDetailRowDelegate(QTableView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{}

int BookDetailRowDelegate::rowHeight(const QFont &font)
{
    // Example with a 20 px bold line and a 16 px small line: 16 + 20 + 4 + 16 + 4 = 60; the
    // trailing 4 matches the extra height the second line gets in paint.
    return 2 * kPadV + QFontMetrics(boldOf(font)).height() + kLineGap +
           QFontMetrics(smallOf(font)).height() + 4;
}

QSize BookDetailRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every cell reports the same height; the width of 60 is a fixed hint.
    return {60, rowHeight(option.font)};
}

void BookDetailRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const ColorRoles &roles = Theme::current();
    const QRect cell = option.rect;
    const int column = index.column();
    // The static cast holds only while the view's model is a BookDetailTableModel.
    const bool selectMode = static_cast<const BookDetailTableModel *>(index.model())->selectMode();
    const bool selected = index.data(BookDetailTableModel::SelectedRole).toBool();
    painter->save();
    painter->setClipRect(cell);

    // Background: the selection tint in selection mode, else stripes.
    QColor background = roles.surface;
    // The selection tint appears only in selection mode, and stripes on even rows only outside it,
    // so the two never show together; dark themes use the stronger alpha, 70 against 38 and 22
    // against 12.
    if (selectMode && selected) {
        background = roles.primary;
        background.setAlpha(isDark() ? 70 : 38);
    } else if (!selectMode && index.row() % 2 == 0) {
        background = roles.primary;
        background.setAlpha(isDark() ? 22 : 12);
    }
    // The opaque surface goes first, so the translucent tint blends with the theme surface rather
    // than with whatever lay underneath.
    painter->fillRect(cell, roles.surface);
    painter->fillRect(cell, background);

    // The keyboard's current row gets a ring while the table has focus.
    const QModelIndex current = m_view->currentIndex();
    // The ring is split across cells: each cell of the row draws its top and bottom edges, the
    // first column adds the left edge and the last column the right.
    if (m_view->hasFocus() && current.isValid() && current.row() == index.row()) {
        painter->setPen(QPen(roles.primary, 2));
        const int last = BookDetailTableModel::ColumnCount - 1;
        // The top and left edges are moved 1 px inward so the 2 px pen lies inside the clipped
        // cell.
        painter->drawLine(cell.left(), cell.top() + 1, cell.right(), cell.top() + 1);
        painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        if (column == 0)
            painter->drawLine(cell.left() + 1, cell.top(), cell.left() + 1, cell.bottom());
        if (column == last)
            painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    } else if (index.row() > 0) {
        painter->setPen(QPen(roles.outline, 0));
        painter->drawLine(cell.left(), cell.top(), cell.right(), cell.top());
    }

    const QFont bold = boldOf(option.font);
    const int topHeight = QFontMetrics(bold).height();
    const QRect inner = cell.adjusted(0, kPadV, 0, -kPadV);
    // The box of the first line: kPadH in on each side, kPadV below the cell top, as tall as the
    // bold font.
    const QRect top(cell.left() + kPadH, inner.top(), cell.width() - 2 * kPadH, topHeight);

    switch (column) {
    case BookDetailTableModel::NumberColumn:
        if (selectMode) {
            // The circle is at most 20 px, and in rows shorter than 28 px it leaves 4 px above and
            // below.
            const int d = qMin(20, cell.height() - 8);
            const QRectF box(cell.center().x() - d / 2.0 + 0.5, cell.center().y() - d / 2.0 + 0.5,
                             d, d);
            drawCheckCircle(painter, box, selected,
                            selected ? roles.primary : roles.onSurfaceVariant, roles.onPrimary);
        } else {
            // Outside selection mode the column shows its display text in the small font, centred.
            painter->setFont(smallOf(option.font));
            painter->setPen(roles.onSurfaceVariant);
            painter->drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                              index.data(Qt::DisplayRole).toString());
        }
        break;
    case BookDetailTableModel::WordColumn: {
        painter->setFont(bold);
        painter->setPen(roles.onSurface);
        const QString word = index.data(Qt::DisplayRole).toString();
        painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(word, Qt::ElideRight, top.width()));
        break;
    }
    default: {
        // Muted counters are drawn plain in the variant colour, the rest bold in their column's
        // colour.
        const bool muted = index.data(BookDetailTableModel::MutedRole).toBool();
        QFont counterFont = option.font;
        counterFont.setBold(!muted);
        painter->setFont(counterFont);
        painter->setPen(muted ? roles.onSurfaceVariant : counterColor(column));
        painter->drawText(top, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        break;
    }
    }

    // Relies on WordColumn coming after the number column, so the word and every later column draw
    // the second line.
    if (column >= BookDetailTableModel::WordColumn) {
        // The second line spans from the word column to the row's end.
        const int from = m_view->columnViewportPosition(BookDetailTableModel::WordColumn);
        const int to = m_view->viewport()->width();
        // Starts kLineGap below the last pixel of the top line.
        const int lineTop = top.bottom() + 1 + kLineGap;
        // Clamped at zero width when the viewport is narrower than the padding.
        const QRect line(from + kPadH, lineTop, qMax(0, to - from - 2 * kPadH),
                         QFontMetrics(smallOf(option.font)).height() + 4);
        paintSecondLine(painter, option, index, line);
    }
    painter->restore();
}

void BookDetailRowDelegate::paintSecondLine(QPainter *painter, const QStyleOptionViewItem &option,
                                            const QModelIndex &index, const QRect &line) const
{
    const ColorRoles &roles = Theme::current();
    const QFont small = smallOf(option.font);
    const QFontMetrics metrics(small);
    painter->setFont(small);
    painter->setRenderHint(QPainter::Antialiasing);

    const auto status =
        static_cast<BookDetailStatus>(index.data(BookDetailTableModel::StatusRole).toInt());
    const QString badge = BookDetailTableModel::statusLabel(status);
    const QColor color = statusColor(status);
    // The badge is its text plus 6 px on each side, as tall as the line, with a fill at alpha 30
    // (50 on dark) behind text in the full colour.
    const int badgeWidth = metrics.horizontalAdvance(badge) + 12;
    const QRectF badgeBox(line.left(), line.top(), badgeWidth, line.height());
    QColor fill = color;
    fill.setAlpha(isDark() ? 50 : 30);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(badgeBox, 4, 4);
    painter->setPen(color);
    painter->drawText(badgeBox, Qt::AlignCenter, badge);

    // The clock is 2 px shorter than the small font, centred on the line and placed 8 px after the
    // badge.
    const int icon = metrics.height() - 2;
    const QRectF clock(badgeBox.right() + 8, line.center().y() - icon / 2.0 + 0.5, icon, icon);
    drawClock(painter, clock, roles.onSurfaceVariant);

    // The reviewed text takes what is left of the line after the clock and a 4 px gap, and is
    // elided on the right; a negative width is passed as 0.
    const QRect text(int(clock.right()) + 4, line.top(), line.right() - int(clock.right()) - 4,
                     line.height());
    painter->setPen(roles.onSurfaceVariant);
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(index.data(BookDetailTableModel::ReviewedTextRole).toString(),
                           Qt::ElideRight, qMax(0, text.width())));
}
