#include "app/devozivi_verod_app.h"

#include "app/app_home_wrapper.h"
#include "app/app_lifecycle.h"
#include "app/usage_ping.h"
#include "navigation/navigator.h"
#include "navigation/route_observer.h"
#include "services/app_provider.h"
#include "services/preferences.h"
#include "theme/theme_controller.h"

namespace {

// Before init has read it, the stored mode already picks the first frame's
// theme, so a dark profile does not start with a flash of light.
ThemeMode storedThemeMode()
{
    const QString stored = Preferences::instance().text(PrefKey::themeMode);
    if (stored == QLatin1String("light"))
        return ThemeMode::Light;
    if (stored == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

} // namespace

DevoziviVerodApp::DevoziviVerodApp(AppProvider *app, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(QStringLiteral("岚川词记"));

    ThemeController &theme = ThemeController::instance();
    theme.setAnimatedWindow(this);
    if (app->isInitialized())
        theme.setMode(app->themeMode());
    else
        theme.setMode(storedThemeMode());

    m_home = new AppHomeWrapper(app);
    m_navigator = new Navigator(m_home, this);
    m_navigator->setRouteObserver(&routeObserver());
    setCentralWidget(m_navigator);

    connect(app, &AppProvider::changed, this, &DevoziviVerodApp::applyThemeMode);

    // The root lives as long as the process; so does this subscription.
    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [] { UsagePing::send(); });
    UsagePing::send();
}

void DevoziviVerodApp::applyThemeMode()
{
    if (m_app && m_app->isInitialized())
        ThemeController::instance().setMode(m_app->themeMode());
}
