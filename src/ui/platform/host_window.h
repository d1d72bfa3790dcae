#pragma once

#include "platform/window_geometry.h"

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// The program's top-level window as the operating system sees it: title,
// first size and place, minimum size and title bar. Needs only the widget,
// whatever page it shows.
namespace HostWindow {

// What Qt tells of a screen: rectangles in device-independent pixels, the
// ratio of physical to device-independent pixels, and the DPI of one
// device-independent inch.
struct ScreenFacts
{
    QRect geometry;
    QRect available;
    qreal ratio = 1.0;
    qreal logicalDpi = 96.0;
};
ScreenFacts factsOf(const QScreen *screen);

// The window's first geometry (client area, in device-independent pixels).
QRect initialGeometry(const ScreenFacts &screen);
QRect initialGeometry(const QScreen *screen);
// The minimum size, 900 x 640 physical pixels, in device-independent pixels.
QSize minimumSize(const QScreen *screen);

// Titles, sizes and places the still hidden window on the primary screen,
// creates its native window and keeps its title bar in the desktop's scheme.
// False when there is no screen or the native window cannot be created.
bool prepare(QWidget *window);

} // namespace HostWindow
