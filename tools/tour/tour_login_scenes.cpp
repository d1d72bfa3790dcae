/*
 * Drives the login screen into each of its states. Each scene first tells the tour's server,
 * through its test control endpoints, how to answer the next session or status request. It then
 * builds the signed-out root and waits until the screen reports the wanted status. URL launching
 * is swapped for a launcher that does nothing. Poll timing goes through LoginScreen's test hook;
 * homeLogin sets it back to 0 once the root exists, so a scene needing another interval sets it
 * before calling.
 */
#include "tour/tour_login_scenes.h"

#include "app/url_launcher.h"
#include "screens/login_screen.h"
#include "services/app_provider.h"
#include "tour/tour_stage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// The session request path and the status path polled after it; the test controls match their
// replies by these paths.
const QString kSessionPath = QStringLiteral("/api/auth/wechat/pc-session");
const QString kStatusPath = QStringLiteral("/api/auth/wechat/pc-session/status");

// The tour draws; it never starts a browser.
class SilentLauncher : public UrlLauncher
{
public:
    // Reports success, so the screen goes on as if a browser had opened.
    bool launch(const QUrl &) override { return true; }
};

void silenceBrowser()
{
    // Static, so the launcher outlives every screen that may still call it.
    static SilentLauncher launcher;
    UrlLauncher::setInstanceForTests(&launcher);
}

// POST /__test/<name> to the server the tour runs.
void control(const QString &name, const QJsonObject &body)
{
    // One manager serves every control. Each request is waited on before this returns, so controls
    // reach the server in call order.
    static QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(qEnvironmentVariable("LEXDRILL_API_BASE_URL") + QStringLiteral("/__test/") + name));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The reply is deleted when this returns, whether or not it finished.
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    // A timeout or an HTTP error is only logged; the scene goes on and may then reach a different
    // status.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000) ||
        reply->error() != QNetworkReply::NoError)
        std::fprintf(stderr, "tour: test control %s failed\n", qPrintable(name));
}

void answerNextSessionWith(const QString &authUrl)
{
    // The fail control given status 200 and a body serves that body as the next session reply.
    control(QStringLiteral("fail"),
            {{QStringLiteral("path"), kSessionPath},
             {QStringLiteral("status"), 200},
             {QStringLiteral("body"),
              QJsonObject{{QStringLiteral("session_id"), QStringLiteral("tour-session")},
                          {QStringLiteral("auth_url"), authUrl}}}});
}

void waitForStatus(LoginScreen *screen, const char *status)
{
    // A missing screen is reported the same way as a timeout.
    if (!screen ||
        !QTest::qWaitFor([&] { return screen->status() == QLatin1String(status); }, 10000))
        std::fprintf(stderr, "tour: the login screen never reached \"%s\"\n", status);
}

// The root over the signed-out state, its login screen in the given status.
// `slowPoll` keeps a made-up session from being polled into "expired".
QWidget *homeLogin(TourStage &stage, const char *status, bool slowPoll = false,
                   LoginScreen **screenOut = nullptr)
{
    silenceBrowser();
    // 600000 ms between polls, so no poll during the scene can turn the made-up session into
    // expired.
    if (slowPoll)
        LoginScreen::setPollIntervalForTests(600000);
    QWidget *window = stage.openRoot(stage.signedOutApp());
    // Reset right after the root is built, so the override only spans the screen created inside
    // openRoot.
    LoginScreen::setPollIntervalForTests(0);
    auto *screen = window->findChild<LoginScreen *>();
    waitForStatus(screen, status);
    if (screenOut)
        *screenOut = screen;
    return window;
}

} // namespace

namespace TourLogin {

QWidget *loading(TourStage &stage)
{
    // The session reply is held back 8000 ms, so the screen is still loading when it is checked.
    control(QStringLiteral("delay"),
            {{QStringLiteral("path"), kSessionPath}, {QStringLiteral("ms"), 8000}});
    return homeLogin(stage, "loading");
}

QWidget *error(TourStage &stage)
{
    // The session request answers 503.
    control(QStringLiteral("fail"),
            {{QStringLiteral("path"), kSessionPath}, {QStringLiteral("status"), 503}});
    return homeLogin(stage, "error");
}

QWidget *expired(TourStage &stage)
{
    control(QStringLiteral("fail"),
            {{QStringLiteral("path"), kStatusPath},
             {QStringLiteral("status"), 200},
             {QStringLiteral("body"),
              QJsonObject{{QStringLiteral("status"), QStringLiteral("expired")}}}});
    // Polls every 50 ms so the expired status comes back quickly; it is set before homeLogin,
    // which only resets it afterwards.
    LoginScreen::setPollIntervalForTests(50);
    QWidget *window = homeLogin(stage, "expired");
    return window;
}

QWidget *wechat(TourStage &stage)
{
    answerNextSessionWith(QStringLiteral("https://open.weixin.qq.com/connect/qrconnect?appid=tour"
                                         "&redirect_uri=https%3A%2F%2Flanchuan.example"));
    // slowPoll keeps the screen pending on the served address.
    return homeLogin(stage, "pending", true);
}

QWidget *noAddress(TourStage &stage)
{
    answerNextSessionWith(QString());
    return homeLogin(stage, "pending", true);
}

QWidget *remoteAddress(TourStage &stage)
{
    answerNextSessionWith(QStringLiteral("https://login.lanchuan.example/qr?session=tour"));
    return homeLogin(stage, "pending", true);
}

QWidget *debugLink(TourStage &stage)
{
    LoginScreen *screen = nullptr;
    QWidget *window = homeLogin(stage, "pending", false, &screen);
    if (screen) {
        // When the button is absent, the scene is the plain pending screen.
        if (auto *debug = screen->findChild<QPushButton *>(QStringLiteral("qrDebugButton")))
            debug->click();
    }
    return window;
}

QWidget *fromLocalMode(TourStage &stage)
{
    silenceBrowser();
    // Pushed over the local state instead of the signed-out root; this is the only scene that
    // passes true here.
    auto *screen = new LoginScreen(&stage.localApp(), true);
    QWidget *window = stage.pushOnRoot(stage.localApp(), screen);
    waitForStatus(screen, "pending");
    return window;
}

QWidget *pending(TourStage &stage)
{
    return homeLogin(stage, "pending");
}

} // namespace TourLogin
