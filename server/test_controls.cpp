#include "test_controls.h"

TestControls::Decision TestControls::onRequest(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    Decision decision;
    if (path.rfind("/__test/", 0) == 0)
        return decision;
    ++m_requests[path];
    for (Rule &rule : m_rules) {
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
    m_rules.push_back({path, Action::None, count, 0, 0, {}, true});
}

void TestControls::countRefresh()
{
    std::lock_guard lock(m_mutex);
    ++m_refreshes;
}

void TestControls::countPing(const std::string &deviceId)
{
    std::lock_guard lock(m_mutex);
    ++m_pings[deviceId];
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
