/*
 * Drives the API client against the fixture's test server and small raw-socket servers to check
 * token refresh, sign-in-invalid notices, cut-off replies, accepted base URLs and download reply
 * parsing. signIn supplies tokens, and server().control and failNext script the server. settle,
 * settleNow and expectApiError run the calls, while refreshes, requestsTo, pref and LogCapture
 * check the outcome. To point the client at another host, a test sets custom_base_url or the
 * download environment variable, then calls init or resetForTests so the client reads it; the
 * variable is restored afterwards.
 */
#include "test_api_fixture.h"

#include "models/data_error.h"
#include "support/payload_encryptor.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QString kProfile = QStringLiteral("/api/user/profile");
const QString kSettings = QStringLiteral("/api/user/settings");
const QString kRefresh = QStringLiteral("/api/auth/refresh");
// Notice passed to onTokenInvalid when no refresh is possible or the refresh fails; the next one
// follows a 403.
const QString kExpiredNotice = QStringLiteral("登录已过期，请重新登录");
const QString kForbiddenNotice = QStringLiteral("登录状态无效，请重新登录");
// Start of the log line for a failed connection; each cut-off reply must produce it exactly once.
const QString kConnectionFailure = QStringLiteral("[ApiService] ❌ 服务器连接失败/DNS解析错误: ");

// Answers every request with the same raw bytes, then hangs up or goes silent; given
// only the start of a reply, it is a connection lost mid-reply.
class RawReplyServer
{
public:
    // Close hangs up after writing; Stall keeps the socket open with nothing more to send.
    enum class Ending { Close, Stall };

    RawReplyServer(QByteArray head, Ending ending)
        : m_head(std::move(head))
        , m_ending(ending)
    {
        // Binds any free localhost port; url() reads the port back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Takes every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket is the context object, so this handler goes away with the socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request is read and discarded, and the fixed bytes are written on each
                    // readyRead.
                    socket->readAll();
                    socket->write(m_head);
                    socket->flush();
                    if (m_ending == Ending::Close)
                        socket->disconnectFromHost();
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_head;
    Ending m_ending;
};

} // namespace

class ApiClient : public ApiFixture
{
protected:
    // Installs the sign-in-invalid callback and records what it receives.
    void watchNotices()
    {
        // Every message is kept in order, so tests can check both the text and how often the
        // callback fired.
        api().onTokenInvalid = [this](const QString &message) {
            notices.append(message);
        };
    }
    QStringList notices;
};

TEST_F(ApiClient, ParallelExpiredCallsShareOneRefreshAndRepeatWithTheNewToken)
{
    const Tokens old = signIn();
    watchNotices();
    // expire-tokens makes the server refuse the current access token, so the next calls get 401.
    server().control(QStringLiteral("expire-tokens"));
    // Keeps the refresh in flight until every 401 has come back.
    server().control(QStringLiteral("delay"), {{QStringLiteral("path"), kRefresh},
                                               {QStringLiteral("ms"), 600},
                                               {QStringLiteral("count"), 1}});
    LogCapture log;

    // All three calls start before any is awaited, so their 401s overlap the single refresh.
    std::vector<QCoro::Task<Settled<QVariantMap>>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(settle(api().getUserProfile()));
    for (auto &call : calls) {
        const auto settled = QCoro::waitFor(std::move(call));
        EXPECT_FALSE(settled.error);
        EXPECT_TRUE(settled.value && !settled.value->isEmpty());
    }

    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(requestsTo(kRefresh), 1);
    EXPECT_EQ(requestsTo(kProfile), 6); // three first attempts, three repeats
    const std::optional<QString> stored = pref(QStringLiteral("access_token"));
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, old.access);
    // The refresh token is kept; only the access token changes.
    EXPECT_EQ(pref(QStringLiteral("refresh_token")), old.refresh);
    EXPECT_FALSE(api().isRefreshing());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] access token 已刷新")), 1);
    // No log line may contain any of the tokens, old or new.
    for (const QString &line : log.lines()) {
        for (const QString &secret : {old.access, old.refresh, *stored})
            EXPECT_FALSE(line.contains(secret))
                << "a token reached the log: " << line.toStdString();
    }
}

TEST_F(ApiClient, A401ForAReplacedTokenIsRepeatedWithoutAnotherRefresh)
{
    const Tokens old = signIn();
    watchNotices();
    server().control(QStringLiteral("expire-tokens"));
    LogCapture log;
    // A second call goes out with the old token just before the refreshed one is stored,
    // so its 401 comes back after the shared refresh has ended.
    std::optional<QCoro::Task<Settled<QMap<QString, QString>>>> late;
    // When the refresh log line appears, the old token is put back just long enough to start a
    // settings call and the new one is then restored, so that call goes out stale.
    log.onLine = [&late, &old](const QString &line) {
        // late stops the call from being started twice if the line is logged again.
        if (late || !line.contains(QStringLiteral("[ApiService] access token 已刷新")))
            return;
        const QString refreshed = *pref(QStringLiteral("access_token"));
        setPref(QStringLiteral("access_token"), old.access);
        late = settle(api().getUserSettings());
        setPref(QStringLiteral("access_token"), refreshed);
    };

    const auto first = settleNow(api().getUserProfile());
    ASSERT_TRUE(late);
    const auto second = QCoro::waitFor(std::move(*late));

    EXPECT_FALSE(first.error);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(requestsTo(kRefresh), 1);
    EXPECT_EQ(requestsTo(kSettings), 2); // the stale attempt and its repeat
    EXPECT_NE(pref(QStringLiteral("access_token")), old.access);
    EXPECT_FALSE(api().isRefreshing());
    EXPECT_TRUE(notices.isEmpty());

    // A 401 for the token now in use is a new expiry and gets its own refresh.
    server().control(QStringLiteral("expire-tokens"));
    EXPECT_FALSE(settleNow(api().getUserProfile()).error);
    // The second expiry is counted as its own refresh, giving two in total.
    EXPECT_EQ(refreshes(), 2);
}

TEST_F(ApiClient, ReplyCutOffAfterTheHeadersIsANetworkFailure)
{
    // Announces 64 body bytes but sends only the 21 after the blank line ("[{"id": 11, "name": ""
    // is 21 characters); the download check below relies on these counts.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Content-Length: 64\r\n\r\n[{\"id\": 11, \"name\": \"";
    // Compressed and sent in chunks, a cut-off reply ends without an error from the
    // network layer; only the compressed stream shows that it is incomplete.
    const QByteArray catalogue =
        R"([{"id": 11, "name": "高中英语词汇", "total_words": 3, "content_hash": "abc"}])";
    const QByteArray compressed = PayloadEncryptor::gzip(catalogue);
    // One chunk with half the compressed body and no closing zero-size chunk, e.g. a 100-byte
    // stream is sent as chunk size 32 (hex for 50) followed by its first 50 bytes.
    const QByteArray compressedHead =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        QByteArray::number(compressed.size() / 2, 16) + "\r\n" +
        compressed.left(compressed.size() / 2) + "\r\n";
    // Content-Length matches the half that is sent, so the transport sees a complete body and only
    // the gzip stream is short.
    const QByteArray shortStreamHead =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
        "Content-Length: " +
        QByteArray::number(compressed.size() / 2) + "\r\n\r\n" +
        compressed.left(compressed.size() / 2);
    struct Case
    {
        const char *name;
        QByteArray head;
        RawReplyServer::Ending ending;
    };
    const Case cases[] = {
        {"closed", head, RawReplyServer::Ending::Close},
        {"stalled", head, RawReplyServer::Ending::Stall},
        {"compressed, chunked, closed", compressedHead, RawReplyServer::Ending::Close},
        // What the network layer hands on when it misses the cut: a body that looks whole.
        {"compressed stream stops short", shortStreamHead, RawReplyServer::Ending::Close},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyServer cutOff(c.head, c.ending);
        // init reads custom_base_url, so it runs after each change to the preference.
        setPref(QStringLiteral("custom_base_url"), cutOff.url());
        QCoro::waitFor(api().init());
        LogCapture log;

        // The warm-up's short receive time-out keeps the stalled case quick.
        EXPECT_FALSE(QCoro::waitFor(api().warmupNetwork(1)));
        // Every case must be logged once as a connection failure and once as a failed warm-up, and
        // never as an HTTP 200.
        EXPECT_EQ(log.count(kConnectionFailure), 1);
        EXPECT_EQ(log.count(QStringLiteral(
                      "[ApiService] 预热网络请求未成功（可能处于权限弹窗中或连接失败）: "
                      "network error: ")),
                  1);
        EXPECT_EQ(log.count(QStringLiteral("HTTP 200")), 0);
    }

    // The whole compressed reply reads as sent.
    {
        RawReplyServer whole("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             "Content-Encoding: gzip\r\nContent-Length: " +
                                 QByteArray::number(compressed.size()) + "\r\n\r\n" + compressed,
                             RawReplyServer::Ending::Close);
        setPref(QStringLiteral("custom_base_url"), whole.url());
        QCoro::waitFor(api().init());
        // The full gzip body decodes into one book with its name intact.
        const auto books = settleNow(api().fetchBooks());
        ASSERT_FALSE(books.error);
        ASSERT_EQ(books.value->size(), 1);
        EXPECT_EQ(books.value->at(0).name, QStringLiteral("高中英语词汇"));
    }

    // The same for a download, whose replies are the large ones.
    RawReplyServer cutOff(head, RawReplyServer::Ending::Close);
    // The download host comes from the environment when the client resets, so the variable is set
    // only around resetForTests and then restored.
    const QByteArray saved = qgetenv("LEXDRILL_DOWNLOAD_BASE_URL");
    qputenv("LEXDRILL_DOWNLOAD_BASE_URL", cutOff.url().toUtf8());
    api().resetForTests();
    qputenv("LEXDRILL_DOWNLOAD_BASE_URL", saved);
    LogCapture log;
    // Status 0 marks a failure with no HTTP status; the message reports the 21 bytes received of
    // the 64 announced.
    const ApiError error = expectApiError(api().downloadBook(11, QString()));
    EXPECT_EQ(error.status(), 0);
    EXPECT_TRUE(error.message().contains(QStringLiteral("cut off after 21 of 64 bytes")))
        << error.message().toStdString();
    EXPECT_EQ(log.count(kConnectionFailure), 1);
}

TEST_F(ApiClient, RepeatThatFailsHandsOnTheFirst401)
{
    signIn();
    watchNotices();
    server().control(QStringLiteral("expire-tokens"));
    LogCapture log;
    // The moment the refresh starts, arrange for the repeat to meet a 403.
    log.onLine = [](const QString &line) {
        if (line.contains(QStringLiteral("尝试刷新")))
            failNext(kProfile, 403);
    };

    const ApiError error = expectApiError(api().getUserProfile());

    // The caller gets the first attempt's 401, not the repeat's 403, while the 403 still raises
    // the forbidden notice.
    EXPECT_EQ(error.status(), 401);
    EXPECT_NE(error.message(), QStringLiteral("injected failure")); // the first attempt's text
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(requestsTo(kProfile), 2);
    EXPECT_EQ(notices, QStringList{kForbiddenNotice});
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] 重试请求仍失败: ")), 1);
}

TEST_F(ApiClient, RepeatMeeting401AgainMakesNoSecondRefresh)
{
    signIn();
    watchNotices();
    // Both the first attempt and its repeat get 401; the client refreshes once and gives up
    // without a notice.
    failNext(kProfile, 401, 2);

    const ApiError error = expectApiError(api().getUserProfile());

    EXPECT_EQ(error.status(), 401);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(requestsTo(kProfile), 2);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ApiClient, ForbiddenFiresTheNoticeAndOnlyOncePerRun)
{
    signIn();
    watchNotices();
    failNext(kProfile, 403, 2);

    // Each 403 goes straight back to the caller; no refresh is attempted.
    EXPECT_EQ(expectApiError(api().getUserProfile()).status(), 403);
    EXPECT_EQ(expectApiError(api().getUserProfile()).status(), 403);
    // A later failed refresh only logs: the callback was used up.
    setPref(QStringLiteral("refresh_token"), QString());
    server().control(QStringLiteral("expire-tokens"));
    EXPECT_EQ(expectApiError(api().getUserProfile()).status(), 401);

    EXPECT_EQ(notices, QStringList{kForbiddenNotice});
    EXPECT_EQ(refreshes(), 0);
    // The callback is cleared after its first use.
    EXPECT_FALSE(api().onTokenInvalid);
}

TEST_F(ApiClient, AuthPathsAreNeverRefreshedNorNoticed)
{
    signIn();
    watchNotices();
    // A path under /api/auth/: its 401 and 403 are returned as they are.
    const QString statusPath = QStringLiteral("/api/auth/wechat/pc-session/status");
    for (int status : {401, 403}) {
        failNext(statusPath, status);
        EXPECT_EQ(expectApiError(api().wechatCheckPcSessionStatus(QStringLiteral("s"))).status(),
                  status);
    }
    EXPECT_EQ(refreshes(), 0);
    // Each status call reaches the server once, with no repeat.
    EXPECT_EQ(requestsTo(statusPath), 2);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ApiClient, WithoutTokensA401EndsInTheExpiredNotice)
{
    watchNotices();
    LogCapture log;

    const ApiError error = expectApiError(api().getUserProfile());

    EXPECT_EQ(error.status(), 401);
    // Without a refresh token no refresh request is sent; the 401 ends in the expired notice.
    EXPECT_EQ(requestsTo(kRefresh), 0);
    EXPECT_EQ(notices, QStringList{kExpiredNotice});
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] 无 refresh token，无法刷新")), 1);
}

TEST_F(ApiClient, NonAsciiTokenIsDroppedAndTheRequestGoesOutWithout)
{
    // An access token holding non-ASCII characters is removed from the preferences. The refresh
    // token stays, and the request still succeeds without an access token.
    setPref(QStringLiteral("access_token"), QStringLiteral("令牌-abc"));
    setPref(QStringLiteral("refresh_token"), QStringLiteral("keep-me"));
    LogCapture log;

    const auto books = settleNow(api().fetchBooks());

    EXPECT_FALSE(books.error);
    EXPECT_FALSE(pref(QStringLiteral("access_token")));
    EXPECT_EQ(pref(QStringLiteral("refresh_token")), QStringLiteral("keep-me"));
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] 清除无效 token（含非 ASCII 字符）")), 1);
}

TEST_F(ApiClient, RefreshReplyWithoutAccessTokenCountsAsFailed)
{
    const Tokens old = signIn();
    watchNotices();
    server().control(QStringLiteral("expire-tokens"));
    // The refresh answers 200, but its body has no access_token. That counts as a failed refresh:
    // the stored token is left alone and no repeat is sent, so the profile is requested only once.
    failNext(kRefresh, 200, 1, QJsonObject{{QStringLiteral("token_type"), QStringLiteral("x")}});

    const ApiError error = expectApiError(api().getUserProfile());

    EXPECT_EQ(error.status(), 401);
    EXPECT_EQ(pref(QStringLiteral("access_token")), old.access);
    EXPECT_EQ(notices, QStringList{kExpiredNotice});
    EXPECT_EQ(requestsTo(kProfile), 1);
    EXPECT_FALSE(api().isRefreshing());
}

TEST_F(ApiClient, WarmupReportsReachabilityWithoutThrowing)
{
    EXPECT_TRUE(QCoro::waitFor(api().warmupNetwork()));

    // Binding and then closing a listener gives a local port with nothing listening, so the
    // warm-up connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    setPref(QStringLiteral("custom_base_url"),
            QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    QCoro::waitFor(api().init());
    LogCapture log;

    EXPECT_FALSE(QCoro::waitFor(api().warmupNetwork()));
    EXPECT_EQ(log.count(QStringLiteral("[ApiService] 预热网络请求未成功")), 1);
}

TEST_F(ApiClient, BaseUrlsWithoutTlsAreAcceptedOnlyForThisMachine)
{
    // The URL that init falls back to when a custom one is refused.
    const QString fallback = api().baseUrl();
    struct Case
    {
        QString custom;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("https://api.other.example"), true},
        {QStringLiteral("http://localhost:8080"), true},
        {QStringLiteral("http://127.4.5.6:9000/prefix"), true},
        {QStringLiteral("http://[::1]:9000"), true},
        {QStringLiteral("http://api.other.example"), false},
        {QStringLiteral("http://127.0.0.1.other.example"), false},
        {QStringLiteral("http://10.0.0.2"), false},
        {QStringLiteral("ftp://127.0.0.1"), false},
        {QStringLiteral("not a url"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.custom.toStdString());
        setPref(QStringLiteral("custom_base_url"), c.custom);
        // Reset before each init so a URL accepted in an earlier case does not carry over.
        api().resetForTests();
        LogCapture log;
        QCoro::waitFor(api().init());
        EXPECT_EQ(api().baseUrl(), c.accepted ? c.custom : fallback);
        EXPECT_EQ(log.count(QStringLiteral("[ApiService] 拒绝不安全的")), c.accepted ? 0 : 1);
    }
}

// The download reply is read from its bytes rather than as a tree: escapes in
// the text, other members, and the same refusals as for any reply.
TEST_F(ApiClient, DownloadReplyTextIsReadFromItsBytes)
{
    QByteArray payload =
        PayloadEncryptor::encryptJson(server().payloadKey(),
                                      R"([{"id": 1, "book_id": 11, "word": "apple"}])")
            .toLatin1();
    // The nonce is random: draw until the text holds a "/" to escape.
    while (!payload.contains('/'))
        payload = PayloadEncryptor::encryptJson(server().payloadKey(),
                                                R"([{"id": 1, "book_id": 11, "word": "apple"}])")
                      .toLatin1();
    // Each / becomes \/, which is valid JSON for the same text, so the client must unescape the
    // member rather than copy its raw bytes.
    const QByteArray escaped = QByteArray(payload).replace("/", "\\/");
    // Only a JSON object whose encrypted_data member is text succeeds. A number or a missing
    // member fails naming the type found, and an array or trailing bytes fail as not an object.
    const struct
    {
        const char *name;
        QByteArray body;
        const char *failure; // empty: the words arrive
    } cases[] = {
        {"escaped, among other members",
         R"({"note": "\"x\"", "encrypted_data": ")" + escaped + R"(" , "more": [1, {"a": null}]})",
         ""},
        {"a number", R"({"encrypted_data": 42})", "'encrypted_data' must be a text, got qlonglong"},
        {"missing", R"({"other": "x"})", "'encrypted_data' must be a text, got null"},
        {"an array", "[1]", "book download reply is not a JSON object"},
        {"more after the object", R"({"encrypted_data": ")" + payload + R"("} x)",
         "book download reply is not a JSON object"},
    };
    const QByteArray saved = qgetenv("LEXDRILL_DOWNLOAD_BASE_URL");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyServer host(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body,
            RawReplyServer::Ending::Close);
        qputenv("LEXDRILL_DOWNLOAD_BASE_URL", host.url().toUtf8());
        api().resetForTests();
        const auto words = settleNow(api().downloadBook(11, QString()));
        if (*c.failure == 0) {
            ASSERT_FALSE(words.error);
            ASSERT_EQ(words.value->size(), 1);
            EXPECT_EQ(words.value->first().word, QStringLiteral("apple"));
            continue;
        }
        ASSERT_TRUE(words.error);
        // The error must be a DataError whose message matches the expected text exactly.
        try {
            std::rethrow_exception(words.error);
        } catch (const DataError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.failure));
        } catch (...) {
            ADD_FAILURE() << "not a DataError";
        }
    }
    // Restore the variable and reset so later tests use the usual download host.
    qputenv("LEXDRILL_DOWNLOAD_BASE_URL", saved);
    api().resetForTests();
}

TEST_F(ApiClient, CleartextDownloadHostIsRefusedAndNothingIsSent)
{
    const QByteArray saved = qgetenv("LEXDRILL_DOWNLOAD_BASE_URL");
    // Plain http for a host that is not local is refused: the download base URL stays empty and
    // the download fails with status 0.
    qputenv("LEXDRILL_DOWNLOAD_BASE_URL", "http://dl.other.example");
    signIn();
    api().resetForTests();
    QCoro::waitFor(api().init());
    qputenv("LEXDRILL_DOWNLOAD_BASE_URL", saved);

    EXPECT_TRUE(api().downloadBaseUrl().isEmpty());
    const ApiError error = expectApiError(api().downloadBook(11, QString()));
    EXPECT_EQ(error.status(), 0);
}
