#include "platform/first_frame_watcher.h"
#include "platform/host_window.h"
#include "platform/window_geometry.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QtMath>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct PlacementCase
{
    const char *name;
    int workWidthPx;
    int workHeightPx;
    double dpi;
    WindowRect logical;
    WindowRect physical;
};

class InitialPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(InitialPlacement, FollowsTheWorkAreaAndScaling)
{
    const PlacementCase &c = GetParam();
    const WindowPlacement placement = initialWindowPlacement(c.workWidthPx, c.workHeightPx, c.dpi);
    EXPECT_EQ(placement.logical, c.logical);
    EXPECT_EQ(placement.physical, c.physical);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, InitialPlacement,
    ::testing::Values(
        // 1920 x 1080 with a 40-pixel task bar at 100 %: capped at 1280 x 960, centred.
        PlacementCase{"FullHd100", 1920, 1040, 96, {320, 40, 1280, 960}, {320, 40, 1280, 960}},
        // The same at 150 %: 1280 x 693 logical (truncated), 10 units of margin
        // each side; physical sizes truncated after scaling (1009.5 -> 1009).
        PlacementCase{"FullHd150", 1920, 1040, 144, {10, 10, 1260, 673}, {15, 15, 1890, 1009}},
        // A small laptop screen: the height gives way, the width is capped.
        PlacementCase{"Laptop1366", 1366, 728, 96, {43, 10, 1280, 708}, {43, 10, 1280, 708}},
        // No DPI could be read: treated as 96.
        PlacementCase{"UnknownDpi", 1366, 728, 0, {43, 10, 1280, 708}, {43, 10, 1280, 708}}),
    [](const auto &info) { return std::string(info.param.name); });

// The same screens as Qt describes them, with and without its own scaling.
TEST(HostWindow, PlacesInDeviceIndependentPixelsWhateverQtScales)
{
    struct Case
    {
        const char *name;
        HostWindow::ScreenFacts screen;
        QRect expected;
    };
    const Case cases[] = {
        {"plain", {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, 96}, {320, 40, 1280, 960}},
        // Qt scales by 1.5: its pixels are the algorithm's 96-DPI units.
        {"qtScales150", {{0, 0, 1280, 720}, {0, 0, 1280, 692}, 1.5, 96}, {10, 10, 1260, 672}},
        // Qt does not scale, the DPI says 150 %: its pixels are physical ones.
        {"dpiOnly150", {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, 144}, {15, 15, 1890, 1009}},
        // A primary screen right of another, with a 60-pixel task bar on its
        // left: placed from the screen's origin, not the work area's corner.
        {"offsetScreen",
         {{1920, 0, 1366, 768}, {1980, 0, 1306, 768}, 1.0, 96},
         {1933, 10, 1280, 748}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostWindow::initialGeometry(c.screen), c.expected) << c.name;
}

TEST(HostWindow, PreparesTitleSizeAndMinimumOnThePrimaryScreen)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QWidget window;
    ASSERT_TRUE(HostWindow::prepare(&window));

    EXPECT_EQ(window.windowTitle(), QStringLiteral("岚川词记"));
    EXPECT_FALSE(window.isVisible());
    const qreal ratio = screen->devicePixelRatio();
    EXPECT_EQ(window.minimumSize(), QSize(qCeil(900 / ratio), qCeil(640 / ratio)));

    // What the algorithm asks for, but never below the minimum.
    const QRect wanted = HostWindow::initialGeometry(screen);
    EXPECT_EQ(window.size(), wanted.size().expandedTo(window.minimumSize()));
    EXPECT_EQ(window.pos(), wanted.topLeft());
}

TEST(FirstFrameWatcher, KeepsTheWindowTransparentUntilItsFirstFrame)
{
    QWidget window;
    window.resize(320, 200);
    auto *watcher = new FirstFrameWatcher(&window);
    QSignalSpy drawn(watcher, &FirstFrameWatcher::drawn);

    watcher->show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowOpacity(), 0.0);
    EXPECT_FALSE(watcher->firstFrameDrawn());

    QTRY_COMPARE(drawn.count(), 1);
    EXPECT_EQ(window.windowOpacity(), 1.0);
    EXPECT_TRUE(watcher->firstFrameDrawn());

    // Later frames are not first frames.
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn.count(), 1);
}

// The real program, in a child process with a throw-away profile.
QProcess *startProgram(const QTemporaryDir &profile, const QString &platform)
{
    auto *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LEXDRILL_PROFILE_DIR"), profile.path());
    environment.insert(QStringLiteral("LEXDRILL_FIRST_FRAME_EXIT"), QStringLiteral("1"));
    // Nothing listens there: no request leaves the machine.
    environment.insert(QStringLiteral("LEXDRILL_API_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("LEXDRILL_DOWNLOAD_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(LEXDRILL_APP_BINARY), {QStringLiteral("--ignored-argument")});
    return process;
}

TEST(HostProgram, ReportsItsFirstFrameAndEndsWithStatusZero)
{
    QTemporaryDir profile;
    std::unique_ptr<QProcess> process(startProgram(profile, QStringLiteral("offscreen")));
    ASSERT_TRUE(process->waitForFinished(60000)) << process->errorString().toStdString();
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process->readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("^first-frame \\d{16}$"),
                                                QRegularExpression::MultilineOption)))
        << out.toStdString();
}

TEST(HostProgram, EndsWithStatusOneWhenNoWindowCanBeCreated)
{
    QTemporaryDir profile;
    std::unique_ptr<QProcess> process(startProgram(profile, QStringLiteral("no-such-platform")));
    ASSERT_TRUE(process->waitForFinished(60000)) << process->errorString().toStdString();
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 1);
}

} // namespace
