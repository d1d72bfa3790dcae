// Synchronisation between devices of one account through the reference
// server on loopback: progress, logs, settings, and the ways a run can fail.

#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "services/preferences.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/reference_server.h"
#include "support/server_suite.h"
#include "support/study_seed.h"
#include "support/sync_devices.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

using namespace StudySeed;

namespace {

// Checks end-to-end synchronisation against the reference server: each test builds one or more
// SyncDevice objects signed in to a fresh account, grades words, runs syncWithServer, and then
// reads local progress, preferences and the server's own rows to see what travelled. The Sync
// fixture creates the account in SetUp. The prepare, sync and grade helpers call use() on a device
// before acting, and the tests read column and pref after the device they mean last called use(),
// so each check reads that device's store. Server behaviour is steered with control calls (delay,
// fail, close) placed before the run they affect. TearDown settles background work so no task
// outlives the test.
constexpr qint64 kBook = 1;
// The progress sync endpoint; tests use it both to steer server failures and delays and to count
// requests with requestsTo.
const QString kSyncPath = QStringLiteral("/api/progress/sync");

// Builds the minimum LocalWord for grading: the given id in book 1, with text "w<id>", so
// wordOf(3) gives word "w3".
LocalWord wordOf(qint64 id)
{
    LocalWord w;
    w.id = id;
    w.bookId = kBook;
    w.word = QStringLiteral("w%1").arg(id);
    return w;
}

void settleBackground()
{
    TestApp::settleBackground();
}

// Reads one progress column of a book-1 word as text, so numbers compare as strings such as "2";
// it reads whichever device last called use().
QString column(qint64 wordId, const char *name)
{
    return onDb([=](SQLite::Database &db) { return progressText(db, wordId, kBook, name); });
}

// Returns nullopt when the key was never written, which lets tests tell "never synchronised" apart
// from an empty or unchanged value.
std::optional<QString> pref(const QString &key)
{
    return Preferences::instance().optionalText(key);
}

class Sync : public ServerSuite
{
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        // When the base suite skipped the test, no account is made and nothing else runs.
        if (IsSkipped())
            return;
        // A new account per test, so that no test sees another's rows.
        m_account = QStringLiteral("learner-%1").arg(++s_accounts);
    }

    // Settling here, before the members are destroyed, lets background work finish while
    // TestProfile still holds the test's profile and clock.
    void TearDown() override { settleBackground(); }

    // Device `d` signed in to this test's account with book 1 (words 1..10).
    QByteArray prepare(SyncDevice &d)
    {
        // use() comes first so the book and the sign-in land on this device and not on the one
        // touched last.
        d.use();
        d.addBook(kBook, 1, 10);
        // The returned token is the account's bearer token, used by serverRows and settings calls
        // that bypass the app.
        return d.signIn(server(), m_account);
    }

    static void sync(SyncDevice &d)
    {
        d.use();
        // Awaits the whole run, then settles background work, so any follow-up writes have landed
        // before the caller checks anything.
        awaitTask(d.app().syncWithServer());
        settleBackground();
    }

    static void grade(SyncDevice &d, qint64 wordId, int grade)
    {
        d.use();
        // No settle here; tests that need background effects of a grade settle through the next
        // sync.
        awaitTask(d.app().submitWordGrade(wordOf(wordId), grade));
    }

    // Every progress row the server keeps for the account of `token`.
    static QJsonArray serverRows(const QByteArray &token)
    {
        // An empty last_sync_time with no changes asks for every row. Posting directly with the
        // token reads server state without moving any device's watermarks.
        const ReferenceServer::Reply reply =
            server().post(kSyncPath, R"({"last_sync_time": "", "changes": []})", token);
        EXPECT_EQ(reply.status, 200);
        return reply.json().value(QStringLiteral("changes")).toArray();
    }

    // Shared by all tests in the process, so each SetUp yields a new name: learner-1, learner-2
    // and so on.
    static inline int s_accounts = 0;
    TestProfile profile; // restores the process's profile and clock afterwards
    QString m_account;
};

} // namespace

TEST_F(Sync, TwoDevicesShareProgressAndLogs)
{
    // Both devices start from the same account and book, but each has its own local store and
    // preferences.
    SyncDevice a;
    SyncDevice b;
    const QByteArray token = prepare(a);
    const QString today = a.app()._getTodayDateStr();
    onDb([&](SQLite::Database &db) {
        // Values are positional: date, new words, review words, seconds, as the LogRow checks
        // below show, so a starts the day at 0 new, 2 review, 100 s.
        SQLite::Statement insert(db, "INSERT INTO study_logs VALUES (?, 0, 2, 100)");
        insert.bind(1, today.toStdString());
        insert.exec();
    });
    // prepare(b) makes b current, so the onDb block below writes into b's store, not a's.
    prepare(b);
    onDb([&](SQLite::Database &db) {
        // Words 1 and 3 sit in b's queue, so the check after b's sync shows which queued words are
        // dropped once learned on a.
        putQueueEntry(db, kBook, 1, 1, QStringLiteral("auto"));
        putQueueEntry(db, kBook, 3, 2, QStringLiteral("auto"));
        SQLite::Statement insert(db, "INSERT INTO study_logs VALUES (?, 0, 9, 50)");
        insert.bind(1, today.toStdString());
        insert.exec();
    });

    // Grade 4 on word 1 and grade 1 on word 2; b must later see status 2 with one recognition, and
    // one forget.
    grade(a, 1, 4);
    grade(a, 2, 1);
    sync(a);
    // a had no watermark yet, so all ten rows of book 1 go up, not only the two graded ones.
    EXPECT_EQ(serverRows(token).size(), 10) << "the first synchronisation uploads every row";

    sync(b);
    EXPECT_EQ(column(1, "status"), QStringLiteral("2"));
    EXPECT_EQ(column(1, "recognized_count"), QStringLiteral("1"));
    EXPECT_EQ(column(2, "forget_count"), QStringLiteral("1"));
    // Word 1 came down learned from a, so b drops it from its queue; word 3 was never graded and
    // stays.
    EXPECT_EQ(onDb([](SQLite::Database &db) { return queueIdsOf(db, kBook); }), QList<qint64>{3})
        << "a word learned elsewhere leaves the queue; one still unlearned stays";
    // a learned two new words today; b keeps its own larger review count.
    const std::optional<LogRow> onB = onDb([&](SQLite::Database &db) { return logOf(db, today); });
    ASSERT_TRUE(onB);
    // Each count is the larger of the two devices: review max(2, 9) = 9, seconds max(100, 50) =
    // 100, new max(2, 0) = 2.
    EXPECT_EQ(onB->reviewWords, 9);
    EXPECT_EQ(onB->seconds, 100);
    EXPECT_EQ(onB->newWords, 2);

    // a now downloads the merged log, so both devices hold the same row.
    sync(a);
    const std::optional<LogRow> onA = onDb([&](SQLite::Database &db) { return logOf(db, today); });
    ASSERT_TRUE(onA);
    EXPECT_EQ(*onA, *onB) << "logs meet at the larger counts and never shrink";
    // A completed log exchange records today as the last log sync date.
    EXPECT_EQ(pref(PrefKey::lastLogSyncDate), today);
}

TEST_F(Sync, GradeMadeWhileTheRequestIsInFlightIsKeptAndTravelsNext)
{
    SyncDevice a;
    SyncDevice b;
    const QByteArray token = prepare(a);
    prepare(b);
    // The first grade (1) marks word 1 forgotten once; this is what the delayed request carries.
    grade(a, 1, 1);

    // prepare(b) left b current; switch back before steering the request a is about to make.
    a.use();
    server().control(QStringLiteral("delay"),
                     {{QStringLiteral("path"), kSyncPath}, {QStringLiteral("ms"), 1500}});
    LogCapture log;
    // settle starts the run without waiting, so the test can act while the server holds the
    // request for 1.5 s.
    auto running = settle(a.app().syncWithServer());
    // Waits up to 10 s until the server has received the request, so the next grade is surely made
    // after the dirty rows were read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(kSyncPath) == 1; }, 10000));
    // The dirty rows are on their way; the server answers with w1 as sent.
    awaitTask(a.app().submitWordGrade(wordOf(1), 4));
    const auto outcome = QCoro::waitFor(std::move(running));
    ASSERT_FALSE(outcome.error);
    settleBackground();

    // One recognition, one forget and status 2 show the in-flight grade survived the server's echo
    // of the earlier row, and the expected log line is written exactly once.
    EXPECT_EQ(column(1, "recognized_count"), QStringLiteral("1"));
    EXPECT_EQ(column(1, "forget_count"), QStringLiteral("1"));
    EXPECT_EQ(column(1, "status"), QStringLiteral("2"));
    EXPECT_EQ(log.count(QStringLiteral("[Sync] 同步期间有本地新改动")), 1);

    // The next run uploads the kept grade; b's values after its own sync show it arrived.
    sync(a);
    sync(b);
    EXPECT_EQ(column(1, "recognized_count"), QStringLiteral("1"));
    EXPECT_EQ(column(1, "status"), QStringLiteral("2"));
}

TEST_F(Sync, DeviceClockBehindTheServerLosesNothing)
{
    SyncDevice a;
    SyncDevice b;
    prepare(a);
    prepare(b);
    // Every time the app reads is now ten minutes behind real time, so local stamps fall before
    // the server's sync_time.
    Clock::setSourceForTests([] { return QDateTime::currentDateTime().addSecs(-600); });

    sync(a); // the server's sync_time is now ten minutes ahead of this device
    // This grade is stamped with the lagging clock, earlier than the sync_time the server just
    // returned.
    grade(a, 2, 4);
    sync(a);
    // The clock is restored before b's run so only a's stamps were skewed.
    Clock::resetForTests();

    sync(b);
    // b seeing status 2 shows the second run still uploaded a row stamped before the server's
    // previous sync_time.
    EXPECT_EQ(column(2, "status"), QStringLiteral("2"));
    EXPECT_EQ(column(2, "recognized_count"), QStringLiteral("1"));
}

TEST_F(Sync, SettingsFollowTheServerAndFillItsGaps)
{
    SyncDevice a;
    a.use();
    // Chosen before signing in, so nothing was uploaded yet.
    awaitTask(a.app().updateAutoPlayWord(false));
    awaitTask(a.app().updateStudyOrder(QStringLiteral("new_first")));
    const QByteArray token = prepare(a);
    // Sets one server-side setting through the settings API with the account token; the ASSERT
    // stops only this lambda on failure.
    const auto setOnServer = [&](const char *key, const char *value) {
        const QJsonObject body{{QStringLiteral("key"), QString::fromLatin1(key)},
                               {QStringLiteral("value"), QString::fromLatin1(value)}};
        ASSERT_EQ(server()
                      .post(QStringLiteral("/api/user/settings"),
                            QJsonDocument(body).toJson(QJsonDocument::Compact), token)
                      .status,
                  200);
    };
    // Reads one setting back as a string; a key the server lacks yields an empty string.
    const auto onServer = [&](const char *key) {
        return server()
            .get(QStringLiteral("/api/user/settings"), token)
            .json()
            .value(QStringLiteral("settings"))
            .toObject()
            .value(QString::fromLatin1(key))
            .toString();
    };
    setOnServer("daily_new_words_limit", "35");
    setOnServer("tts_accent", "uk");

    // Restoring takes the server's values for keys it has (35, uk) and uploads the local ones it
    // lacks (auto play, study order).
    awaitTask(a.app()._restoreUserSettings());
    settleBackground();
    EXPECT_EQ(a.app().dailyNewWordsLimit(), 35);
    EXPECT_EQ(Preferences::instance().intValue(PrefKey::dailyNewWordsLimit), 35);
    EXPECT_EQ(a.app().accent(), QStringLiteral("uk"));
    EXPECT_EQ(Preferences::instance().text(PrefKey::ttsAccent), QStringLiteral("uk"));
    EXPECT_FALSE(a.app().autoPlayWord());
    EXPECT_EQ(onServer("auto_play_word"), QStringLiteral("false")) << "a missing value is uploaded";
    EXPECT_EQ(onServer("study_order"), QStringLiteral("new_first"));

    // An invalid limit, zero or not a number, leaves the local 35 in place, and the restore does
    // not push 35 back over the server's value.
    for (const char *invalid : {"0", "abc"}) {
        setOnServer("daily_new_words_limit", invalid);
        awaitTask(a.app()._restoreUserSettings());
        settleBackground();
        EXPECT_EQ(a.app().dailyNewWordsLimit(), 35) << invalid;
        EXPECT_EQ(onServer("daily_new_words_limit"), QString::fromLatin1(invalid))
            << "not overwritten by an upload";
    }

    // "UK" is not kept as given: the accent ends as "us" in memory, in preferences and on the
    // server.
    awaitTask(a.app().updateAccent(QStringLiteral("UK")));
    settleBackground();
    EXPECT_EQ(a.app().accent(), QStringLiteral("us"));
    EXPECT_EQ(Preferences::instance().text(PrefKey::ttsAccent), QStringLiteral("us"));
    EXPECT_EQ(onServer("tts_accent"), QStringLiteral("us"));
}

TEST_F(Sync, SecondCallReturnsAtOnceWhileOneRuns)
{
    SyncDevice a;
    prepare(a);
    // A 500 ms delay keeps the first run open long enough for the second call to overlap it.
    server().control(QStringLiteral("delay"),
                     {{QStringLiteral("path"), kSyncPath}, {QStringLiteral("ms"), 500}});
    auto first = settle(a.app().syncWithServer());
    EXPECT_TRUE(a.app().isSyncing());
    // settleNow returns the outcome of a call that must already be finished; the second call ends
    // without error while the first is still running.
    const auto second = settleNow(a.app().syncWithServer());
    EXPECT_FALSE(second.error);
    EXPECT_TRUE(a.app().isSyncing()) << "the second call did not wait for the first";
    EXPECT_FALSE(QCoro::waitFor(std::move(first)).error);
    EXPECT_FALSE(a.app().isSyncing());
    // Only one request reached the server, so the second call sent nothing.
    EXPECT_EQ(requestsTo(kSyncPath), 1);
}

TEST_F(Sync, ExpiredTokenMidwayIsRefreshedOnceAndTheRunGoesOn)
{
    SyncDevice a;
    prepare(a);
    // The study-log endpoint answers 401; the counts below show one token refresh and one repeated
    // log request.
    server().control(QStringLiteral("fail"),
                     {{QStringLiteral("path"), QStringLiteral("/api/study-logs/sync")},
                      {QStringLiteral("status"), 401}});
    sync(a);
    EXPECT_EQ(server()
                  .get(QStringLiteral("/__test/stats"))
                  .json()
                  .value(QStringLiteral("refreshes"))
                  .toInt(),
              1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/study-logs/sync")), 2);
    // The log date being recorded shows the run went on and completed after the refresh.
    EXPECT_EQ(pref(PrefKey::lastLogSyncDate), a.app()._getTodayDateStr());
}

TEST_F(Sync, DroppedConnectionLeavesTheWatermarks)
{
    SyncDevice a;
    prepare(a);
    sync(a);
    const std::optional<QString> lastSync = pref(PrefKey::lastSyncTime);
    const std::optional<QString> watermark = pref(PrefKey::syncDirtyWatermark);
    ASSERT_TRUE(lastSync && watermark);
    grade(a, 3, 4);

    // Two drops: the HTTP client repeats a request once by itself when a kept
    // connection closes before any reply.
    server().control(QStringLiteral("close"),
                     {{QStringLiteral("path"), kSyncPath}, {QStringLiteral("count"), 2}});
    // Counted before the run so the check below sees only this run's requests.
    const int before = requestsTo(kSyncPath);
    LogCapture log;
    // failureOf yields the error the run ended with; a dropped connection must surface as a
    // failure.
    EXPECT_TRUE(failureOf(a.app().syncWithServer()));
    settleBackground();
    // If the client did not retry on its own, one drop is still armed; a throwaway post uses it so
    // the next real run is not cut off.
    if (requestsTo(kSyncPath) - before < 2)
        server().post(kSyncPath, "{}"); // it did not repeat: use up the second drop
    EXPECT_EQ(log.count(QStringLiteral("进度同步错误: ")), 1);
    EXPECT_FALSE(a.app().isSyncing());
    // A failed run leaves both the last sync time and the dirty watermark exactly as the previous
    // success left them.
    EXPECT_EQ(pref(PrefKey::lastSyncTime), lastSync);
    EXPECT_EQ(pref(PrefKey::syncDirtyWatermark), watermark);

    // Because the watermark did not move, this run still finds the word-3 grade dirty and uploads
    // it.
    sync(a);
    SyncDevice b;
    prepare(b);
    sync(b);
    EXPECT_EQ(column(3, "status"), QStringLiteral("2")) << "the grade went with the next run";
}

TEST_F(Sync, MalformedAnswerChangesNothing)
{
    SyncDevice a;
    prepare(a);
    grade(a, 4, 4);
    // A well-formed row for word 1 with status 2; the cases embed it next to a defect so it must
    // not be applied.
    const QString row = QStringLiteral(
        R"({"word_id": 1, "book_id": 1, "ease_factor": 2.6, "repetitions": 1, "interval": 1,)"
        R"( "next_review": "2030-01-01T00:00:00.000Z", "status": 2, "last_reviewed": null,)"
        R"( "first_learned_at": null, "is_bookmarked": false, "updated_at": "2030-01-01T00:00:00.000Z"})");
    struct Case
    {
        const char *what;
        QString body;
    };
    const Case cases[] = {
        {"no sync_time", QStringLiteral(R"({"changes": [%1]})").arg(row)},
        {"sync_time not a time",
         QStringLiteral(R"({"changes": [%1], "sync_time": "soon"})").arg(row)},
        {"changes not a list",
         QStringLiteral(R"({"changes": 5, "sync_time": "2030-01-01T00:00:00Z"})")},
        {"a row without ease_factor",
         QStringLiteral(
             R"({"changes": [%1, {"word_id": 2, "book_id": 1, "repetitions": 1,)"
             R"( "interval": 1, "next_review": "2030-01-01T00:00:00Z", "status": 1,)"
             R"( "updated_at": "2030-01-01T00:00:00Z"}], "sync_time": "2030-01-01T00:00:00Z"})")
             .arg(row)},
        {"a row for an unknown word",
         QStringLiteral(R"({"changes": [%1, %2], "sync_time": "2030-01-01T00:00:00Z"})")
             .arg(row, QString(row).replace(QStringLiteral(R"("word_id": 1)"),
                                            QStringLiteral(R"("word_id": 777)")))},
    };
    for (const Case &c : cases) {
        // A fail rule with status 200 makes the server answer the sync with this body in place of
        // a real reply.
        server().control(
            QStringLiteral("fail"),
            {{QStringLiteral("path"), kSyncPath},
             {QStringLiteral("status"), 200},
             {QStringLiteral("body"), QJsonDocument::fromJson(c.body.toUtf8()).object()}});
        LogCapture log;
        EXPECT_TRUE(failureOf(a.app().syncWithServer())) << c.what;
        settleBackground();
        EXPECT_EQ(log.count(QStringLiteral("进度同步错误: ")), 1) << c.what;
        // a never completed a sync, so both watermarks stay unset after each bad answer.
        EXPECT_FALSE(pref(PrefKey::lastSyncTime)) << c.what;
        EXPECT_FALSE(pref(PrefKey::syncDirtyWatermark)) << c.what;
        // Word 1 stays 0: the valid row in the same answer is not applied; word 4 keeps its local
        // grade 2.
        EXPECT_EQ(column(1, "status"), QStringLiteral("0")) << c.what;
        EXPECT_EQ(column(4, "status"), QStringLiteral("2")) << c.what;
    }
}

TEST_F(Sync, AutoSyncTickChecksMidnightThenSyncs)
{
    SyncDevice a;
    prepare(a);
    VocabularyBook book;
    book.id = kBook;
    book.name = QStringLiteral("book 1");
    // A current book and an old queue date are needed for the tick's day-change check to find a
    // day change.
    AppProviderTestAccess::setCurrentBook(a.app(), book);
    AppProviderTestAccess::setQueueDate(a.app(), QStringLiteral("2000-01-01"));
    LogCapture log;
    a.app()._startAutoSync();
    QTimer *timer = AppProviderTestAccess::autoSyncTimer(a.app());
    ASSERT_TRUE(timer);
    // 300000 ms is five minutes.
    EXPECT_EQ(timer->interval(), 300000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(log.count(QStringLiteral("[AutoSync] 已启动定时同步，间隔 5 分钟")), 1);

    // Emitting timeout directly runs one tick without waiting five minutes.
    QMetaObject::invokeMethod(timer, "timeout");
    settleBackground();
    // The day-change check runs before the sync request, and the one request afterwards shows the
    // tick then synchronised.
    EXPECT_EQ(log.count(QStringLiteral("[MidnightCheck] 检测到跨夜零点翻页 (2000-01-01 -> ")), 1);
    EXPECT_EQ(requestsTo(kSyncPath), 1);
    EXPECT_TRUE(pref(PrefKey::lastSyncTime));

    a.app()._stopAutoSync();
    // After stopping, the accessor returns null, so the timer was removed rather than only paused.
    EXPECT_FALSE(AppProviderTestAccess::autoSyncTimer(a.app()));
}

TEST_F(Sync, StartUpWithAStoredTokenSynchronisesAndKeepsSynchronising)
{
    SyncDevice a;
    // A book of the server's catalogue, which the start-up catalogue merge keeps.
    const qint64 listedBook = 12;
    // Words start at 1201, so word 1201 is the first of book 12's ten words.
    a.addBook(listedBook, 1201, 10);
    const QByteArray token = a.signIn(server(), m_account);
    LocalWord word = wordOf(1201);
    word.bookId = listedBook;
    // The grade is made before init, so it is local and unsynced when start-up runs.
    awaitTask(a.app().submitWordGrade(word, 4));

    // init with a stored token signs in, synchronises and starts the auto-sync timer, as the
    // checks below show.
    awaitTask(a.app().init());
    settleBackground();
    EXPECT_TRUE(a.app().isAuthenticated());
    EXPECT_TRUE(pref(PrefKey::lastSyncTime)) << "start-up synchronised";
    EXPECT_TRUE(AppProviderTestAccess::autoSyncTimer(a.app()));
    bool uploaded = false;
    // Looks for word 1201 with status 2 among every server row; any matching row sets the flag.
    for (const QJsonValue &row : serverRows(token))
        uploaded |= row.toObject().value(QStringLiteral("word_id")).toInt() == 1201 &&
                    row.toObject().value(QStringLiteral("status")).toInt() == 2;
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(server()
                  .get(QStringLiteral("/api/user/settings"), token)
                  .json()
                  .value(QStringLiteral("settings"))
                  .toObject()
                  .value(QStringLiteral("daily_new_words_limit"))
                  .toString(),
              QStringLiteral("20"))
        << "the settings the server lacked were uploaded";
}

TEST_F(Sync, EndOfAStudySessionSynchronises)
{
    SyncDevice a;
    prepare(a);
    // startStudySession is synchronous; only the end of the session is awaited.
    a.app().startStudySession();
    grade(a, 6, 4);
    awaitTask(a.app().endStudySession());
    settleBackground();
    EXPECT_TRUE(pref(PrefKey::lastSyncTime));
    // Grading during the session sent no sync request; exactly one came from ending it.
    EXPECT_EQ(requestsTo(kSyncPath), 1);
}

TEST_F(Sync, ReturningConnectivityRefreshesTheCatalogueAndSynchronises)
{
    SyncDevice a;
    prepare(a);
    LogCapture log;
    awaitTask(a.app()._onNetworkRestored());
    settleBackground();
    // The expected log line marks the start of the work done when the network returns.
    EXPECT_EQ(log.count(QStringLiteral("[AppProvider] ⚡ 网络已稳定连通，开始执行后台静默补偿...")),
              1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/books")), 1);
    EXPECT_EQ(requestsTo(kSyncPath), 1);
    EXPECT_TRUE(pref(PrefKey::lastSyncTime));

    // In local mode the catalogue is still refreshed, but nothing is synchronised.
    awaitTask(a.app().enterLocalMode());
    awaitTask(a.app()._onNetworkRestored());
    settleBackground();
    EXPECT_EQ(requestsTo(QStringLiteral("/api/books")), 2);
    EXPECT_EQ(requestsTo(kSyncPath), 1);
}
