/*
 * Parses the bodies of the test-control routes and passes them to the fault controls, the store
 * and the token issuer. Each fault rule needs a path starting with '/' and a count that defaults
 * to one, and it is added to m_controls, which also reports stats and can have its stats reset or
 * its rules cleared. Other routes expire access tokens as of now, mint a token pair for a nickname
 * through findOrCreateUser, and replace the announcement that the books routes serve. Every route
 * answers {"ok": true} except the token, stats and error replies.
 */
#include "server_app.h"

#include "json_tools.h"
#include "time_text.h"

namespace {

using nlohmann::json;

// An empty path, or one such as "api/books" without the leading slash, is refused.
std::string pathOf(const json &body)
{
    const std::string path = JsonTools::requiredText(body, "path");
    if (path.empty() || path.front() != '/')
        throw HttpError(400, "\"path\" must start with '/'");
    return path;
}

// A missing or null count means one rule use. Otherwise requiredInteger reads it, and the
// 1..1000000 bound keeps the int cast in range.
int countOf(const json &body)
{
    const auto it = body.find("count");
    if (it == body.end() || it->is_null())
        return 1;
    const std::int64_t count = JsonTools::requiredInteger(body, "count");
    if (count < 1 || count > 1000000)
        throw HttpError(400, "\"count\" must be from 1 to 1000000");
    return int(count);
}

} // namespace

// Only installed with --test-controls: they let suites break the server on purpose.
void ServerApp::installTestRoutes()
{
    m_http.Post("/__test/fail", guarded([this](auto &req, auto &res) {
                    const json body = JsonTools::parseObject(req.body);
                    const std::int64_t status = JsonTools::requiredInteger(body, "status");
                    // The status is range-checked before being narrowed to int: 503 is accepted,
                    // 600 and 99 are refused.
                    if (status < 100 || status > 599)
                        throw HttpError(400, "\"status\" must be an HTTP status");
                    const auto it = body.find("body");
                    // Without a "body" key the injected reply carries a default message; with one,
                    // its JSON value is serialized as given, so a string, null or array is stored
                    // as is.
                    const std::string replyBody =
                        it == body.end() ? JsonTools::dump(json{{"message", "injected failure"}})
                                         : JsonTools::dump(*it);
                    m_controls.addFailure(pathOf(body), int(status), countOf(body), replyBody);
                    reply(res, 200, json{{"ok", true}});
                }));
    m_http.Post("/__test/delay", guarded([this](auto &req, auto &res) {
                    const json body = JsonTools::parseObject(req.body);
                    const std::int64_t ms = JsonTools::requiredInteger(body, "ms");
                    // Delays are capped at 120000 ms, so one rule holds a request for at most two
                    // minutes.
                    if (ms < 0 || ms > 120000)
                        throw HttpError(400, "\"ms\" must be from 0 to 120000");
                    m_controls.addDelay(pathOf(body), int(ms), countOf(body));
                    reply(res, 200, json{{"ok", true}});
                }));
    m_http.Post("/__test/close", guarded([this](auto &req, auto &res) {
                    const json body = JsonTools::parseObject(req.body);
                    m_controls.addClose(pathOf(body), countOf(body));
                    reply(res, 200, json{{"ok", true}});
                }));
    m_http.Post("/__test/chunked", guarded([this](auto &req, auto &res) {
                    const json body = JsonTools::parseObject(req.body);
                    m_controls.addChunked(pathOf(body), countOf(body));
                    reply(res, 200, json{{"ok", true}});
                }));
    m_http.Post("/__test/expire-tokens", guarded([this](auto &, auto &res) {
                    m_store.expireAccessTokens(TimeText::nowMicros());
                    reply(res, 200, json{{"ok", true}});
                }));
    m_http.Post("/__test/issue-token", guarded([this](auto &req, auto &res) {
                    const json body = JsonTools::parseObject(req.body, true);
                    // Without a nickname every call asks for the same "tester" user; an explicit
                    // empty string is refused instead of falling back.
                    const std::string nickname =
                        JsonTools::optionalText(body, "nickname").value_or("tester");
                    if (nickname.empty())
                        throw HttpError(400, "\"nickname\" must not be empty");
                    const std::int64_t userId = m_store.findOrCreateUser(nickname);
                    const TokenPair tokens = m_auth.issue(userId);
                    reply(res, 200,
                          json{{"token", tokens.accessToken},
                               {"refresh_token", tokens.refreshToken},
                               {"user_id", userId}});
                }));
    m_http.Get("/__test/stats",
               guarded([this](auto &, auto &res) { reply(res, 200, m_controls.stats()); }));
    m_http.Post("/__test/reset-stats", guarded([this](auto &, auto &res) {
                    m_controls.resetStats();
                    reply(res, 200, json{{"ok", true}});
                }));
    m_http.Post("/__test/clear-rules", guarded([this](auto &, auto &res) {
                    m_controls.clearRules();
                    reply(res, 200, json{{"ok", true}});
                }));
    // {"enabled", "title", "content"} becomes the data of a code-0 reply; a body with
    // "code" or "data" is taken as the whole reply (to send code 1 or a null data).
    m_http.Post("/__test/set-announcement", guarded([this](auto &req, auto &res) {
                    const json body = JsonTools::parseObject(req.body);
                    json announcement;
                    // {"code":1} becomes code 1 with null data; {"title":"x"} has neither key and
                    // becomes code 0 with the whole object as its data.
                    if (body.contains("code") || body.contains("data"))
                        announcement = json{{"code", body.value("code", json(0))},
                                            {"data", body.value("data", json())}};
                    else
                        announcement = json{{"code", 0}, {"data", body}};
                    {
                        // The lock covers only the swap and is released before replying;
                        // announcement() reads m_announcement under the same mutex.
                        std::lock_guard lock(m_announcementMutex);
                        m_announcement = std::move(announcement);
                    }
                    reply(res, 200, json{{"ok", true}});
                }));
}
