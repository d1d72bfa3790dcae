#pragma once

#include "models/word_models.h"
#include "services/api_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The one HTTP client of the app: JSON calls to the API server and the book
// download from the download host. It attaches the stored access token,
// refreshes it once when the server answers 401 (one refresh in flight no
// matter how many calls fail together), repeats the failed call once, and
// tells the app state when the sign-in can no longer be used.
//
// Split by concern:
//   api_service.cpp            client core: init, hooks, refresh, warm-up
//   api_service_endpoints.cpp  the server API operations
//
// Errors reaching callers are ApiError (HTTP status, 0 without a reply) or
// DataError when a reply lacks a field the call needs.
class ApiService
{
public:
    using ProgressCallback = std::function<void(qint64 received, qint64 total)>;

    static constexpr int kConnectTimeoutMs = 10'000;
    static constexpr int kReceiveTimeoutMs = 10'000;
    static constexpr int kDownloadReceiveTimeoutMs = 30'000;
    static constexpr int kAddedDataReceiveTimeoutMs = 15'000;
    static constexpr int kWarmupTimeoutSeconds = 6;

    static ApiService &instance();

    // Reads custom_base_url and installs the request and error hooks.
    QCoro::Task<> init();

    // GET /api/books as a cheap first contact; true only for a 200 reply.
    // Never throws.
    QCoro::Task<bool> warmupNetwork(int timeoutSeconds = kWarmupTimeoutSeconds);

    // One-shot: cleared right before it is called, so one run raises at
    // most one sign-in-invalid notice.
    std::function<void(const QString &message)> onTokenInvalid;

    QString baseUrl() const { return m_baseUrl; }
    QString downloadBaseUrl() const { return m_downloadBaseUrl; }

    // Test hook: forgets the callback and the refresh state, re-reads the
    // built-in base URLs and drops pooled connections.
    void resetForTests();

    // --- Server API (api_service_endpoints.cpp) -------------------------
    QCoro::Task<QVariantMap> wechatGetPcSession();
    // A reply to a poll that was abandoned meanwhile (see below) is not
    // used: its tokens are not stored and the call fails.
    QCoro::Task<QVariantMap> wechatCheckPcSessionStatus(QString sessionId);
    // The learner left the sign-in (chose local mode, closed the screen):
    // polls already on the wire for this session, or for every session,
    // must not sign anybody in when their replies arrive.
    void abandonSignInSession(const QString &sessionId);
    void abandonSignInSessions();
    QCoro::Task<QVariantMap> getUserProfile();
    QCoro::Task<> setCurrentBook(qint64 bookId);
    QCoro::Task<QMap<QString, QString>> getUserSettings();
    QCoro::Task<> setUserSetting(QString key, QString value);
    QCoro::Task<> deleteAccount();
    QCoro::Task<QList<VocabularyBook>> fetchBooks();
    // The book's words in book order, decrypted, parsed and cleaned.
    QCoro::Task<QList<LocalWord>> downloadBook(qint64 bookId, QString contentHash,
                                               ProgressCallback onProgress = {});
    // The same download, its words opened but still compressed, for a caller
    // that reads them as it stores them (BookContentStream).
    QCoro::Task<QByteArray> downloadBookContents(qint64 bookId, QString contentHash,
                                                 ProgressCallback onProgress = {});
    // Never throws: a failure gives {"book_id": id, "added_hash": "", "data": {}}.
    QCoro::Task<QVariantMap> fetchBookAddedData(qint64 bookId, QStringList words);
    QCoro::Task<QVariantMap> syncProgress(QDateTime lastSyncTime, QList<WordProgress> changes);
    // The server's log objects (the reply's required "logs" array).
    QCoro::Task<QList<QVariantMap>> syncStudyLogs(QList<DailyStudyLog> logs, QString sinceDate);
    // The announcement's "data" when the reply says code 0; never throws.
    QCoro::Task<std::optional<QVariantMap>> fetchAnnouncement(QString platform);
    // True when the ping was accepted; never throws.
    QCoro::Task<bool> sendAnalyticsPing(QString deviceId);

    // Wire forms of the records.
    static QVariantMap _progressToWire(const WordProgress &progress);
    static QVariantMap _studyLogToWire(const DailyStudyLog &log);
    // A list-valued word field in any form the server sends (a JSON list, a
    // bracketed text of quoted items, or a text joined by "|").
    static QStringList _parseList(const QVariant &value);
    // Decrypts a book payload into word records; safe on any thread.
    static QList<LocalWord> _decodeBookPayload(const QString &payload);

    // --- Client core (api_service.cpp) ----------------------------------
    QCoro::Task<std::optional<QString>> _refreshToken();
    static bool _isAscii(const QString &text);
    bool isRefreshing() const { return _isRefreshing; }

private:
    // One call as the hooks see it. `path` is what the caller gave: relative
    // to the API base URL, or a full URL for the download host.
    struct Call
    {
        QByteArray method = "GET";
        QString path;
        QUrlQuery query;
        std::optional<QVariant> body; // JSON body; none sends no content
        int receiveTimeoutMs = kReceiveTimeoutMs;
        QByteArray authorization; // explicit header (refresh call, repeat)
        bool retried = false;     // the "_retried" flag: repeated once already
        ProgressCallback onProgress;
        // A successful reply's body is handed over as its bytes (Reply::body),
        // not read into a tree: a book's reply is mostly one long text.
        bool rawBody = false;
    };

    // What came back on the wire, before any hook looked at it.
    struct Outcome
    {
        int status = 0;  // 0: no reply
        QVariant data;   // decoded JSON (a text when the body is not JSON)
        QByteArray body; // instead of data for a successful raw-body call
        QString errorText;
        bool connectionFailure = false;
        bool ok() const { return errorText.isEmpty(); }
    };

    struct Reply
    {
        int status = 0;
        QVariant data;
        QByteArray body; // raw-body calls
    };

    ApiService();
    ApiService(const ApiService &) = delete;
    ApiService &operator=(const ApiService &) = delete;

    // The whole pipeline: request hook, transfer, error hook (with the
    // refresh and the one repeat). Throws ApiError.
    QCoro::Task<Reply> _fetch(Call call);
    QCoro::Task<Outcome> _transfer(const Call &call);
    void _applyRequestHook(Call &call);
    QUrl _urlFor(const Call &call) const;
    void _fireTokenInvalid(const QString &message);

    // A base URL may travel tokens only over TLS, or to this machine.
    static bool _isSafeBaseUrl(const QString &url);
    static QString _checkedBaseUrl(const QString &candidate, const QString &fallback,
                                   const QString &what);

    // Preferences access (tokens are kept protected by the store).
    QString _readPreference(const QString &key) const;
    void _writePreference(const QString &key, const QString &value);
    void _removePreference(const QString &key);

    // Refresh guard: every caller that finds a refresh in flight awaits
    // the same future and gets the same new token (or none).
    bool _isRefreshing = false;
    std::optional<QFuture<std::optional<QString>>> _refreshCompleter;

    // Sign-in polls in flight check these when their replies arrive.
    quint64 m_signInEpoch = 0;
    QSet<QString> m_abandonedSessions;

    std::unique_ptr<QNetworkAccessManager> m_network;
    QString m_baseUrl;
    QString m_downloadBaseUrl;
};
