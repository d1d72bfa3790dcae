/*
 * Works out the main window's first size and centred position in 96-DPI units, then scales that
 * rectangle to physical pixels.
 */
#include "platform/window_geometry.h"

#include <algorithm>

WindowPlacement initialWindowPlacement(int workWidthPx, int workHeightPx, double dpi)
{
    // Example at 144 DPI, a scale of 1.5, with a 2560×1392 work area: the work area becomes
    // 1706×928. Width is min(1686, 1280) = 1280 and height is min(908, 960) = 908. The position is
    // (213, 10), and the physical rectangle is (319, 15, 1920, 1362).
    const double scale = (dpi > 0 ? dpi : kBaseDpi) / kBaseDpi;
    // Truncation, not rounding: a window one unit too large would overlap
    // the task bar.
    const int workWidth = static_cast<int>(workWidthPx / scale);
    const int workHeight = static_cast<int>(workHeightPx / scale);

    WindowPlacement placement;
    WindowRect &logical = placement.logical;
    logical.width = std::min(workWidth - 20, kMaxWindowWidth);
    logical.height = std::min(workHeight - 20, kMaxWindowHeight);
    logical.x = std::max((workWidth - logical.width) / 2, 0);
    logical.y = std::max((workHeight - logical.height) / 2, 0);

    placement.physical = {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
                          static_cast<int>(logical.width * scale),
                          static_cast<int>(logical.height * scale)};
    return placement;
}
