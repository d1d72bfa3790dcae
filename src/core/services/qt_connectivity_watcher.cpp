/*
 * Adapts QNetworkInformation to the ConnectivityWatcher interface. It loads a reachability backend
 * on first use and turns the backend's reachability and transport medium into a one-element list
 * of ConnectionKind. A question that cannot be answered throws std::runtime_error: currentKinds
 * passes it to its caller, while report turns it into the failed signal. subscribe connects both
 * change signals of the backend to report, which re-reads the whole state and emits kindsChanged.
 */
#include "services/qt_connectivity_watcher.h"

#include <QNetworkInformation>
#include <QStringList>

#include <stdexcept>

namespace {

// Unknown, and any medium not listed, map to Other, which hasConnection still counts as a
// connection.
ConnectionKind kindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionKind::Ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionKind::Mobile;
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::Wifi;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return ConnectionKind::Bluetooth;
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return ConnectionKind::Other;
}

} // namespace

void QtConnectivityWatcher::ensureBackend()
{
    // The backend is process-wide; once loaded it is reused here.
    if (QNetworkInformation::instance())
        return;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        const QStringList available = QNetworkInformation::availableBackends();
        // The message lists the backends that exist, or "none", to show why loading failed.
        throw std::runtime_error(
            (QStringLiteral("no reachability backend could be loaded (available: ") +
             (available.isEmpty() ? QStringLiteral("none") : available.join(QStringLiteral(", "))) +
             QLatin1Char(')'))
                .toStdString());
    }
}

QList<ConnectionKind> QtConnectivityWatcher::currentKinds()
{
    ensureBackend();
    const QNetworkInformation *info = QNetworkInformation::instance();
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        // Unknown throws rather than giving None, so NetworkService keeps assuming online.
        throw std::runtime_error((QStringLiteral("the backend ") + info->backendName() +
                                  QStringLiteral(" does not know the reachability"))
                                     .toStdString());
    case QNetworkInformation::Reachability::Disconnected:
        // The only case that gives None, which hasConnection reads as offline.
        return {ConnectionKind::None};
    // Local and Site count as connected too: for example, Local reachability over WiFi gives
    // {Wifi}.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    return {kindOf(info->transportMedium())};
}

void QtConnectivityWatcher::subscribe()
{
    ensureBackend();
    QNetworkInformation *info = QNetworkInformation::instance();
    // Both signals call report, so a change of medium while still online also emits; _onKinds then
    // ignores it because the online flag stays the same.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &QtConnectivityWatcher::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &QtConnectivityWatcher::report);
}

void QtConnectivityWatcher::report()
{
    // An exception from currentKinds becomes the failed signal instead of leaving the slot.
    try {
        emit kindsChanged(currentKinds());
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
    }
}
