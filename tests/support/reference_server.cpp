/*
 * Runs lexdrill-server as a child process for tests. The constructor builds the command line and
 * environment, starts the server on port 0 and reads its first stdout line to learn the port it
 * chose; the destructor restores any exported client environment and stops the process. get, post
 * and control make blocking loopback HTTP calls through cpp-httplib when the build defines
 * LEXDRILL_SERVER_BINARY, and otherwise return an empty Reply with status 0.
 */
#include "support/reference_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>

#ifdef LEXDRILL_SERVER_BINARY
#include <httplib.h>
#endif

#include <stdexcept>

namespace {

// The text after this prefix on the first stdout line is the decimal port.
constexpr char kListeningPrefix[] = "listening on http://127.0.0.1:";
// One budget, used both for process start and for waiting on the announcement line.
constexpr int kStartTimeoutMs = 30000;

QString sourceTestsDir()
{
    // Given by the build rather than taken from __FILE__, which a compiler
    // cache may rewrite to a path relative to the build folder.
    return QStringLiteral(LEXDRILL_TESTS_SOURCE_DIR);
}

#ifdef LEXDRILL_SERVER_BINARY
httplib::Headers authHeaders(const QByteArray &bearerToken)
{
    httplib::Headers headers;
    // An empty token sends no Authorization header, which gives anonymous requests.
    if (!bearerToken.isEmpty())
        headers.emplace("Authorization", "Bearer " + bearerToken.toStdString());
    return headers;
}

ReferenceServer::Reply toReply(const httplib::Result &result)
{
    ReferenceServer::Reply reply;
    // A request that got no response (refused or timed out) leaves the Reply defaults: status 0
    // and an empty body.
    if (result) {
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
    }
    return reply;
}
#endif

} // namespace

ReferenceServer::ReferenceServer(ReferenceServerOptions options)
    : m_options(std::move(options))
{
    const QString binary = binaryPath();
    // Checked before anything is started. ServerSuite checks binaryPath itself so that it can skip
    // instead of reaching this throw.
    if (binary.isEmpty())
        throw std::runtime_error("lexdrill-server is not part of this build");
    // The temporary folder is created when the member is constructed; isValid is false if it could
    // not be made.
    if (!m_dataDir.isValid())
        throw std::runtime_error("cannot create a data folder for lexdrill-server");

    // Port 0 lets the server pick a free port, which it then reports on stdout.
    QStringList arguments{QStringLiteral("--data"),
                          m_dataDir.path(),
                          QStringLiteral("--port"),
                          QStringLiteral("0"),
                          QStringLiteral("--catalogue"),
                          m_options.catalogueDir.isEmpty() ? fixtureCatalogueDir()
                                                           : m_options.catalogueDir,
                          QStringLiteral("--access-ttl"),
                          QString::number(m_options.accessTtlSeconds),
                          QStringLiteral("--session-ttl"),
                          QString::number(m_options.sessionTtlSeconds)};
    if (m_options.testControls)
        arguments << QStringLiteral("--test-controls");
    arguments << m_options.extraArguments;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited value is removed first, so an empty payloadKey really leaves the variable
    // unset. Without this, the server would inherit the value that exportClientEnvironment may
    // already have put into this process.
    environment.remove(QStringLiteral("LEXDRILL_PAYLOAD_KEY"));
    if (!m_options.payloadKey.isEmpty())
        environment.insert(QStringLiteral("LEXDRILL_PAYLOAD_KEY"), m_options.payloadKey);

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    // The request log goes to the suite's own stderr, so a failing test shows what the
    // server saw; stdout carries only the "listening on" line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(binary, arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        throw std::runtime_error("cannot start lexdrill-server: " +
                                 m_process->errorString().toStdString());

    // A single deadline shared by all reads, so several partial reads together get 30 s rather
    // than 30 s each.
    QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray output;
    // Output can arrive in pieces, so chunks are gathered until a full line is present.
    while (!output.contains('\n')) {
        if (!m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            // Telling apart a silent server from one that has exited chooses the message.
            // waitForFinished after kill makes exitCode meaningful.
            const bool running = m_process->state() == QProcess::Running;
            m_process->kill();
            m_process->waitForFinished();
            throw std::runtime_error(running ? "lexdrill-server did not announce its port"
                                             : "lexdrill-server exited with status " +
                                                   std::to_string(m_process->exitCode()));
        }
        output += m_process->readAllStandardOutput();
    }
    // Only the first line counts; trimmed drops a trailing carriage return.
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    bool ok = false;
    if (line.startsWith(kListeningPrefix))
        m_port = line.mid(int(sizeof(kListeningPrefix)) - 1).toUShort(&ok);
    if (!ok || m_port == 0)
        throw std::runtime_error("unexpected first line from lexdrill-server: " +
                                 line.toStdString());
}

ReferenceServer::~ReferenceServer()
{
    // Restored first, so later tests in the same process stop pointing at a server that is going
    // away.
    restoreClientEnvironment();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // terminate lets the server shut down on its own; kill follows if it is still running
        // after 5 s.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }
}

QString ReferenceServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void ReferenceServer::exportClientEnvironment()
{
    static const char *const names[] = {"LEXDRILL_API_BASE_URL", "LEXDRILL_DOWNLOAD_BASE_URL",
                                        "LEXDRILL_PAYLOAD_KEY"};
    // Previous values are saved only on the first call, because a second call would otherwise
    // record this server's own values as the ones to restore.
    if (!m_exported) {
        for (const char *name : names)
            m_savedEnvironment.append({QByteArray(name), qgetenv(name)});
        m_exported = true;
    }
    qputenv("LEXDRILL_API_BASE_URL", baseUrl().toUtf8());
    qputenv("LEXDRILL_DOWNLOAD_BASE_URL", baseUrl().toUtf8());
    qputenv("LEXDRILL_PAYLOAD_KEY", payloadKey());
}

void ReferenceServer::restoreClientEnvironment()
{
    if (!m_exported)
        return;
    for (const auto &[name, value] : m_savedEnvironment) {
        // qgetenv returns an empty value for an unset variable, so a variable that was unset, or
        // set but empty, ends up unset.
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    m_savedEnvironment.clear();
    m_exported = false;
}

ReferenceServer::Reply ReferenceServer::get(const QString &path,
                                            const QByteArray &bearerToken) const
{
#ifndef LEXDRILL_SERVER_BINARY
    // Without the server binary, this returns the same status-0 Reply as a request that got no
    // response.
    Q_UNUSED(path);
    Q_UNUSED(bearerToken);
    return {};
#else
    // A new client per call, with a 30 s read timeout. It blocks the calling thread and runs no Qt
    // event loop.
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    return toReply(client.Get(path.toStdString(), authHeaders(bearerToken)));
#endif
}

ReferenceServer::Reply ReferenceServer::post(const QString &path, const QByteArray &jsonBody,
                                             const QByteArray &bearerToken) const
{
#ifndef LEXDRILL_SERVER_BINARY
    Q_UNUSED(path);
    Q_UNUSED(jsonBody);
    Q_UNUSED(bearerToken);
    return {};
#else
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    return toReply(client.Post(path.toStdString(), authHeaders(bearerToken), jsonBody.toStdString(),
                               "application/json"));
#endif
}

QJsonObject ReferenceServer::control(const QString &name, const QJsonObject &body) const
{
    // An empty body object is sent as the compact JSON "{}".
    const Reply reply =
        post(QStringLiteral("/__test/") + name, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Any status other than 200 throws, carrying the server's body so the failure shows the
    // server's reason.
    if (reply.status != 200)
        throw std::runtime_error("test control " + name.toStdString() + " answered " +
                                 std::to_string(reply.status) + ": " + reply.body.toStdString());
    return reply.json();
}

QJsonObject ReferenceServer::Reply::json() const
{
    // A body that is not a JSON object yields an empty object.
    return QJsonDocument::fromJson(body).object();
}

QString ReferenceServer::binaryPath()
{
#ifdef LEXDRILL_SERVER_BINARY
    return QString::fromUtf8(LEXDRILL_SERVER_BINARY);
#else
    return {};
#endif
}

QString ReferenceServer::fixtureCatalogueDir()
{
    return QDir::cleanPath(sourceTestsDir() + QStringLiteral("/fixtures/catalogue_small"));
}

QString ReferenceServer::demoCatalogueDir()
{
#ifdef LEXDRILL_CATALOGUE_DIR
    return QString::fromUtf8(LEXDRILL_CATALOGUE_DIR);
#else
    // Without a catalogue location from the build, the path resolves to the server folder beside
    // the tests source folder; cleanPath folds the "..".
    return QDir::cleanPath(sourceTestsDir() + QStringLiteral("/../server/catalogue"));
#endif
}
