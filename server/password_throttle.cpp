/*
 * Keeps wrong-password counts per user id under one mutex: after five failures, an account stays
 * locked until 60 seconds after its last failure, and a success clears its entry. Old entries are
 * pruned only once the map holds more than 10000.
 */
#include "password_throttle.h"

#include "time_text.h"

namespace {

constexpr std::size_t kPruneAbove = 10000;

} // namespace

void PasswordThrottle::prune(std::int64_t nowMicros)
{
    if (m_entries.size() <= kPruneAbove)
        return;
    std::erase_if(m_entries, [&](const auto &entry) {
        return entry.second.lastMicros + kLockMicros <= nowMicros;
    });
}

bool PasswordThrottle::locked(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(userId);
    // Example: the fifth failure at time t locks the account until t+60s; a failure arriving after
    // that restarts the count at one.
    return it != m_entries.end() && it->second.failures >= kFreeFailures &&
           it->second.lastMicros + kLockMicros > TimeText::nowMicros();
}

void PasswordThrottle::failed(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t now = TimeText::nowMicros();
    prune(now);
    Entry &entry = m_entries[userId];
    // A failure after the lock has run out starts a fresh count.
    if (entry.lastMicros + kLockMicros <= now)
        entry.failures = 0;
    ++entry.failures;
    entry.lastMicros = now;
}

void PasswordThrottle::succeeded(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(userId);
}
