/*
 * Chooses which page the home area shows. It shows a spinner until the app provider is initialised
 * and an error page when start-up failed. After that it shows the main shell or the login screen,
 * depending on sign-in. refresh() repeats this choice on every provider change. After the first
 * frame, a privacy dialog opens once if consent was never stored.
 */
#include "app/app_home_wrapper.h"

#include "app/post_frame.h"
#include "navigation/navigator.h"
#include "screens/login_screen.h"
#include "screens/main_shell.h"
#include "screens/store_error_page.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "widgets/privacy_dialog.h"
#include "widgets/spinner.h"

#include <QStackedLayout>
#include <QVBoxLayout>

AppHomeWrapper::AppHomeWrapper(AppProvider *app, QWidget *parent)
    : Page(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("appHome"));
    m_stack = new QStackedLayout(this);

    m_loadingPage = new QWidget;
    m_loadingPage->setObjectName(QStringLiteral("loadingPage"));
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addWidget(new Spinner(40), 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingPage);

    m_errorPage = new StoreErrorPage;
    m_stack->addWidget(m_errorPage);

    connect(app, &AppProvider::changed, this, &AppHomeWrapper::refresh);
    // The first choice is made at once rather than waiting for a change notification.
    refresh();
    // The consent check is put off until after a frame has been drawn.
    PostFrame::addPostFrameCallback(this, [this] { _checkPrivacyConsent(); });
}

QWidget *AppHomeWrapper::currentContent() const
{
    return m_stack->currentWidget();
}

void AppHomeWrapper::refresh()
{
    // Building a page may start work that notifies at once (a tab's first
    // load starting a synchronisation). That notification must not build a
    // second page while the first is still being constructed: it is answered
    // once the page is in place.
    if (m_refreshing) {
        // A nested call only asks for another pass; the loop below repeats until a pass requests
        // none.
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        showCurrentContent();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void AppHomeWrapper::showCurrentContent()
{
    // Start-up state wins over sign-in: no shell or login screen is built until the provider is
    // initialised and free of errors.
    if (!m_app || !m_app->isInitialized()) {
        m_stack->setCurrentWidget(m_loadingPage);
        return;
    }
    if (!m_app->startupError().isEmpty()) {
        m_errorPage->setError(m_app->startupError(), DbService::instance().databasePath());
        m_stack->setCurrentWidget(m_errorPage);
        return;
    }
    // Each sign-in gets a fresh shell, each sign-out a fresh login screen.
    if (m_app->isAuthenticated()) {
        if (m_loginScreen) {
            m_stack->removeWidget(m_loginScreen);
            // The screen is taken out of the stack first, so it is no longer shown, and is deleted
            // through the event loop rather than at once.
            m_loginScreen->deleteLater();
            m_loginScreen = nullptr;
        }
        if (!m_mainShell) {
            m_mainShell = new MainShell(m_app);
            m_stack->addWidget(m_mainShell);
        }
        m_stack->setCurrentWidget(m_mainShell);
    } else {
        if (m_mainShell) {
            m_stack->removeWidget(m_mainShell);
            m_mainShell->deleteLater();
            m_mainShell = nullptr;
        }
        if (!m_loginScreen) {
            m_loginScreen = new LoginScreen(m_app, false);
            m_stack->addWidget(m_loginScreen);
        }
        m_stack->setCurrentWidget(m_loginScreen);
    }
}

void AppHomeWrapper::_checkPrivacyConsent()
{
    if (m_consentChecked)
        return;
    // The flag is set before any check, so the question is settled once per wrapper, even when no
    // navigator is found and nothing is shown.
    m_consentChecked = true;
    if (Preferences::instance().boolValue(PrefKey::privacyAgreed))
        return;
    Navigator *navigator = this->navigator();
    if (!navigator)
        return;
    navigator->openDialog(
        new PrivacyDialog([] { Preferences::instance().setBool(PrefKey::privacyAgreed, true); }));
}
