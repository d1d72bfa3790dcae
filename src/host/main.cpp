#include "app/run_lexdrill_app.h"
#include "platform/first_frame_watcher.h"
#include "platform/host_platform.h"
#include "platform/host_window.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt ends the process with abort() when it cannot reach a display or create
// a window; that is a start-up failure of the window, reported as status 1.
void exitOnFatal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::_Exit(1);
}

// For start-up measurements: one line with the wall-clock time of the first
// frame, in microseconds since the Unix epoch, then a normal end.
void reportFirstFrameAndQuit()
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::printf("first-frame %lld\n", static_cast<long long>(now.count()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

bool prepareWindow(QMainWindow &window)
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lexdrill/icons/lexdrill-256.png")));
    // Every text is Chinese: prefer a CJK face over whatever the platform's
    // default would fall back to glyph by glyph.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("Microsoft YaHei"), font.family()});
    QApplication::setFont(font);

    if (!HostWindow::prepare(&window))
        return false;
    qInstallMessageHandler(previousHandler);
    return true;
}

void showWindow(QMainWindow &window)
{
    auto *firstFrame = new FirstFrameWatcher(&window);
    if (qEnvironmentVariableIsSet("LEXDRILL_FIRST_FRAME_EXIT"))
        QObject::connect(firstFrame, &FirstFrameWatcher::drawn, qApp, &reportFirstFrameAndQuit);
    firstFrame->show();
}

} // namespace

int main(int argc, char *argv[])
{
    HostPlatform::attachConsole();
    previousHandler = qInstallMessageHandler(exitOnFatal);
    return runLexdrillApp(argc, argv, AppHostHooks{&prepareWindow, &showWindow});
}
