/*
 * Turns the two sync requests into store calls and replies. Each progress row is checked by
 * readProgress, which either fails the whole request with a 400 naming the row and field, or
 * yields the compact JSON text that is stored along with its ids and update time. The store merges
 * the changes, and the rows it hands back for the given since instant are run through the same
 * check before they are sent. Study logs are simpler: each log is read with clamped counts, passed
 * to the store with an optional start day, and the store's rows are echoed back. Both routes
 * resolve the signed-in user before reading the body.
 */
#include "server_app.h"

#include "json_tools.h"
#include "time_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using nlohmann::json;

// Time texts longer than this are refused without being handed to the parser.
constexpr std::size_t kMaxTimeTextBytes = 64;

// True for JSON integers and for finite floats with no fractional part, so 3.0 counts while 3.5,
// NaN and infinity do not.
bool isIntegral(const json &value)
{
    if (value.is_number_integer())
        return true;
    return value.is_number_float() && std::isfinite(value.get<double>()) &&
           std::trunc(value.get<double>()) == value.get<double>();
}

// Fails a row with a reply that names the row and the field.
[[noreturn]] void refuseRow(std::size_t index, const char *key, const char *requirement)
{
    // For row 2 and key "status" the reply text reads changes[2]: "status" must be a 32-bit
    // integer.
    throw HttpError(400, "changes[" + std::to_string(index) + "]: \"" + key + "\" " + requirement);
}

// The client reads these as 32-bit integers.
bool isSmallInteger(const json &value)
{
    if (!isIntegral(value))
        return false;
    // get<double> converts integer values too, so one range test covers both kinds: 2147483648
    // fails, -2147483648 passes.
    const double number = value.get<double>();
    return number >= std::numeric_limits<std::int32_t>::min() &&
           number <= std::numeric_limits<std::int32_t>::max();
}

// Checks a progress object the way the app reads one that it receives, and keeps only the
// keys the app sends: a row stored here goes to every device of the learner on each sync,
// so a row the app could not read would break every later sync.
ProgressChange readProgress(const json &object, std::size_t index)
{
    if (!object.is_object())
        throw HttpError(400, "changes[" + std::to_string(index) + "] must be an object");
    ProgressChange change;
    json kept = json::object();
    for (const char *key : {"word_id", "book_id"}) {
        const auto it = object.find(key);
        // The 2^63 bound keeps the int64 conversion below in range, and it also refuses huge
        // unsigned values. A float such as 5.0 is stored as the integer 5, so the stored text and
        // the ids read back agree.
        if (it == object.end() || !isIntegral(*it) || std::abs(it->get<double>()) >= 0x1p63)
            refuseRow(index, key, "must be an integer");
        kept[key] = it->is_number_integer() ? *it : json(std::int64_t(it->get<double>()));
    }
    // Both keys now hold int64 values in kept, so these reads cannot throw.
    change.wordId = kept["word_id"].get<std::int64_t>();
    change.bookId = kept["book_id"].get<std::int64_t>();

    for (const char *key : {"repetitions", "interval", "status"}) {
        const auto it = object.find(key);
        if (it == object.end() || !isSmallInteger(*it))
            refuseRow(index, key, "must be a 32-bit integer");
        kept[key] = *it;
    }
    // These counts are optional: missing or null leaves the key out of the stored row entirely,
    // unlike the optional times below, which are stored as explicit nulls.
    for (const char *key : {"forget_count", "vague_count", "recognized_count", "removed_count"}) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            continue;
        if (!isSmallInteger(*it))
            refuseRow(index, key, "must be a 32-bit integer or null");
        kept[key] = *it;
    }
    // Any JSON number, integer or fractional, is accepted and kept exactly as sent.
    if (const auto it = object.find("ease_factor"); it == object.end() || !it->is_number())
        refuseRow(index, "ease_factor", "must be a number");
    else
        kept["ease_factor"] = *it;
    // A bookmark flag may be a boolean or an integral number such as 0 or 1, and it is kept in
    // whichever form it arrived.
    if (const auto it = object.find("is_bookmarked"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean() && !isIntegral(*it))
            refuseRow(index, "is_bookmarked", "must be a boolean");
        kept["is_bookmarked"] = *it;
    }
    // updated_at and next_review must be present; last_reviewed and first_learned_at may be
    // missing or null and are then stored as null.
    for (const char *key : {"updated_at", "next_review", "last_reviewed", "first_learned_at"}) {
        const bool required =
            key == std::string_view("updated_at") || key == std::string_view("next_review");
        const auto it = object.find(key);
        if (!required && (it == object.end() || it->is_null())) {
            kept[key] = nullptr;
            continue;
        }
        // A non-string, or a string over 64 bytes, counts as unparseable without calling the
        // parser.
        const std::optional<std::int64_t> instant =
            it != object.end() && it->is_string() &&
                    it->get_ref<const std::string &>().size() <= kMaxTimeTextBytes
                ? TimeText::parseInstant(it->get_ref<const std::string &>())
                : std::nullopt;
        if (!instant)
            refuseRow(index, key,
                      required ? "must be an ISO-8601 date-time"
                               : "must be an ISO-8601 date-time or null");
        // Only updated_at feeds the change's timestamp; all four times are stored as the client's
        // original text, not reformatted.
        if (key == std::string_view("updated_at"))
            change.updatedMicros = *instant;
        kept[key] = *it;
    }
    // Only the kept keys reach the stored text, so any other keys the client sent are dropped.
    change.data = JsonTools::dump(kept);
    return change;
}

// A missing or null count reads as zero; a number is truncated and clamped to 0..10^12, so -5
// gives 0, 3.9 gives 3 and 2e15 gives 10^12.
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

// A missing or null field reads as an empty array, so callers can loop without a check; the static
// keeps the returned reference alive after the call.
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
    // An empty last_sync_time is treated like a missing one, leaving since at zero.
    if (sinceText && !sinceText->empty()) {
        const std::optional<std::int64_t> parsed = TimeText::parseInstant(*sinceText);
        if (!parsed)
            throw HttpError(400, "\"last_sync_time\" is not an ISO-8601 date-time");
        since = *parsed;
    }
    std::vector<ProgressChange> changes;
    const json &objects = arrayField(body, "changes");
    // One bad row throws out of this loop, so a request with any invalid row reaches the store
    // with no changes at all.
    for (std::size_t i = 0; i < objects.size(); ++i)
        changes.push_back(readProgress(objects[i], i));

    const ServerStore::ProgressSyncResult result = m_store.syncProgress(userId, changes, since);
    // Rows stored before they were checked on arrival are checked on the way out too.
    json rows = json::array();
    std::size_t unreadable = 0;
    for (const std::string &row : result.rows) {
        // Parsing without exceptions turns corrupt stored text into a discarded value, which
        // readProgress refuses as not an object, so such a row is skipped instead of failing the
        // reply.
        json parsed = json::parse(row, nullptr, false);
        try {
            // The index only shapes the unused error text; the return value is ignored and the
            // original parsed row is sent.
            readProgress(parsed, 0);
        } catch (const HttpError &) {
            ++unreadable;
            continue;
        }
        rows.push_back(std::move(parsed));
    }
    if (unreadable > 0)
        std::fprintf(stderr,
                     "[lexdrill-server] left out %zu stored progress rows that fail the "
                     "row check\n",
                     unreadable);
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
    // Rows from the store go back under the same field names the request uses.
    for (const StudyLogRow &row : m_store.syncStudyLogs(userId, logs, sinceDate))
        rows.push_back(json{{"date", row.date},
                            {"new_words_count", row.newWords},
                            {"review_words_count", row.reviewWords},
                            {"study_duration_seconds", row.durationSeconds}});
    reply(res, 200, json{{"logs", std::move(rows)}});
}
