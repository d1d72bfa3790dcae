// lexdrill-tour OUTPUT_DIR [SCENE...]
//
// Renders every scene of the tour, light and dark, to OUTPUT_DIR/<scene>-light.png
// and <scene>-dark.png, with a temporary profile and the reference server
// serving the demo catalogue. Labels and buttons whose text does not fit are
// reported on stderr and make the exit status 1.
#include "app/post_frame.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "theme/text_scale.h"
#include "theme/theme_controller.h"
#include "tour/tour_scenes.h"
#include "tour/tour_stage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// The server announces its port on a line that starts with this prefix. sizeof counts the
// terminating NUL, hence the - 1 when the port is cut off.
constexpr char kListeningPrefix[] = "listening on http://127.0.0.1:";

QByteArray randomKey()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
    return key;
}

// Starts lexdrill-server on a free loopback port; the client side of this
// process is pointed at it through the environment.
std::unique_ptr<QProcess> startServer(const QString &dataDir, const QByteArray &key)
{
    auto server = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server and this process get the same random key: the server here, and this process at
    // qputenv further down.
    environment.insert(QStringLiteral("LEXDRILL_PAYLOAD_KEY"), QString::fromLatin1(key));
    server->setProcessEnvironment(environment);
    server->setProcessChannelMode(QProcess::SeparateChannels);
    server->setStandardErrorFile(QProcess::nullDevice());
    // Port 0 lets the server choose a free port, which it then reports on standard output.
    server->start(QStringLiteral(LEXDRILL_SERVER_BINARY),
                  {QStringLiteral("--data"), dataDir, QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--catalogue"), QStringLiteral(LEXDRILL_CATALOGUE_DIR),
                   // The login scenes shape session replies through the test controls.
                   QStringLiteral("--test-controls")});
    // Waits up to 15 seconds for each read. A partial line keeps the loop waiting, and the first
    // complete line that lacks the prefix gives up. A read that times out also gives up.
    while (server->waitForReadyRead(15000)) {
        if (!server->canReadLine())
            continue;
        const QByteArray line = server->readLine().trimmed();
        if (!line.startsWith(kListeningPrefix))
            break;
        // A line ending in ":54321" gives a base URL that ends in ":54321".
        const QByteArray url = "http://127.0.0.1:" + line.mid(int(sizeof kListeningPrefix) - 1);
        // These are set in this process's own environment. ApiService reads them only when it is
        // reset in main.
        qputenv("LEXDRILL_API_BASE_URL", url);
        qputenv("LEXDRILL_DOWNLOAD_BASE_URL", url);
        qputenv("LEXDRILL_PAYLOAD_KEY", key);
        return server;
    }
    std::fprintf(stderr, "tour: the reference server did not start\n");
    return nullptr;
}

// Shows the widget and returns once its first frame and everything queued
// after it (the consent question) has run.
void settle(QWidget *window)
{
    window->show();
    // A window that never appears is reported, but settling still goes on.
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "tour: the window was never exposed\n");
    bool drawn = false;
    // drawn is set by a callback after the first paint; 5 seconds is the longest wait.
    PostFrame::addPostFrameCallback(window, [&drawn] { drawn = true; });
    if (!QTest::qWaitFor([&drawn] { return drawn; }, 5000))
        std::fprintf(stderr, "tour: no frame was drawn\n");
    // Offscreen the pointer sits at the origin, over the back arrow: the
    // pictures show no control hovered.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->underMouse()) {
            widget->setAttribute(Qt::WA_UnderMouse, false);
            widget->update();
        }
    }
    // Delivers what the first frame posted, then handles whatever that causes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Texts that do not fit their widget, as "objectName: text".
QStringList cutOffTexts(QWidget *window)
{
    QStringList found;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // Wrapped labels, rich text, labels showing a pixmap, and hidden or empty labels are not
        // measured.
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() ||
            label->textFormat() == Qt::RichText || label->pixmap().isNull() == false)
            continue;
        const QRect room = label->contentsRect();
        // A label counts as cut off when one line of its text is wider or taller than its contents
        // rectangle.
        if (label->fontMetrics().horizontalAdvance(label->text()) > room.width() ||
            label->fontMetrics().height() > room.height())
            found << label->objectName() + QStringLiteral(": ") + label->text();
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        // Buttons are measured against their full width less 8 pixels, not against a contents
        // rectangle.
        if (button->fontMetrics().horizontalAdvance(button->text()) > button->width() - 8)
            found << button->objectName() + QStringLiteral(": ") + button->text();
    }
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform only when no platform is chosen and neither X11 nor
    // Wayland is available.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("lanchuan"));
    QApplication::setApplicationName(QStringLiteral("lexdrill"));
    // Log lines then carry only the message text.
    qSetMessagePattern(QStringLiteral("%{message}"));
    const QStringList arguments = QApplication::arguments().mid(1);
    // A missing directory argument, or a first argument that looks like an option, exits with 2.
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: lexdrill-tour OUTPUT_DIR [SCENE...]\n");
        return 2;
    }
    const QDir output(arguments.first());
    // Creates the output directory itself, along with any missing parents.
    if (!output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "tour: cannot create %s\n", qPrintable(output.path()));
        return 2;
    }
    // Scene names to render. An empty list renders every scene.
    const QStringList only = arguments.mid(1);

    ThemeController &theme = ThemeController::instance();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Pictures at the design size, whatever the machine's font settings.
    QFont reference = QApplication::font();
    // Sets the reference point size and then scales it, so the pictures match the design size
    // whatever the host's fonts.
    reference.setPointSizeF(TextScale::referencePointSize());
    QApplication::setFont(TextScale::scaledFont(reference));

    QTemporaryDir profile;
    QTemporaryDir serverData;
    // The profile path goes into the environment before the server and the stage start. Both
    // temporary directories are removed when main returns.
    qputenv("LEXDRILL_PROFILE_DIR", profile.path().toLocal8Bit());
    const std::unique_ptr<QProcess> server = startServer(serverData.path(), randomKey());
    if (!server)
        return 1;
    // Must come after startServer, which is where the server's URLs and key are put into the
    // environment.
    ApiService::instance().resetForTests(); // picks up the server's address
    TourStage stage(profile.path());
    if (!stage.prepare())
        return 1;

    int problems = 0;
    for (const TourScene &scene : tourScenes()) {
        if (!only.isEmpty() && !only.contains(scene.name))
            continue;
        for (const ThemeBrightness brightness : {ThemeBrightness::Light, ThemeBrightness::Dark}) {
            // The brightness source always returns the current pass's value. System mode makes the
            // theme follow it before the scene is built.
            theme.setSystemBrightnessSource([brightness] { return brightness; });
            theme.setMode(ThemeMode::System);
            std::unique_ptr<QWidget> window(scene.build(stage));
            theme.setAnimatedWindow(nullptr);
            settle(window.get());
            const QString file = output.filePath(scene.name + (brightness == ThemeBrightness::Dark
                                                                   ? QStringLiteral("-dark.png")
                                                                   : QStringLiteral("-light.png")));
            // A failed save is counted as a problem, but the text check still runs.
            if (!window->grab().save(file)) {
                std::fprintf(stderr, "tour: cannot write %s\n", qPrintable(file));
                ++problems;
            }
            // Each cut-off text adds one problem, so one scene can add several.
            for (const QString &text : cutOffTexts(window.get())) {
                std::fprintf(stderr, "tour: %s: text cut off: %s\n", qPrintable(scene.name),
                             qPrintable(text));
                ++problems;
            }
            // Prints the path of each picture on standard output, even when saving it failed.
            std::printf("%s\n", qPrintable(file));
        }
    }
    server->terminate();
    server->waitForFinished(5000);
    // Exits with 1 when any picture could not be written or any text was cut off.
    return problems == 0 ? 0 : 1;
}
