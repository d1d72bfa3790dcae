#pragma once

#include "navigation/page.h"

#include <QPointer>

class AppProvider;
class LoginScreen;
class MainShell;
class QStackedLayout;
class StoreErrorPage;

// The home page of the navigator: a loading page until the application
// state is initialised, then the main shell for a signed-in or local-mode
// learner and the login screen otherwise (or the error page when the local
// store could not be opened). After its first frame it asks once per start
// for consent to the agreement and the privacy policy.
class AppHomeWrapper : public Page
{
    Q_OBJECT

public:
    explicit AppHomeWrapper(AppProvider *app, QWidget *parent = nullptr);

    // The page the home shows now.
    QWidget *currentContent() const;

private:
    void refresh();
    void showCurrentContent();
    void _checkPrivacyConsent();

    QPointer<AppProvider> m_app;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loadingPage = nullptr;
    StoreErrorPage *m_errorPage = nullptr;
    QPointer<MainShell> m_mainShell;
    QPointer<LoginScreen> m_loginScreen;
    bool m_consentChecked = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
};
