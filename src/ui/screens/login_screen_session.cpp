// The sign-in session the login screen runs: start, poll, completion, and
// the local-mode entry.
#include "screens/login_screen.h"

#include "app/url_launcher.h"
#include "models/map_reading.h"
#include "navigation/navigator.h"
#include "screens/login_qr_view.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "utils/log.h"
#include "widgets/snack_bar.h"

#include <QTimer>
#include <QUrl>

#include <exception>

namespace {

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Opens the address in the system browser; a failure is only logged.
void openInBrowser(const QString &url)
{
    try {
        if (!UrlLauncher::instance().launch(QUrl(url)))
            logLine(
                QStringLiteral("[WeChatLogin] 打开浏览器失败: no application opened the address"));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("[WeChatLogin] 打开浏览器失败: ") + errorText(error));
    }
}

} // namespace

void LoginScreen::_startSession()
{
    _stopPolling();
    _status = QStringLiteral("loading");
    _sessionId.reset();
    _authUrl.reset();
    rebuild();
    const int generation = ++m_generation;
    QCoro::connect(_runSession(generation), this, [] {});
}

QCoro::Task<> LoginScreen::_runSession(int generation)
{
    const QPointer<LoginScreen> self(this);
    try {
        const QVariantMap session = co_await ApiService::instance().wechatGetPcSession();
        // A later start (or the screen's end) makes this reply stale.
        if (!self || m_gone || generation != m_generation)
            co_return;
        const QString sessionId = MapReading::requireText(session, QStringLiteral("session_id"));
        const QString authUrl = MapReading::requireText(session, QStringLiteral("auth_url"));
        _sessionId = sessionId;
        _authUrl = authUrl;
        _status = QStringLiteral("pending");
        rebuild();
        if (LoginQrView::isWechatQrConnectUrl(authUrl))
            openInBrowser(authUrl);
        _startPolling();
    } catch (const std::exception &) {
        if (!self || m_gone || generation != m_generation)
            co_return;
        _status = QStringLiteral("error");
        rebuild();
    }
}

void LoginScreen::_abandonSession()
{
    _stopPolling();
    ++m_generation; // a session start still waiting for its reply starts nothing
    if (_sessionId)
        ApiService::instance().abandonSignInSession(*_sessionId);
    _sessionId.reset();
}

void LoginScreen::_leaveSession()
{
    if (m_gone)
        return;
    m_gone = true;
    _abandonSession();
}

void LoginScreen::_startPolling()
{
    _stopPolling();
    _pollTimer->start();
}

void LoginScreen::_stopPolling()
{
    if (_pollTimer)
        _pollTimer->stop();
}

void LoginScreen::_onPollTick()
{
    if (!_sessionId || m_gone)
        return;
    // Polls are not serialised: a slow one may overlap the next.
    QCoro::connect(_poll(*_sessionId), this, [] {});
}

QCoro::Task<> LoginScreen::_poll(QString sessionId)
{
    const QPointer<LoginScreen> self(this);
    try {
        const QVariantMap reply =
            co_await ApiService::instance().wechatCheckPcSessionStatus(sessionId);
        // Dropped when the screen went, or when this session is no longer the
        // one shown (a newer start, or an earlier poll already completed it).
        if (!self || m_gone || _sessionId != sessionId)
            co_return;
        const QString status = reply.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("success")) {
            _stopPolling();
            _sessionId.reset();
            const QString token = MapReading::requireText(reply, QStringLiteral("token"));
            const QString nickname = MapReading::requireText(reply, QStringLiteral("nickname"));
            const QPointer<AppProvider> app = m_app;
            if (!app)
                co_return;
            // Local mode may not start beside a sign-in that is completing.
            m_isCompletingSignIn = true;
            rebuild();
            std::exception_ptr failure;
            try {
                co_await app->loginWithWechatPc(token, nickname);
            } catch (...) {
                failure = std::current_exception();
            }
            if (self) {
                m_isCompletingSignIn = false;
                rebuild();
            }
            if (failure)
                std::rethrow_exception(failure);
            // The plain form is replaced by the home; the pushed one leaves itself.
            if (self && !m_gone && m_fromLocalMode) {
                Navigator *nav = navigator();
                if (nav && nav->top() == this)
                    nav->pop();
            }
        } else if (status == QLatin1String("expired")) {
            _stopPolling();
            _status = QStringLiteral("expired");
            rebuild();
        }
    } catch (const std::exception &error) {
        logLine(QStringLiteral("[WeChatSync] 扫码轮询失败: ") + errorText(error));
    }
}

void LoginScreen::_openAuthUrl()
{
    if (_authUrl)
        openInBrowser(*_authUrl);
}

void LoginScreen::_showDebugLink()
{
    if (!_authUrl)
        return;
    logLine(QStringLiteral("Mock QR URL: ") + *_authUrl);
    SnackBar::show(this, QStringLiteral("调试提示: 扫码 URL 已输出到控制台。"), 4000);
    // Nobody can scan the code on this machine: the server's confirmation
    // page at that address completes the sign-in in the browser.
    if (LoginQrView::isLoopbackUrl(*_authUrl))
        openInBrowser(*_authUrl);
}

void LoginScreen::_onLocalModePressed()
{
    if (_isEnteringLocalMode || m_isCompletingSignIn)
        return;
    // The learner chose not to sign in: a scan confirmed from now on must
    // not sign them in behind their back.
    _abandonSession();
    _isEnteringLocalMode = true;
    rebuild();
    QCoro::connect(_enterLocalMode(), this, [] {});
}

QCoro::Task<> LoginScreen::_enterLocalMode()
{
    const QPointer<LoginScreen> self(this);
    const QPointer<AppProvider> app = m_app;
    QString failure;
    try {
        if (app)
            co_await app->enterLocalMode();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    _isEnteringLocalMode = false;
    if (!failure.isEmpty()) {
        SnackBar::show(this, QStringLiteral("进入本地模式失败: ") + failure);
        // Still here: the abandoned code can no longer sign in, so show a new one.
        if (!m_gone)
            _startSession();
    }
    rebuild();
}
