#pragma once

#include "services/connectivity_watcher.h"

// Connection kinds from QNetworkInformation. Its reachability backend is
// loaded on first use; on a machine where none loads (no network manager),
// every question fails and NetworkService falls back to "online".
class QtConnectivityWatcher : public ConnectivityWatcher
{
    Q_OBJECT

public:
    using ConnectivityWatcher::ConnectivityWatcher;

    QList<ConnectionKind> currentKinds() override;
    void subscribe() override;

private:
    void ensureBackend();
    void report();
};
