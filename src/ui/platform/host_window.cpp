#include "platform/host_window.h"

#include "platform/host_platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

// Qt places windows in device-independent pixels; the algorithm thinks in
// the screen's physical pixels and its effective DPI.
struct ScreenMetrics
{
    qreal ratio = 1.0;
    double dpi = kBaseDpi;
};

ScreenMetrics metricsOf(const QScreen *screen)
{
    ScreenMetrics metrics;
    metrics.ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    metrics.dpi = screen->logicalDotsPerInch() * metrics.ratio;
    return metrics;
}

} // namespace

QRect HostWindow::initialGeometry(const QScreen *screen)
{
    const ScreenMetrics metrics = metricsOf(screen);
    const QRect work = screen->availableGeometry();
    const WindowPlacement placement = initialWindowPlacement(
        qRound(work.width() * metrics.ratio), qRound(work.height() * metrics.ratio), metrics.dpi);
    const WindowRect &px = placement.physical;
    // Measured from the screen's origin, not the work area's corner.
    const QPoint origin = screen->geometry().topLeft();
    return {origin.x() + qRound(px.x / metrics.ratio), origin.y() + qRound(px.y / metrics.ratio),
            qRound(px.width / metrics.ratio), qRound(px.height / metrics.ratio)};
}

QSize HostWindow::minimumSize(const QScreen *screen)
{
    const qreal ratio = metricsOf(screen).ratio;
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
    if (window->winId() == 0)
        return false;
    HostPlatform::followTitleBarTheme(window);
    return true;
}
