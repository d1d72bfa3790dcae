/*
 * Keeps sign-in sessions in an unordered_map guarded by m_mutex. Every public call except the
 * constructor prunes expired sessions first, so an expired session acts as if it never existed. A
 * session moves from pending to confirmed once, through confirm, and leaves the map on the first
 * poll that sees it confirmed.
 */
#include "sign_in_sessions.h"

#include "crypto_tools.h"
#include "time_text.h"

#include <openssl/crypto.h>

// Seconds are widened to 64 bits before being scaled to microseconds, so large values do not
// overflow int.
SignInSessions::SignInSessions(int ttlSeconds)
    : m_ttlMicros(std::int64_t(ttlSeconds) * 1000000)
{}

void SignInSessions::prune(std::int64_t nowMicros)
{
    std::erase_if(m_sessions, [&](const auto &entry) {
        // A session ends exactly at its ttl: created at 0 with a ttl of 300 s, it is gone at
        // 300_000_000 µs.
        return entry.second.createdMicros + m_ttlMicros <= nowMicros;
    });
}

std::string SignInSessions::create()
{
    // Both random values are made before the lock is taken.
    const std::string id = CryptoTools::randomHex(16);
    std::string token = CryptoTools::randomHex(16);
    std::lock_guard lock(m_mutex);
    const std::int64_t now = TimeText::nowMicros();
    prune(now);
    m_sessions[id] = Session{now, std::move(token), std::nullopt};
    return id;
}

std::string SignInSessions::formToken(const std::string &sessionId)
{
    std::lock_guard lock(m_mutex);
    prune(TimeText::nowMicros());
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end() || it->second.userId)
        return {};
    return it->second.formToken;
}

bool SignInSessions::formTokenMatches(const std::string &sessionId, const std::string &token)
{
    const std::string expected = formToken(sessionId);
    // An empty expected token never matches, not even an empty one. Lengths are compared first
    // because CRYPTO_memcmp compares a fixed count of bytes, and its time does not depend on where
    // the bytes differ.
    return !expected.empty() && token.size() == expected.size() &&
           CRYPTO_memcmp(token.data(), expected.data(), expected.size()) == 0;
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
    // The first confirmation wins; later ones get AlreadyConfirmed and leave the user unchanged.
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
    // After this erase, a second poll of the same id answers Expired.
    m_sessions.erase(it);
    return {Status::Success, userId};
}
