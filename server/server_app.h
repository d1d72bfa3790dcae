#pragma once

#include "auth_service.h"
#include "catalogue.h"
#include "host_check.h"
#include "http_server.h"
#include "password_throttle.h"
#include "server_options.h"
#include "server_store.h"
#include "sign_in_sessions.h"
#include "test_controls.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>

// The HTTP face of the server: routes, access checks, request log and test controls.
class ServerApp
{
public:
    ServerApp(const ServerOptions &options, ServerStore &store, const Catalogue &catalogue,
              const PayloadCipher &cipher);

    // Binds to the configured address and port; returns the port, or -1 when binding failed.
    int bind();
    void run(); // serves until stop()
    void stop();

    static constexpr std::size_t kMaxBodyBytes = 32 * 1024 * 1024;

private:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    // Wraps a handler so that every failure becomes a JSON reply and none escapes.
    static httplib::Server::Handler guarded(Handler handler);
    static void reply(httplib::Response &res, int status, const nlohmann::json &body);
    std::int64_t requireUser(const httplib::Request &req);
    // Refuses a request for another host name or with a compressed body; false when it
    // answered the request itself.
    bool admit(const httplib::Request &req, httplib::Response &res);
    // The account a confirmation signs in to, after its password was checked or chosen.
    std::int64_t confirmAccount(const std::string &nickname, const std::string &password);
    std::string publicBaseUrl() const;

    void installPlumbing();
    void installAuthRoutes();
    void installUserRoutes();
    void installSyncRoutes();
    void installBookRoutes();
    void installTestRoutes();

    // Sign-in stand-in
    void createSession(const httplib::Request &req, httplib::Response &res);
    void sessionStatus(const httplib::Request &req, httplib::Response &res);
    void confirmPage(const httplib::Request &req, httplib::Response &res);
    void confirmSession(const httplib::Request &req, httplib::Response &res);
    void refreshToken(const httplib::Request &req, httplib::Response &res);

    // Learner data
    void profile(const httplib::Request &req, httplib::Response &res);
    void setCurrentBook(const httplib::Request &req, httplib::Response &res);
    void getSettings(const httplib::Request &req, httplib::Response &res);
    void setSetting(const httplib::Request &req, httplib::Response &res);
    void deleteAccount(const httplib::Request &req, httplib::Response &res);
    void syncProgress(const httplib::Request &req, httplib::Response &res);
    void syncStudyLogs(const httplib::Request &req, httplib::Response &res);

    // Books and the public endpoints
    void downloadBook(const httplib::Request &req, httplib::Response &res);
    void bookSupplement(const httplib::Request &req, httplib::Response &res);
    void announcement(const httplib::Request &req, httplib::Response &res);
    void analyticsPing(const httplib::Request &req, httplib::Response &res);

    const ServerOptions &m_options;
    ServerStore &m_store;
    const Catalogue &m_catalogue;
    const PayloadCipher &m_cipher;
    AuthService m_auth;
    SignInSessions m_sessions;
    PasswordThrottle m_throttle;
    HostCheck m_hostCheck;
    TestControls m_controls;
    int m_port = 0;

    std::mutex m_announcementMutex;
    nlohmann::json m_announcement;

    HttpServer m_http;
};
