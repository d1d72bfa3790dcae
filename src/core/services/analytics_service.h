#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

// The anonymous usage ping: at most one every 5 minutes, identified by a
// random device id that is made once and kept in the preferences.
class AnalyticsService
{
public:
    static AnalyticsService &instance();

    // Never fails; every problem is only logged.
    QCoro::Task<> ping();
    // The kept device id, made and stored on first use.
    QString getDeviceId();
    // "dev_" + microseconds since the epoch in base 36 + "_" + their low
    // 32 bits exclusive-or the build's mask, in base 36.
    static QString makeDeviceId(qint64 microsSinceEpoch, quint32 mask);

    // Test hook: forgets the last ping time and the cached id.
    void resetForTests();

private:
    AnalyticsService() = default;

    std::optional<QDateTime> m_lastPingTime;
    std::optional<QString> m_deviceId;
};
