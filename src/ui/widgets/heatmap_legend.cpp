/*
 * Paints one rounded square for each count in HeatmapScale's legend list, coloured by
 * HeatmapScale::colorFor, in a single row sized by sizeHint.
 */
#include "widgets/heatmap_legend.h"

#include "theme/heatmap_scale.h"
#include "theme/theme_controller.h"

#include <QPainter>

#include <iterator>

HeatmapLegend::HeatmapLegend(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("heatmapLegend"));
    setAccessibleName(QStringLiteral("热度图例：颜色越深，当天背词越多"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The swatch colours come from HeatmapScale, and the legend repaints on each theme change.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { update(); });
}

QSize HeatmapLegend::sizeHint() const
{
    const int n = int(std::size(HeatmapScale::kLegendCounts));
    // n squares with n−1 gaps between them: with 3 counts, 3×12 + 2×3 = 42 pixels wide.
    return {n * kSwatchSize + (n - 1) * kSpacing, kSwatchSize};
}

void HeatmapLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Centres the squares vertically when the widget is taller than one swatch.
    const int top = (height() - kSwatchSize) / 2;
    int x = 0;
    for (int count : HeatmapScale::kLegendCounts) {
        painter.setBrush(HeatmapScale::colorFor(count));
        painter.drawRoundedRect(QRectF(x, top, kSwatchSize, kSwatchSize), 2, 2);
        x += kSwatchSize + kSpacing;
    }
}
