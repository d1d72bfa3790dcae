/*
 * Builds the main shell's tab scenes, the settings tab in local and signed-in modes, its dialogs
 * and the invalid sign-in prompt. Most scenes open a root window over an app state with shellTab,
 * which switches the MainShell found inside it to one tab index. settingsDialog then shows that
 * window, clicks a row found by object name and waits for the navigator's top dialog. The
 * signed-in state is made once by signedInApp, which runs the QR sign-in against the server named
 * by LEXDRILL_API_BASE_URL and confirms the session with plain HTTP calls. If that fails, the
 * affected scenes fall back to an empty framed widget.
 */
#include "tour/tour_shell_scenes.h"

#include "app/devozivi_verod_app.h"
#include "navigation/navigator.h"
#include "screens/main_shell.h"
#include "screens/settings_view.h"
#include "screens/stats_screen.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "tour/tour_progress_scenes.h"
#include "tour/tour_stage.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace {

// Sends a GET to the environment's API base plus path, or a form-encoded POST when form is
// non-null. It then blocks in a nested event loop for up to 15 seconds until the reply finishes
// and returns the body read at that point. The {} default is a null QByteArray, so only callers
// that pass a form body get a POST.
QByteArray httpCall(const QString &path, const QByteArray &form = {})
{
    // A single manager is made on the first call and kept static, so every request in the run goes
    // through it.
    static QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(qEnvironmentVariable("LEXDRILL_API_BASE_URL") + path));
    QNetworkReply *reply = nullptr;
    if (form.isNull()) {
        reply = manager.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        reply = manager.post(request, form);
    }
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 15000);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Runs a coroutine to completion with QCoro::waitFor, stores its result in out and returns true.
// An exception from the task is printed to stderr and becomes false, leaving out unassigned.
template <typename T> bool settled(QCoro::Task<T> task, T *out)
{
    auto wrapped = [](QCoro::Task<T> inner, T *target) -> QCoro::Task<bool> {
        try {
            *target = co_await std::move(inner);
            co_return true;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "tour: sign-in step failed: %s\n", error.what());
            co_return false;
        }
    };
    return QCoro::waitFor(wrapped(std::move(task), out));
}

// A learner signed in with an account through the QR sign-in, confirmed the
// way the browser does on the reference server. Made on first use, after
// the scenes that need the local-mode data (signing in from signed-out
// clears this device's progress).
AppProvider *signedInApp()
{
    // The result is cached across calls; a failed attempt leaves it null, so the next caller
    // repeats the whole sign-in.
    static AppProvider *app = nullptr;
    if (app)
        return app;
    ApiService &api = ApiService::instance();
    QVariantMap session;
    // Asks the API for a new sign-in session, whose session_id keys every later step.
    if (!settled(api.wechatGetPcSession(), &session))
        return nullptr;
    const QString sessionId = session.value(QStringLiteral("session_id")).toString();
    // Fetches the confirm page a browser would show and takes the hex form_token out of its HTML;
    // if the pattern does not match, the token is empty.
    const QString page =
        QString::fromUtf8(httpCall(QStringLiteral("/auth/confirm?session_id=") + sessionId));
    const QString formToken =
        QRegularExpression(QStringLiteral(R"re(name="form_token" value="([0-9a-f]+)")re"))
            .match(page)
            .captured(1);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("session_id"), sessionId);
    form.addQueryItem(QStringLiteral("form_token"), formToken);
    form.addQueryItem(QStringLiteral("nickname"), QStringLiteral("岚川学员"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("tour-password"));
    // Posts the confirmation form as the browser would. Its reply body is ignored, because the
    // status check below decides whether sign-in succeeded.
    httpCall(QStringLiteral("/auth/confirm"), form.toString(QUrl::FullyEncoded).toUtf8());
    QVariantMap status;
    // Only a status of success counts; any other status or a failed request ends the attempt. The
    // token and nickname used for login are also read from this status map.
    if (!settled(api.wechatCheckPcSessionStatus(sessionId), &status) ||
        status.value(QStringLiteral("status")).toString() != QLatin1String("success")) {
        std::fprintf(stderr, "tour: the QR sign-in did not complete\n");
        return nullptr;
    }
    auto *signedIn = new AppProvider; // lives as long as the process
    bool ignored = false;
    // init must finish before loginWithWechatPc, so both run in one coroutine; the bool only fits
    // settled's signature and is ignored.
    auto init = [signedIn, status]() -> QCoro::Task<bool> {
        co_await signedIn->init();
        co_await signedIn->loginWithWechatPc(status.value(QStringLiteral("token")).toString(),
                                             status.value(QStringLiteral("nickname")).toString());
        co_return true;
    };
    if (!settled(init(), &ignored))
        return nullptr;
    app = signedIn;
    return app;
}

// Searches the whole window tree; the result is null for a framed placeholder.
MainShell *shellOf(QWidget *window)
{
    return window->findChild<MainShell *>();
}

// The root over the state with the given tab shown.
QWidget *shellTab(TourStage &stage, AppProvider *app, int tab)
{
    // A null app from a failed sign-in becomes an empty framed widget, so the scene still returns
    // a window.
    if (!app)
        return stage.framed(new QWidget);
    QWidget *window = stage.openRoot(*app);
    if (MainShell *shell = shellOf(window))
        shell->setCurrentIndex(tab);
    return window;
}

// The root with the settings tab and a dialog opened by one of its rows.
QWidget *settingsDialog(TourStage &stage, AppProvider *app, const char *row)
{
    // Tab index 3 is the settings tab, as in the settings scenes below.
    QWidget *window = shellTab(stage, app, 3);
    // Without a shell (the sign-in failed) there is no row to click, so the placeholder is
    // returned unchanged.
    if (!shellOf(window))
        return window;
    // The window is sized, shown and exposed first so the row is on screen when the click arrives.
    window->resize(TourStage::kWidth, TourStage::kHeight);
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    // An unknown row name skips the click, and the wait below then runs out its default five
    // seconds.
    if (QWidget *target =
            shellOf(window)->settingsView()->findChild<QWidget *>(QString::fromLatin1(row)))
        QTest::mouseClick(target, Qt::LeftButton);
    (void)QTest::qWaitFor([window] {
        // The window came from openRoot, so the cast holds, and its navigator is where the clicked
        // row's dialog lands.
        return static_cast<DevoziviVerodApp *>(window)->navigator()->topDialog() != nullptr;
    });
    return window;
}

QWidget *settingsWithAnnouncement(TourStage &stage)
{
    QWidget *window = shellTab(stage, &stage.localApp(), 3);
    MainShell *shell = shellOf(window);
    // The shell's own request comes first; the scene's card replaces its answer.
    (void)QTest::qWaitFor([shell] { return shell->isAnnouncementSettled(); }, 10000);
    shell->settingsView()->setAnnouncement(QVariantMap{
        {QStringLiteral("enabled"), true},
        {QStringLiteral("title"), QStringLiteral("新学期词书上线")},
        {QStringLiteral("content"),
         QStringLiteral("高考与考研核心词书已更新例句与助记，下载后即可学习。本周末凌晨 2:00-4:00 "
                        "服务器维护，期间云同步暂停，本地学习不受影响。")}});
    return window;
}

// The statistics tab inside the shell, its first load finished.
QWidget *statsTab(TourStage &stage)
{
    // Writes the study logs first, so the tab's first load reads them.
    TourProgressScenes::seedStudyLogs();
    QWidget *window = shellTab(stage, &stage.localApp(), 2);
    if (MainShell *shell = shellOf(window)) {
        // Tab 2 holds the statistics screen; if the cast yields null, the wait is skipped.
        auto *stats = qobject_cast<StatsScreen *>(shell->tabPage(2));
        // Waits up to 10 seconds; on a timeout the window is still returned, after a message on
        // stderr.
        if (stats && !QTest::qWaitFor([stats] { return !stats->isLoading(); }, 10000))
            std::fprintf(stderr, "tour: the statistics tab never loaded\n");
    }
    return window;
}

// Makes or reuses the signed-in state and has its provider handle an invalid sign-in with the
// other-device message before the root is opened over it. The window is then shown, and the scene
// waits up to five seconds for a top dialog. A failed sign-in gives an empty frame instead.
QWidget *tokenInvalid(TourStage &stage)
{
    AppProvider *app = signedInApp();
    if (!app)
        return stage.framed(new QWidget);
    app->_handleSignInInvalid(QStringLiteral("您的账号已在其他设备登录，请重新登录"));
    QWidget *window = stage.openRoot(*app);
    window->resize(TourStage::kWidth, TourStage::kHeight);
    window->show();
    (void)QTest::qWaitFor([window] {
        return static_cast<DevoziviVerodApp *>(window)->navigator()->topDialog() != nullptr;
    });
    return window;
}

} // namespace

// Local-mode scenes come first; from settings-signed-in on, scenes use signedInApp, so the QR
// sign-in runs when that scene is built.
QList<TourScene> tourShellScenes()
{
    return {
        {QStringLiteral("shell-test-tab"),
         [](TourStage &s) {
             return shellTab(s, &s.localApp(), 1);
         }},
        {QStringLiteral("shell-stats-tab"), statsTab},
        {QStringLiteral("settings-local"),
         [](TourStage &s) {
             return shellTab(s, &s.localApp(), 3);
         }},
        {QStringLiteral("settings-announcement"), settingsWithAnnouncement},
        {QStringLiteral("settings-study-order"),
         [](TourStage &s) {
             return settingsDialog(s, &s.localApp(), "studyOrderRow");
         }},
        {QStringLiteral("settings-local-exit"),
         [](TourStage &s) {
             return settingsDialog(s, &s.localApp(), "logoutRow");
         }},
        {QStringLiteral("settings-signed-in"),
         [](TourStage &s) {
             return shellTab(s, signedInApp(), 3);
         }},
        {QStringLiteral("settings-delete-account"),
         [](TourStage &s) {
             return settingsDialog(s, signedInApp(), "deleteAccountRow");
         }},
        {QStringLiteral("token-invalid"), tokenInvalid},
    };
}
