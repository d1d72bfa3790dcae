#include "server_app.h"

#include "json_tools.h"
#include "time_text.h"

#include <cmath>

namespace {

using nlohmann::json;

constexpr std::size_t kMaxTimeTextBytes = 64;

bool isIntegral(const json &value)
{
    if (value.is_number_integer())
        return true;
    return value.is_number_float() && std::isfinite(value.get<double>()) &&
           std::trunc(value.get<double>()) == value.get<double>();
}

// Keeps the keys of a progress object that the app sends, each checked for its type, so
// that what other devices receive is what they can read.
ProgressChange readProgress(const json &object)
{
    if (!object.is_object())
        throw HttpError(400, "every change must be an object");
    ProgressChange change;
    json kept = json::object();
    change.wordId = JsonTools::requiredInteger(object, "word_id");
    change.bookId = JsonTools::requiredInteger(object, "book_id");
    kept["word_id"] = change.wordId;
    kept["book_id"] = change.bookId;

    const std::string updatedAt = JsonTools::requiredText(object, "updated_at");
    const std::optional<std::int64_t> updated = TimeText::parseInstant(updatedAt);
    if (!updated)
        throw HttpError(400, "\"updated_at\" is not an ISO-8601 date-time");
    change.updatedMicros = *updated;
    kept["updated_at"] = updatedAt;

    for (const char *key : {"repetitions", "interval", "status", "forget_count", "vague_count",
                            "recognized_count", "removed_count"}) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            continue;
        if (!isIntegral(*it))
            throw HttpError(400, std::string("\"") + key + "\" must be an integer");
        kept[key] = *it;
    }
    if (const auto it = object.find("ease_factor"); it != object.end() && !it->is_null()) {
        if (!it->is_number())
            throw HttpError(400, "\"ease_factor\" must be a number");
        kept["ease_factor"] = *it;
    }
    if (const auto it = object.find("is_bookmarked"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean() && !isIntegral(*it))
            throw HttpError(400, "\"is_bookmarked\" must be a boolean");
        kept["is_bookmarked"] = *it;
    }
    for (const char *key : {"next_review", "last_reviewed", "first_learned_at"}) {
        const auto it = object.find(key);
        if (it == object.end())
            continue;
        if (!it->is_null() &&
            (!it->is_string() || it->get_ref<const std::string &>().size() > kMaxTimeTextBytes))
            throw HttpError(400, std::string("\"") + key + "\" must be a date-time text or null");
        kept[key] = *it;
    }
    change.data = JsonTools::dump(kept);
    return change;
}

std::int64_t readCount(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw HttpError(400, std::string("\"") + key + "\" must be a number");
    const double value = std::trunc(it->get<double>());
    return value < 0 ? 0 : value > 1e12 ? std::int64_t(1e12) : std::int64_t(value);
}

StudyLogRow readLog(const json &object)
{
    if (!object.is_object())
        throw HttpError(400, "every log must be an object");
    StudyLogRow row;
    row.date = JsonTools::requiredText(object, "date");
    if (!TimeText::isDayText(row.date))
        throw HttpError(400, "\"date\" must be YYYY-MM-DD");
    row.newWords = readCount(object, "new_words_count");
    row.reviewWords = readCount(object, "review_words_count");
    row.durationSeconds = readCount(object, "study_duration_seconds");
    return row;
}

const json &arrayField(const json &body, const char *key)
{
    static const json empty = json::array();
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return empty;
    if (!it->is_array())
        throw HttpError(400, std::string("\"") + key + "\" must be an array");
    return *it;
}

} // namespace

void ServerApp::installSyncRoutes()
{
    m_http.Post("/api/progress/sync",
                guarded([this](auto &req, auto &res) { syncProgress(req, res); }));
    m_http.Post("/api/study-logs/sync",
                guarded([this](auto &req, auto &res) { syncStudyLogs(req, res); }));
}

void ServerApp::syncProgress(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    const json body = JsonTools::parseObject(req.body);

    std::int64_t since = 0; // never synchronised: everything
    const std::optional<std::string> sinceText = JsonTools::optionalText(body, "last_sync_time");
    if (sinceText && !sinceText->empty()) {
        const std::optional<std::int64_t> parsed = TimeText::parseInstant(*sinceText);
        if (!parsed)
            throw HttpError(400, "\"last_sync_time\" is not an ISO-8601 date-time");
        since = *parsed;
    }
    std::vector<ProgressChange> changes;
    for (const json &object : arrayField(body, "changes"))
        changes.push_back(readProgress(object));

    const ServerStore::ProgressSyncResult result = m_store.syncProgress(userId, changes, since);
    json rows = json::array();
    for (const std::string &row : result.rows)
        rows.push_back(json::parse(row));
    reply(
        res, 200,
        json{{"changes", std::move(rows)}, {"sync_time", TimeText::formatUtc(result.syncMicros)}});
}

void ServerApp::syncStudyLogs(const httplib::Request &req, httplib::Response &res)
{
    const std::int64_t userId = requireUser(req);
    const json body = JsonTools::parseObject(req.body);
    const std::string sinceDate = JsonTools::optionalText(body, "since_date").value_or("");
    if (!sinceDate.empty() && !TimeText::isDayText(sinceDate))
        throw HttpError(400, "\"since_date\" must be YYYY-MM-DD or empty");
    std::vector<StudyLogRow> logs;
    for (const json &object : arrayField(body, "logs"))
        logs.push_back(readLog(object));

    json rows = json::array();
    for (const StudyLogRow &row : m_store.syncStudyLogs(userId, logs, sinceDate))
        rows.push_back(json{{"date", row.date},
                            {"new_words_count", row.newWords},
                            {"review_words_count", row.reviewWords},
                            {"study_duration_seconds", row.durationSeconds}});
    reply(res, 200, json{{"logs", std::move(rows)}});
}
