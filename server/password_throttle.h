#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

// Slows down password guessing on the confirmation page: after a few wrong passwords for
// one account, further attempts on it are refused for a while. Memory only and bounded.
class PasswordThrottle
{
public:
    static constexpr int kFreeFailures = 5;
    static constexpr std::int64_t kLockMicros = 60LL * 1000000;

    bool locked(std::int64_t userId);
    void failed(std::int64_t userId);
    void succeeded(std::int64_t userId);

private:
    struct Entry
    {
        int failures = 0;
        std::int64_t lastMicros = 0;
    };
    // Forgets failures older than the lock; the caller holds the mutex.
    void prune(std::int64_t nowMicros);

    std::mutex m_mutex;
    std::unordered_map<std::int64_t, Entry> m_entries;
};
