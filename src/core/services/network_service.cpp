/*
 * Tracks whether the machine is online by asking a ConnectivityWatcher for its connection kinds
 * once in init() and then reacting to its kindsChanged reports. The first check and the
 * subscription each sit in their own try block, so a watcher that throws leaves the service
 * assuming online rather than making init() fail. _onKinds drops repeated reports and emits
 * onConnectivityChanged only when the online flag flips. resetForTests restores the constructor's
 * state, so the next init() does its work again.
 */
#include "services/network_service.h"

#include "services/qt_connectivity_watcher.h"
#include "utils/log.h"

#include <algorithm>
#include <exception>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

NetworkService &NetworkService::instance()
{
    // Allocated on the first call and never deleted.
    static NetworkService *service = new NetworkService();
    return *service;
}

NetworkService::NetworkService()
    : m_watcher(std::make_unique<QtConnectivityWatcher>())
{}

void NetworkService::resetForTests(std::unique_ptr<ConnectivityWatcher> watcher)
{
    m_watcher = watcher ? std::move(watcher) : std::make_unique<QtConnectivityWatcher>();
    m_isOnline = true;
    m_initialised = false;
    m_hasLastKinds = false;
    m_lastKinds.clear();
}

bool NetworkService::hasConnection(const QList<ConnectionKind> &kinds)
{
    return std::any_of(kinds.cbegin(), kinds.cend(),
                       [](ConnectionKind kind) { return kind != ConnectionKind::None; });
}

QCoro::Task<> NetworkService::init()
{
    if (m_initialised)
        co_return;
    // Set before the checks, so an init() whose checks threw is not run again.
    m_initialised = true;

    try {
        const QList<ConnectionKind> kinds = m_watcher->currentKinds();
        m_isOnline = hasConnection(kinds);
        m_lastKinds = kinds;
        m_hasLastKinds = true;
        logLine(QStringLiteral("[NetworkService] 初始网络检测状态: online=") +
                boolText(m_isOnline) + QStringLiteral(", results=") + connectionKindsText(kinds));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[NetworkService] 初始网络检测异常: ") +
                QString::fromUtf8(e.what()));
        // The unknown state counts as online; m_hasLastKinds stays false, so the first later
        // report is never taken as a repeat.
        m_isOnline = true;
    }

    ConnectivityWatcher *watcher = m_watcher.get();
    try {
        // Reports feed _onKinds; failures after subscribing are only logged and leave the last
        // state in place.
        connect(watcher, &ConnectivityWatcher::kindsChanged, this, &NetworkService::_onKinds);
        connect(watcher, &ConnectivityWatcher::failed, this, [](const QString &error) {
            logLine(QStringLiteral("[NetworkService] 网络状态监听异常: ") + error);
        });
        watcher->subscribe();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[NetworkService] 注册网络监听流失败: ") +
                QString::fromUtf8(e.what()));
    }
}

void NetworkService::_onKinds(const QList<ConnectionKind> &kinds)
{
    // Consecutive equal reports count once.
    if (m_hasLastKinds && kinds == m_lastKinds)
        return;
    m_lastKinds = kinds;
    m_hasLastKinds = true;
    const bool online = hasConnection(kinds);
    // Example: {Wifi} followed by {Ethernet} are different lists, so m_lastKinds is updated, but
    // both are online, so nothing is emitted.
    if (online == m_isOnline)
        return;
    m_isOnline = online;
    logLine(QStringLiteral("[NetworkService] ⚡ 网络状态变动: online=") + boolText(online) +
            QStringLiteral(", results=") + connectionKindsText(kinds));
    emit onConnectivityChanged(online);
}
