// Connectivity changes and the app's reaction to a return of the network;
// the throttled usage ping and its device id.

#include "services/analytics_service.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/network_service.h"
#include "services/preferences.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/reference_server.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "utils/clock.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Kinds = QList<ConnectionKind>;

class FakeWatcher : public ConnectivityWatcher
{
public:
    Kinds kinds{ConnectionKind::Wifi};
    bool failAsking = false;
    bool failSubscribing = false;

    Kinds currentKinds() override
    {
        if (failAsking)
            throw std::runtime_error("no reachability backend");
        return kinds;
    }
    void subscribe() override
    {
        if (failSubscribing)
            throw std::runtime_error("no change reports");
    }
    void report(const Kinds &next) { emit kindsChanged(next); }
};

// A fresh service over a fake watcher; the service keeps ownership.
FakeWatcher *freshService(Kinds initial)
{
    auto watcher = std::make_unique<FakeWatcher>();
    watcher->kinds = std::move(initial);
    FakeWatcher *raw = watcher.get();
    NetworkService::instance().resetForTests(std::move(watcher));
    return raw;
}

void settleBackground()
{
    TestApp::settleBackground();
}

} // namespace

TEST(NetworkServiceTest, ReportsOnlyChangesBetweenOnlineAndOffline)
{
    ensureApplication();
    LogCapture log;
    FakeWatcher *watcher = freshService({ConnectionKind::None});
    NetworkService &service = NetworkService::instance();
    // init() asks the watcher once for its current kinds and logs the starting state, so the
    // service begins offline here.
    awaitTask(service.init());
    EXPECT_FALSE(service.isOnline());
    EXPECT_EQ(log.count(QStringLiteral("[NetworkService] 初始网络检测状态: online=false, "
                                       "results=[none]")),
              1);

    // The spy is attached after init(), so the starting state is not counted among the changes.
    QSignalSpy changes(&service, &NetworkService::onConnectivityChanged);
    watcher->report({ConnectionKind::Wifi});
    watcher->report({ConnectionKind::Wifi, ConnectionKind::Vpn}); // still online
    watcher->report({ConnectionKind::Wifi, ConnectionKind::Vpn});
    watcher->report({}); // no kinds at all is offline
    // Four reports give two signals. None to Wifi turns the service online. The two Wifi+Vpn
    // reports keep it online and emit nothing. The empty list turns it offline.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
    EXPECT_EQ(log.count(QStringLiteral("[NetworkService] ⚡ 网络状态变动: online=true, "
                                       "results=[wifi]")),
              1);

    // A second init() neither asks the watcher again nor logs again, so the starting-state line is
    // still counted once.
    awaitTask(service.init()); // a second call does nothing
    EXPECT_EQ(log.count(QStringLiteral("初始网络检测状态")), 1);
    service.resetForTests();
}

// When the watcher throws on both the initial check and the subscription, the service logs each
// error message and falls back to online.
TEST(NetworkServiceTest, AnUnanswerableWatcherMeansOnline)
{
    ensureApplication();
    {
        LogCapture log;
        FakeWatcher *watcher = freshService({ConnectionKind::None});
        watcher->failAsking = true;
        watcher->failSubscribing = true;
        awaitTask(NetworkService::instance().init());
        EXPECT_TRUE(NetworkService::instance().isOnline());
        EXPECT_EQ(
            log.count(QStringLiteral("[NetworkService] 初始网络检测异常: no reachability backend")),
            1);
        EXPECT_EQ(
            log.count(QStringLiteral("[NetworkService] 注册网络监听流失败: no change reports")), 1);
    }

    // The machine's own watcher: whatever it can tell, the service answers.
    NetworkService::instance().resetForTests();
    // After resetForTests() with no watcher, the service uses the platform watcher. The test
    // accepts either outcome, because the result depends on the machine.
    LogCapture platform;
    awaitTask(NetworkService::instance().init());
    if (platform.contains(QStringLiteral("初始网络检测异常")))
        EXPECT_TRUE(NetworkService::instance().isOnline());
    else
        EXPECT_EQ(platform.count(QStringLiteral("[NetworkService] 初始网络检测状态: online=")), 1);
    NetworkService::instance().resetForTests();
}

// Reports within the debounce window should yield one restore run. Each online report replaces the
// pending timer, and an offline report only logs.
TEST(AppNetworkReaction, FlappingWithinTheDebounceGivesOneRestoreRun)
{
    TestProfile profile;
    // Nothing listens here: the catalogue refresh of the restore run fails at once.
    const QByteArray previousUrl = qgetenv("LEXDRILL_API_BASE_URL");
    // The previous value is saved above and restored at the end, so later tests see the
    // environment unchanged.
    qputenv("LEXDRILL_API_BASE_URL", "http://127.0.0.1:9");
    ApiService::instance().resetForTests();
    awaitTask(ApiService::instance().init());
    FakeWatcher *watcher = freshService({ConnectionKind::None});
    awaitTask(NetworkService::instance().init());

    LogCapture log;
    {
        TestApp app;
        app._initNetworkListener();
        watcher->report({ConnectionKind::Ethernet});
        // A QPointer becomes null if the provider deletes the timer. That lets the test check the
        // first timer after it is replaced, without touching a dangling object.
        QPointer<QTimer> first = AppProviderTestAccess::networkDebounceTimer(app);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->interval(), 1500);
        EXPECT_TRUE(first->isSingleShot());
        // The None report logs the offline line once. The Ethernet and Wifi reports each log the
        // debounce line, which gives the counts 1 and 2 below.
        watcher->report({ConnectionKind::None});
        watcher->report({ConnectionKind::Wifi});
        QPointer<QTimer> last = AppProviderTestAccess::networkDebounceTimer(app);
        ASSERT_TRUE(last);
        EXPECT_NE(first.data(), last.data());
        // The first timer passes if it was deleted (a null pointer) or if it is only stopped.
        EXPECT_TRUE(!first || !first->isActive()) << "the later report replaced the timer";
        EXPECT_EQ(log.count(QStringLiteral("[AppProvider] 检测到网络断开，进入离线状态")), 1);
        EXPECT_EQ(
            log.count(QStringLiteral("[AppProvider] 检测到网络连通，触发 1.5 秒防抖静默补偿...")),
            2);

        // Calling timeout directly stands in for waiting out the 1500 ms interval.
        QMetaObject::invokeMethod(last.data(), "timeout");
        settleBackground();
        QCoreApplication::processEvents();
        EXPECT_EQ(
            log.count(QStringLiteral("[AppProvider] ⚡ 网络已稳定连通，开始执行后台静默补偿...")),
            1);
        // Once the timer has fired, the provider no longer holds a debounce timer.
        EXPECT_FALSE(AppProviderTestAccess::networkDebounceTimer(app));

        // After dispose() the provider must not react to the watcher, so the offline line stays at
        // one.
        app.dispose();
        watcher->report({ConnectionKind::None});
        EXPECT_EQ(log.count(QStringLiteral("[AppProvider] 检测到网络断开")), 1)
            << "a disposed state no longer listens";
    }
    NetworkService::instance().resetForTests();
    ApiService::instance().resetForTests();
    // An empty saved value counts as unset, so the variable is removed instead of being set to an
    // empty string.
    if (previousUrl.isEmpty())
        qunsetenv("LEXDRILL_API_BASE_URL");
    else
        qputenv("LEXDRILL_API_BASE_URL", previousUrl);
}

TEST(Analytics, DeviceIdFormatAndPersistence)
{
    // With fixed inputs the id is fixed, so the format is checked against an exact string.
    EXPECT_EQ(AnalyticsService::makeDeviceId(1700000000123456, 0x5a5a5a5au),
              QStringLiteral("dev_gqll7vdgzk_ig189m"));

    TestProfile profile;
    LogCapture log;
    AnalyticsService &analytics = AnalyticsService::instance();
    analytics.resetForTests();
    // The first call generates an id and stores it in Preferences. After a reset the stored id is
    // read back, so the generation line is logged only once.
    const QString id = analytics.getDeviceId();
    EXPECT_TRUE(id.startsWith(QStringLiteral("dev_")));
    EXPECT_EQ(id.count(QLatin1Char('_')), 2);
    EXPECT_EQ(Preferences::instance().optionalText(PrefKey::analyticsDeviceId), id);
    analytics.resetForTests();
    EXPECT_EQ(analytics.getDeviceId(), id) << "kept across runs";
    EXPECT_EQ(log.count(QStringLiteral("[Analytics] 生成新的匿名设备 ID: ") + id), 1);
    analytics.resetForTests();
}

TEST(Analytics, PingAtMostOnceEveryFiveMinutes)
{
    // The test skips when there is no server binary to send pings to.
    if (ReferenceServer::binaryPath().isEmpty())
        GTEST_SKIP() << "this build has no reference server";
    TestProfile profile;
    ReferenceServer server;
    server.exportClientEnvironment();
    ApiService::instance().resetForTests();
    awaitTask(ApiService::instance().init());
    AnalyticsService &analytics = AnalyticsService::instance();
    analytics.resetForTests();

    const QDateTime start(QDate(2025, 3, 7), QTime(9, 0), Qt::LocalTime);
    // pingsAt moves the clock to the given offset and pings. It then returns the server's running
    // count of requests to the ping path, which includes requests that failed.
    const auto pingsAt = [&](qint64 secondsAfterStart) {
        Clock::setNowForTests(start.addSecs(secondsAfterStart));
        awaitTask(analytics.ping());
        return server.get(QStringLiteral("/__test/stats"))
            .json()
            .value(QStringLiteral("requests"))
            .toObject()
            .value(QStringLiteral("/api/analytics/ping"))
            .toInt();
    };
    LogCapture log;
    // The throttle window is five minutes. At 0 s a ping is sent. At 299 s it is skipped. At 300 s
    // it is sent, so the limit is reached exactly at five minutes. At 599 s it is skipped again.
    EXPECT_EQ(pingsAt(0), 1);
    EXPECT_EQ(pingsAt(4 * 60 + 59), 1);
    EXPECT_EQ(pingsAt(5 * 60), 2);
    EXPECT_EQ(pingsAt(9 * 60 + 59), 2);
    // Two of the four calls sent a ping, so the success line appears twice with the device id and
    // the platform/version text.
    EXPECT_EQ(log.count(QStringLiteral("[Analytics] 设备心跳发送成功: ") + analytics.getDeviceId() +
                        QStringLiteral(" (windows, v1.0.0.534 (0f992b33))")),
              2);

    // A failed send still waits its five minutes.
    server.control(QStringLiteral("fail"),
                   {{QStringLiteral("path"), QStringLiteral("/api/analytics/ping")},
                    {QStringLiteral("status"), 500}});
    // At 600 s, which is 300 s after the last success, the request goes out and fails with a 500.
    // The count still rises to 3.
    EXPECT_EQ(pingsAt(10 * 60), 3);
    EXPECT_EQ(log.count(QStringLiteral("[Analytics] 心跳发送失败: ")), 1);
    // At 840 s, only 240 s after the failed attempt, nothing is sent. A failure therefore restarts
    // the window just as a success does.
    EXPECT_EQ(pingsAt(14 * 60), 3);
    analytics.resetForTests();
    ApiService::instance().resetForTests();
}
