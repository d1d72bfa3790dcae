#pragma once

#include "services/connectivity_watcher.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>

// Watches the machine's connectivity and reports changes between online and
// offline. When the platform cannot tell, it assumes online.
class NetworkService : public QObject
{
    Q_OBJECT

public:
    static NetworkService &instance();

    // Asks once for the current state and subscribes to changes; later
    // calls do nothing.
    QCoro::Task<> init();
    bool isOnline() const { return m_isOnline; }
    // False for an empty list, otherwise true when some kind is not None.
    static bool hasConnection(const QList<ConnectionKind> &kinds);

    // Test hook: a fresh, uninitialised service over `watcher` (the
    // platform's own when null).
    void resetForTests(std::unique_ptr<ConnectivityWatcher> watcher = {});

signals:
    // Sent only when the state changes.
    void onConnectivityChanged(bool online);

private:
    NetworkService();
    void _onKinds(const QList<ConnectionKind> &kinds);

    std::unique_ptr<ConnectivityWatcher> m_watcher;
    bool m_isOnline = true;
    bool m_initialised = false;
    bool m_hasLastKinds = false;
    QList<ConnectionKind> m_lastKinds;
};
