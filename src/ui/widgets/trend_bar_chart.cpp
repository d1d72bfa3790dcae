/*
 * Draws one bar per entry in a fixed-height widget, each bar centred in an equal share of the
 * width and scaled against the largest total. setBars() stores the entries, builds a spoken
 * description from them and repaints. barRect() combines the slot layout, the scaled height and
 * the baseline, and paintEvent() draws from it. The baseline leaves room for a line of text below
 * it for the labels.
 */
#include "widgets/trend_bar_chart.h"

#include "theme/theme.h"
#include "theme/theme_controller.h"

#include <QPainter>
#include <QStringList>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

TrendBarChart::TrendBarChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trendBarChart"));
    setAccessibleName(QStringLiteral("近七天背词趋势"));
    setFixedHeight(kChartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { update(); });
}

void TrendBarChart::setBars(QList<Bar> bars)
{
    m_bars = std::move(bars);
    QStringList spoken;
    for (const Bar &bar : std::as_const(m_bars))
        spoken << bar.label + QStringLiteral("日 ") + QString::number(bar.total) +
                      QStringLiteral(" 词");
    setAccessibleDescription(spoken.join(QStringLiteral("，")));
    update();
}

int TrendBarChart::barHeightFor(int total, int max)
{
    // The height is scaled against the largest total and clamped. For example, 30 of 60 gives 60,
    // 0 gives the 10-pixel minimum, and a max of 0 is treated as 1.
    const double height = double(total) / double(std::max(max, 1)) * kMaxBarHeight;
    return std::clamp(int(std::lround(height)), kMinBarHeight, kMaxBarHeight);
}

int TrendBarChart::maxTotal() const
{
    // Starting at 1 keeps a set of all-zero days from being scaled against zero.
    int max = 1;
    for (const Bar &bar : m_bars)
        max = std::max(max, bar.total);
    return max;
}

int TrendBarChart::barHeight(int index) const
{
    if (index < 0 || index >= m_bars.size())
        return 0;
    return barHeightFor(m_bars[index].total, maxTotal());
}

int TrendBarChart::baseline() const
{
    // Room for the day label under the bars.
    return height() - fontMetrics().height() - 8;
}

QRect TrendBarChart::barRect(int index) const
{
    if (index < 0 || index >= m_bars.size())
        return {};
    // For example, a 700-pixel width with 7 bars gives 100-pixel slots, so bar 2 is centred at 250
    // and starts at 239.
    const double slot = double(width()) / double(m_bars.size());
    const int centre = int(std::lround(slot * (index + 0.5)));
    const int h = barHeight(index);
    return {centre - kBarWidth / 2, baseline() - h, kBarWidth, h};
}

QSize TrendBarChart::sizeHint() const
{
    return {7 * (kBarWidth + 24), kChartHeight};
}

QSize TrendBarChart::minimumSizeHint() const
{
    return {7 * (kBarWidth + 4), kChartHeight};
}

void TrendBarChart::paintEvent(QPaintEvent *)
{
    const ColorRoles &roles = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();

    painter.setPen(QPen(roles.outline, 1));
    painter.drawLine(QPointF(0, baseline() + 0.5), QPointF(width(), baseline() + 0.5));

    for (int i = 0; i < m_bars.size(); ++i) {
        const QRect bar = barRect(i);
        // Top corners rounded, standing square on the baseline.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(bar), 4, 4);
        // A square strip over the bottom 4 pixels covers the lower rounded corners. The winding
        // fill and simplified() merge both shapes into one outline.
        shape.addRect(QRectF(bar.left(), bar.bottom() - 4 + 1, bar.width(), 4));
        shape.setFillRule(Qt::WindingFill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(roles.primary);
        painter.drawPath(shape.simplified());

        // An 80-pixel box centred on the bar, moved above it for the total and below the baseline
        // for the label.
        const QRect slot(bar.center().x() - 40, 0, 80, line);
        painter.setPen(roles.onSurface);
        painter.drawText(slot.translated(0, bar.top() - line - 4), Qt::AlignCenter,
                         QString::number(m_bars[i].total));
        painter.setPen(roles.onSurfaceVariant);
        painter.drawText(slot.translated(0, baseline() + 6), Qt::AlignCenter, m_bars[i].label);
    }
}
