#pragma once

#include "navigation/page.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class AppProvider;
class LoginQrView;
class QPushButton;
class QTimer;

// Where a learner signs in by scanning a QR code with WeChat, or chooses
// local mode. The app home shows the plain form while nobody is signed in;
// the settings of a local-mode learner push the form with `fromLocalMode`,
// which has a back arrow and a banner about uploading local progress, offers
// no local mode and closes itself once the sign-in is complete.
//
// The screen runs the sign-in: it asks the server for a session, presents
// its address (opening WeChat's own page in the browser, or drawing the
// address as a QR code), and polls the session's status every two seconds
// until the server reports success or expiry.
class LoginScreen : public Page
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 2000;

    explicit LoginScreen(AppProvider *app, bool fromLocalMode = false, QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool fromLocalMode() const { return m_fromLocalMode; }

    // "loading", "pending", "expired" or "error".
    QString status() const { return _status; }
    std::optional<QString> sessionId() const { return _sessionId; }
    std::optional<QString> authUrl() const { return _authUrl; }
    bool isPolling() const;
    bool isEnteringLocalMode() const { return _isEnteringLocalMode; }

    // Test hook: the poll interval of screens created afterwards (0 restores
    // the two seconds).
    static void setPollIntervalForTests(int milliseconds);

signals:
    // After every change of the view state.
    void statusChanged(const QString &status);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPage();
    void rebuild();

    // Session start (also the refresh and retry buttons).
    void _startSession();
    QCoro::Task<> _runSession(int generation);
    // Stops polling and makes the running session's replies count for
    // nothing, on the server side of the client too.
    void _abandonSession();
    // The screen is closed for good (popped or destroyed).
    void _leaveSession();
    void _startPolling();
    void _stopPolling();
    void _onPollTick();
    QCoro::Task<> _poll(QString sessionId);
    void _openAuthUrl();
    void _showDebugLink();
    void _onLocalModePressed();
    QCoro::Task<> _enterLocalMode();

    QPointer<AppProvider> m_app;
    const bool m_fromLocalMode;

    QString _status = QStringLiteral("loading");
    std::optional<QString> _sessionId;
    std::optional<QString> _authUrl;
    QTimer *_pollTimer = nullptr;
    bool _isEnteringLocalMode = false;
    bool m_isCompletingSignIn = false; // a confirmed scan is being turned into a sign-in

    int m_generation = 0; // each session start; replies of older starts are dropped
    bool m_gone = false;  // left its navigator: polls nothing, drops replies
    bool m_watchingNavigator = false;

    LoginQrView *m_qrView = nullptr;
    QPushButton *m_localModeButton = nullptr;
};
