// Sign-in end to end, local mode, sign-out and account deletion against the
// reference server on loopback.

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

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

using namespace StudySeed;

namespace {

// A book of the server's catalogue, so that the catalogue merge of a sign-in keeps it.
constexpr qint64 kBook = 12;
// Word ids of the suite start here; addBook gives them order_index 1 upward.
constexpr qint64 kFirstWord = 1201;
const QString kSyncPath = QStringLiteral("/api/progress/sync");

// Only id, book and word text are set; the other fields keep their defaults.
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

// The table name is spliced into the SQL, so only literal table names belong here; the count runs
// on the store's thread.
int rows(const char *table)
{
    return onDb([table](SQLite::Database &db) {
        return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    });
}

// The given progress column of a word of kBook as text; throws when the row is missing.
QString column(qint64 wordId, const char *name)
{
    return onDb([=](SQLite::Database &db) { return progressText(db, wordId, kBook, name); });
}

class Account : public ServerSuite
{
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        // When the base suite skipped the test, no account name is taken.
        if (IsSkipped())
            return;
        // Each test gets a fresh nickname, account-1, account-2 and so on; as the same nickname is
        // the same account, tests never share server rows.
        m_account = QStringLiteral("account-%1").arg(++s_accounts);
    }
    // Background work is settled before the members, the profile among them, go away.
    void TearDown() override { settleBackground(); }

    static QJsonArray serverRows(const QByteArray &token)
    {
        // A sync with no changes and an empty last sync time; its changes array is returned as the
        // account's server rows.
        const ReferenceServer::Reply reply =
            server().post(kSyncPath, R"({"last_sync_time": "", "changes": []})", token);
        EXPECT_EQ(reply.status, 200);
        return reply.json().value(QStringLiteral("changes")).toArray();
    }

    // The QR sign-in as the login screen runs it: a session, the learner's
    // confirmation in the browser, a poll that stores the tokens, then the
    // completion. Returns the access token.
    QByteArray signInByQr(SyncDevice &d)
    {
        // The client is process-wide, so the device must be in hand before any request.
        d.use();
        ApiService &api = ApiService::instance();
        const QVariantMap session = awaitTask(api.wechatGetPcSession());
        const QString sessionId = session.value(QStringLiteral("session_id")).toString();
        EXPECT_FALSE(session.value(QStringLiteral("auth_url")).toString().isEmpty());
        // Before the browser confirms, the poll must still report pending.
        EXPECT_EQ(awaitTask(api.wechatCheckPcSessionStatus(sessionId))
                      .value(QStringLiteral("status"))
                      .toString(),
                  QStringLiteral("pending"));
        EXPECT_EQ(server().confirmSignIn(sessionId, m_account).status, 200);
        const QVariantMap status = awaitTask(api.wechatCheckPcSessionStatus(sessionId));
        EXPECT_EQ(status.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        const QString token = status.value(QStringLiteral("token")).toString();
        // Login runs with the token and nickname from the poll; the background work it starts is
        // settled before returning.
        awaitTask(
            d.app().loginWithWechatPc(token, status.value(QStringLiteral("nickname")).toString()));
        settleBackground();
        return token.toUtf8();
    }

    // Shared by all tests in the process, so nicknames never repeat within a run.
    static inline int s_accounts = 0;
    TestProfile profile;
    QString m_account;
};

} // namespace

TEST_F(Account, SignInFromSignedOutStartsClean)
{
    SyncDevice d;
    d.addBook(kBook, kFirstWord, 10);
    // Grade 4 on the first word leaves learned progress and a log row from before the sign-in.
    awaitTask(d.app().submitWordGrade(wordOf(kFirstWord + 0), 4)); // an earlier learner's work
    Preferences &prefs = Preferences::instance();
    // Non-default preferences that the sign-in is expected to drop.
    prefs.setInt(PrefKey::dailyNewWordsLimit, 50);
    prefs.setText(PrefKey::ttsAccent, QStringLiteral("uk"));
    prefs.setText(PrefKey::studyOrder, QStringLiteral("review_first"));
    prefs.setBool(PrefKey::autoPlayWord, false);
    prefs.setInt(PrefKey::selectedBookId, int(kBook));

    const QByteArray token = signInByQr(d);

    EXPECT_TRUE(d.app().isAuthenticated());
    EXPECT_FALSE(d.app().isLocalMode());
    EXPECT_EQ(d.app().nickname(), m_account);
    EXPECT_EQ(rows("study_logs"), 0);
    EXPECT_EQ(onDb([](SQLite::Database &db) {
                  return db.execAndGet("SELECT COUNT(*) FROM progress WHERE status > 0").getInt();
              }),
              0)
        << "the earlier learner's progress is gone";
    // The preferences are back at their defaults: limit 20, autoplay on, accent us, order
    // interleaved.
    EXPECT_EQ(d.app().dailyNewWordsLimit(), 20);
    EXPECT_TRUE(d.app().autoPlayWord());
    EXPECT_EQ(d.app().accent(), QStringLiteral("us"));
    EXPECT_EQ(d.app().studyOrder(), QStringLiteral("interleaved"));
    // The selected book survives because kBook is in the server catalogue.
    EXPECT_EQ(prefs.optionalInt(PrefKey::selectedBookId), std::optional<int>(int(kBook)));
    EXPECT_TRUE(prefs.optionalText(PrefKey::lastSyncTime)) << "the first synchronisation ran";
    EXPECT_TRUE(AppProviderTestAccess::autoSyncTimer(d.app()));
    EXPECT_TRUE(serverRows(token).isEmpty());

    // The tokens are kept, but never in the clear.
    EXPECT_EQ(prefs.optionalText(PrefKey::accessToken), QString::fromUtf8(token));
    EXPECT_TRUE(prefs.optionalText(PrefKey::refreshToken));
    // The raw preferences file must not contain the token bytes.
    QFile file(d.profilePath() + QStringLiteral("/preferences.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(token));
}

TEST_F(Account, SignInFromLocalModeTakesTheLocalProgressAlong)
{
    SyncDevice d;
    d.addBook(kBook, kFirstWord, 10);
    awaitTask(d.app().enterLocalMode());
    EXPECT_TRUE(d.app().isLocalMode());
    awaitTask(d.app().submitWordGrade(wordOf(kFirstWord + 0), 4));
    // Two graded words, which the merge must report as two records to migrate.
    awaitTask(d.app().submitWordGrade(wordOf(kFirstWord + 1), 1));

    // Captures log lines from here on, so only the sign-in's messages are counted.
    LogCapture log;
    const QByteArray token = signInByQr(d);
    EXPECT_EQ(log.count(QStringLiteral("[Merge] 检测到 2 条有效学习记录，正在迁移至云端账户...")),
              1);
    // Status is read as text; the grade of 4 leaves it at 2.
    EXPECT_EQ(column(kFirstWord + 0, "status"), QStringLiteral("2")) << "local progress stays";
    EXPECT_FALSE(d.app().isLocalMode());
    int learned = 0;
    for (const QJsonValue &row : serverRows(token))
        learned += row.toObject().value(QStringLiteral("status")).toInt() > 0 ? 1 : 0;
    EXPECT_EQ(learned, 2);
}

TEST_F(Account, FailedUploadAtSignInKeepsTheRowsForTheNextRun)
{
    SyncDevice d;
    d.addBook(kBook, kFirstWord, 10);
    awaitTask(d.app().enterLocalMode());
    awaitTask(d.app().submitWordGrade(wordOf(kFirstWord + 2), 4));
    // The reference server answers the sync path with 500, so the merge upload at sign-in fails.
    server().control(QStringLiteral("fail"),
                     {{QStringLiteral("path"), kSyncPath}, {QStringLiteral("status"), 500}});

    LogCapture log;
    EXPECT_THROW(signInByQr(d), ApiError);
    settleBackground();
    EXPECT_EQ(log.count(QStringLiteral("[Merge] 本地进度迁移失败: ")), 1);
    EXPECT_EQ(column(kFirstWord + 2, "status"), QStringLiteral("2"));
    // No auto-sync timer means the sign-in stopped before its completion.
    EXPECT_FALSE(AppProviderTestAccess::autoSyncTimer(d.app())) << "the sign-in stopped there";

    // signInByQr threw before returning the token, so it is read back from preferences, empty when
    // none was stored.
    const QByteArray token =
        Preferences::instance().optionalText(PrefKey::accessToken).value_or(QString()).toUtf8();
    // The next sync run uploads the row the failed merge kept.
    awaitTask(d.app().syncWithServer());
    settleBackground();
    bool arrived = false;
    for (const QJsonValue &row : serverRows(token))
        arrived |= row.toObject().value(QStringLiteral("word_id")).toInt() == kFirstWord + 2 &&
                   row.toObject().value(QStringLiteral("status")).toInt() == 2;
    EXPECT_TRUE(arrived);
}

TEST_F(Account, LogoutForgetsTheLearnerButKeepsTheBooks)
{
    SyncDevice d;
    d.addBook(kBook, kFirstWord, 10);
    signInByQr(d);
    awaitTask(d.app().submitWordGrade(wordOf(kFirstWord + 0), 4));
    awaitTask(d.app().updateDailyNewWordsLimit(40));
    // Leaves an invalid-token message pending, so the checks below see logout clear it.
    d.app()._handleSignInInvalid(QStringLiteral("登录已过期，请重新登录"));

    awaitTask(d.app().logout());

    Preferences &prefs = Preferences::instance();
    // Every account and study preference must be gone, not just reset.
    for (const QString &key :
         {PrefKey::accessToken, PrefKey::refreshToken, PrefKey::nickname, PrefKey::lastSyncTime,
          PrefKey::syncDirtyWatermark, PrefKey::lastLogSyncDate, PrefKey::selectedBookId,
          PrefKey::dailyNewWordsLimit, PrefKey::autoPlayWord, PrefKey::ttsAccent,
          PrefKey::studyOrder})
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
    EXPECT_FALSE(prefs.boolValue(PrefKey::isLocalMode));
    EXPECT_FALSE(d.app().isAuthenticated());
    EXPECT_FALSE(d.app().tokenInvalidMessage());
    EXPECT_EQ(d.app().dailyNewWordsLimit(), 20);
    EXPECT_TRUE(d.app().books().isEmpty());
    EXPECT_FALSE(AppProviderTestAccess::autoSyncTimer(d.app()));
    // Progress rows are deleted but the 10 downloaded words stay.
    EXPECT_EQ(rows("progress"), 0);
    EXPECT_EQ(rows("words"), 10);

    // Local mode afterwards lists the kept book again.
    awaitTask(d.app().enterLocalMode());
    // The kept book must reappear as downloaded once local mode is entered.
    bool listed = false;
    for (const VocabularyBook &book : d.app().books())
        listed |= book.id == kBook && book.isDownloaded;
    EXPECT_TRUE(listed);
    // Local mode has its own default nickname and stores no token.
    EXPECT_EQ(d.app().nickname(), QStringLiteral("学习者"));
    EXPECT_FALSE(prefs.contains(PrefKey::accessToken));
}

TEST_F(Account, DeletionDropsTheServerDataAndSignsOutOtherDevices)
{
    SyncDevice a;
    // b is constructed last, so its profile is the one in hand for the lines that follow.
    SyncDevice b;
    b.addBook(kBook, kFirstWord, 10);
    // Signs b into the same account through the server shortcut, without the QR flow.
    const QByteArray tokenB = b.signIn(server(), m_account);
    // Switches to a before seeding it and running its QR sign-in.
    a.use();
    a.addBook(kBook, kFirstWord, 10);
    const QByteArray tokenA = signInByQr(a);
    awaitTask(a.app().submitWordGrade(wordOf(kFirstWord + 0), 4));
    awaitTask(a.app().syncWithServer());
    settleBackground();
    // The row must be on the server first, so the deletion has server data to drop.
    ASSERT_FALSE(serverRows(tokenA).isEmpty());

    awaitTask(a.app().deleteAccount());
    // Exactly one deletion request reaches the server.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/user/delete-account")), 1);
    EXPECT_FALSE(a.app().isAuthenticated());
    EXPECT_EQ(rows("progress"), 0);

    b.use();
    // Routes the client's invalid-token callback to b's state, so b's failed sync sets b's
    // message.
    ApiService::instance().onTokenInvalid = [&b](const QString &message) {
        b.app()._handleSignInInvalid(message);
    };
    // b's sync with its old token must fail.
    EXPECT_TRUE(failureOf(b.app().syncWithServer()));
    EXPECT_EQ(b.app().tokenInvalidMessage(),
              std::optional<QString>(QStringLiteral("登录状态无效，请重新登录")));
    // b's token itself is now refused with 403.
    EXPECT_EQ(server().post(kSyncPath, R"({"changes": []})", tokenB).status, 403);
}

TEST_F(Account, DeletionInLocalModeStaysOnThisDevice)
{
    SyncDevice d;
    d.addBook(kBook, kFirstWord, 10);
    awaitTask(d.app().enterLocalMode());
    awaitTask(d.app().submitWordGrade(wordOf(kFirstWord + 0), 4));

    awaitTask(d.app().deleteAccount());
    // In local mode no request reaches the server, yet the local progress and logs are wiped.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/user/delete-account")), 0);
    EXPECT_FALSE(d.app().isAuthenticated());
    EXPECT_FALSE(d.app().isLocalMode());
    EXPECT_EQ(rows("progress"), 0);
    EXPECT_EQ(rows("study_logs"), 0);
}
