#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// The QR sign-in stand-in: a session is created by the app, confirmed from the browser page
// with a nickname and password, and handed out once to the app's status poll. Memory only.
// Each session has a form token that only its confirmation page shows: the session id
// travels in the QR code, but a confirmation must also prove it came from that page.
class SignInSessions
{
public:
    explicit SignInSessions(int ttlSeconds);

    std::string create();

    enum class ConfirmResult { Confirmed, Unknown, AlreadyConfirmed };
    ConfirmResult confirm(const std::string &sessionId, std::int64_t userId);
    enum class State { Unknown, Pending, Confirmed }; // Unknown also covers expired
    State state(const std::string &sessionId);
    // The form token of a pending session; empty when the session is not pending.
    std::string formToken(const std::string &sessionId);
    bool formTokenMatches(const std::string &sessionId, const std::string &token);

    struct Status
    {
        enum Kind { Pending, Success, Expired } kind = Expired;
        std::int64_t userId = 0; // for Success
    };
    // A confirmed session answers Success once and is then forgotten.
    Status poll(const std::string &sessionId);

private:
    struct Session
    {
        std::int64_t createdMicros = 0;
        std::string formToken;
        std::optional<std::int64_t> userId;
    };
    // Drops expired sessions; the caller holds the mutex.
    void prune(std::int64_t nowMicros);

    std::mutex m_mutex;
    std::int64_t m_ttlMicros;
    std::unordered_map<std::string, Session> m_sessions;
};
