#include "platform/first_frame_watcher.h"
#include "platform/host_platform.h"
#include "platform/host_window.h"
#include "screens/main_window.h"
#include "services/app_provider.h"

#include <QApplication>
#include <QCoroTask>
#include <QFont>
#include <QIcon>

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

} // namespace

int main(int argc, char *argv[])
{
    HostPlatform::attachConsole();
    previousHandler = qInstallMessageHandler(exitOnFatal);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("lanchuan"));
    QApplication::setApplicationName(QStringLiteral("lexdrill"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lexdrill/icons/lexdrill-256.png")));
    qSetMessagePattern(QStringLiteral("%{message}"));

    // Every text is Chinese: prefer a CJK face over whatever the platform's
    // default would fall back to glyph by glyph.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("Microsoft YaHei"), font.family()});
    QApplication::setFont(font);

    AppProvider app;
    MainWindow window(&app);
    if (!HostWindow::prepare(&window))
        return 1;
    qInstallMessageHandler(previousHandler);

    auto *firstFrame = new FirstFrameWatcher(&window);
    if (qEnvironmentVariableIsSet("LEXDRILL_FIRST_FRAME_EXIT"))
        QObject::connect(firstFrame, &FirstFrameWatcher::drawn, &application,
                         &reportFirstFrameAndQuit);
    firstFrame->show();
    // The speech service is pre-loaded here, without waiting, once it exists.
    QCoro::connect(app.init(), &app, [] {});
    const int status = QApplication::exec();
    app.dispose();
    return status;
}
