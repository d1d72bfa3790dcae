/*
 * Serves the signed-in user's profile, current book, key-value settings and account deletion. Each
 * handler resolves the user from the request first, then checks the body before calling the store,
 * so a refused request changes nothing. Setting keys are limited in length and characters, and
 * values to 4096 bytes.
 */
#include "server_app.h"

#include "json_tools.h"

namespace {

using nlohmann::json;

constexpr std::size_t kMaxSettingKeyBytes = 64;
constexpr std::size_t kMaxSettingValueBytes = 4096;

// Allowed characters are a-z, 0-9, '_', '.' and '-', so "ui.theme-2" passes, while "Theme" and "a
// b" fail on the capital and the space.
bool isSettingKey(const std::string &key)
{
    if (key.empty() || key.size() > kMaxSettingKeyBytes)
        return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'))
            return false;
    }
    return true;
}

} // namespace

void ServerApp::installUserRoutes()
{
    m_http.Get("/api/user/profile", guarded([this](auto &req, auto &res) { profile(req, res); }));
    m_http.Post("/api/user/current-book",
                guarded([this](auto &req, auto &res) { setCurrentBook(req, res); }));
    m_http.Get("/api/user/settings",
               guarded([this](auto &req, auto &res) { getSettings(req, res); }));
    m_http.Post("/api/user/settings",
                guarded([this](auto &req, auto &res) { setSetting(req, res); }));
    m_http.Post("/api/user/delete-account",
                guarded([this](auto &req, auto &res) { deleteAccount(req, res); }));
}

void ServerApp::profile(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    const auto user = m_store.user(userId);
    // A request that resolves to a user the store no longer has gets 403 instead of a profile.
    if (!user)
        throw HttpError(403, "account deleted");
    reply(res, 200, json{{"nickname", user->nickname}, {"current_book_id", user->currentBookId}});
}

void ServerApp::setCurrentBook(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    const json body = JsonTools::parseObject(req.body);
    const std::int64_t bookId = JsonTools::requiredInteger(body, "book_id");
    if (bookId <= 0)
        throw HttpError(400, "\"book_id\" must be positive");
    // The id must name a book in the loaded catalogue, so a positive but unknown id gives 404 and
    // the store is not touched.
    if (!m_catalogue.find(bookId))
        throw HttpError(404, "unknown book");
    m_store.setCurrentBook(userId, bookId);
    reply(res, 200, json{{"ok", true}, {"current_book_id", bookId}});
}

void ServerApp::getSettings(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    reply(res, 200, json{{"settings", m_store.settings(userId)}});
}

void ServerApp::setSetting(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    const json body = JsonTools::parseObject(req.body);
    const std::string key = JsonTools::requiredText(body, "key");
    const std::string value = JsonTools::requiredText(body, "value");
    // Both fields must already be texts; only then are the key's form and the value's length
    // checked.
    if (!isSettingKey(key))
        throw HttpError(400, "\"key\" must be 1 to 64 lower-case letters, digits or '_'");
    if (value.size() > kMaxSettingValueBytes)
        throw HttpError(400, "\"value\" is too long");
    m_store.setSetting(userId, key, value);
    reply(res, 200, json{{"ok", true}});
}

void ServerApp::deleteAccount(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    m_store.deleteAccount(userId);
    reply(res, 200, json{{"ok", true}});
}
