#pragma once

// The first placement of the main window on the primary screen, worked out in
// the screen's 96-DPI units so that the window keeps the same share of the
// desktop at every scaling. Plain values only: the Qt host and a native
// Windows host can both use it.
struct WindowRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect &) const = default;
};

struct WindowPlacement
{
    WindowRect logical;  // in 96-DPI units, measured from the screen's origin
    WindowRect physical; // the same rectangle in the screen's pixels
};

// The largest window the layout is designed for; smaller desktops get their
// work area less a 10-unit margin on each side.
inline constexpr int kMaxWindowWidth = 1280;
inline constexpr int kMaxWindowHeight = 960;
// The smallest size a user may drag the window to, in physical pixels: below
// it the study cards no longer fit their buttons.
inline constexpr int kMinWindowWidthPx = 900;
inline constexpr int kMinWindowHeightPx = 640;
inline constexpr double kBaseDpi = 96.0;

// workWidthPx/workHeightPx: the primary screen's work area (the desktop less
// task bars) in physical pixels; dpi: its effective DPI, where anything not
// positive counts as 96.
WindowPlacement initialWindowPlacement(int workWidthPx, int workHeightPx, double dpi);
