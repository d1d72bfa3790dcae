/*
 * Lets test suites count requests and inject delays, failures, closed connections and chunked
 * replies per path. Rules stay in m_rules until their remaining count runs out. onRequest folds
 * the matching rules into one Decision and consumes them, all under m_mutex. When disabled,
 * onRequest, countRefresh and countPing do nothing, but rules can still be added and stats read.
 */
#include "test_controls.h"

TestControls::TestControls(bool enabled)
    : m_enabled(enabled)
{}

// A key already counted is always incremented. A new key past the limit goes to kOtherKey, which
// operator[] creates at zero, so the map can hold one entry more than the limit.
void TestControls::count(std::map<std::string, std::int64_t> &counters, const std::string &key)
{
    const auto it = counters.find(key);
    if (it != counters.end())
        ++it->second;
    else if (counters.size() < kMaxCountedKeys)
        counters.emplace(key, 1);
    else
        ++counters[kOtherKey];
}

TestControls::Decision TestControls::onRequest(const std::string &path)
{
    Decision decision;
    // rfind at position 0 tests for the prefix.
    if (!m_enabled || path.rfind("/__test/", 0) == 0)
        return decision;
    std::lock_guard lock(m_mutex);
    count(m_requests, path);
    // Each request takes at most one rule of each sort, the first one in insertion order: one
    // chunked rule, one delay rule and one fail or close rule. Other matching rules wait for later
    // requests.
    for (Rule &rule : m_rules) {
        // A rule added with a count of 0 or less never fires and is dropped below.
        if (rule.path != path || rule.remaining <= 0)
            continue;
        if (rule.chunked) {
            if (!decision.chunked) {
                decision.chunked = true;
                --rule.remaining;
            }
        } else if (rule.action == Action::None) {
            if (decision.delayMs == 0) {
                decision.delayMs = rule.delayMs;
                --rule.remaining;
            }
        } else if (decision.action == Action::None) {
            decision.action = rule.action;
            decision.status = rule.status;
            decision.body = rule.body;
            --rule.remaining;
        }
    }
    // Removes the spent rules of every path, not only this one.
    std::erase_if(m_rules, [](const Rule &rule) { return rule.remaining <= 0; });
    return decision;
}

void TestControls::addFailure(const std::string &path, int status, int count, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back({path, Action::Fail, count, status, 0, std::move(body)});
}

void TestControls::addDelay(const std::string &path, int ms, int count)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back({path, Action::None, count, 0, ms, {}});
}

void TestControls::addClose(const std::string &path, int count)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back({path, Action::Close, count, 0, 0, {}});
}

void TestControls::addChunked(const std::string &path, int count)
{
    std::lock_guard lock(m_mutex);
    // The trailing true sets chunked; the action stays None.
    m_rules.push_back({path, Action::None, count, 0, 0, {}, true});
}

void TestControls::countRefresh()
{
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    ++m_refreshes;
}

void TestControls::countPing(const std::string &deviceId)
{
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    count(m_pings, deviceId);
}

nlohmann::json TestControls::stats()
{
    std::lock_guard lock(m_mutex);
    return nlohmann::json{{"requests", m_requests}, {"refreshes", m_refreshes}, {"pings", m_pings}};
}

void TestControls::resetStats()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_pings.clear();
    m_refreshes = 0;
}

void TestControls::clearRules()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}
