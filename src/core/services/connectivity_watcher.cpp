/*
 * Names connection kinds for log lines. connectionKindsText joins the names of a list in order,
 * using connectionKindName for each kind.
 */
#include "services/connectivity_watcher.h"

#include <QStringList>

QString connectionKindName(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::Wifi:
        return QStringLiteral("wifi");
    case ConnectionKind::Ethernet:
        return QStringLiteral("ethernet");
    case ConnectionKind::Mobile:
        return QStringLiteral("mobile");
    case ConnectionKind::Vpn:
        return QStringLiteral("vpn");
    case ConnectionKind::Bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectionKind::Satellite:
        return QStringLiteral("satellite");
    case ConnectionKind::Other:
        return QStringLiteral("other");
    // None breaks out of the switch and shares the final "none" return with any value outside the
    // listed kinds.
    case ConnectionKind::None:
        break;
    }
    return QStringLiteral("none");
}

QString connectionKindsText(const QList<ConnectionKind> &kinds)
{
    QStringList names;
    for (const ConnectionKind kind : kinds)
        names.append(connectionKindName(kind));
    // An empty list gives "[]".
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}
