#include "server_app.h"

#include "json_tools.h"

#include <charconv>

namespace {

using nlohmann::json;

constexpr std::size_t kMaxDeviceIdBytes = 128;
constexpr std::size_t kMaxPingTextBytes = 128;

// The book of a path like /books/12 or /api/books/12/added; null when there is none.
const CatalogueBook *bookOf(const Catalogue &catalogue, const httplib::Request &req)
{
    if (req.matches.size() < 2)
        return nullptr;
    const std::string text = req.matches[1].str();
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size())
        return nullptr;
    return catalogue.find(id);
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

void ServerApp::installBookRoutes()
{
    m_http.Get("/api/books", guarded([this](auto &, auto &res) {
                   res.status = 200;
                   res.set_content(m_catalogue.listReply(), "application/json; charset=utf-8");
               }));
    // With a content hash only that version is served: the app stores the contents under
    // the hash it asked for, so other contents would be filed under the wrong version.
    m_http.Get(R"(/books/(\d+))",
               guarded([this](auto &req, auto &res) { downloadBook(req, res); }));
    m_http.Get(R"(/books/(\d+)/([^/]+))",
               guarded([this](auto &req, auto &res) { downloadBook(req, res); }));
    m_http.Post(R"(/api/books/(\d+)/added)",
                guarded([this](auto &req, auto &res) { bookSupplement(req, res); }));
    m_http.Get("/api/announcement",
               guarded([this](auto &req, auto &res) { announcement(req, res); }));
    m_http.Post("/api/analytics/ping",
                guarded([this](auto &req, auto &res) { analyticsPing(req, res); }));
}

void ServerApp::downloadBook(const httplib::Request &req, httplib::Response &res)
{
    const CatalogueBook *book = bookOf(m_catalogue, req);
    if (!book)
        throw HttpError(404, "unknown book");
    // A stale hash is a conflict, not a missing book: the app reports the failed download
    // and its next catalogue refresh brings the current hash.
    if (req.matches.size() > 2 && req.matches[2].str() != book->contentHash) {
        reply(
            res, 409,
            json{{"message", "book " + std::to_string(book->id) +
                                 " has changed; its current content hash is " + book->contentHash},
                 {"content_hash", book->contentHash}});
        return;
    }
    res.status = 200;
    res.set_content(book->downloadReply, "application/json; charset=utf-8");
}

// {"words": [texts]} asks for those words' mnemonics. Without "words" nothing is asked and
// the supplement comes back with an empty "data" (the app leaves the key out only when it
// has no word to ask for).
void ServerApp::bookSupplement(const httplib::Request &req, httplib::Response &res)
{
    const CatalogueBook *book = bookOf(m_catalogue, req);
    if (!book)
        throw HttpError(404, "unknown book");
    const json body = JsonTools::parseObject(req.body, true);
    json data = json::object();
    if (const auto it = body.find("words"); it != body.end() && !it->is_null()) {
        if (!it->is_array())
            throw HttpError(400, "\"words\" must be an array of texts");
        for (const json &word : *it) {
            if (!word.is_string())
                throw HttpError(400, "\"words\" must be an array of texts");
            const std::string &asked = word.get_ref<const std::string &>();
            auto found = book->mnemonics.find(asked);
            if (found == book->mnemonics.end())
                found = book->mnemonics.find(trimmed(asked));
            if (found != book->mnemonics.end())
                data[asked] = json{{"mnemonic", found->second}}; // keyed as asked
        }
    }
    const json supplement{{"book_id", book->id}, {"added_hash", book->addedHash}, {"data", data}};
    reply(res, 200, json{{"encrypted_data", m_cipher.seal(JsonTools::dump(supplement))}});
}

void ServerApp::announcement(const httplib::Request &, httplib::Response &res)
{
    std::lock_guard lock(m_announcementMutex);
    reply(res, 200, m_announcement);
}

void ServerApp::analyticsPing(const httplib::Request &req, httplib::Response &res)
{
    const json body = JsonTools::parseObject(req.body);
    const std::string deviceId = JsonTools::requiredText(body, "device_id");
    const std::string platform = JsonTools::optionalText(body, "platform").value_or("");
    const std::string version = JsonTools::optionalText(body, "app_version").value_or("");
    if (deviceId.empty() || deviceId.size() > kMaxDeviceIdBytes)
        throw HttpError(400, "\"device_id\" must be 1 to 128 bytes");
    if (platform.size() > kMaxPingTextBytes || version.size() > kMaxPingTextBytes)
        throw HttpError(400, "\"platform\" and \"app_version\" must be short texts");
    m_store.recordPing(deviceId, platform, version);
    m_controls.countPing(deviceId);
    reply(res, 200, json{{"ok", true}});
}
