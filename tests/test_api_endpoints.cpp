/*
 * Exercises the HTTP client's endpoints against the shared reference server and, where the exact
 * bytes matter, against a local CaptureServer that records each request and answers with one
 * canned JSON reply. Tests steer the reference server through failNext and control rules, or point
 * the client at another base URL with useBaseUrl. They then check decoded results, stored
 * preferences, log lines or the captured wire form. Each test starts from the fixture's fresh
 * profile and a reset CryptoService.
 */
#include "test_api_fixture.h"

#include "models/data_error.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include "services/crypto_service.h"

namespace {

// Records the raw requests it gets and answers each with one fixed JSON
// reply: for checking what goes on the wire.
class CaptureServer
{
public:
    // One parsed request: line is the request line without its CRLF, headers is the rest of the
    // head up to the blank line, and body is exactly Content-Length bytes.
    struct Request
    {
        QByteArray line;
        QByteArray headers;
        QByteArray body;
    };

    // Defaults to an empty JSON object as the reply body for every request.
    explicit CaptureServer(QByteArray reply = "{}")
        : m_reply(std::move(reply))
    {
        // No port is given, so the OS picks a free loopback port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        // Drains every queued connection on each signal, since several may be pending when the
        // slot runs.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QList<Request> requests;

private:
    void serve(QTcpSocket *socket)
    {
        // Per-connection buffer shared through the lambda's capture, because one request may
        // arrive over several readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Nothing is parsed until the blank line that ends the head has arrived.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            for (const QByteArray &header : head.split('\n')) {
                // Header names are matched case-insensitively, and mid(15) skips the 15 characters
                // of "content-length:". A request without the header is taken as having no body
                // (length 0).
                if (header.toLower().startsWith("content-length:"))
                    length = header.mid(15).trimmed().toLongLong();
            }
            // Waits for the whole body. For example, a head whose blank line starts at index 120,
            // with Content-Length 30, needs 120 + 4 + 30 = 154 bytes buffered.
            if (buffer->size() < end + 4 + length)
                return;
            const qsizetype lineEnd = head.indexOf("\r\n");
            // Requests are recorded in arrival order, before the reply is written.
            requests.append(
                {head.left(lineEnd), head.mid(lineEnd + 2), buffer->mid(end + 4, length)});
            // Connection: close plus disconnectFromHost limits each connection to one exchange.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: " +
                QByteArray::number(m_reply.size()) + "\r\n\r\n" + m_reply);
            socket->disconnectFromHost();
        });
        // The socket deletes itself once the connection has closed.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QByteArray m_reply;
};

// Decodes a captured body as a JSON object. A body that is not a JSON object gives an empty map.
QVariantMap jsonBody(const CaptureServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}

} // namespace

class ApiEndpoints : public ApiFixture
{
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // CryptoService is a process-wide instance, so its state is cleared for each test after
        // the base fixture has set up.
        CryptoService::instance().resetForTests();
    }

    // Points the client's API base URL somewhere else for one test.
    void useBaseUrl(const QString &url)
    {
        setPref(QStringLiteral("custom_base_url"), url);
        // Awaited so the new base URL is in place before the test's first call, in the same order
        // the fixture's SetUp uses.
        QCoro::waitFor(api().init());
    }
};

// The second catalogue entry is decoded field by field. For the content hash and the word total,
// only presence is checked.
TEST_F(ApiEndpoints, CatalogueBecomesBookRecords)
{
    const auto books = settleNow(api().fetchBooks());
    ASSERT_FALSE(books.error);
    ASSERT_EQ(books.value->size(), 3);
    const VocabularyBook &cet4 = books.value->at(1);
    EXPECT_EQ(cet4.id, 12);
    EXPECT_EQ(cet4.name, QStringLiteral("四级高频词汇"));
    EXPECT_EQ(cet4.category, QStringLiteral("四级"));
    EXPECT_EQ(cet4.coverUrl, QStringLiteral("https://covers.example/cet4.png"));
    EXPECT_FALSE(cet4.contentHash.isEmpty());
    EXPECT_GT(cet4.totalWords, 0);
}

TEST_F(ApiEndpoints, FailuresCarryStatusAndServerMessage)
{
    // Forces a single 500 reply whose JSON body carries a message, and the error must expose both
    // the status and the message.
    failNext(QStringLiteral("/api/books"), 500, 1,
             QJsonObject{{QStringLiteral("message"), QStringLiteral("维护中")}});
    const ApiError serverError = expectApiError(api().fetchBooks());
    EXPECT_EQ(serverError.status(), 500);
    EXPECT_EQ(serverError.message(), QStringLiteral("维护中"));

    // A port nobody listens on: no reply at all.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Binding and then closing yields a port that was free a moment ago and now refuses
    // connections.
    const quint16 closedPort = probe.serverPort();
    probe.close();
    useBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    const ApiError networkError = expectApiError(api().fetchBooks());
    // Status 0 marks a failure with no HTTP reply, yet a readable message is still given.
    EXPECT_EQ(networkError.status(), 0);
    EXPECT_FALSE(networkError.message().isEmpty());
}

TEST_F(ApiEndpoints, DownloadAsksForTheVersionAndDecryptsTheWords)
{
    const auto books = settleNow(api().fetchBooks());
    ASSERT_FALSE(books.error);
    const VocabularyBook primary = books.value->first();
    QFile fixture(ReferenceServer::fixtureCatalogueDir() + QStringLiteral("/primary.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // The expected word count is the length of the array in the catalogue fixture file
    // primary.json.
    const qsizetype expectedWords = QJsonDocument::fromJson(fixture.readAll()).array().size();

    // First without a known hash, then with the catalogue's hash. A given hash becomes an extra
    // path segment.
    for (const QString &hash : {QString(), primary.contentHash}) {
        SCOPED_TRACE(hash.toStdString());
        qint64 lastReceived = -1;
        int reports = 0;
        const auto words =
            settleNow(api().downloadBook(primary.id, hash, [&](qint64 received, qint64) {
                lastReceived = received;
                ++reports;
            }));
        const QString path =
            hash.isEmpty() ? QStringLiteral("/books/11") : QStringLiteral("/books/11/") + hash;
        EXPECT_EQ(requestsTo(path), 1);
        EXPECT_GT(reports, 0);
        EXPECT_GT(lastReceived, 0);
        ASSERT_FALSE(words.error);
        ASSERT_EQ(words.value->size(), expectedWords);
        EXPECT_EQ(words.value->first().word, QStringLiteral("apple"));
    }
    // An empty hash must not leave a trailing slash, so the "/books/11/" path is never requested.
    EXPECT_EQ(requestsTo(QStringLiteral("/books/11/")), 0);
}

TEST_F(ApiEndpoints, AddedDataSendsTheWordsOrAnEmptyObject)
{
    CaptureServer capture;
    useBaseUrl(capture.url());

    // The results are ignored here; only the two captured requests matter.
    QCoro::waitFor(api().fetchBookAddedData(11, {}));
    QCoro::waitFor(api().fetchBookAddedData(11, {QStringLiteral("apple"), QStringLiteral("book")}));

    ASSERT_EQ(capture.requests.size(), 2);
    EXPECT_EQ(capture.requests[0].line, "POST /api/books/11/added HTTP/1.1");
    // With no words the body is exactly "{}", not an object holding an empty list.
    EXPECT_EQ(capture.requests[0].body, "{}");
    EXPECT_EQ(jsonBody(capture.requests[1]).value(QStringLiteral("words")).toStringList(),
              (QStringList{QStringLiteral("apple"), QStringLiteral("book")}));
}

TEST_F(ApiEndpoints, AddedDataFailureGivesTheEmptySupplement)
{
    signIn();
    // Only the next request fails, so the later call in this test reaches the server normally.
    failNext(QStringLiteral("/api/books/11/added"), 500);
    LogCapture log;

    const QVariantMap result =
        QCoro::waitFor(api().fetchBookAddedData(11, {QStringLiteral("apple")}));

    // On failure the call yields a map with the book id, an empty hash and empty data instead of
    // an error, and it logs exactly once.
    EXPECT_EQ(result, (QVariantMap{{QStringLiteral("book_id"), qint64(11)},
                                   {QStringLiteral("added_hash"), QString()},
                                   {QStringLiteral("data"), QVariantMap()}}));
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] fetchBookAddedData 失败: ")), 1);

    const QVariantMap supplement =
        QCoro::waitFor(api().fetchBookAddedData(11, {QStringLiteral("apple")}));
    // The failure rule has been used up, so this call returns the server's real supplement with a
    // non-empty hash.
    EXPECT_EQ(supplement.value(QStringLiteral("book_id")).toLongLong(), 11);
    EXPECT_FALSE(supplement.value(QStringLiteral("added_hash")).toString().isEmpty());
}

TEST_F(ApiEndpoints, AnnouncementOnlyWhenCodeIsZeroWithData)
{
    struct Case
    {
        const char *name;
        QJsonObject setup;
        bool shown;
    };
    // Each setup is a set-announcement control body, and only the enabled announcement is expected
    // to surface.
    const Case cases[] = {
        {"enabled",
         {{QStringLiteral("enabled"), true},
          {QStringLiteral("title"), QStringLiteral("通知")},
          {QStringLiteral("content"), QStringLiteral("今晚维护")}},
         true},
        {"code 1", {{QStringLiteral("code"), 1}}, false},
        {"data null", {{QStringLiteral("data"), QJsonValue::Null}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().control(QStringLiteral("set-announcement"), c.setup);
        LogCapture log;
        const auto data = QCoro::waitFor(api().fetchAnnouncement(QStringLiteral("other")));
        EXPECT_EQ(data.has_value(), c.shown);
        if (data) {
            EXPECT_EQ(data->value(QStringLiteral("title")).toString(), QStringLiteral("通知"));
        }
        // A hidden announcement is a normal outcome, so none of these rounds may log an ApiService
        // line.
        EXPECT_EQ(log.count(QStringLiteral("[ApiService]")), 0);
    }

    // A server error, unlike a hidden announcement, yields nullopt plus one failure log line.
    failNext(QStringLiteral("/api/announcement"), 500);
    LogCapture log;
    EXPECT_FALSE(QCoro::waitFor(api().fetchAnnouncement(QStringLiteral("other"))));
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] 获取公告失败: ")), 1);
}

TEST_F(ApiEndpoints, SettingsComeBackAsTexts)
{
    signIn();
    const QString path = QStringLiteral("/api/user/settings");
    struct Case
    {
        const char *name;
        QJsonObject reply;
        QMap<QString, QString> expected;
    };
    // Each case injects a 200 reply body. Numbers and booleans become their text forms (20 becomes
    // "20", true becomes "true"), and a missing or null settings field gives an empty map.
    const Case cases[] = {
        {"no settings", {}, {}},
        {"null settings", {{QStringLiteral("settings"), QJsonValue::Null}}, {}},
        {"numbers and booleans",
         {{QStringLiteral("settings"),
           QJsonObject{{QStringLiteral("daily_new_words_limit"), 20},
                       {QStringLiteral("auto_play_word"), true},
                       {QStringLiteral("tts_accent"), QStringLiteral("uk")}}}},
         {{QStringLiteral("daily_new_words_limit"), QStringLiteral("20")},
          {QStringLiteral("auto_play_word"), QStringLiteral("true")},
          {QStringLiteral("tts_accent"), QStringLiteral("uk")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // failNext with status 200 serves the given body once in place of the real reply.
        failNext(path, 200, 1, c.reply);
        const auto settings = settleNow(api().getUserSettings());
        ASSERT_FALSE(settings.error);
        EXPECT_EQ(*settings.value, c.expected);
    }

    // And a real round trip.
    ASSERT_FALSE(
        settleNow(api().setUserSetting(QStringLiteral("study_order"), QStringLiteral("new_first")))
            .error);
    // Read back from the server after the write, so this checks the stored value rather than an
    // injected reply.
    const auto settings = settleNow(api().getUserSettings());
    ASSERT_FALSE(settings.error);
    EXPECT_EQ(settings.value->value(QStringLiteral("study_order")), QStringLiteral("new_first"));
}

TEST_F(ApiEndpoints, QrSignInStoresTheTokensBeforeReturning)
{
    const auto session = settleNow(api().wechatGetPcSession());
    ASSERT_FALSE(session.error);
    const QString sessionId = session.value->value(QStringLiteral("session_id")).toString();
    ASSERT_FALSE(sessionId.isEmpty());
    // The sign-in URL embeds the session id.
    EXPECT_TRUE(session.value->value(QStringLiteral("auth_url")).toString().contains(sessionId));

    const auto pending = settleNow(api().wechatCheckPcSessionStatus(sessionId));
    ASSERT_FALSE(pending.error);
    EXPECT_EQ(pending.value->value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    // While the session is pending, no token is stored.
    EXPECT_FALSE(pref(QStringLiteral("access_token")));

    // Confirms the session through the reference server's control channel, giving the nickname the
    // next poll must return.
    ASSERT_EQ(server().confirmSignIn(sessionId, QStringLiteral("小明")).status, 200);

    const auto success = settleNow(api().wechatCheckPcSessionStatus(sessionId));
    ASSERT_FALSE(success.error);
    EXPECT_EQ(success.value->value(QStringLiteral("nickname")).toString(), QStringLiteral("小明"));
    // Both tokens must already be in the preferences when the poll call returns.
    EXPECT_EQ(pref(QStringLiteral("access_token")),
              success.value->value(QStringLiteral("token")).toString());
    EXPECT_EQ(pref(QStringLiteral("refresh_token")),
              success.value->value(QStringLiteral("refresh_token")).toString());

    // The stored token is used from now on.
    ASSERT_FALSE(settleNow(api().setCurrentBook(12)).error);
    // The profile reads back the book set in the previous call, which ran with the stored token.
    const auto profile = settleNow(api().getUserProfile());
    ASSERT_FALSE(profile.error);
    EXPECT_EQ(profile.value->value(QStringLiteral("current_book_id")).toLongLong(), 12);
}

TEST_F(ApiEndpoints, SuccessPollReplyRules)
{
    const QString path = QStringLiteral("/api/auth/wechat/pc-session/status");
    // A success reply with an access token but no refresh token stores the access token and writes
    // no refresh token.
    failNext(path, 200, 1,
             QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                         {QStringLiteral("token"), QStringLiteral("only-access")},
                         {QStringLiteral("nickname"), QStringLiteral("n")}});
    ASSERT_FALSE(settleNow(api().wechatCheckPcSessionStatus(QStringLiteral("s"))).error);
    EXPECT_EQ(pref(QStringLiteral("access_token")), QStringLiteral("only-access"));
    EXPECT_FALSE(pref(QStringLiteral("refresh_token")));

    // A success reply with no token at all fails with a DataError, not an ApiError.
    failNext(path, 200, 1, QJsonObject{{QStringLiteral("status"), QStringLiteral("success")}});
    const auto withoutToken = settleNow(api().wechatCheckPcSessionStatus(QStringLiteral("s")));
    ASSERT_TRUE(withoutToken.error);
    EXPECT_THROW(std::rethrow_exception(withoutToken.error), DataError);
}

TEST_F(ApiEndpoints, ProgressAndLogsTravelInWireForm)
{
    CaptureServer capture(
        R"({"changes": [], "sync_time": "2025-03-07T06:00:00.000Z", "logs": []})");
    useBaseUrl(capture.url());
    WordProgress progress;
    progress.wordId = 1101;
    progress.bookId = 11;
    progress.status = WordStatus::Learning;
    progress.isBookmarked = true;
    // Fixed-offset local times, so the expected UTC texts hold in every time zone.
    const QTimeZone beijing(QByteArrayLiteral("Asia/Shanghai"));
    // Asia/Shanghai is UTC+8 with no daylight saving. Local midnight is therefore 16:00 UTC of the
    // previous day, and 14:05:09.123 local is 06:05:09.123Z.
    progress.nextReview = QDateTime(QDate(2025, 3, 8), QTime(0, 0), beijing);
    progress.updatedAt = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123), beijing);
    // Millisecond 0 in UTC, which must serialise with milliseconds and a Z suffix.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    ASSERT_FALSE(settleNow(api().syncProgress(epoch, {progress})).error);
    ASSERT_FALSE(settleNow(api().syncStudyLogs(
                               {DailyStudyLog{QStringLiteral("2025-03-07"), 3, 4, 60}}, QString()))
                     .error);

    ASSERT_EQ(capture.requests.size(), 2);
    const QVariantMap sync = jsonBody(capture.requests[0]);
    EXPECT_EQ(sync.value(QStringLiteral("last_sync_time")).toString(),
              QStringLiteral("1970-01-01T00:00:00.000Z"));
    const QVariantMap change = sync.value(QStringLiteral("changes")).toList().value(0).toMap();
    // The flag must travel as a JSON boolean, not as 0 or 1.
    EXPECT_EQ(change.value(QStringLiteral("is_bookmarked")).typeId(), QMetaType::Bool);
    EXPECT_EQ(change.value(QStringLiteral("updated_at")).toString(),
              QStringLiteral("2025-03-07T06:05:09.123Z"));
    EXPECT_EQ(change.value(QStringLiteral("next_review")).toString(),
              QStringLiteral("2025-03-07T16:00:00.000Z"));
    // An unset last-review time is sent as null, while pending_skip_until is left out entirely.
    EXPECT_TRUE(change.value(QStringLiteral("last_reviewed")).isNull());
    EXPECT_FALSE(change.contains(QStringLiteral("pending_skip_until")));
    const QVariantMap logs = jsonBody(capture.requests[1]);
    // A null QString since date must read back as empty text.
    EXPECT_EQ(logs.value(QStringLiteral("since_date")).toString(), QString());
    // The first count in DailyStudyLog is sent as new_words_count.
    EXPECT_EQ(logs.value(QStringLiteral("logs"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("new_words_count")),
              3);
}

TEST_F(ApiEndpoints, SyncRoundTripWithTheServer)
{
    signIn();
    WordProgress progress;
    progress.wordId = 1101;
    progress.bookId = 11;
    progress.status = WordStatus::Learning;
    progress.nextReview = QDateTime::currentDateTime();
    progress.updatedAt = QDateTime::currentDateTime();
    const auto sync =
        settleNow(api().syncProgress(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), {progress}));
    ASSERT_FALSE(sync.error);
    // The server's sync_time comes back as text.
    EXPECT_EQ(sync.value->value(QStringLiteral("sync_time")).typeId(), QMetaType::QString);

    const auto logs = settleNow(
        api().syncStudyLogs({DailyStudyLog{QStringLiteral("2025-03-07"), 3, 4, 60}}, QString()));
    ASSERT_FALSE(logs.error);
    bool found = false;
    // The returned logs must include the day just uploaded.
    for (const QVariantMap &log : *logs.value)
        found |= log.value(QStringLiteral("date")).toString() == QStringLiteral("2025-03-07");
    EXPECT_TRUE(found);
}

TEST_F(ApiEndpoints, UnsetDatesNeverTravelAsABareZone)
{
    CaptureServer capture(R"({"changes": [], "sync_time": "2025-03-07T06:00:00.000Z"})");
    useBaseUrl(capture.url());
    // An unset watermark is a first synchronisation.
    ASSERT_FALSE(settleNow(api().syncProgress(QDateTime(), {})).error);
    // The invalid QDateTime was sent as the epoch.
    ASSERT_EQ(capture.requests.size(), 1);
    EXPECT_EQ(jsonBody(capture.requests[0]).value(QStringLiteral("last_sync_time")).toString(),
              QStringLiteral("1970-01-01T00:00:00.000Z"));

    // A row without its required dates is refused before anything is sent.
    WordProgress unset;
    unset.wordId = 1101;
    unset.bookId = 11;
    // Default-constructed nextReview and updatedAt make the row invalid, so the call fails and the
    // capture count stays at one.
    EXPECT_TRUE(settleNow(api().syncProgress(QDateTime(), {unset})).error);
    EXPECT_EQ(capture.requests.size(), 1);
}

TEST_F(ApiEndpoints, AnalyticsPingReportsWhetherItWasAccepted)
{
    // Acceptance is confirmed through the server's per-device ping counter.
    EXPECT_TRUE(QCoro::waitFor(api().sendAnalyticsPing(QStringLiteral("device-1"))));
    EXPECT_EQ(
        stats().value(QStringLiteral("pings")).toObject().value(QStringLiteral("device-1")).toInt(),
        1);

    failNext(QStringLiteral("/api/analytics/ping"), 500);
    LogCapture log;
    // A rejected ping returns false and logs once instead of throwing.
    EXPECT_FALSE(QCoro::waitFor(api().sendAnalyticsPing(QStringLiteral("device-1"))));
    EXPECT_EQ(log.count(QStringLiteral("[Analytics] 心跳发送失败: ")), 1);
}

TEST_F(ApiEndpoints, DeletedAccountTurnsIntoTheInvalidNotice)
{
    signIn();
    QStringList notices;
    // Collects every invalid-session notice the client raises.
    api().onTokenInvalid = [&notices](const QString &message) {
        notices.append(message);
    };

    ASSERT_FALSE(settleNow(api().deleteAccount()).error);
    // After deletion the old token is refused with 403, and the client turns that into exactly one
    // notice.
    EXPECT_EQ(expectApiError(api().getUserProfile()).status(), 403);
    EXPECT_EQ(notices, QStringList{QStringLiteral("登录状态无效，请重新登录")});
}
