/*
 * Implements the server operations of ApiService. Each builds a Call (method, path, query, JSON
 * body, timeout), runs it through _fetch, and checks the shape of the reply, throwing DataError
 * when an object or array it needs is missing. Book downloads keep the raw reply bytes, cut the
 * "encrypted_data" text out in place with simdjson, and do decryption and inflating on a worker
 * thread. Sign-in status polls compare an epoch and a set of abandoned session ids against state
 * read after the await, and store tokens only when the poll still counts. fetchBookAddedData,
 * fetchAnnouncement and sendAnalyticsPing catch every std::exception, log it and return a
 * fallback.
 */
#include "services/api_service.h"

#include "models/data_error.h"
#include "models/map_reading.h"
#include "services/book_content_parser.h"
#include "services/book_content_stream.h"
#include "services/crypto_service.h"
#include "services/preferences.h"
#include "utils/build_config.h"
#include "utils/date_time_text.h"
#include "utils/log.h"
#include "utils/worker.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <simdjson.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

// Only a QVariantMap passes. A list, text, number or null throws DataError naming `what`, e.g.
// "profile reply is not a JSON object".
QVariantMap requireObject(const QVariant &value, const QString &what)
{
    if (value.typeId() != QMetaType::QVariantMap)
        throw DataError(what + QStringLiteral(" is not a JSON object"));
    return value.toMap();
}

// Same check for arrays: anything but a QVariantList, including an invalid QVariant from a missing
// key, throws DataError.
QVariantList requireList(const QVariant &value, const QString &what)
{
    if (value.typeId() != QMetaType::QVariantList)
        throw DataError(what + QStringLiteral(" is not a JSON array"));
    return value.toList();
}

// What a JSON value of this kind reads as in a tree, for messages.
const char *kindOf(simdjson::ondemand::value &value)
{
    // The names match the QVariant type names a tree decoder would produce, so the error message
    // reads the same as for tree-decoded replies. Strings never reach here because the caller
    // handles them first, so the default case means null.
    switch (value.type().value()) {
    case simdjson::ondemand::json_type::array:
        return "QVariantList";
    case simdjson::ondemand::json_type::object:
        return "QVariantMap";
    case simdjson::ondemand::json_type::number: {
        int64_t integer = 0;
        // A number that reads as int64 is "qlonglong"; 3.5 or a value beyond the int64 range is
        // "double".
        return value.get_int64().get(integer) == simdjson::SUCCESS ? "qlonglong" : "double";
    }
    case simdjson::ondemand::json_type::boolean:
        return "bool";
    default:
        return "null";
    }
}

// The text of the download reply's "encrypted_data", moved to the front of
// the body's own buffer with its JSON escapes undone. The reply is little
// else than that text, and a tree of it would hold the text several times
// over (a tree, then UTF-16, then Latin-1 again).
QByteArray takeEncryptedData(QByteArray body)
{
    // The body is taken by value so its own buffer can be reused for the result, with no second
    // copy of the text.
    const QString what = QStringLiteral("book download reply");
    const auto notAnObject = [&what] {
        return DataError(what + QStringLiteral(" is not a JSON object"));
    };
    // simdjson reads up to SIMDJSON_PADDING bytes past the end, so the spare capacity is grown
    // when it is smaller, and iterate is told the capacity, not just the size.
    if (body.capacity() - body.size() < qsizetype(simdjson::SIMDJSON_PADDING))
        body.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));

    // A view into body's buffer, so the offsets computed below point straight into the bytes that
    // will be rewritten.
    std::string_view text;     // the last "encrypted_data", quotes included
    const char *kind = "null"; // what it was, when not a text
    try {
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document document =
            parser.iterate(body.constData(), size_t(body.size()), size_t(body.capacity()));
        simdjson::ondemand::object object = document.get_object();
        // The loop does not stop at a match: with duplicate keys the last one decides, and a later
        // non-text value clears an earlier text.
        for (simdjson::ondemand::field field : object) {
            if (std::string_view(field.unescaped_key()) != "encrypted_data")
                continue;
            simdjson::ondemand::value value = field.value();
            if (value.type().value() == simdjson::ondemand::json_type::string) {
                text = value.raw_json_token();
                kind = nullptr;
            } else {
                text = {};
                kind = kindOf(value);
            }
        }
        // Anything after the object makes the body something else than JSON.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw notAnObject();
    } catch (const simdjson::simdjson_error &) {
        // Any parse failure, such as malformed JSON or a top-level array, becomes the same
        // DataError as a body that is not an object.
        throw notAnObject();
    }
    // kind stays "null" when the key is absent, so a reply without "encrypted_data" reports "got
    // null".
    if (kind)
        throw DataError(QStringLiteral("'encrypted_data' must be a text, got %1")
                            .arg(QString::fromLatin1(kind)));
    // The token may run on over white space up to the next comma or brace.
    while (!text.empty() && text.back() != '"')
        text.remove_suffix(1);
    // After trimming, the token must still hold both quotes; the raw token `"abcd"  ` becomes
    // `"abcd"`.
    if (text.size() < 2)
        throw notAnObject();

    // start is the offset just past the opening quote and end the offset of the closing quote. For
    // `{"encrypted_data":"abcd"}`, start = 19 and end = 19 + 6 - 2 = 23.
    const qsizetype start = text.data() + 1 - body.constData();
    const qsizetype end = start + qsizetype(text.size()) - 2;
    char *data = body.data();
    qsizetype out = 0;
    // Without a backslash the text needs no unescaping, so one memmove to the front of the buffer
    // does it; in the example, out = 4.
    if (!std::memchr(data + start, '\\', size_t(end - start))) {
        std::memmove(data, data + start, size_t(end - start));
        out = end - start;
    } else {
        // Never longer than the escaped text, so written over it from the front.
        for (qsizetype in = start; in < end;) {
            // out never passes in, because each escape of two or six bytes yields one byte.
            // Writing in place therefore never overwrites bytes still to be read.
            const char c = data[in++];
            // A lone backslash as the last character is copied as it stands.
            if (c != '\\' || in == end) {
                data[out++] = c;
                continue;
            }
            const char escaped = data[in++];
            switch (escaped) {
            case 'b':
                data[out++] = '\b';
                break;
            case 'f':
                data[out++] = '\f';
                break;
            case 'n':
                data[out++] = '\n';
                break;
            case 'r':
                data[out++] = '\r';
                break;
            case 't':
                data[out++] = '\t';
                break;
            case 'u': {
                bool ok = false;
                const uint code = end - in >= 4 ? QByteArrayView(data + in, 4).toUInt(&ok, 16) : 0;
                // Nothing outside ASCII belongs in base64; it stays invalid.
                data[out++] = ok && code < 0x80 ? char(code) : '?';
                in = std::min(end, in + 4);
                break;
            }
            default: // '"', '\\', '/'
                data[out++] = escaped;
                break;
            }
        }
    }
    // Truncates to the unescaped length. The bytes are the same buffer, now holding only the text.
    body.resize(out);
    return body;
}

// Every element must be an object. The first one that is not throws DataError with " element"
// added to `what`.
QList<QVariantMap> requireObjects(const QVariant &value, const QString &what)
{
    QList<QVariantMap> objects;
    for (const QVariant &element : requireList(value, what))
        objects.append(requireObject(element, what + QStringLiteral(" element")));
    return objects;
}

// The text form of a settings value: numbers in decimal, booleans as
// "true"/"false", nested values as compact JSON.
QString settingText(const QVariant &value)
{
    // Nested values become compact JSON, e.g. {"a":[1,2]} becomes the text {"a":[1,2]}. Scalars go
    // through MapReading::anyAsText.
    const int type = value.typeId();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList) {
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    }
    return MapReading::anyAsText(value);
}

QString errorText(const std::exception &e)
{
    // ApiError messages come from describe(); any other exception gives what() read as UTF-8.
    if (const auto *api = dynamic_cast<const ApiError *>(&e))
        return api->describe();
    return QString::fromUtf8(e.what());
}

QVariant nullableUtc(const std::optional<QDateTime> &value)
{
    // An absent time becomes an invalid QVariant, which goes into the JSON body as null rather
    // than as a text.
    return value ? QVariant(DateTimeText::toUtcIso(*value)) : QVariant();
}

} // namespace

QVariantMap ApiService::_progressToWire(const WordProgress &p)
{
    // All times are sent as UTC ISO text. removed_count is sent as a 0/1 flag, so a count of 3
    // goes out as 1 and 0 or below goes out as 0.
    return {
        {QStringLiteral("word_id"), p.wordId},
        {QStringLiteral("book_id"), p.bookId},
        {QStringLiteral("ease_factor"), p.easeFactor},
        {QStringLiteral("repetitions"), p.repetitions},
        {QStringLiteral("interval"), p.interval},
        {QStringLiteral("next_review"), DateTimeText::toUtcIso(p.nextReview)},
        {QStringLiteral("status"), p.status},
        {QStringLiteral("last_reviewed"), nullableUtc(p.lastReviewed)},
        {QStringLiteral("first_learned_at"), nullableUtc(p.firstLearnedAt)},
        {QStringLiteral("is_bookmarked"), p.isBookmarked},
        {QStringLiteral("forget_count"), p.forgetCount},
        {QStringLiteral("vague_count"), p.vagueCount},
        {QStringLiteral("recognized_count"), p.recognizedCount},
        {QStringLiteral("removed_count"), p.removedCount > 0 ? 1 : 0},
        {QStringLiteral("updated_at"), DateTimeText::toUtcIso(p.updatedAt)},
    };
}

QVariantMap ApiService::_studyLogToWire(const DailyStudyLog &log)
{
    return log.toMap();
}

QStringList ApiService::_parseList(const QVariant &value)
{
    return BookContentParser::parseList(value);
}

QList<LocalWord> ApiService::_decodeBookPayload(const QString &payload)
{
    const CryptoService &crypto = CryptoService::instance();
    // The same inflate path as downloadBook, but it starts from text instead of reply bytes and
    // runs synchronously on the calling thread; the base64 payload is expected to be ASCII, so
    // toLatin1 keeps it byte for byte.
    BookContentStream words(crypto.openCompressedPayload(payload.toLatin1()),
                            crypto.maxInflatedBytes());
    return words.readAll();
}

QCoro::Task<QVariantMap> ApiService::wechatGetPcSession()
{
    Call call;
    call.method = "POST";
    call.path = QStringLiteral("/api/auth/wechat/pc-session");
    // A POST with no body: Call.body stays empty, so no content is sent.
    const Reply reply = co_await _fetch(std::move(call));
    co_return requireObject(reply.data, QStringLiteral("pc-session reply"));
}

QCoro::Task<QVariantMap> ApiService::wechatCheckPcSessionStatus(QString sessionId)
{
    Call call;
    call.path = QStringLiteral("/api/auth/wechat/pc-session/status");
    call.query.addQueryItem(QStringLiteral("session_id"), sessionId);
    // The epoch is read before the await. If abandonSignInSessions runs while the request is on
    // the wire, the counts differ afterwards and the reply is rejected before any token is stored.
    const quint64 epoch = m_signInEpoch;
    const Reply reply = co_await _fetch(std::move(call));
    if (epoch != m_signInEpoch || m_abandonedSessions.contains(sessionId))
        throw std::runtime_error("the sign-in session was abandoned");
    const QVariantMap map = requireObject(reply.data, QStringLiteral("pc-session status reply"));
    // Only a "success" status writes tokens. Any other status returns the map unchanged and leaves
    // the stored tokens as they were.
    if (map.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        // Stored before returning, so every later request carries the new token.
        _writePreference(PrefKey::accessToken,
                         MapReading::requireText(map, QStringLiteral("token")));
        // The refresh token is stored only when it is a non-empty text; otherwise the refresh
        // token already stored stays in place.
        const QVariant refresh = map.value(QStringLiteral("refresh_token"));
        if (refresh.typeId() == QMetaType::QString && !refresh.toString().isEmpty())
            _writePreference(PrefKey::refreshToken, refresh.toString());
    }
    co_return map;
}

void ApiService::abandonSignInSession(const QString &sessionId)
{
    // Takes effect for polls of this id whose replies arrive later; polls of other sessions are
    // unaffected.
    m_abandonedSessions.insert(sessionId);
}

void ApiService::abandonSignInSessions()
{
    // Invalidates every poll already awaiting a reply at once, whatever its session id.
    ++m_signInEpoch;
}

QCoro::Task<QVariantMap> ApiService::getUserProfile()
{
    Call call;
    call.path = QStringLiteral("/api/user/profile");
    const Reply reply = co_await _fetch(std::move(call));
    co_return requireObject(reply.data, QStringLiteral("profile reply"));
}

QCoro::Task<> ApiService::setCurrentBook(qint64 bookId)
{
    Call call;
    call.method = "POST";
    call.path = QStringLiteral("/api/user/current-book");
    call.body = QVariantMap{{QStringLiteral("book_id"), bookId}};
    co_await _fetch(std::move(call));
}

QCoro::Task<QMap<QString, QString>> ApiService::getUserSettings()
{
    Call call;
    call.path = QStringLiteral("/api/user/settings");
    const Reply reply = co_await _fetch(std::move(call));
    // A missing or null "settings" gives an empty map; a present value that is not an object
    // throws DataError.
    const QVariant settings = requireObject(reply.data, QStringLiteral("settings reply"))
                                  .value(QStringLiteral("settings"));
    QMap<QString, QString> result;
    if (MapReading::isNull(settings))
        co_return result;
    const QVariantMap values = requireObject(settings, QStringLiteral("settings"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.insert(it.key(), settingText(it.value()));
    co_return result;
}

QCoro::Task<> ApiService::setUserSetting(QString key, QString value)
{
    Call call;
    call.method = "POST";
    call.path = QStringLiteral("/api/user/settings");
    call.body = QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    co_await _fetch(std::move(call));
}

QCoro::Task<> ApiService::deleteAccount()
{
    Call call;
    call.method = "POST";
    call.path = QStringLiteral("/api/user/delete-account");
    co_await _fetch(std::move(call));
}

QCoro::Task<QList<VocabularyBook>> ApiService::fetchBooks()
{
    Call call;
    call.path = QStringLiteral("/api/books");
    const Reply reply = co_await _fetch(std::move(call));
    QList<VocabularyBook> books;
    for (const QVariantMap &object : requireObjects(reply.data, QStringLiteral("book catalogue")))
        books.append(VocabularyBook::fromJson(object));
    co_return books;
}

QCoro::Task<QByteArray> ApiService::downloadBookContents(qint64 bookId, QString contentHash,
                                                         ProgressCallback onProgress)
{
    // Fails with status 0, the same as no reply, before anything is sent.
    if (m_downloadBaseUrl.isEmpty())
        throw ApiError(0, QStringLiteral("no usable download address"));
    QString base = m_downloadBaseUrl;
    // Trailing slashes are chopped so the path joins cleanly. Book 7 with hash "ab/c" gives base +
    // "/books/7/ab%2Fc".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The hash comes from the server; encoded, it can only name one path segment.
    QString url = base + QStringLiteral("/books/") + QString::number(bookId);
    if (!contentHash.isEmpty())
        url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(contentHash));

    Call call;
    call.path = url;
    call.receiveTimeoutMs = kDownloadReceiveTimeoutMs;
    call.onProgress = std::move(onProgress);
    call.rawBody = true;
    // rawBody keeps the reply as bytes, so the large text is never decoded into a tree.
    Reply reply = co_await _fetch(std::move(call));
    // Opening a large book takes a while: off the UI thread.
    auto open = [body = std::move(reply.body)]() mutable {
        return CryptoService::instance().openCompressedPayload(takeEncryptedData(std::move(body)));
    };
    co_return co_await runInWorker(std::move(open));
}

QCoro::Task<QList<LocalWord>> ApiService::downloadBook(qint64 bookId, QString contentHash,
                                                       ProgressCallback onProgress)
{
    // Builds on downloadBookContents. Inflating is bounded by maxInflatedBytes inside
    // BookContentStream.
    QByteArray contents =
        co_await downloadBookContents(bookId, std::move(contentHash), std::move(onProgress));
    // Inflating, parsing and cleaning a large book takes a while: off the UI thread.
    auto decode = [contents = std::move(contents)]() mutable {
        BookContentStream words(std::move(contents), CryptoService::instance().maxInflatedBytes());
        return words.readAll();
    };
    co_return co_await runInWorker(std::move(decode));
}

QCoro::Task<QVariantMap> ApiService::fetchBookAddedData(qint64 bookId, QStringList words)
{
    try {
        Call call;
        call.method = "POST";
        call.path = QStringLiteral("/api/books/%1/added").arg(bookId);
        QVariantMap body;
        // An empty list sends {} with no "words" key rather than an empty array.
        if (!words.isEmpty())
            body.insert(QStringLiteral("words"), words);
        call.body = body;
        call.receiveTimeoutMs = kAddedDataReceiveTimeoutMs;
        const Reply reply = co_await _fetch(std::move(call));
        const QVariantMap map = requireObject(reply.data, QStringLiteral("added data reply"));
        // The decrypted object is returned as it is. The fixed fallback shape below is used only
        // after a failure.
        co_return CryptoService::instance().decryptJsonObject(
            MapReading::requireText(map, QStringLiteral("encrypted_data")));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[ApiService] fetchBookAddedData 失败: ") + errorText(e));
    }
    // Reached only from the catch: a success returns from inside the try.
    co_return QVariantMap{{QStringLiteral("book_id"), bookId},
                          {QStringLiteral("added_hash"), QString()},
                          {QStringLiteral("data"), QVariantMap()}};
}

QCoro::Task<QVariantMap> ApiService::syncProgress(QDateTime lastSyncTime,
                                                  QList<WordProgress> changes)
{
    QVariantList wire;
    wire.reserve(changes.size());
    for (const WordProgress &progress : changes)
        wire.append(_progressToWire(progress));
    Call call;
    call.method = "POST";
    call.path = QStringLiteral("/api/progress/sync");
    // Never synchronised: everything since the epoch.
    const QDateTime since =
        lastSyncTime.isValid() ? lastSyncTime : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    call.body = QVariantMap{{QStringLiteral("last_sync_time"), DateTimeText::toUtcIso(since)},
                            {QStringLiteral("changes"), wire}};
    const Reply reply = co_await _fetch(std::move(call));
    co_return requireObject(reply.data, QStringLiteral("progress sync reply"));
}

QCoro::Task<QList<QVariantMap>> ApiService::syncStudyLogs(QList<DailyStudyLog> logs,
                                                          QString sinceDate)
{
    QVariantList wire;
    wire.reserve(logs.size());
    for (const DailyStudyLog &log : logs)
        wire.append(_studyLogToWire(log));
    Call call;
    call.method = "POST";
    call.path = QStringLiteral("/api/study-logs/sync");
    call.body =
        QVariantMap{{QStringLiteral("since_date"), sinceDate}, {QStringLiteral("logs"), wire}};
    const Reply reply = co_await _fetch(std::move(call));
    const QVariantMap map = requireObject(reply.data, QStringLiteral("study log sync reply"));
    // A missing "logs" key reads as an invalid QVariant, which requireList rejects with DataError.
    co_return requireObjects(map.value(QStringLiteral("logs")), QStringLiteral("logs"));
}

QCoro::Task<std::optional<QVariantMap>> ApiService::fetchAnnouncement(QString platform)
{
    try {
        Call call;
        call.path = QStringLiteral("/api/announcement");
        call.query.addQueryItem(QStringLiteral("platform"), platform);
        const Reply reply = co_await _fetch(std::move(call));
        // A non-object reply is not an error here: it gives nullopt without logging.
        if (reply.data.typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        const QVariantMap map = reply.data.toMap();
        const QVariant code = map.value(QStringLiteral("code"));
        // The code counts only as a number equal to 0. A text "0", a boolean or a missing code all
        // mean no announcement.
        const bool codeIsZero =
            (code.typeId() == QMetaType::LongLong || code.typeId() == QMetaType::Int ||
             code.typeId() == QMetaType::Double) &&
            code.toDouble() == 0.0;
        const QVariant data = map.value(QStringLiteral("data"));
        // Missing or null data gives nullopt. Data present but not an object throws DataError,
        // which the catch below turns into nullopt after logging.
        if (!codeIsZero || MapReading::isNull(data))
            co_return std::nullopt;
        co_return requireObject(data, QStringLiteral("announcement data"));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[ApiService] 获取公告失败: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ApiService::sendAnalyticsPing(QString deviceId)
{
    try {
        Call call;
        call.method = "POST";
        call.path = QStringLiteral("/api/analytics/ping");
        // The platform is always sent as "windows", whatever the caller passes for announcements.
        call.body = QVariantMap{{QStringLiteral("device_id"), deviceId},
                                {QStringLiteral("platform"), QStringLiteral("windows")},
                                {QStringLiteral("app_version"), BuildConfig::versionText()}};
        co_await _fetch(std::move(call));
        // Any reply that _fetch accepts counts as accepted; its content is not read.
        co_return true;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Analytics] 心跳发送失败: ") + errorText(e));
    }
    co_return false;
}
