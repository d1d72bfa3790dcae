/*
 * Turns Qt's description of the primary screen into the window's first geometry and minimum size,
 * and applies them to the still hidden window. factsOf gathers the screen's rectangles, ratio and
 * DPI. initialGeometry converts them to physical pixels for initialWindowPlacement and converts
 * its result back. prepare runs these steps in order and only then hands the native window to the
 * title-bar theming.
 */
#include "platform/host_window.h"

#include "platform/host_platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

HostWindow::ScreenFacts HostWindow::factsOf(const QScreen *screen)
{
    ScreenFacts facts;
    facts.geometry = screen->geometry();
    facts.available = screen->availableGeometry();
    // A ratio of zero or less would divide by zero below, so it falls back to 1.
    facts.ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    facts.logicalDpi = screen->logicalDotsPerInch();
    return facts;
}

QRect HostWindow::initialGeometry(const ScreenFacts &screen)
{
    // The algorithm thinks in physical pixels and the effective DPI, which
    // Qt splits into its scaling ratio and the DPI left after it.
    const qreal ratio = screen.ratio > 0 ? screen.ratio : 1.0;
    // Example: a 1280 x 680 work area at ratio 1.5 and logical DPI 96 is passed as 1920 x 1020
    // physical pixels at 144 DPI.
    const WindowPlacement placement = initialWindowPlacement(
        qRound(screen.available.width() * ratio), qRound(screen.available.height() * ratio),
        screen.logicalDpi * ratio);
    const WindowRect &px = placement.physical;
    // Measured from the screen's origin, not the work area's corner.
    const QPoint origin = screen.geometry.topLeft();
    // Each physical value is divided back by the ratio and rounded, then shifted by the screen's
    // origin, so a screen placed away from (0,0) in the virtual desktop still gets the right
    // place.
    return {origin.x() + qRound(px.x / ratio), origin.y() + qRound(px.y / ratio),
            qRound(px.width / ratio), qRound(px.height / ratio)};
}

QRect HostWindow::initialGeometry(const QScreen *screen)
{
    return initialGeometry(factsOf(screen));
}

QSize HostWindow::minimumSize(const QScreen *screen)
{
    const qreal ratio = factsOf(screen).ratio;
    // Rounded up so the limit never falls below the physical constant: at ratio 1.75 the width 900
    // gives 514.3, which becomes 515, and 515 x 1.75 = 901.25.
    return {static_cast<int>(std::ceil(kMinWindowWidthPx / ratio)),
            static_cast<int>(std::ceil(kMinWindowHeightPx / ratio))};
}

bool HostWindow::prepare(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return false;
    window->setWindowTitle(QStringLiteral("岚川词记"));
    window->setMinimumSize(minimumSize(screen));
    const QRect geometry = initialGeometry(screen);
    window->resize(geometry.size());
    window->move(geometry.topLeft());
    // winId() creates the native window here, after title and geometry are set; an id of zero
    // means creation failed, and the title-bar theming below needs the native window.
    if (window->winId() == 0)
        return false;
    HostPlatform::followTitleBarTheme(window);
    return true;
}
