/*
 * Maps a day's studied-word count to a heatmap colour and supplies the accent colours of the
 * summary cards. Only the empty-day grey and the accents depend on brightness; the teal steps are
 * the same in both themes. The one-argument colorFor reads the brightness from Theme::current(),
 * so it follows whatever roles were last stored there.
 */
#include "theme/heatmap_scale.h"

#include "theme/theme.h"

namespace HeatmapScale {

QColor colorFor(int count, ThemeBrightness brightness)
{
    // Negative counts fall into the empty-day bucket too.
    if (count <= 0)
        return brightness == ThemeBrightness::Dark ? QColor(0x42, 0x42, 0x42)  // grey 800
                                                   : QColor(0xEE, 0xEE, 0xEE); // grey 200
    // Each bound is inclusive: 10 takes the first step, 11 and 25 the second, 51 and above the
    // last; the legend counts 0, 5, 20, 40, 60 land in one bucket each.
    if (count <= 10)
        return QColor(0x80, 0xCB, 0xC4); // teal 200
    if (count <= 25)
        return QColor(0x26, 0xA6, 0x9A); // teal 400
    if (count <= 50)
        return QColor(0x00, 0x89, 0x7B); // teal 600
    return QColor(0x00, 0x69, 0x5C);     // teal 800
}

QColor colorFor(int count)
{
    return colorFor(count, Theme::current().brightness);
}

QColor timeAccent(ThemeBrightness brightness)
{
    return brightness == ThemeBrightness::Dark ? QColor(0x4D, 0xB6, 0xAC)
                                               : QColor(0x00, 0x89, 0x7B);
}

QColor wordsAccent(ThemeBrightness brightness)
{
    return brightness == ThemeBrightness::Dark ? QColor(0x64, 0xB5, 0xF6)
                                               : QColor(0x19, 0x76, 0xD2);
}

QColor daysAccent(ThemeBrightness brightness)
{
    return brightness == ThemeBrightness::Dark ? QColor(0xFF, 0xB7, 0x4D)
                                               : QColor(0xEF, 0x6C, 0x00);
}

} // namespace HeatmapScale
