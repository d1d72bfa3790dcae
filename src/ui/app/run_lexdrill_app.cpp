#include "app/run_lexdrill_app.h"

#include "app/devozivi_verod_app.h"
#include "services/app_provider.h"
#include "services/tts_service.h"
#include "theme/text_scale.h"
#include "theme/theme_controller.h"
#include "utils/log.h"

#include <QApplication>
#include <QCoroTask>
#include <QLocale>
#include <QStyleFactory>

#include <exception>

int runLexdrillApp(int argc, char **argv, const AppHostHooks &hooks)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("lanchuan"));
    QApplication::setApplicationName(QStringLiteral("lexdrill"));
    QApplication::setApplicationDisplayName(QStringLiteral("岚川词记"));
    qSetMessagePattern(QStringLiteral("%{message}"));
    // Every visible text is fixed Chinese; formats follow US English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // The platform's colour scheme is read before our palette replaces it;
    // one style everywhere so both themes look the same on every desktop.
    ThemeController::instance();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TextScale::applyToApplication();

    AppProvider app;
    DevoziviVerodApp window(&app);
    if (!hooks.prepareWindow)
        window.resize(960, 680);
    else if (!hooks.prepareWindow(window))
        return 1;
    if (hooks.showWindow)
        hooks.showWindow(window);
    else
        window.show();

    // The window shows the loading page while the state starts; the speech
    // service gets ready beside it.
    QCoro::connect(app.init(), &app, [] {});
    try {
        TtsService::instance().init();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[TtsService] 后台预加载失败: ") + QString::fromUtf8(e.what()));
    }
    const int status = QApplication::exec();
    TtsService::instance().dispose();
    app.dispose();
    return status;
}
