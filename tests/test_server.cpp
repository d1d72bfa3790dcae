// The reference server's own rules: access checks, sign-in, payloads, sync and test controls.
#include "support/reference_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <string>

using nlohmann::json;

namespace {

// Credentials from the issue-token control: the access token for user endpoints, the refresh token
// for /api/auth/refresh, and the account id.
struct Tokens
{
    QByteArray access;
    QByteArray refresh;
    qint64 userId = 0;
};

json parse(const ReferenceServer::Reply &reply)
{
    // Parses without exceptions, so a body that is not JSON becomes a discarded value and checks
    // such as contains fail instead of aborting the test.
    return json::parse(reply.body.toStdString(), nullptr, false);
}

QByteArray text(const json &value)
{
    return QByteArray::fromStdString(value.dump());
}

Tokens issue(const ReferenceServer &server, const QString &nickname)
{
    // Asks the server's test control to mint tokens for a nickname without the sign-in page;
    // issuing one nickname twice reaches one account, as the progress test's laptop and phone
    // show.
    const QJsonObject reply = server.control(QStringLiteral("issue-token"),
                                             QJsonObject{{QStringLiteral("nickname"), nickname}});
    return {reply.value(QStringLiteral("token")).toString().toUtf8(),
            reply.value(QStringLiteral("refresh_token")).toString().toUtf8(),
            qint64(reply.value(QStringLiteral("user_id")).toDouble())};
}

// An independent reading of a sealed payload: base64, AES-256-GCM, gunzip, JSON.
json unseal(const std::string &base64, const QByteArray &key)
{
    // Strict decoding makes malformed base64 come back empty, which the length check then turns
    // into a null result.
    const QByteArray sealed = QByteArray::fromBase64(QByteArray::fromStdString(base64),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // The seal is a 12-byte nonce, the ciphertext and a 16-byte tag, so anything under 28 bytes
    // cannot hold even an empty ciphertext.
    if (sealed.size() < 28)
        return json();
    const auto *bytes = reinterpret_cast<const unsigned char *>(sealed.constData());
    // For a 100-byte seal the ciphertext is 100 - 12 - 16 = 72 bytes, starting at offset 12, with
    // the tag at offset 84.
    const int cipherLength = int(sealed.size()) - 12 - 16;
    // GCM output is as long as its input, so the buffer is sized to the ciphertext.
    std::string gzipped(std::size_t(cipherLength), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    int finalWritten = 0;
    // The nonce length is set before the key and nonce are loaded, and the tag after the update;
    // the final step succeeds only when the tag authenticates, so a wrong key or an altered byte
    // gives a null result. The && chain stops at the first failing call.
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx, nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()), bytes) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(gzipped.data()), &written,
                          bytes + 12, cipherLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<unsigned char *>(bytes + 12 + cipherLength)) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(gzipped.data()) + written,
                            &finalWritten) == 1;
    // The context is freed before the check so that neither outcome leaks it.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return json();

    z_stream stream{};
    inflateInit2(&stream, 16 + MAX_WBITS); // gzip wrapper only
    stream.next_in = reinterpret_cast<Bytef *>(gzipped.data());
    // Only the bytes the cipher actually wrote are inflated.
    stream.avail_in = uInt(written + finalWritten);
    std::string plain;
    char chunk[16384];
    int status = Z_OK;
    // Each pass drains up to 16 KiB of output; Z_OK means more may follow, Z_STREAM_END means the
    // gzip stream ended, and any other status stops the loop.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        plain.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    // A truncated or corrupt stream never reaches its end marker and gives null rather than
    // partial JSON.
    if (status != Z_STREAM_END)
        return json();
    // Invalid JSON inside a good seal comes back as a discarded value, not null.
    return json::parse(plain, nullptr, false);
}

std::string sha256Prefix(const std::string &data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    // Keeps the first 8 digest bytes as 16 lowercase hex characters, the form the catalogue's
    // content_hash takes.
    return QByteArray(reinterpret_cast<const char *>(digest), 8).toHex().toStdString();
}

json fixtureWords(const char *file)
{
    // Reads the expected words from the same catalogue directory the server loads; json::parse
    // throws here on a bad file, so the test fails loudly.
    std::ifstream in(
        (ReferenceServer::fixtureCatalogueDir() + QLatin1Char('/') + QLatin1String(file))
            .toStdString());
    return json::parse(in);
}

json progressRow(int wordId, const std::string &updatedAt, int status = 1)
{
    // A valid progress row for book 11; tests vary word_id, updated_at and status, or remove and
    // replace single fields to probe validation.
    return json{{"word_id", wordId},
                {"book_id", 11},
                {"ease_factor", 2.5},
                {"repetitions", 1},
                {"interval", 1},
                {"next_review", "2024-05-02T10:00:00.000Z"},
                {"status", status},
                {"last_reviewed", nullptr},
                {"first_learned_at", nullptr},
                {"is_bookmarked", false},
                {"forget_count", 0},
                {"vague_count", 0},
                {"recognized_count", 1},
                {"removed_count", 0},
                {"updated_at", updatedAt}};
}

json syncProgress(const ReferenceServer &server, const Tokens &user, const std::string &since,
                  const json &changes)
{
    // Sends the changes along with the last sync time; an empty time asks for every stored row, as
    // the first syncs below show.
    const auto reply =
        server.post(QStringLiteral("/api/progress/sync"),
                    text({{"last_sync_time", since}, {"changes", changes}}), user.access);
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a value;
    // a failed call then gives whatever the body parses to.
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return parse(reply);
}

// A request for the access tests: method, path, and a body used only for POST.
struct Call
{
    const char *method;
    const char *path;
    const char *body;
};

// Every endpoint that needs a signed-in user, each with a body valid enough that the token is the
// only reason to refuse it.
const Call kUserCalls[] = {
    {"GET", "/api/user/profile", nullptr},
    {"POST", "/api/user/current-book", R"({"book_id": 11})"},
    {"GET", "/api/user/settings", nullptr},
    {"POST", "/api/user/settings", R"({"key": "tts_accent", "value": "uk"})"},
    {"POST", "/api/progress/sync", R"({"last_sync_time": "", "changes": []})"},
    {"POST", "/api/study-logs/sync", R"({"since_date": "", "logs": []})"},
    {"POST", "/api/user/delete-account", "{}"},
};

int callStatus(const ReferenceServer &server, const Call &call, const QByteArray &token)
{
    const QString path = QString::fromLatin1(call.path);
    // GET rows carry a null body that is never read, because only the POST branch uses it.
    return QByteArrayView(call.method) == "GET"
               ? server.get(path, token).status
               : server.post(path, QByteArray(call.body), token).status;
}

} // namespace

// Access tokens, refresh tokens and made-up strings are told apart on every user endpoint, and
// expiry affects only access tokens.
TEST(ReferenceServerTest, UserEndpointsRejectMissingWrongAndExpiredTokens)
{
    ReferenceServer server;
    const Tokens user = issue(server, QStringLiteral("alice"));
    for (const Call &call : kUserCalls) {
        SCOPED_TRACE(call.path);
        // No token, a made-up token and a refresh token all get 401.
        EXPECT_EQ(callStatus(server, call, {}), 401);
        EXPECT_EQ(callStatus(server, call, "0123456789abcdef"), 401);
        EXPECT_EQ(callStatus(server, call, user.refresh), 401); // a refresh token is no access
    }
    const auto missing = server.get(QStringLiteral("/api/user/profile"));
    // Even the missing-token refusal carries a JSON message.
    EXPECT_TRUE(parse(missing).contains("message"));

    EXPECT_EQ(server.get(QStringLiteral("/api/user/profile"), user.access).status, 200);
    // The control expires existing access tokens; the token that got 200 just above now gets 401
    // everywhere.
    server.control(QStringLiteral("expire-tokens"));
    for (const Call &call : kUserCalls)
        EXPECT_EQ(callStatus(server, call, user.access), 401) << call.path;

    // The refresh token survives and brings a working access token.
    const auto refreshed = server.post(QStringLiteral("/api/auth/refresh"), {}, user.refresh);
    ASSERT_EQ(refreshed.status, 200);
    const QByteArray fresh = QByteArray::fromStdString(parse(refreshed)["access_token"]);
    EXPECT_NE(fresh, user.access);
    EXPECT_EQ(server.get(QStringLiteral("/api/user/profile"), fresh).status, 200);
    // Only a refresh token refreshes: the expired access token and a made-up string both get 401.
    EXPECT_EQ(server.post(QStringLiteral("/api/auth/refresh"), {}, user.access).status, 401);
    EXPECT_EQ(server.post(QStringLiteral("/api/auth/refresh"), {}, "nonsense").status, 401);
    // Of the three refresh attempts, only the successful one is counted.
    EXPECT_EQ(parse(server.get(QStringLiteral("/__test/stats")))["refreshes"], 1);
}

TEST(ReferenceServerTest, DeletedAccountGets403AndItsNicknameStartsAfresh)
{
    ReferenceServer server;
    const Tokens user = issue(server, QStringLiteral("bob"));
    // A setting is stored first so that the empty settings later show the new account shares
    // nothing with the deleted one.
    ASSERT_EQ(server
                  .post(QStringLiteral("/api/user/settings"),
                        R"({"key": "study_order", "value": "new_first"})", user.access)
                  .status,
              200);
    ASSERT_EQ(server.post(QStringLiteral("/api/user/delete-account"), {}, user.access).status, 200);

    // After deletion the still-valid token gets 403, not 401, which tells a deleted account apart
    // from a bad token.
    for (const Call &call : kUserCalls)
        EXPECT_EQ(callStatus(server, call, user.access), 403) << call.path;
    // The refresh token is refused the same way.
    EXPECT_EQ(server.post(QStringLiteral("/api/auth/refresh"), {}, user.refresh).status, 403);

    const Tokens again = issue(server, QStringLiteral("bob"));
    // Issuing the deleted nickname again creates a new account with its own id.
    EXPECT_NE(again.userId, user.userId);
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/settings"), again.access))["settings"],
              json::object());
}

TEST(ReferenceServerTest, EachUserSeesOnlyOwnData)
{
    ReferenceServer server;
    const Tokens alice = issue(server, QStringLiteral("alice"));
    const Tokens carol = issue(server, QStringLiteral("carol"));

    // Alice writes every kind of per-user data: a setting, the current book, a progress row and a
    // study log.
    server.post(QStringLiteral("/api/user/settings"), R"({"key": "tts_accent", "value": "uk"})",
                alice.access);
    server.post(QStringLiteral("/api/user/current-book"), R"({"book_id": 12})", alice.access);
    syncProgress(server, alice, "", json::array({progressRow(1101, "2024-05-01T10:00:00.000Z")}));
    server.post(QStringLiteral("/api/study-logs/sync"),
                R"({"since_date": "", "logs": [{"date": "2024-05-01", "new_words_count": 5}]})",
                alice.access);

    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/profile"), alice.access)),
              (json{{"nickname", "alice"}, {"current_book_id", 12}}));
    // Carol sees only defaults, including current_book_id 0.
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/profile"), carol.access)),
              (json{{"nickname", "carol"}, {"current_book_id", 0}}));
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/settings"), carol.access))["settings"],
              json::object());
    EXPECT_EQ(syncProgress(server, carol, "", json::array())["changes"], json::array());
    EXPECT_EQ(parse(server.post(QStringLiteral("/api/study-logs/sync"),
                                R"({"since_date": "", "logs": []})", carol.access))["logs"],
              json::array());
    // Alice still gets her one row, so the empty answers above come from separation, not from lost
    // data.
    EXPECT_EQ(syncProgress(server, alice, "", json::array())["changes"].size(), 1u);
}

// Opens a sign-in session and returns its id; this needs no token.
std::string newSession(const ReferenceServer &server)
{
    return parse(server.post(QStringLiteral("/api/auth/wechat/pc-session"), {}))["session_id"];
}

// The status URL the app polls for a session.
QString statusPath(const std::string &sessionId)
{
    return QStringLiteral("/api/auth/wechat/pc-session/status?session_id=") +
           QString::fromStdString(sessionId);
}

TEST(ReferenceServerTest, SignInThroughTheConfirmationPage)
{
    ReferenceServer server;
    const auto created = server.post(QStringLiteral("/api/auth/wechat/pc-session"), {});
    ASSERT_EQ(created.status, 200);
    const json session = parse(created);
    const std::string id = session["session_id"];
    // The app receives a confirmation-page URL on the server's own base URL, carrying the session
    // id.
    EXPECT_EQ(session["auth_url"],
              server.baseUrl().toStdString() + "/auth/confirm?session_id=" + id);
    EXPECT_FALSE(session.contains("form_token")) << "the app never sees the form token";
    EXPECT_EQ(parse(server.get(statusPath(id)))["status"], "pending");

    const auto page =
        server.get(QStringLiteral("/auth/confirm?session_id=") + QString::fromStdString(id));
    EXPECT_EQ(page.status, 200);
    // The page holds the form fields and embeds the session id.
    EXPECT_TRUE(page.body.contains("name=\"nickname\""));
    EXPECT_TRUE(page.body.contains("name=\"password\""));
    EXPECT_TRUE(page.body.contains(QByteArray::fromStdString(id)));
    // formToken reads the token the page would embed, since the session reply leaves it out.
    const std::string formToken = server.formToken(QString::fromStdString(id)).toStdString();
    ASSERT_FALSE(formToken.empty());

    // The browser posts the form; the first confirmation of a nickname chooses its password.
    httplib::Client browser("127.0.0.1", server.port());
    // A form-encoded post as a browser would send it; the non-ASCII nickname and password must
    // survive the encoding.
    const auto confirmed =
        browser.Post("/auth/confirm", httplib::Params{{"session_id", id},
                                                      {"form_token", formToken},
                                                      {"nickname", "小明"},
                                                      {"password", "甜甜圈-42"}});
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->status, 200);
    EXPECT_EQ(json::parse(confirmed->body), (json{{"ok", true}}));

    // The status poll now returns the account's tokens and nickname.
    const json success = parse(server.get(statusPath(id)));
    EXPECT_EQ(success["status"], "success");
    EXPECT_EQ(success["nickname"], "小明");
    const QByteArray token = QByteArray::fromStdString(success["token"]);
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/profile"), token))["nickname"], "小明");
    EXPECT_FALSE(std::string(success["refresh_token"]).empty());
    EXPECT_EQ(parse(server.get(statusPath(id)))["status"], "expired") << "success is answered once";

    // A second sign-in with the same nickname and password reaches the same account (JSON
    // form here); a confirmed session cannot be confirmed again.
    const std::string second = newSession(server);
    const json secondForm{{"session_id", second},
                          {"form_token", server.formToken(QString::fromStdString(second))},
                          {"nickname", "小明"},
                          {"password", "甜甜圈-42"}};
    // The same confirmation sent as JSON is accepted once; the repeat gets 409 because the session
    // is already confirmed.
    EXPECT_EQ(server.post(QStringLiteral("/auth/confirm"), text(secondForm)).status, 200);
    EXPECT_EQ(server.post(QStringLiteral("/auth/confirm"), text(secondForm)).status, 409);
    const json secondSuccess = parse(server.get(statusPath(second)));
    server.post(QStringLiteral("/api/user/settings"), R"({"key": "tts_accent", "value": "uk"})",
                token);
    // A setting stored with the first session's token reads back through the second session's
    // token, so both sign-ins reached one account.
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/settings"),
                               QByteArray::fromStdString(secondSuccess["token"])))["settings"],
              (json{{"tts_accent", "uk"}}));

    // An unknown session id reads as expired rather than as an error.
    EXPECT_EQ(parse(server.get(
                  QStringLiteral("/api/auth/wechat/pc-session/status?session_id=abc")))["status"],
              "expired");
    const std::string third = newSession(server);
    const QString thirdId = QString::fromStdString(third);
    // confirmSignIn posts the page's form for a session; an unknown session gets 404 and a blank
    // nickname gets 400.
    EXPECT_EQ(server.confirmSignIn(QStringLiteral("abc"), QStringLiteral("x")).status, 404);
    EXPECT_EQ(server.confirmSignIn(thirdId, QStringLiteral("   ")).status, 400);
    EXPECT_EQ(server.confirmSignIn(thirdId, QStringLiteral("新人"), QStringLiteral("short")).status,
              400)
        << "a password has at least six characters";
    // Refused confirmations leave the session pending, so the same session can be tried again.
    EXPECT_EQ(parse(server.get(statusPath(third)))["status"], "pending");
}

TEST(ReferenceServerTest, ANicknameSignsInOnlyWithItsPassword)
{
    ReferenceServer server;
    // The first confirmation of this nickname sets its password.
    ASSERT_EQ(server
                  .confirmSignIn(QString::fromStdString(newSession(server)), QStringLiteral("小明"),
                                 QStringLiteral("first-secret"))
                  .status,
              200);

    // Knowing the nickname is not enough any more: the session stays unconfirmed.
    const std::string attack = newSession(server);
    const auto wrong = server.confirmSignIn(QString::fromStdString(attack), QStringLiteral("小明"),
                                            QStringLiteral("guessed-it"));
    // A wrong password gets 403 with a message and leaves the session pending; the same session
    // can still be confirmed with the right password.
    EXPECT_EQ(wrong.status, 403);
    EXPECT_TRUE(parse(wrong).contains("message"));
    EXPECT_EQ(parse(server.get(statusPath(attack)))["status"], "pending");
    EXPECT_EQ(server
                  .confirmSignIn(QString::fromStdString(attack), QStringLiteral("小明"),
                                 QStringLiteral("first-secret"))
                  .status,
              200);

    // An account made without the page (or before passwords existed) takes the password of
    // its next confirmation and keeps its data.
    const Tokens issued = issue(server, QStringLiteral("dana"));
    // dana, made by issue-token with no password, holds a current book before the first
    // confirmation.
    server.post(QStringLiteral("/api/user/current-book"), R"({"book_id": 12})", issued.access);
    const std::string claim = newSession(server);
    ASSERT_EQ(server
                  .confirmSignIn(QString::fromStdString(claim), QStringLiteral("dana"),
                                 QStringLiteral("dana-secret"))
                  .status,
              200);
    // The claimed session's token reaches the same account: its current book is still 12.
    const QByteArray claimed =
        QByteArray::fromStdString(parse(server.get(statusPath(claim)))["token"]);
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/user/profile"), claimed))["current_book_id"],
              12);
    // Once claimed, the nickname refuses any other password with 403.
    EXPECT_EQ(server
                  .confirmSignIn(QString::fromStdString(newSession(server)), QStringLiteral("dana"),
                                 QStringLiteral("other-secret"))
                  .status,
              403);

    // Guessing is slowed down: after five wrong passwords even the right one waits.
    const QString guessed = QString::fromStdString(newSession(server));
    // Five wrong guesses on one session, each refused with 403.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            server.confirmSignIn(guessed, QStringLiteral("小明"), QStringLiteral("guess-%1").arg(i))
                .status,
            403);
    // 429, not 403, marks the throttle rather than a wrong password.
    EXPECT_EQ(server.confirmSignIn(guessed, QStringLiteral("小明"), QStringLiteral("first-secret"))
                  .status,
              429);
}

TEST(ReferenceServerTest, ConfirmationRefusesPostsFromOtherPages)
{
    ReferenceServer server;
    const std::string id = newSession(server);
    const std::string token = server.formToken(QString::fromStdString(id)).toStdString();
    // A real token from a different session, to show that a token is bound to its own session.
    const std::string otherToken =
        server.formToken(QString::fromStdString(newSession(server))).toStdString();
    // The server's own origin, as its page would send it.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    // Posts the form for the first session with the given token and headers; an empty token leaves
    // the field out, and 0 means no reply arrived.
    const auto post = [&](const std::string &formToken, const httplib::Headers &headers) {
        httplib::Client client("127.0.0.1", server.port());
        httplib::Params form{{"session_id", id}, {"nickname", "eve"}, {"password", "eve-secret"}};
        if (!formToken.empty())
            form.emplace("form_token", formToken);
        const auto result = client.Post("/auth/confirm", headers, form);
        return result ? result->status : 0;
    };
    // A page of another site can know the session id (it travels in the QR code) but can
    // read neither the confirmation page nor its token.
    EXPECT_EQ(post("", {}), 400);
    EXPECT_EQ(post(otherToken, {}), 403);
    // A valid token is still refused when Origin names another site or is null, or when
    // Sec-Fetch-Site reports another site, same-site included.
    EXPECT_EQ(post(token, {{"Origin", "http://evil.example"}}), 403);
    EXPECT_EQ(post(token, {{"Origin", "null"}}), 403);
    EXPECT_EQ(post(token, {{"Sec-Fetch-Site", "cross-site"}}), 403);
    EXPECT_EQ(post(token, {{"Sec-Fetch-Site", "same-site"}}), 403);
    // None of the refused posts confirmed the session.
    EXPECT_EQ(parse(server.get(statusPath(id)))["status"], "pending");

    // The page itself posts with its own origin.
    EXPECT_EQ(post(token, {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}}), 200);
    EXPECT_EQ(parse(server.get(statusPath(id)))["status"], "success");
    // A confirmed or expired session's page shows no form.
    EXPECT_TRUE(server.formToken(QString::fromStdString(id)).isEmpty());
}

TEST(ReferenceServerTest, BooksAreSealedWithThePayloadKey)
{
    ReferenceServer server;
    const json catalogue = parse(server.get(QStringLiteral("/api/books")));
    // The fixture catalogue has three books; the first is book 11 with three words.
    ASSERT_EQ(catalogue.size(), 3u);
    const json &primary = catalogue[0];
    EXPECT_EQ(primary["id"], 11);
    EXPECT_EQ(primary["name"], "小学基础词汇");
    EXPECT_EQ(primary["category"], "小学");
    EXPECT_EQ(primary["total_words"], 3);
    EXPECT_EQ(catalogue[1]["cover_url"], "https://covers.example/cet4.png");

    const auto download = server.get(QStringLiteral("/books/11"));
    ASSERT_EQ(download.status, 200);
    // The download is a JSON object whose encrypted_data field unseal opens with the server's
    // payload key.
    const json words = unseal(parse(download)["encrypted_data"], server.payloadKey());
    ASSERT_TRUE(words.is_array());
    // The contents carry the mnemonics as well, for offline study.
    const json expected = fixtureWords("primary.json");
    EXPECT_EQ(words, expected);
    // content_hash is the hash prefix of the compact JSON text of the contents, so any change to
    // the words changes it.
    EXPECT_EQ(primary["content_hash"], sha256Prefix(words.dump()));

    // The current hash gets the contents; a stale one gets a conflict that names the current
    // hash, never other contents that the app would store under the hash it asked for.
    const std::string currentHash = primary["content_hash"];
    const auto current =
        server.get(QStringLiteral("/books/11/") + QString::fromStdString(currentHash));
    ASSERT_EQ(current.status, 200);
    EXPECT_EQ(unseal(parse(current)["encrypted_data"], server.payloadKey()), expected);
    // A wrong hash and a word in place of a hash both count as stale.
    for (const char *stalePath : {"/books/11/0000000000000000", "/books/11/FORCE_UPDATE"}) {
        const auto stale = server.get(QString::fromLatin1(stalePath));
        EXPECT_EQ(stale.status, 409) << stalePath;
        EXPECT_FALSE(parse(stale).contains("encrypted_data"));
        EXPECT_EQ(parse(stale)["content_hash"], currentHash);
        EXPECT_TRUE(parse(stale).contains("message"));
    }
    // An unknown book gets 404 with or without a hash.
    EXPECT_EQ(server.get(QStringLiteral("/books/99")).status, 404);
    EXPECT_EQ(server.get(QStringLiteral("/books/99/abc")).status, 404);
    // Book 13 exists but is empty: its seal opens to an empty array.
    EXPECT_EQ(unseal(parse(server.get(QStringLiteral("/books/13")))["encrypted_data"],
                     server.payloadKey()),
              json::array());

    // Two seals of the same text differ (fresh nonce), so neither is a fixed pattern.
    const auto first = server.post(QStringLiteral("/api/books/11/added"), "{}");
    const auto second = server.post(QStringLiteral("/api/books/11/added"), "{}");
    EXPECT_NE(parse(first)["encrypted_data"], parse(second)["encrypted_data"]);
    // A wrong key fails the GCM tag check, so unseal gives null.
    EXPECT_TRUE(
        unseal(parse(first)["encrypted_data"], "WrongPayloadKey0123456789abcdefg").is_null());
}

TEST(ReferenceServerTest, SupplementHoldsTheMnemonicsAsked)
{
    ReferenceServer server;
    // The catalogue's added_hash for book 11, which each supplement must echo.
    const std::string addedHash = parse(server.get(QStringLiteral("/api/books")))[0]["added_hash"];
    struct Case
    {
        const char *body;
        json data;
    };
    // Unknown words are left out, a word without a mnemonic maps to an empty one, each word is
    // keyed exactly as asked, leading space included, and a missing or empty list gives an empty
    // object.
    const Case cases[] = {
        {R"({"words": ["apple", "cat", "missing"]})",
         {{"apple", {{"mnemonic", "a + pple → 一个圆圆的苹果"}}}, {"cat", {{"mnemonic", ""}}}}},
        {R"({"words": [" book"]})", {{" book", {{"mnemonic", "两个 o 像一副眼镜在看书"}}}}},
        {"{}", json::object()},
        {R"({"words": []})", json::object()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const auto reply = server.post(QStringLiteral("/api/books/11/added"), c.body);
        ASSERT_EQ(reply.status, 200);
        const json supplement = unseal(parse(reply)["encrypted_data"], server.payloadKey());
        EXPECT_EQ(supplement["book_id"], 11);
        EXPECT_EQ(supplement["added_hash"], addedHash);
        EXPECT_EQ(supplement["data"], c.data);
    }
    // An unknown book gets 404 and a non-string word gets 400.
    EXPECT_EQ(server.post(QStringLiteral("/api/books/99/added"), "{}").status, 404);
    EXPECT_EQ(server.post(QStringLiteral("/api/books/11/added"), R"({"words": [1]})").status, 400);
}

TEST(ReferenceServerTest, ProgressKeepsTheLatestUpdateAndReportsChangesSinceLastSync)
{
    ReferenceServer server;
    const Tokens laptop = issue(server, QStringLiteral("dana"));
    // Two token pairs for one nickname act as two devices on one account.
    const Tokens phone = issue(server, QStringLiteral("dana"));

    const json first =
        syncProgress(server, laptop, "",
                     json::array({progressRow(1101, "2024-05-01T10:00:00.000Z", 1),
                                  progressRow(1102, "2024-05-01T10:00:00.000Z", 1)}));
    EXPECT_EQ(first["changes"].size(), 2u);
    // sync_time comes back in UTC and becomes this device's next since value.
    const std::string laptopSince = first["sync_time"];
    EXPECT_EQ(laptopSince.back(), 'Z');

    // 17:00 at +08:00 is 09:00 UTC: older than the stored row although its text sorts later.
    const json stale = syncProgress(
        server, phone, "", json::array({progressRow(1101, "2024-05-01T17:00:00+08:00", 2)}));
    // The phone's older row is not stored, and its empty since returns both stored rows, each
    // still at status 1.
    ASSERT_EQ(stale["changes"].size(), 2u);
    for (const json &row : stale["changes"])
        EXPECT_EQ(row["status"], 1) << "the stored, later row wins";

    // Since the phone's last sync_time, only the row it just changed comes back.
    const json newer =
        syncProgress(server, phone, stale["sync_time"],
                     json::array({progressRow(1102, "2024-05-01T11:00:00.000Z", 2)}));
    ASSERT_EQ(newer["changes"].size(), 1u);
    EXPECT_EQ(newer["changes"][0]["word_id"], 1102);

    // The laptop asks for what changed since its last answer: only the phone's newer row.
    const json pulled = syncProgress(server, laptop, laptopSince, json::array());
    ASSERT_EQ(pulled["changes"].size(), 1u);
    // The pulled row matches what the phone sent, field for field.
    EXPECT_EQ(pulled["changes"][0], progressRow(1102, "2024-05-01T11:00:00.000Z", 2));
    // Syncing again from the latest sync_time returns nothing.
    EXPECT_EQ(syncProgress(server, laptop, pulled["sync_time"], json::array())["changes"],
              json::array());
}

TEST(ReferenceServerTest, ProgressRowsAreCheckedAsTheAppReadsThem)
{
    ReferenceServer server;
    const Tokens user = issue(server, QStringLiteral("gina"));
    // without and with build a valid row with one field removed or replaced.
    const auto without = [](const char *key) {
        json row = progressRow(1101, "2024-05-01T10:00:00.000Z");
        row.erase(key);
        return row;
    };
    const auto with = [](const char *key, const json &value) {
        json row = progressRow(1101, "2024-05-01T10:00:00.000Z");
        row[key] = value;
        return row;
    };
    // Each bad row names the field its message must mention: missing required fields, nulls where
    // a value is needed, wrong types, numbers out of range, unparsable times, an offset of +15:00
    // and month 13.
    const struct
    {
        json row;
        const char *field;
    } cases[] = {
        {without("word_id"), "word_id"},
        {with("book_id", 9223372036854775807.0 * 2), "book_id"},
        {without("repetitions"), "repetitions"},
        {without("interval"), "interval"},
        {without("status"), "status"},
        {with("status", nullptr), "status"},
        {with("interval", 1099511627776LL), "interval"},
        {without("ease_factor"), "ease_factor"},
        {with("ease_factor", "2.5"), "ease_factor"},
        {without("next_review"), "next_review"},
        {with("next_review", nullptr), "next_review"},
        {with("next_review", "tomorrow"), "next_review"},
        {without("updated_at"), "updated_at"},
        {with("updated_at", "2024-05-01T10:00:00+15:00"), "updated_at"},
        {with("last_reviewed", "2024-13-01T00:00:00Z"), "last_reviewed"},
        {with("first_learned_at", 5), "first_learned_at"},
        {with("forget_count", "3"), "forget_count"},
        {with("is_bookmarked", "yes"), "is_bookmarked"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.dump());
        // The bad row comes second: nothing of the request is stored.
        const json changes = json::array({progressRow(1102, "2024-05-01T10:00:00.000Z"), c.row});
        const auto reply =
            server.post(QStringLiteral("/api/progress/sync"),
                        text({{"last_sync_time", ""}, {"changes", changes}}), user.access);
        EXPECT_EQ(reply.status, 400);
        const std::string message = parse(reply).value("message", "");
        // The message names the field in double quotes along with the failing index changes[1].
        EXPECT_NE(message.find(std::string("\"") + c.field + "\""), std::string::npos) << message;
        EXPECT_NE(message.find("changes[1]"), std::string::npos) << message;
    }
    // Every request was refused whole, so the valid first row, word 1102, was never stored either.
    EXPECT_EQ(syncProgress(server, user, "", json::array())["changes"], json::array());

    // What the app may leave out or send as null reads back as null; 1 reads as bookmarked.
    json sparse = progressRow(1103, "2024-05-01T10:00:00.000Z");
    for (const char *key : {"last_reviewed", "first_learned_at", "forget_count", "vague_count",
                            "recognized_count", "removed_count", "is_bookmarked"})
        sparse.erase(key);
    // A whole number sent as a double is accepted as an integer id.
    sparse["word_id"] = 1103.0;
    // Only optional fields were removed; word_id and the required fields stay.
    const json stored = syncProgress(server, user, "", json::array({sparse}))["changes"];
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["word_id"], 1103);
    EXPECT_TRUE(stored[0]["last_reviewed"].is_null());
    EXPECT_TRUE(stored[0]["first_learned_at"].is_null());
}

TEST(ReferenceServerTest, StudyLogsKeepTheLargerCountPerDay)
{
    ReferenceServer server;
    const Tokens user = issue(server, QStringLiteral("erin"));
    // Posts one study-log sync and returns its logs array, failing the test on a reply other than
    // 200.
    const auto sync = [&](const json &body) {
        const auto reply =
            server.post(QStringLiteral("/api/study-logs/sync"), text(body), user.access);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return parse(reply)["logs"];
    };
    sync({{"since_date", ""},
          {"logs", json::array({{{"date", "2024-05-01"},
                                 {"new_words_count", 10},
                                 {"review_words_count", 2},
                                 {"study_duration_seconds", 300}},
                                {{"date", "2024-05-03"}, {"new_words_count", 1}}})}});
    // The resent 2024-05-01 row is merged field by field, keeping the larger value: new 10 over 4,
    // review 7.9 truncated to 7 over 2, duration 300 over 120.
    const json merged = sync({{"since_date", "2024-05-01"},
                              {"logs", json::array({{{"date", "2024-05-01"},
                                                     {"new_words_count", 4},
                                                     {"review_words_count", 7.9},
                                                     {"study_duration_seconds", 120}}})}});
    // The 2024-05-03 row, sent with only new_words_count, reads back with zeros for the counts it
    // lacked.
    EXPECT_EQ(merged, json::array({{{"date", "2024-05-01"},
                                    {"new_words_count", 10},
                                    {"review_words_count", 7},
                                    {"study_duration_seconds", 300}},
                                   {{"date", "2024-05-03"},
                                    {"new_words_count", 1},
                                    {"review_words_count", 0},
                                    {"study_duration_seconds", 0}}}));
    // Since 2024-05-02, only the 2024-05-03 row is returned.
    EXPECT_EQ(sync({{"since_date", "2024-05-02"}, {"logs", json::array()}}).size(), 1u);
}

TEST(ReferenceServerTest, BadInputGets400WithAMessage)
{
    ReferenceServer server;
    const Tokens user = issue(server, QStringLiteral("frank"));
    // Ten thousand nested brackets probe the parser's depth handling; the server answers 400.
    const std::string deep(10000, '[');
    // The cases cover unparsable bodies, a top-level array, bad time and date formats including 30
    // February, wrong types, an empty settings key, a ping without device_id or app_version, and a
    // words value that is not a list.
    const struct
    {
        const char *path;
        std::string body;
    } cases[] = {
        {"/api/progress/sync", "{not json"},
        {"/api/progress/sync", "[]"},
        {"/api/progress/sync", R"({"last_sync_time": "yesterday", "changes": []})"},
        {"/api/progress/sync", R"({"last_sync_time": "", "changes": {}})"},
        {"/api/progress/sync",
         R"({"changes": [{"word_id": "x", "book_id": 1, "updated_at": "2024-05-01T00:00:00Z"}]})"},
        {"/api/progress/sync", R"({"changes": [{"word_id": 1, "book_id": 1}]})"},
        {"/api/progress/sync",
         R"({"changes": [{"word_id": 1, "book_id": 1, "status": "1", "updated_at": "2024-05-01T00:00:00Z"}]})"},
        {"/api/study-logs/sync", R"({"since_date": "01/05/2024", "logs": []})"},
        {"/api/study-logs/sync", R"({"logs": [{"date": "2024-02-30"}]})"},
        {"/api/study-logs/sync", R"({"logs": [{"date": "2024-05-01", "new_words_count": "3"}]})"},
        {"/api/user/settings", R"({"key": "tts_accent", "value": 3})"},
        {"/api/user/settings", R"({"key": "", "value": "x"})"},
        {"/api/user/current-book", R"({"book_id": "eleven"})"},
        {"/api/analytics/ping", R"({"platform": "windows"})"},
        {"/api/analytics/ping", deep},
        {"/api/books/11/added", R"({"words": "apple"})"},
    };
    for (const auto &c : cases) {
        // The trace shows the path and at most 80 characters of the body, so the deep case stays
        // readable.
        SCOPED_TRACE(c.path + (" " + c.body.substr(0, 80)));
        const auto reply = server.post(QString::fromLatin1(c.path),
                                       QByteArray::fromStdString(c.body), user.access);
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(parse(reply).contains("message"));
    }
    // A body above the limit is refused without reading it into a handler.
    const auto huge = server.post(QStringLiteral("/api/analytics/ping"),
                                  QByteArray(33 * 1024 * 1024, ' '), user.access);
    // A 33 MiB body may get 400 or have its connection dropped, seen as status 0; both count as
    // refusing it.
    EXPECT_TRUE(huge.status == 400 || huge.status == 0) << huge.status;
    EXPECT_EQ(server.get(QStringLiteral("/api/user/profile"), user.access).status, 200)
        << "the server is still serving";
}

TEST(ReferenceServerTest, TestControlsInjectFailuresDelaysAndDrops)
{
    ReferenceServer server;
    // The next two requests to /api/books get 503 with a fixed message, and then the path works
    // again.
    server.control(QStringLiteral("fail"),
                   QJsonObject{{QStringLiteral("path"), QStringLiteral("/api/books")},
                               {QStringLiteral("status"), 503},
                               {QStringLiteral("count"), 2}});
    EXPECT_EQ(server.get(QStringLiteral("/api/books")).status, 503);
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/books"))),
              (json{{"message", "injected failure"}}));
    EXPECT_EQ(server.get(QStringLiteral("/api/books")).status, 200);

    // An injected 200 with a body replaces the announcement's reply.
    server.control(QStringLiteral("fail"),
                   QJsonObject{{QStringLiteral("path"), QStringLiteral("/api/announcement")},
                               {QStringLiteral("status"), 200},
                               {QStringLiteral("body"), QJsonObject{{QStringLiteral("code"), 7}}}});
    EXPECT_EQ(parse(server.get(QStringLiteral("/api/announcement"))), (json{{"code", 7}}));

    // close drops one request's connection without answering, seen as status 0, and the next
    // request succeeds.
    server.control(QStringLiteral("close"),
                   QJsonObject{{QStringLiteral("path"), QStringLiteral("/api/books")}});
    EXPECT_EQ(server.get(QStringLiteral("/api/books")).status, 0) << "no reply at all";
    EXPECT_EQ(server.get(QStringLiteral("/api/books")).status, 200);

    // delay holds the reply for at least the given milliseconds.
    server.control(QStringLiteral("delay"),
                   QJsonObject{{QStringLiteral("path"), QStringLiteral("/api/books")},
                               {QStringLiteral("ms"), 300}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server.get(QStringLiteral("/api/books")).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    server.post(QStringLiteral("/api/analytics/ping"),
                R"({"device_id": "dev-1", "platform": "windows", "app_version": "1"})");
    server.post(QStringLiteral("/api/analytics/ping"),
                R"({"device_id": "dev-1", "platform": "windows", "app_version": "1"})");
    const json stats = parse(server.get(QStringLiteral("/__test/stats")));
    // Six /api/books requests: two injected failures, one success, the closed one, one success and
    // the delayed one; stats requests themselves are not counted.
    EXPECT_EQ(stats["requests"]["/api/books"], 6);
    // Pings are counted per device_id.
    EXPECT_EQ(stats["pings"]["dev-1"], 2);
    EXPECT_FALSE(stats["requests"].contains("/__test/stats"));
    server.control(QStringLiteral("reset-stats"));
    EXPECT_EQ(parse(server.get(QStringLiteral("/__test/stats"))),
              (json{{"requests", json::object()}, {"refreshes", 0}, {"pings", json::object()}}));

    // The counters are bounded: past a thousand distinct paths the rest share one entry.
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    // Keep-alive reuses one connection for all 1100 requests.
    for (int i = 0; i < 1100; ++i)
        ASSERT_TRUE(client.Get("/missing/" + std::to_string(i)));
    const json bounded = parse(server.get(QStringLiteral("/__test/stats")))["requests"];
    // After the reset, the first 1000 distinct paths get their own counters and the remaining 100
    // share (other), giving 1001 entries.
    EXPECT_EQ(bounded.size(), 1001u);
    EXPECT_EQ(bounded["(other)"], 100);
}

TEST(ReferenceServerTest, AnnouncementFollowsTheConfiguration)
{
    ReferenceServer server;
    const auto announcement = [&] {
        return parse(server.get(QStringLiteral("/api/announcement?platform=other")));
    };
    // With nothing configured, the announcement is disabled, with an empty title and content.
    EXPECT_EQ(announcement(),
              (json{{"code", 0}, {"data", {{"enabled", false}, {"title", ""}, {"content", ""}}}}));
    // Each posted configuration replaces the previous one rather than merging with it: setting
    // only code leaves data null.
    const struct
    {
        const char *body;
        json expected;
    } cases[] = {
        {R"({"enabled": true, "title": "维护", "content": "今晚维护"})",
         {{"code", 0}, {"data", {{"enabled", true}, {"title", "维护"}, {"content", "今晚维护"}}}}},
        {R"({"code": 1})", {{"code", 1}, {"data", nullptr}}},
        {R"({"data": null})", {{"code", 0}, {"data", nullptr}}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(server.post(QStringLiteral("/__test/set-announcement"), c.body).status, 200);
        EXPECT_EQ(announcement(), c.expected) << c.body;
    }
}

TEST(ReferenceServerTest, StartupRefusesABadKeyOrCatalogueAndHidesControls)
{
    // An empty key, a short key and this 32-character key each make the server process exit with
    // status 2, which the constructor reports as runtime_error.
    for (const QString &key :
         {QString(), QStringLiteral("short"), QStringLiteral("TestPayloadKey0123456789abcdef!!")}) {
        ReferenceServerOptions options;
        options.payloadKey = key;
        try {
            ReferenceServer server(options);
            ADD_FAILURE() << "started with key '" << key.toStdString() << "'";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "lexdrill-server exited with status 2");
        }
    }
    ReferenceServerOptions missingCatalogue;
    missingCatalogue.catalogueDir = QStringLiteral("/nonexistent/catalogue");
    // A missing catalogue directory also stops startup.
    EXPECT_THROW(ReferenceServer{missingCatalogue}, std::runtime_error);

    ReferenceServerOptions plain;
    // Without test controls the /__test routes are not registered and answer 404.
    plain.testControls = false;
    ReferenceServer server(plain);
    EXPECT_EQ(server.get(QStringLiteral("/__test/stats")).status, 404);
    EXPECT_EQ(server.post(QStringLiteral("/__test/issue-token"), "{}").status, 404);
}
