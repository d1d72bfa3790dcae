#include "server_app.h"

#include "connection_pool.h"
#include "json_tools.h"
#include "log_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using nlohmann::json;

// Connections beyond this wait for a thread; each holds one at most for the header
// time-out while its request is incomplete.
constexpr std::size_t kMaxConnectionThreads = 256;

void logLine(const std::string &line)
{
    // One write per line keeps lines from different workers whole.
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Set by the pre-routing step for the request this worker thread is handling (the library
// routes and handles a request on one thread): its reply goes out chunked.
thread_local bool t_sendChunked = false;

// Hands the finished body to the library as a chunked stream, so the reply carries no
// Content-Length. Several chunks, so that the client sees a reply arrive in pieces.
constexpr std::size_t kChunkBytes = 64 * 1024;

void sendChunked(httplib::Response &res)
{
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    if (type.empty())
        type = "application/octet-stream";
    res.set_chunked_content_provider(type, [body](std::size_t offset, httplib::DataSink &sink) {
        const std::size_t length =
            std::min(kChunkBytes, body->size() - std::min(offset, body->size()));
        if (length > 0 && !sink.write(body->data() + offset, length))
            return false;
        if (offset + length >= body->size())
            sink.done();
        return true;
    });
}

// A request answered before its body was read leaves the body on the connection, where it
// would be taken for the next request: such a connection is closed after the reply.
void closeIfBodyUnread(const httplib::Request &req, httplib::Response &res)
{
    const std::string length = req.get_header_value("Content-Length");
    if ((length.empty() || length == "0") && !req.has_header("Transfer-Encoding"))
        return;
    res.set_header("Connection", "close");
    HttpServer::closeAfterReply();
}

json defaultAnnouncement(const std::string &catalogueDir)
{
    json data{{"enabled", false}, {"title", ""}, {"content", ""}};
    const std::filesystem::path path = std::filesystem::path(catalogueDir) / "announcement.json";
    std::ifstream in(path);
    if (in) {
        const json configured = json::parse(in, nullptr, false);
        if (configured.is_object()) {
            for (const char *key : {"enabled", "title", "content"}) {
                if (configured.contains(key))
                    data[key] = configured[key];
            }
        } else {
            logLine("[lexdrill-server] ignoring malformed " + path.string());
        }
    }
    return json{{"code", 0}, {"data", data}};
}

} // namespace

ServerApp::ServerApp(const ServerOptions &options, ServerStore &store, const Catalogue &catalogue,
                     const PayloadCipher &cipher)
    : m_options(options)
    , m_store(store)
    , m_catalogue(catalogue)
    , m_cipher(cipher)
    , m_auth(store, options.accessTtlSeconds)
    , m_sessions(options.sessionTtlSeconds)
    , m_hostCheck(options.bindAddress, options.allowedHosts)
    , m_controls(options.testControls)
    , m_announcement(defaultAnnouncement(options.catalogueDir))
{
    installPlumbing();
    installAuthRoutes();
    installUserRoutes();
    installSyncRoutes();
    installBookRoutes();
    if (m_options.testControls)
        installTestRoutes();
}

int ServerApp::bind()
{
    if (m_options.port == 0)
        m_port = m_http.bind_to_any_port(m_options.bindAddress);
    else
        m_port = m_http.bind_to_port(m_options.bindAddress, m_options.port) ? m_options.port : -1;
    m_hostCheck.setPort(m_port);
    return m_port;
}

void ServerApp::run()
{
    m_http.listen_after_bind();
}

void ServerApp::stop()
{
    m_http.stop();
}

std::string ServerApp::publicBaseUrl() const
{
    const std::string &host = m_options.bindAddress;
    const bool anyAddress = host == "0.0.0.0" || host == "::" || host.empty();
    const bool ipv6 = host.find(':') != std::string::npos && !anyAddress;
    return "http://" +
           (anyAddress ? std::string("127.0.0.1")
            : ipv6     ? "[" + host + "]"
                       : host) +
           ":" + std::to_string(m_port);
}

void ServerApp::reply(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(JsonTools::dump(body), "application/json; charset=utf-8");
}

httplib::Server::Handler ServerApp::guarded(Handler handler)
{
    return [handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        try {
            handler(req, res);
            if (t_sendChunked)
                sendChunked(res);
        } catch (const HttpError &error) {
            reply(res, error.status, json{{"message", error.what()}});
        } catch (const json::exception &error) {
            // Type errors while reading a request body are the sender's fault.
            reply(res, 400, json{{"message", std::string("bad request: ") + error.what()}});
        } catch (const std::exception &error) {
            logLine("[lexdrill-server] error in " + LogText::escaped(req.path) + ": " +
                    LogText::escaped(error.what()));
            reply(res, 500, json{{"message", "internal error"}});
        }
    };
}

std::int64_t ServerApp::requireUser(const httplib::Request &req)
{
    return m_auth.requireUser(req.get_header_value("Authorization"));
}

void ServerApp::installPlumbing()
{
    m_http.new_task_queue = [] {
        return new ConnectionPool(kMaxConnectionThreads);
    };
    m_http.set_payload_max_length(kMaxBodyBytes);
    m_http.setHeaderTimeout(std::chrono::seconds(m_options.headerTimeoutSeconds));
    // Headers and body go out in separate writes; without this the body of a small reply
    // waits for the client's delayed acknowledgement of the headers (tens of milliseconds).
    m_http.set_tcp_nodelay(true);

    // Method, path (never the query or headers, which may carry secrets) and status. The
    // path arrives percent-decoded, so it is escaped to stay on its line.
    m_http.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        logLine("[lexdrill-server] " + LogText::escaped(req.method) + " " +
                LogText::escaped(req.path) + " " + std::to_string(res.status));
    });

    // Runs after the headers and before the body is read.
    m_http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        t_sendChunked = false;
        if (!admit(req, res)) {
            closeIfBodyUnread(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!m_options.testControls)
            return httplib::Server::HandlerResponse::Unhandled;
        const TestControls::Decision decision = m_controls.onRequest(req.path);
        t_sendChunked = decision.chunked;
        if (decision.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(decision.delayMs));
        switch (decision.action) {
        case TestControls::Action::None:
            return httplib::Server::HandlerResponse::Unhandled;
        case TestControls::Action::Fail:
            res.status = decision.status;
            res.set_content(decision.body, "application/json; charset=utf-8");
            closeIfBodyUnread(req, res);
            return httplib::Server::HandlerResponse::Handled;
        case TestControls::Action::Close:
            logLine("[lexdrill-server] " + LogText::escaped(req.method) + " " +
                    LogText::escaped(req.path) + " closed without reply");
            HttpServer::dropConnection();
            res.status = 500;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Replies the library makes itself (no route, body too large, unreadable request) get the
    // same {"message": ...} shape as ours.
    m_http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            if (res.status == 413)
                reply(res, 400, json{{"message", "request body too large"}});
            else if (res.body.empty())
                reply(res, res.status,
                      json{{"message", res.status == 404 ? "not found" : "request failed"}});
            return httplib::Server::HandlerResponse::Handled;
        }));

    m_http.set_exception_handler(
        [](const httplib::Request &req, httplib::Response &res, std::exception_ptr) {
            logLine("[lexdrill-server] unexpected failure in " + LogText::escaped(req.path));
            reply(res, 500, json{{"message", "internal error"}});
        });
}

bool ServerApp::admit(const httplib::Request &req, httplib::Response &res)
{
    if (!m_hostCheck.allows(req.get_header_value("Host"))) {
        reply(res, 421, json{{"message", "this server does not answer to that host name"}});
        return false;
    }
    // The HTTP library would inflate such a body with no limit of its own: the body limit
    // applies to the bytes on the wire. The app never compresses what it sends.
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
        reply(res, 415, json{{"message", "compressed request bodies are not accepted"}});
        return false;
    }
    return true;
}
