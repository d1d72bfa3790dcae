#include "sign_in_sessions.h"

#include "crypto_tools.h"
#include "time_text.h"

SignInSessions::SignInSessions(int ttlSeconds)
    : m_ttlMicros(std::int64_t(ttlSeconds) * 1000000)
{}

void SignInSessions::prune(std::int64_t nowMicros)
{
    std::erase_if(m_sessions, [&](const auto &entry) {
        return entry.second.createdMicros + m_ttlMicros <= nowMicros;
    });
}

std::string SignInSessions::create()
{
    const std::string id = CryptoTools::randomHex(16);
    std::lock_guard lock(m_mutex);
    const std::int64_t now = TimeText::nowMicros();
    prune(now);
    m_sessions[id] = Session{now, std::nullopt};
    return id;
}

SignInSessions::State SignInSessions::state(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    prune(TimeText::nowMicros());
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return State::Unknown;
    return it->second.userId ? State::Confirmed : State::Pending;
}

SignInSessions::ConfirmResult SignInSessions::confirm(const std::string &sessionId,
                                                      std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    prune(TimeText::nowMicros());
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return ConfirmResult::Unknown;
    if (it->second.userId)
        return ConfirmResult::AlreadyConfirmed;
    it->second.userId = userId;
    return ConfirmResult::Confirmed;
}

SignInSessions::Status SignInSessions::poll(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    prune(TimeText::nowMicros());
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return {Status::Expired, 0};
    if (!it->second.userId)
        return {Status::Pending, 0};
    const std::int64_t userId = *it->second.userId;
    m_sessions.erase(it);
    return {Status::Success, userId};
}
