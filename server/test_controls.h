#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Request counters and the failure rules that suites install through /__test/ endpoints.
// Without --test-controls nothing is counted. With them the counters are bounded: past
// kMaxCountedKeys distinct paths (or devices), new ones are counted under kOtherKey.
class TestControls
{
public:
    static constexpr std::size_t kMaxCountedKeys = 1000;
    static constexpr char kOtherKey[] = "(other)";

    explicit TestControls(bool enabled);

    enum class Action { None, Fail, Close };
    struct Decision
    {
        Action action = Action::None;
        int delayMs = 0;
        int status = 0;
        std::string body;
        bool chunked = false; // send the reply without a length, in chunks
    };

    // Counts the request (paths under /__test/ are not counted) and consumes the rules that
    // match its path.
    Decision onRequest(const std::string &path);

    void addFailure(const std::string &path, int status, int count, std::string body);
    void addDelay(const std::string &path, int ms, int count);
    void addClose(const std::string &path, int count);
    void addChunked(const std::string &path, int count);

    void countRefresh();
    void countPing(const std::string &deviceId);

    nlohmann::json stats();
    void resetStats();
    // Drops the failure, delay and chunking rules not yet used up.
    void clearRules();

private:
    struct Rule
    {
        std::string path;
        Action action = Action::None; // None marks a delay or, with chunked, a chunked reply
        int remaining = 0;
        int status = 0;
        int delayMs = 0;
        std::string body;
        bool chunked = false;
    };

    static void count(std::map<std::string, std::int64_t> &counters, const std::string &key);

    const bool m_enabled;
    std::mutex m_mutex;
    std::vector<Rule> m_rules;
    std::map<std::string, std::int64_t> m_requests;
    std::map<std::string, std::int64_t> m_pings;
    std::int64_t m_refreshes = 0;
};
