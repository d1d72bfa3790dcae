#pragma once

#include <QList>
#include <QObject>
#include <QString>

// What a connection runs over; None means no connection at all.
enum class ConnectionKind { Wifi, Ethernet, Mobile, Vpn, Bluetooth, Satellite, Other, None };

QString connectionKindName(ConnectionKind kind);
// "[wifi, vpn]", for the log lines.
QString connectionKindsText(const QList<ConnectionKind> &kinds);

// The source of connection kinds behind NetworkService, so that tests can
// drive connectivity without touching the machine's network.
class ConnectivityWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The kinds right now; throws std::exception when the platform cannot tell.
    virtual QList<ConnectionKind> currentKinds() = 0;
    // Starts the change reports; throws std::exception when that is impossible.
    virtual void subscribe() = 0;

signals:
    // The kinds after a change (the same list may be reported repeatedly).
    void kindsChanged(const QList<ConnectionKind> &kinds);
    // The report stream failed; the subscription stays.
    void failed(const QString &error);
};
