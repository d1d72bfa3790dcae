// The login screen against the reference server on loopback: the session
// start, the poll, every view of the QR card, the two forms, local mode, and
// the QR code's drawing.

#include "app/app_home_wrapper.h"
#include "app/devozivi_verod_app.h"
#include "app/url_launcher.h"
#include "navigation/navigator.h"
#include "screens/login_qr_view.h"
#include "screens/login_screen.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/reference_server.h"
#include "support/server_suite.h"
#include "support/sync_devices.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "widgets/qr_code_widget.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <qrencode.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// The session-start path, named in server controls and request counts.
const QString kSessionPath = QStringLiteral("/api/auth/wechat/pc-session");
// The status path that the screen polls; requestsTo counts hits on it.
const QString kStatusPath = QStringLiteral("/api/auth/wechat/pc-session/status");
// An address of the form the view treats as the WeChat sign-in page, which is opened in the
// browser rather than drawn.
const QString kWechatUrl = QStringLiteral(
    "https://open.weixin.qq.com/connect/qrconnect?appid=wx0&redirect_uri=x&response_type=code");
// Short enough that several polls happen within one wait. TearDown sets it back to 0.
constexpr int kFastPollMs = 40;

// Records the addresses it is asked to open and answers as told.
class FakeLauncher : public UrlLauncher
{
public:
    // Opens records the address and returns true; Throws records it and then throws, so a failing
    // launch is recorded too.
    enum class Answer { Opens, Throws };
    explicit FakeLauncher(Answer answer = Answer::Opens)
        : m_answer(answer)
    {
        // Registers itself as the launcher used by the screen, and clears it again on destruction,
        // so its life must cover the screen's use of the launcher.
        UrlLauncher::setInstanceForTests(this);
    }
    ~FakeLauncher() override { UrlLauncher::setInstanceForTests(nullptr); }
    bool launch(const QUrl &url) override
    {
        opened.append(url.toString());
        if (m_answer == Answer::Throws)
            throw std::runtime_error("no browser registered");
        return true;
    }
    QStringList opened;

private:
    Answer m_answer;
};

// Looks a child up by object name and returns null if there is none.
template <typename T> T *find(const QWidget *root, const char *name)
{
    return root->findChild<T *>(QString::fromLatin1(name));
}

// QTest::qWaitFor keeps handling events while it checks, so replies and timers can run during the
// wait.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

class LoginScreenTest : public ServerSuite
{
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        // When the base suite has skipped the test, the poll interval is left alone.
        if (IsSkipped())
            return;
        LoginScreen::setPollIntervalForTests(kFastPollMs);
    }
    void TearDown() override
    {
        LoginScreen::setPollIntervalForTests(0);
        // Every background task must end before the next test starts, so none reaches into the
        // next test's profile or server.
        EXPECT_TRUE(waitFor([] { return runningBackgroundTasks() == 0; }, 15000));
    }

    // The next session request answers with this body instead.
    static void answerNextSessionWith(const QJsonObject &body)
    {
        // The server's "fail" control, given status 200 and a body, turns the next session answer
        // into this body, so the screen receives a session that the server itself never made.
        server().control(QStringLiteral("fail"), {{QStringLiteral("path"), kSessionPath},
                                                  {QStringLiteral("status"), 200},
                                                  {QStringLiteral("body"), body}});
    }
};

// A signed-out start of the app in a fresh profile, its window shown.
struct SignedOutStart
{
    // Members are destroyed in reverse order: the window goes before the app it was given, and the
    // profile goes last.
    TestProfile profile;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<DevoziviVerodApp> window;

    SignedOutStart()
    {
        Preferences::instance().setBool(PrefKey::privacyAgreed, true);
        // The shared API service is reset before each start, so nothing carries over from an
        // earlier case, including its base address.
        ApiService::instance().resetForTests();
        app = std::make_unique<TestApp>();
        window = std::make_unique<DevoziviVerodApp>(app.get());
        window->resize(960, 720);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The app is started only after the window is shown. Signed out, its home content is the
        // login screen.
        awaitTask(app->init());
    }
    QWidget *homeContent() const { return window->home()->currentContent(); }
    // Null when the home shows something else, such as the main shell.
    LoginScreen *login() const { return qobject_cast<LoginScreen *>(homeContent()); }
};

// A bare screen in its own navigator (as the settings push the local-mode form).
struct PushedForm
{
    std::unique_ptr<DevoziviVerodApp> window;
    QPointer<LoginScreen> screen;

    // The second argument makes the screen the local-mode form (fromLocalMode() is true). The
    // QPointer becomes null once the navigator's pop deletes the screen.
    explicit PushedForm(AppProvider &app)
    {
        window = std::make_unique<DevoziviVerodApp>(&app);
        window->resize(960, 720);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        screen = new LoginScreen(&app, true);
        window->navigator()->pushPage(screen);
    }
};

QString textOf(const QWidget *root, const char *name)
{
    const auto *label = find<QLabel>(root, name);
    // A missing label yields a marker naming it, so a failed comparison shows which label was
    // absent.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

} // namespace

TEST_F(LoginScreenTest, PlainFormLoadsASessionDrawsItsAddressAndPolls)
{
    // The 800 ms delay keeps the session request open long enough to see the loading state right
    // after the start.
    server().control(QStringLiteral("delay"),
                     {{QStringLiteral("path"), kSessionPath}, {QStringLiteral("ms"), 800}});
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->fromLocalMode());
    EXPECT_EQ(login->status(), QStringLiteral("loading"));
    auto *view = find<LoginQrView>(login, "loginQrView");
    EXPECT_EQ(view->currentView(), QStringLiteral("loading"));
    EXPECT_TRUE(find<QWidget>(login, "qrLoading")->isVisible());
    EXPECT_FALSE(login->isPolling());

    // Once pending, the screen holds both the address and the session id, and the address carries
    // that id.
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    ASSERT_TRUE(login->authUrl() && login->sessionId());
    EXPECT_TRUE(login->authUrl()->contains(*login->sessionId()));
    EXPECT_EQ(view->currentView(), QStringLiteral("qr"));
    auto *code = find<QrCodeWidget>(login, "qrCode");
    ASSERT_TRUE(code && code->isVisible());
    EXPECT_EQ(code->text(), *login->authUrl());
    // The code is drawn at a fixed 180 by 180.
    EXPECT_EQ(code->size(), QSize(180, 180));
    EXPECT_EQ(textOf(login, "qrScanHint"), QStringLiteral("请使用微信扫一扫"));
    EXPECT_EQ(textOf(login, "qrFollowHint"), QStringLiteral("扫码后关注公众号即可自动登录"));
    // The debug button is shown only for a loopback address, as the case table in a later test
    // shows.
    EXPECT_TRUE(find<QPushButton>(login, "qrDebugButton")->isVisible()) << "a loopback server";
    EXPECT_FALSE(find<QWidget>(login, "qrLoading")->isVisible());

    // The plain form: local mode offered, no arrow, no banner.
    EXPECT_TRUE(find<QPushButton>(login, "localModeButton")->isVisible());
    EXPECT_EQ(textOf(login, "localModeHint"), QStringLiteral("无需登录，进度仅保存在本设备"));
    EXPECT_EQ(find<QWidget>(login, "appBar"), nullptr);
    EXPECT_EQ(find<QWidget>(login, "loginUploadBanner"), nullptr);
    EXPECT_EQ(textOf(login, "loginProductName"), QStringLiteral("岚川词记"));
    EXPECT_EQ(textOf(login, "loginSlogan"), QStringLiteral("科学记忆 · 多端同步"));
    EXPECT_EQ(textOf(login, "loginCardTitle"), QStringLiteral("微信扫码安全登录"));
    EXPECT_EQ(textOf(login, "loginVersion"), QStringLiteral("v1.0.0.534 (0f992b33)"));
    // The card is kept at most 400 wide.
    EXPECT_LE(find<QWidget>(login, "loginCard")->width(), 400);

    // Polling goes on while the session is pending.
    EXPECT_TRUE(login->isPolling());
    // The poll timer uses the interval set for tests.
    EXPECT_EQ(login->findChild<QTimer *>(QStringLiteral("loginPollTimer"))->interval(),
              kFastPollMs);
    // Three or more status requests while the status stays pending show that polling repeats.
    EXPECT_TRUE(waitFor([] { return requestsTo(kStatusPath) >= 3; }));
    EXPECT_EQ(login->status(), QStringLiteral("pending"));
    // The test interval leaves the default constant of 2000 ms unchanged.
    EXPECT_EQ(LoginScreen::kPollIntervalMs, 2000);
}

TEST_F(LoginScreenTest, FailedSessionStartShowsTheErrorAndRetryStartsAgain)
{
    struct Case
    {
        const char *name;
        bool serverDown; // else the server answers 500
    };
    // One case gets a 500 from the server; the other finds no server at all.
    for (const Case &c : {Case{"server error", false}, Case{"server down", true}}) {
        SCOPED_TRACE(c.name);
        if (c.serverDown) {
            // Nothing listens on the discard port.
            qputenv("LEXDRILL_API_BASE_URL", "http://127.0.0.1:9");
        } else {
            // Only the session-start path is made to fail.
            server().control(QStringLiteral("fail"), {{QStringLiteral("path"), kSessionPath},
                                                      {QStringLiteral("status"), 500}});
        }
        // The address is set before SignedOutStart, whose reset of the API service comes before
        // the app's init.
        SignedOutStart start;
        LoginScreen *login = start.login();
        ASSERT_TRUE(login);
        ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("error"); }));
        EXPECT_EQ(find<LoginQrView>(login, "loginQrView")->currentView(), QStringLiteral("error"));
        EXPECT_EQ(textOf(login, "qrErrorText"), QStringLiteral("加载二维码失败"));
        EXPECT_FALSE(login->isPolling());
        // After a failed start, no session id is kept and no poll runs.
        EXPECT_FALSE(login->sessionId());

        // The client must point at the running server again before the retry, or the retry would
        // fail the same way.
        if (c.serverDown) {
            qputenv("LEXDRILL_API_BASE_URL", server().baseUrl().toUtf8());
            ApiService::instance().resetForTests();
            awaitTask(ApiService::instance().init());
        }
        // The spy is created before the retry so it records both the loading and the pending
        // state.
        QSignalSpy states(login, &LoginScreen::statusChanged);
        auto *retry = find<QPushButton>(login, "qrRetryButton");
        EXPECT_EQ(retry->text(), QStringLiteral("重试"));
        retry->setFocus();
        QTest::keyClick(retry, Qt::Key_Return); // Enter works as a click
        ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
        ASSERT_GE(states.size(), 2);
        EXPECT_EQ(states.first().first().toString(), QStringLiteral("loading"));
        EXPECT_TRUE(login->isPolling());
    }
}

TEST_F(LoginScreenTest, ExpiredSessionStopsPollingAndRefreshBringsANewCode)
{
    // Sessions on this server expire after one second. Exporting its address before SignedOutStart
    // makes the app talk to it. Declared before start, it is destroyed after the app and window.
    ReferenceServerOptions options;
    options.sessionTtlSeconds = 1;
    ReferenceServer shortLived(options);
    shortLived.exportClientEnvironment();
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(login);
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    // Kept so the refreshed session can be told apart.
    const QString first = *login->sessionId();
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("expired"); }));
    EXPECT_FALSE(login->isPolling());
    EXPECT_EQ(textOf(login, "qrExpiredText"), QStringLiteral("二维码已失效"));
    EXPECT_FALSE(find<QrCodeWidget>(login, "qrCode")->isVisible());

    auto *refresh = find<QPushButton>(login, "qrRefreshButton");
    EXPECT_EQ(refresh->text(), QStringLiteral("刷新二维码"));
    QSignalSpy states(login, &LoginScreen::statusChanged);
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Loading is reported at once on the click, before any reply arrives.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first().first().toString(), QStringLiteral("loading"));
    ASSERT_TRUE(waitFor([&] { return states.size() >= 2; }));
    EXPECT_EQ(states.at(1).first().toString(), QStringLiteral("pending"));
    // value_or(first) makes a missing id fail the check too.
    EXPECT_NE(login->sessionId().value_or(first), first);
    // No poll is left running when the short-lived server goes (its
    // destruction points the client back at the suite's server).
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("expired"); }));
}

TEST_F(LoginScreenTest, AddressDecidesTheViewTheBrowserAndTheDebugButton)
{
    struct Case
    {
        const char *name;
        QString authUrl;
        QString view;
        bool debugButton;
    };
    // A loopback address gets the debug button only when its host is loopback; a loopback address
    // inside the query does not count. An empty address shows the "nothing" view.
    const Case cases[] = {
        {"wechat", kWechatUrl, QStringLiteral("wechat"), false},
        {"remote", QStringLiteral("https://login.lanchuan.example/qr?s=1"), QStringLiteral("qr"),
         false},
        {"loopback name", QStringLiteral("http://localhost:8080/auth/confirm?session_id=s"),
         QStringLiteral("qr"), true},
        {"loopback mentioned only",
         QStringLiteral("https://login.lanchuan.example/qr?next=http://127.0.0.1/"),
         QStringLiteral("qr"), false},
        {"none", QString(), QStringLiteral("nothing"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new launcher for each case, cleared at the end of the iteration.
        FakeLauncher launcher;
        // A status poll of this made-up session would say "expired".
        LoginScreen::setPollIntervalForTests(60000);
        // A made-up session whose address is the case's address.
        answerNextSessionWith({{QStringLiteral("session_id"), QStringLiteral("made-up")},
                               {QStringLiteral("auth_url"), c.authUrl}});
        SignedOutStart start;
        LoginScreen *login = start.login();
        ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
        EXPECT_TRUE(login->isPolling());
        EXPECT_EQ(find<LoginQrView>(login, "loginQrView")->currentView(), c.view);
        EXPECT_EQ(find<QPushButton>(login, "qrDebugButton")->isVisible(), c.debugButton);
        if (c.view == QLatin1String("wechat")) {
            EXPECT_EQ(launcher.opened, QStringList{c.authUrl}) << "opened at once";
            EXPECT_EQ(textOf(login, "qrWechatHint"),
                      QStringLiteral("浏览器已打开微信二维码\n请用手机微信扫码确认登录"));
            auto *reopen = find<QPushButton>(login, "qrReopenButton");
            EXPECT_EQ(reopen->text(), QStringLiteral("重新打开二维码"));
            // Reopening opens the same address a second time.
            QTest::mouseClick(reopen, Qt::LeftButton);
            EXPECT_EQ(launcher.opened, QStringList({c.authUrl, c.authUrl}));
        } else {
            EXPECT_TRUE(launcher.opened.isEmpty()) << "only WeChat's page opens by itself";
        }
    }
    // Look-alikes of WeChat's page are drawn, not opened.
    for (const char *url : {"https://open.weixin.qq.com.lanchuan.example/connect/qrconnect",
                            "https://lanchuan.example/connect/qrconnect?h=open.weixin.qq.com",
                            "http://open.weixin.qq.com/connect/qrconnect"})
        EXPECT_FALSE(LoginQrView::isWechatQrConnectUrl(QString::fromLatin1(url))) << url;
    // Any 127.x address, IPv6 ::1 and the name in any letter case count as loopback.
    for (const char *url :
         {"http://127.0.0.1:5000/a", "http://127.8.0.1/", "http://[::1]:80/", "http://LOCALHOST/"})
        EXPECT_TRUE(LoginQrView::isLoopbackUrl(QString::fromLatin1(url))) << url;
    // A private address, a host name that only begins with localhost, and a file address are not
    // loopback.
    for (const char *url : {"http://10.0.0.1/", "http://localhost.lanchuan.example/", "file:///x"})
        EXPECT_FALSE(LoginQrView::isLoopbackUrl(QString::fromLatin1(url))) << url;
}

TEST_F(LoginScreenTest, BrowserFailureIsLoggedAndTheSessionStillPolls)
{
    // The launcher throws, as if no browser could be opened.
    FakeLauncher launcher(FakeLauncher::Answer::Throws);
    // A slow poll keeps the made-up session from being polled into "expired" before the checks.
    LoginScreen::setPollIntervalForTests(60000);
    answerNextSessionWith({{QStringLiteral("session_id"), QStringLiteral("made-up")},
                           {QStringLiteral("auth_url"), kWechatUrl}});
    LogCapture log;
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    // The log line carries the exception's text.
    EXPECT_TRUE(
        log.contains(QStringLiteral("[WeChatLogin] 打开浏览器失败: no browser registered")));
    EXPECT_EQ(find<LoginQrView>(login, "loginQrView")->currentView(), QStringLiteral("wechat"));
    EXPECT_TRUE(login->isPolling());
}

TEST_F(LoginScreenTest, SuccessWithoutNicknameFailsThatPollAndPollingStops)
{
    // A status answer of success with a token but no nickname.
    server().control(QStringLiteral("fail"),
                     {{QStringLiteral("path"), kStatusPath},
                      {QStringLiteral("status"), 200},
                      {QStringLiteral("body"),
                       QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                                   {QStringLiteral("token"), QStringLiteral("tok-9f3e2a")}}}});
    LogCapture log;
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(
        waitFor([&] { return log.contains(QStringLiteral("[WeChatSync] 扫码轮询失败: ")); }));
    // After this poll fails, no further polls run, the app stays signed out and the home still
    // shows the login screen.
    EXPECT_FALSE(login->isPolling()) << "no further polls";
    EXPECT_FALSE(start.app->isAuthenticated());
    EXPECT_EQ(start.homeContent(), login);
    EXPECT_FALSE(log.contains(QStringLiteral("tok-9f3e2a"))) << "the token is never logged";
}

TEST_F(LoginScreenTest, DebugLinkOpensTheConfirmationPageAndTheSignInShowsTheShell)
{
    FakeLauncher launcher;
    LogCapture log;
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(login);
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    const QString url = *login->authUrl();

    auto *debug = find<QPushButton>(login, "qrDebugButton");
    EXPECT_EQ(debug->text(), QStringLiteral("获取本地调试链接"));
    debug->setFocus();
    // Space on the focused button clicks it.
    QTest::keyClick(debug, Qt::Key_Space);
    // One click logs the address, shows a 4 s snack bar and hands the address to the launcher.
    EXPECT_TRUE(log.contains(QStringLiteral("Mock QR URL: ") + url));
    SnackBar *snack = SnackBar::current(login);
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("调试提示: 扫码 URL 已输出到控制台。"));
    EXPECT_EQ(snack->durationMs(), 4000);
    EXPECT_EQ(launcher.opened, QStringList{url});

    // The learner confirms on that page.
    EXPECT_EQ(server().confirmSignIn(*login->sessionId(), QStringLiteral("login-plain")).status,
              200);
    ASSERT_TRUE(waitFor(
        [&] { return start.homeContent()->objectName() == QLatin1String("mainShell"); }, 15000));
    EXPECT_TRUE(start.app->isAuthenticated());
    EXPECT_FALSE(start.app->isLocalMode());
    EXPECT_EQ(start.app->nickname(), QStringLiteral("login-plain"));
    // The sign-in leaves an access token in the preferences.
    EXPECT_FALSE(Preferences::instance().text(PrefKey::accessToken).isEmpty());
}

TEST_F(LoginScreenTest, LocalModeFormSignsInUploadsAndClosesItself)
{
    constexpr qint64 kBook = 12; // in the server's catalogue, so the merge keeps it
    constexpr qint64 kFirstWord = 1201;
    SyncDevice device;
    device.use();
    Preferences::instance().setBool(PrefKey::privacyAgreed, true);
    // A book of 5 words, starting at kFirstWord.
    device.addBook(kBook, kFirstWord, 5);
    awaitTask(device.app().enterLocalMode());
    LocalWord word;
    word.id = kFirstWord;
    word.bookId = kBook;
    word.word = QStringLiteral("w%1").arg(kFirstWord);
    // One word is graded in local mode before the form opens, so there is local progress to
    // upload.
    awaitTask(device.app().submitWordGrade(word, 4));

    // The form shows the upload banner and a back arrow, and has no local-mode button.
    PushedForm form(device.app());
    LoginScreen *login = form.screen;
    EXPECT_TRUE(login->fromLocalMode());
    EXPECT_EQ(textOf(login, "loginUploadBannerText"),
              QStringLiteral("登录云端账户，本地学习进度将自动同步到云端"));
    EXPECT_TRUE(find<QToolButton>(login, "appBarBack")->isVisible());
    EXPECT_EQ(find<QPushButton>(login, "localModeButton"), nullptr);
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));

    EXPECT_EQ(server().confirmSignIn(*login->sessionId(), QStringLiteral("login-local")).status,
              200);
    // After the sign-in, the form closes itself: the navigator is back to depth 1, local mode is
    // left, and the screen is deleted afterwards.
    ASSERT_TRUE(waitFor([&] { return form.window->navigator()->depth() == 1; }, 15000));
    EXPECT_FALSE(device.app().isLocalMode());
    EXPECT_EQ(device.app().nickname(), QStringLiteral("login-local"));
    EXPECT_TRUE(waitFor([&] { return form.screen.isNull(); }));

    // The graded word reached the account.
    const QByteArray token = Preferences::instance().text(PrefKey::accessToken).toUtf8();
    // A sync with an empty last_sync_time and no changes returns the account's rows; rows with a
    // status above 0 are counted as learned, and exactly one, the graded word, must be.
    const ReferenceServer::Reply rows = server().post(
        QStringLiteral("/api/progress/sync"), R"({"last_sync_time": "", "changes": []})", token);
    ASSERT_EQ(rows.status, 200);
    int learned = 0;
    for (const QJsonValue &row : rows.json().value(QStringLiteral("changes")).toArray())
        learned += row.toObject().value(QStringLiteral("status")).toInt() > 0 ? 1 : 0;
    EXPECT_EQ(learned, 1);
}

TEST_F(LoginScreenTest, ClosingTheLocalModeFormStopsPolling)
{
    SyncDevice device;
    device.use();
    Preferences::instance().setBool(PrefKey::privacyAgreed, true);
    awaitTask(device.app().enterLocalMode());
    PushedForm form(device.app());
    QPointer<LoginScreen> login = form.screen;
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    EXPECT_TRUE(login->isPolling());
    const QString sessionId = *login->sessionId();

    // Enter on the back arrow leaves the form.
    auto *back = find<QToolButton>(login, "appBarBack");
    back->setFocus();
    // Enter on the back arrow pops the form at once. The screen may already be gone, hence the
    // guarded check.
    QTest::keyClick(back, Qt::Key_Return);
    EXPECT_EQ(form.window->navigator()->depth(), 1);
    if (login) {
        EXPECT_FALSE(login->isPolling());
    }
    EXPECT_TRUE(waitFor([&] { return login.isNull(); }));

    // Confirmed later: nobody picks it up, so the session still holds the sign-in.
    EXPECT_EQ(server().confirmSignIn(sessionId, QStringLiteral("login-closed")).status, 200);
    // A few event rounds give any poll left behind the chance to run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const ReferenceServer::Reply status =
        server().get(kStatusPath + QStringLiteral("?session_id=") + sessionId);
    EXPECT_EQ(status.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    // The app stays in local mode.
    EXPECT_TRUE(device.app().isLocalMode());
}

TEST_F(LoginScreenTest, LocalModeButtonIsDisabledWhileEnteringAndTheHomeShowsTheShell)
{
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(login);
    auto *button = find<QPushButton>(login, "localModeButton");
    EXPECT_EQ(button->text(), QStringLiteral("本地模式"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("本地模式"));
    button->setFocus();
    // Enter clicks the focused button.
    QTest::keyClick(button, Qt::Key_Enter);
    // The entry may finish before this check; only while it is still running are the disabled
    // button and the ignored second click checked.
    const bool done = start.homeContent()->objectName() == QLatin1String("mainShell");
    if (!done) {
        EXPECT_TRUE(login->isEnteringLocalMode());
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton); // ignored while disabled
    }
    ASSERT_TRUE(
        waitFor([&] { return start.homeContent()->objectName() == QLatin1String("mainShell"); }));
    EXPECT_TRUE(start.app->isLocalMode());
    EXPECT_EQ(start.app->nickname(), QStringLiteral("学习者"));
}

TEST_F(LoginScreenTest, AScanConfirmedAfterLocalModeWasChosenNeitherSignsInNorStoresTokens)
{
    // Slow polls, the first one held on the server: it is still on the wire
    // when the learner chooses local mode, and comes back with the sign-in.
    LoginScreen::setPollIntervalForTests(1000);
    // Only the first status request is held, for 2500 ms.
    server().control(QStringLiteral("delay"), {{QStringLiteral("path"), kStatusPath},
                                               {QStringLiteral("ms"), 2500},
                                               {QStringLiteral("count"), 1}});
    // Left by an earlier sign-in that stored its tokens but never completed.
    Preferences::instance().setText(PrefKey::refreshToken, QStringLiteral("stale-refresh"));
    LogCapture log;
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    // The sign-in is confirmed before the held poll answers, so that poll returns success.
    ASSERT_EQ(server().confirmSignIn(*login->sessionId(), QStringLiteral("too-late")).status, 200);
    // Exactly one status request so far: the held one.
    ASSERT_TRUE(waitFor([] { return requestsTo(kStatusPath) == 1; }));

    // Local mode is chosen while that request is still open.
    QTest::mouseClick(find<QPushButton>(login, "localModeButton"), Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return log.contains(QStringLiteral("[WeChatSync] 扫码轮询失败: ")); }, 15000))
        << "the late reply is refused, not taken up";
    ASSERT_TRUE(
        waitFor([&] { return start.homeContent()->objectName() == QLatin1String("mainShell"); }));
    EXPECT_TRUE(start.app->isLocalMode());
    EXPECT_EQ(start.app->nickname(), QStringLiteral("学习者"));
    // No token is stored, and the stale refresh token is gone as well.
    EXPECT_FALSE(Preferences::instance().optionalText(PrefKey::accessToken));
    EXPECT_FALSE(Preferences::instance().optionalText(PrefKey::refreshToken));
    // The count is still 1, so no poll was sent after local mode was chosen.
    EXPECT_EQ(requestsTo(kStatusPath), 1) << "no poll after the choice";
}

TEST_F(LoginScreenTest, FailedLocalModeEntryIsShownAndTheButtonComesBack)
{
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(login);
    // The store cannot be opened any more: reading the local books fails.
    DbService::instance().resetForTests(start.profile.path() +
                                        QStringLiteral("/missing-folder/store.db"));
    // The click starts the entry, which fails on the store.
    auto *button = find<QPushButton>(login, "localModeButton");
    QTest::mouseClick(button, Qt::LeftButton);
    // The entering flag clears after the failure; the button is enabled again.
    ASSERT_TRUE(waitFor([&] { return !login->isEnteringLocalMode(); }));
    EXPECT_TRUE(button->isEnabled());
    SnackBar *snack = SnackBar::current(login);
    ASSERT_TRUE(snack);
    // The snack bar text begins with the failure prefix and goes on to the error.
    EXPECT_TRUE(snack->text().startsWith(QStringLiteral("进入本地模式失败: ")))
        << snack->text().toStdString();
    EXPECT_GT(snack->text().size(), QStringLiteral("进入本地模式失败: ").size())
        << "with the error";
    // The home still shows the login screen.
    EXPECT_EQ(start.homeContent(), login);
}

TEST_F(LoginScreenTest, EveryControlIsReachableWithTabAndNamed)
{
    SignedOutStart start;
    LoginScreen *login = start.login();
    ASSERT_TRUE(waitFor([&] { return login->status() == QLatin1String("pending"); }));
    QStringList reached;
    // The walk starts at the debug button and stops when focus comes back to it, when focus is
    // lost, or after 12 steps.
    QWidget *first = find<QPushButton>(login, "qrDebugButton");
    first->setFocus();
    QWidget *focus = first;
    for (int i = 0; i < 12; ++i) {
        reached << focus->objectName();
        // Every control reached must have an accessible name.
        EXPECT_FALSE(focus->accessibleName().isEmpty()) << qPrintable(focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        if (!focus || focus == first)
            break;
    }
    for (const char *name :
         {"qrDebugButton", "localModeButton", "loginAgreementLink", "loginPrivacyLink"})
        EXPECT_TRUE(reached.contains(QLatin1String(name)))
            << name << qPrintable(reached.join(QLatin1Char(',')));
}

TEST(QrCodeWidget, ModulesMatchTheEncoderAndFallOnWholeDevicePixels)
{
    ensureApplication();
    const QString text = QStringLiteral("http://127.0.0.1:45678/auth/confirm?session_id="
                                        "0123456789abcdef0123456789abcdef");
    // The reference is made by libqrencode with version 0 (the smallest that fits), level L, 8-bit
    // mode and case kept.
    QRcode *reference =
        QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_TRUE(reference);
    QrCodeWidget widget(text);
    EXPECT_EQ(widget.size(), QSize(180, 180));
    // The widget's module grid must match the reference, where bit 0 of each data byte marks a
    // dark module.
    ASSERT_EQ(widget.moduleCount(), reference->width);
    for (int y = 0; y < reference->width; ++y)
        for (int x = 0; x < reference->width; ++x)
            ASSERT_EQ(widget.isDark(x, y), (reference->data[y * reference->width + x] & 1) != 0);

    // Fractional ratios check that modules still fall on whole device pixels.
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = widget.render(ratio);
        // For example, a ratio of 1.25 gives a side of 225 device pixels.
        const int side = int(std::lround(180 * ratio));
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        const QrCodeWidget::Geometry g = widget.geometry(ratio);
        // The margin is rounded up: 12.5 becomes 13 at a ratio of 1.25.
        const int margin = int(std::ceil(10 * ratio));
        ASSERT_GE(g.moduleSize, 1);
        EXPECT_GE(g.origin, margin);
        const int end = g.origin + g.moduleSize * widget.moduleCount();
        EXPECT_LE(end, side - margin);
        // The space left before and after the code differs by at most one pixel.
        EXPECT_LE(std::abs(g.origin - (side - end)), 1) << "centred";
        // The module size is the largest that fits. For example, with 199 free pixels and 25
        // modules, a size of 7 uses 175 and leaves 24, fewer than 25, while a size of 8 would need
        // 200.
        EXPECT_LT(side - 2 * margin - g.moduleSize * widget.moduleCount(), widget.moduleCount())
            << "the largest whole module that fits";
        // Every device pixel of a module has the module's colour; outside is white.
        for (int py = 0; py < side; ++py) {
            for (int px = 0; px < side; ++px) {
                // Integer division maps each device pixel to its module.
                const bool inside = px >= g.origin && py >= g.origin && px < end && py < end;
                const bool dark = inside && widget.isDark((px - g.origin) / g.moduleSize,
                                                          (py - g.origin) / g.moduleSize);
                const QRgb pixel = image.pixel(px, py);
                // Only pure black and pure white are allowed, so no pixel is blended at a module
                // edge.
                ASSERT_EQ(pixel, dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << "pixel " << px << "," << py;
            }
        }
    }
    // Frees the reference, which was allocated by libqrencode.
    QRcode_free(reference);

    // The widget paints what render() draws.
    EXPECT_EQ(widget.grab().toImage().convertToFormat(QImage::Format_RGB32),
              widget.render(1.0).convertToFormat(QImage::Format_RGB32));

    // A widget made without text has no modules.
    QrCodeWidget empty;
    EXPECT_EQ(empty.moduleCount(), 0);
}
