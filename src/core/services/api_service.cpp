#include "services/api_service.h"

#include "models/data_error.h"
#include "models/map_reading.h"
#include "services/crypto_service.h"
#include "services/preferences.h"
#include "utils/build_config.h"
#include "utils/log.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

const QString kRefreshPath = QStringLiteral("/api/auth/refresh");
const QString kAuthPathPrefix = QStringLiteral("/api/auth/");

struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString exceptionText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&e))
        return api->describe();
    return QString::fromUtf8(e.what());
}

// Replies are JSON; a body that is not JSON is kept as its text.
QVariant decodeBody(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError)
        return document.toVariant();
    return QString::fromUtf8(body);
}

// Decoded bodies above this are refused; real replies, books included, stay far below.
constexpr qsizetype kMaxReplyBodyBytes = qsizetype(64) * 1024 * 1024;

// The body as the server meant it. Only gzip is asked for (see _transfer).
QByteArray decodeContent(const QByteArray &raw, const QByteArray &encoding)
{
    const QByteArray name = encoding.trimmed().toLower();
    if (name.isEmpty() || name == "identity")
        return raw;
    if (name != "gzip" && name != "x-gzip")
        throw std::runtime_error("unsupported Content-Encoding: " + name.left(40).toStdString());
    if (raw.isEmpty())
        return raw;
    try {
        return CryptoService::gunzip(raw, kMaxReplyBodyBytes);
    } catch (const CryptoError &e) {
        // Worded for payloads ("解密失败: why"); only the why applies to a reply body.
        const QString text = QString::fromUtf8(e.what());
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        throw std::runtime_error((colon < 0 ? text : text.mid(colon + 2)).toStdString());
    }
}

// Bytes kept free behind a body, so that a JSON reader may parse it in place.
constexpr qsizetype kBodyPadding = 64;

// Moves what the reply has received so far into `into`, sized on first use
// from the declared length: reading the body only at the end would hold it
// twice for a moment, in the reply and in the copy.
void takeAvailable(QByteArray &into, QNetworkReply &reply)
{
    const qint64 available = reply.bytesAvailable();
    if (available <= 0)
        return;
    if (into.capacity() == 0 && reply.hasRawHeader("Content-Length")) {
        const qint64 declared = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > 0 && declared <= kMaxReplyBodyBytes)
            into.reserve(qsizetype(declared) + kBodyPadding);
    }
    const qsizetype start = into.size();
    into.resize(start + qsizetype(available));
    const qint64 read = reply.read(into.data() + start, available);
    into.resize(start + qsizetype(std::max<qint64>(read, 0)));
}

bool isConnectionError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Userinfo could hold credentials; log lines show the address without it.
QString printable(const QString &url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo);
}

} // namespace

ApiService &ApiService::instance()
{
    // Never released: replies may still be in flight when the process ends.
    static ApiService *service = new ApiService;
    return *service;
}

ApiService::ApiService()
    : m_network(std::make_unique<QNetworkAccessManager>())
{
    resetForTests();
}

void ApiService::resetForTests()
{
    onTokenInvalid = nullptr;
    _isRefreshing = false;
    m_abandonedSessions.clear();
    _refreshCompleter.reset();
    m_baseUrl = _checkedBaseUrl(BuildConfig::apiBaseUrl(), {}, QStringLiteral("默认 BaseUrl"));
    m_downloadBaseUrl =
        _checkedBaseUrl(BuildConfig::downloadBaseUrl(), {}, QStringLiteral("下载 BaseUrl"));
    m_network->clearConnectionCache();
    m_network->clearAccessCache();
}

QCoro::Task<> ApiService::init()
{
    const QString custom = _readPreference(PrefKey::customBaseUrl).trimmed();
    if (!custom.isEmpty() && _isSafeBaseUrl(custom)) {
        m_baseUrl = custom;
        logLine(QStringLiteral("[ApiService] 读取自定义 BaseUrl: ") + printable(m_baseUrl));
    } else {
        if (!custom.isEmpty())
            _checkedBaseUrl(custom, m_baseUrl, QStringLiteral("自定义 BaseUrl"));
        logLine(QStringLiteral("[ApiService] 当前默认 BaseUrl: ") + printable(m_baseUrl));
    }
    co_return;
}

bool ApiService::_isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

bool ApiService::_isSafeBaseUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = parsed.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString ApiService::_checkedBaseUrl(const QString &candidate, const QString &fallback,
                                    const QString &what)
{
    if (_isSafeBaseUrl(candidate))
        return candidate;
    // Bearer tokens must never travel in the clear to another machine.
    logLine(QStringLiteral("[ApiService] 拒绝不安全的 ") + what +
            QStringLiteral("（仅允许 HTTPS，或本机地址上的 HTTP）: ") + printable(candidate));
    return fallback;
}

QString ApiService::_readPreference(const QString &key) const
{
    return Preferences::instance().optionalText(key).value_or(QString());
}

void ApiService::_writePreference(const QString &key, const QString &value)
{
    Preferences::instance().setText(key, value);
}

void ApiService::_removePreference(const QString &key)
{
    Preferences::instance().remove(key);
}

QUrl ApiService::_urlFor(const Call &call) const
{
    QUrl url;
    if (call.path.startsWith(QLatin1String("https://")) ||
        call.path.startsWith(QLatin1String("http://"))) {
        url = QUrl(call.path);
    } else if (!m_baseUrl.isEmpty()) {
        QString base = m_baseUrl;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const QString path =
            call.path.startsWith(QLatin1Char('/')) ? call.path : QLatin1Char('/') + call.path;
        url = QUrl(base + path);
    }
    if (!call.query.isEmpty())
        url.setQuery(call.query);
    return url;
}

void ApiService::_applyRequestHook(Call &call)
{
    if (call.path == kRefreshPath)
        return;
    const QString token = _readPreference(PrefKey::accessToken);
    if (token.isEmpty())
        return;
    if (_isAscii(token)) {
        call.authorization = "Bearer " + token.toLatin1();
        return;
    }
    // Such a token cannot be sent as a header; drop it so the user signs in again.
    logLine(QStringLiteral("[ApiService] 清除无效 token（含非 ASCII 字符）"));
    _removePreference(PrefKey::accessToken);
    call.authorization.clear();
}

QCoro::Task<ApiService::Outcome> ApiService::_transfer(const Call &call)
{
    Outcome outcome;
    const QUrl url = _urlFor(call);
    if (!url.isValid() || url.host().isEmpty()) {
        outcome.errorText = QStringLiteral("no usable server address");
        outcome.connectionFailure = true;
        co_return outcome;
    }

    QNetworkRequest request(url);
    // The transfer time-out aborts when no byte moves for that long: it is
    // the receive time-out. It also runs while connecting, so a receive
    // time-out below 10 s (the warm-up) bounds the connect phase too.
    request.setTransferTimeout(call.receiveTimeoutMs);
    // A redirect to another origin would carry the bearer token along.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    if (!call.authorization.isEmpty())
        request.setRawHeader("Authorization", call.authorization);
    // Asking for the encoding ourselves keeps the network layer from inflating the body: its
    // own inflation drops the length on the wire and takes a cut-off stream for a whole one.
    request.setRawHeader("Accept-Encoding", "gzip");

    QNetworkReply *rawReply = nullptr;
    if (call.method == "GET") {
        rawReply = m_network->get(request);
    } else {
        QByteArray payload;
        if (call.body) {
            payload = QJsonDocument::fromVariant(*call.body).toJson(QJsonDocument::Compact);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
        }
        rawReply = m_network->sendCustomRequest(request, call.method, payload);
    }
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(rawReply);

    // Connect time-out: the request must be on the wire within 10 s, while
    // slow replies are governed by the (per-call) transfer time-out above.
    bool connectTimedOut = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, rawReply, [&connectTimedOut, rawReply] {
        connectTimedOut = true;
        rawReply->abort();
    });
    QObject::connect(rawReply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    connectTimer.start(kConnectTimeoutMs);

    // Counted here because an aborted reply no longer hands out what it had received.
    qint64 bodyBytes = 0;
    QObject::connect(
        rawReply, &QNetworkReply::downloadProgress, rawReply,
        [&bodyBytes, onProgress = call.onProgress, rawReply](qint64 received, qint64 total) {
            bodyBytes = received;
            if (!onProgress)
                return;
            // When a reply without a declared length ends, the network layer
            // reports it as complete (total = received); its size was never
            // known, so it stays unknown.
            if (!rawReply->hasRawHeader("Content-Length"))
                total = -1;
            onProgress(received, total);
        });

    QByteArray received;
    const QMetaObject::Connection draining =
        QObject::connect(rawReply, &QIODevice::readyRead, rawReply,
                         [&received, rawReply] { takeAvailable(received, *rawReply); });

    co_await rawReply;
    connectTimer.stop();
    QObject::disconnect(draining);
    takeAvailable(received, *rawReply);

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.status = status.isValid() ? status.toInt() : 0;
    const QByteArray raw = std::move(received);
    bodyBytes = std::max(bodyBytes, qint64(raw.size()));
    const QNetworkReply::NetworkError error = rawReply->error();
    QByteArray content;
    QString undecodable;
    try {
        content = decodeContent(raw, rawReply->rawHeader("Content-Encoding"));
    } catch (const std::exception &e) {
        undecodable = QString::fromUtf8(e.what());
    }

    if (outcome.status >= 200 && outcome.status < 300) {
        // A success status says nothing about the body that follows it. The network layer
        // reports a connection lost or stalled after the headers as an error beside the
        // status, or (Qt 6.4) sometimes not at all: then only the declared length, or a
        // compressed stream that stops short, tells.
        const qint64 declared =
            rawReply->hasRawHeader("Content-Length")
                ? rawReply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                : -1;
        const bool truncated = declared >= 0 && qint64(raw.size()) < declared;
        if (error == QNetworkReply::NoError && !truncated && undecodable.isEmpty()) {
            if (call.rawBody)
                outcome.body = std::move(content);
            else
                outcome.data = decodeBody(content);
            co_return outcome;
        }
        outcome.status = 0;
        if (error == QNetworkReply::NoError && !truncated) {
            outcome.errorText = QStringLiteral("unreadable reply body (%1)").arg(undecodable);
        } else {
            QString reason;
            if (error == QNetworkReply::NoError)
                reason = QStringLiteral("connection ended early");
            else if (error == QNetworkReply::OperationCanceledError && !connectTimedOut)
                reason = QStringLiteral("no data received for %1 ms").arg(call.receiveTimeoutMs);
            else
                reason = rawReply->errorString();
            outcome.errorText = declared >= 0
                                    ? QStringLiteral("reply cut off after %1 of %2 bytes (%3)")
                                          .arg(bodyBytes)
                                          .arg(declared)
                                          .arg(reason)
                                    : QStringLiteral("reply cut off after %1 bytes (%2)")
                                          .arg(bodyBytes)
                                          .arg(reason);
        }
        outcome.connectionFailure = true;
        co_return outcome;
    }
    outcome.data = decodeBody(content);

    if (outcome.status != 0) {
        const QVariantMap body = outcome.data.toMap();
        QString message = MapReading::anyAsText(body.value(QStringLiteral("message")));
        if (message.isEmpty())
            message = rawReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (message.isEmpty())
            message = rawReply->errorString();
        outcome.errorText = message;
        co_return outcome;
    }

    if (connectTimedOut) {
        outcome.errorText =
            QStringLiteral("connect timed out after %1 s").arg(kConnectTimeoutMs / 1000);
        outcome.connectionFailure = true;
    } else if (error == QNetworkReply::OperationCanceledError) {
        // Nothing else cancels a reply: the transfer time-out fired.
        outcome.errorText = QStringLiteral("no data received for %1 ms").arg(call.receiveTimeoutMs);
    } else {
        outcome.errorText = rawReply->errorString();
        outcome.connectionFailure = isConnectionError(error);
    }
    if (outcome.errorText.isEmpty())
        outcome.errorText = QStringLiteral("request failed");
    co_return outcome;
}

QCoro::Task<ApiService::Reply> ApiService::_fetch(Call call)
{
    _applyRequestHook(call);
    Outcome outcome = co_await _transfer(call);
    // Moved on: a body shared with a copy would be copied again when written to.
    if (outcome.ok())
        co_return Reply{outcome.status, std::move(outcome.data), std::move(outcome.body)};

    // Error hook.
    if (outcome.connectionFailure) {
        logLine(QStringLiteral("[ApiService] ❌ 服务器连接失败/DNS解析错误: ") + outcome.errorText +
                QStringLiteral(", Target BaseUrl: ") + printable(m_baseUrl));
    }
    const ApiError firstError(outcome.status, outcome.errorText);
    const bool authPath = call.path.startsWith(kAuthPathPrefix);

    if (outcome.status == 401 && !authPath && !call.retried) {
        logLine(QStringLiteral("[ApiService] access token 过期 (401, ") + call.path +
                QStringLiteral(")，尝试刷新..."));
        std::optional<QString> token;
        const QString current = _readPreference(PrefKey::accessToken);
        if (!_isRefreshing && !current.isEmpty() && _isAscii(current) &&
            call.authorization != "Bearer " + current.toLatin1()) {
            // The call went out before its token was replaced (by a refresh that has
            // ended since, or a new sign-in): the expiry has been dealt with already,
            // and refreshing again would only replace the token the others now use.
            token = current;
        } else {
            token = co_await _refreshToken();
        }
        if (token) {
            Call repeat = call;
            repeat.authorization = "Bearer " + token->toUtf8();
            repeat.retried = true;
            std::optional<QString> repeatFailure;
            try {
                co_return co_await _fetch(std::move(repeat));
            } catch (const std::exception &e) {
                repeatFailure = exceptionText(e);
            }
            logLine(QStringLiteral("[ApiService] 重试请求仍失败: ") + *repeatFailure);
            throw firstError;
        }
        logLine(QStringLiteral("[ApiService] refresh token 也已过期，触发登出"));
        _fireTokenInvalid(QStringLiteral("登录已过期，请重新登录"));
    }

    if (outcome.status == 403 && !authPath) {
        logLine(QStringLiteral("[ApiService] 登录状态无效 (403, ") + call.path +
                QStringLiteral(")，触发登出"));
        _fireTokenInvalid(QStringLiteral("登录状态无效，请重新登录"));
    }
    throw firstError;
}

void ApiService::_fireTokenInvalid(const QString &message)
{
    if (!onTokenInvalid)
        return;
    const auto callback = std::move(onTokenInvalid);
    onTokenInvalid = nullptr;
    callback(message);
}

QCoro::Task<std::optional<QString>> ApiService::_refreshToken()
{
    if (_isRefreshing && _refreshCompleter) {
        const QFuture<std::optional<QString>> inFlight = *_refreshCompleter;
        co_return co_await inFlight;
    }

    _isRefreshing = true;
    QPromise<std::optional<QString>> completer;
    completer.start();
    _refreshCompleter = completer.future();

    std::optional<QString> result;
    const QString refreshToken = _readPreference(PrefKey::refreshToken);
    if (refreshToken.isEmpty()) {
        logLine(QStringLiteral("[ApiService] 无 refresh token，无法刷新"));
    } else {
        try {
            Call call;
            call.method = "POST";
            call.path = kRefreshPath;
            call.authorization = "Bearer " + refreshToken.toUtf8();
            const Reply reply = co_await _fetch(std::move(call));
            const QVariant token = reply.data.toMap().value(QStringLiteral("access_token"));
            if (token.typeId() != QMetaType::QString)
                throw DataError(QStringLiteral("refresh reply has no text access_token"));
            _writePreference(PrefKey::accessToken, token.toString());
            logLine(QStringLiteral("[ApiService] access token 已刷新"));
            result = token.toString();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[ApiService] refresh token 失败: ") + exceptionText(e));
        }
    }

    completer.addResult(result);
    completer.finish();
    _isRefreshing = false;
    _refreshCompleter.reset();
    co_return result;
}

QCoro::Task<bool> ApiService::warmupNetwork(int timeoutSeconds)
{
    try {
        Call call;
        call.path = QStringLiteral("/api/books");
        call.receiveTimeoutMs = timeoutSeconds * 1000;
        const Reply reply = co_await _fetch(std::move(call));
        co_return reply.status == 200;
    } catch (const std::exception &e) {
        logLine(
            QStringLiteral("[ApiService] 预热网络请求未成功（可能处于权限弹窗中或连接失败）: ") +
            exceptionText(e));
    } catch (...) {
        logLine(QStringLiteral(
            "[ApiService] 预热网络请求未成功（可能处于权限弹窗中或连接失败）: unknown error"));
    }
    co_return false;
}
