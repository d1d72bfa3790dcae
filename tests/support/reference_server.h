#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Options of one loopback run of lexdrill-server.
struct ReferenceServerOptions
{
    int accessTtlSeconds = 3600;
    int sessionTtlSeconds = 300;
    // Empty: the small fixture catalogue of the suites (tests/fixtures/catalogue_small).
    QString catalogueDir;
    // Handed to the server as LEXDRILL_PAYLOAD_KEY; an empty text leaves the variable unset.
    QString payloadKey = QStringLiteral("TestPayloadKey0123456789abcdefgh");
    bool testControls = true;
    // Keeps the server's request log for waitForLog instead of passing it to stderr.
    bool captureLog = false;
    // Drops the request log (for suites that send thousands of requests).
    bool discardLog = false;
    QStringList extraArguments;
};

// Starts lexdrill-server on a free loopback port with a temporary data folder and stops it
// again on destruction. The constructor returns once the server has announced its port and
// throws std::runtime_error when it cannot start.
class ReferenceServer
{
public:
    explicit ReferenceServer(ReferenceServerOptions options = {});
    ~ReferenceServer();

    ReferenceServer(const ReferenceServer &) = delete;
    ReferenceServer &operator=(const ReferenceServer &) = delete;

    QString baseUrl() const; // "http://127.0.0.1:PORT", serves the API and the downloads
    quint16 port() const { return m_port; }
    QString dataDir() const { return m_dataDir.path(); }
    QByteArray payloadKey() const { return m_options.payloadKey.toUtf8(); }

    // Points the app of this test process at the server: LEXDRILL_API_BASE_URL,
    // LEXDRILL_DOWNLOAD_BASE_URL and LEXDRILL_PAYLOAD_KEY. The previous values come back
    // when the server object is destroyed.
    void exportClientEnvironment();

    // Blocking helpers for arranging a scene from a test (they do not run an event loop).
    struct Reply
    {
        int status = 0; // 0 when no reply arrived
        QByteArray body;
        QJsonObject json() const;
    };
    Reply get(const QString &path, const QByteArray &bearerToken = {}) const;
    Reply post(const QString &path, const QByteArray &jsonBody,
               const QByteArray &bearerToken = {}) const;
    // POST /__test/<name> with a JSON object (needs testControls).
    QJsonObject control(const QString &name, const QJsonObject &body = {}) const;

    // Confirms a sign-in session as the browser does: loads the confirmation page for its
    // form token, then posts the form with the nickname and password (a new nickname's
    // account gets that password). The reply is the post's.
    Reply confirmSignIn(const QString &sessionId, const QString &nickname,
                        const QString &password = defaultPassword()) const;
    // The form token on the confirmation page of a pending session; empty otherwise.
    QByteArray formToken(const QString &sessionId) const;
    static QString defaultPassword() { return QStringLiteral("test-password"); }

    qint64 processId() const;
    // With captureLog: reads the request log until it holds `needle` or the time is up,
    // and returns all of it so far.
    QByteArray waitForLog(const QByteArray &needle, int timeoutMs = 10000);

    static QString binaryPath();          // empty when the build has no server
    static QString fixtureCatalogueDir(); // tests/fixtures/catalogue_small
    static QString demoCatalogueDir();    // server/catalogue

private:
    void restoreClientEnvironment();

    ReferenceServerOptions m_options;
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QByteArray m_log;
    bool m_exported = false;
    QList<QPair<QByteArray, QByteArray>> m_savedEnvironment;
};
