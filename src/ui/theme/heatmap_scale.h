#pragma once

#include "theme/color_roles.h"

#include <QColor>

// The activity colours of the statistics tab: a day's studied words on a
// fixed Material teal scale, with an empty day in the theme's own grey.
namespace HeatmapScale {

inline constexpr int kLegendCounts[] = {0, 5, 20, 40, 60};

QColor colorFor(int count, ThemeBrightness brightness);
// The same against the theme in use.
QColor colorFor(int count);

// Accents of the summary cards (icons and figures).
QColor timeAccent(ThemeBrightness brightness);
QColor wordsAccent(ThemeBrightness brightness);
QColor daysAccent(ThemeBrightness brightness);

} // namespace HeatmapScale
