/*
 * Sends the anonymous device ping through ApiService at most once per five minutes, with the
 * throttle time kept only in memory. The device id is read once from the preferences, or made and
 * stored there, and then cached in the singleton.
 */
#include "services/analytics_service.h"

#include "services/api_service.h"
#include "services/preferences.h"
#include "utils/build_config.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <chrono>
#include <exception>

namespace {

constexpr qint64 kMinMinutesBetweenPings = 5;

} // namespace

AnalyticsService &AnalyticsService::instance()
{
    static AnalyticsService service;
    return service;
}

void AnalyticsService::resetForTests()
{
    m_lastPingTime.reset();
    m_deviceId.reset();
}

QString AnalyticsService::makeDeviceId(qint64 microsSinceEpoch, quint32 mask)
{
    // Example: makeDeviceId(36, 0) gives "dev_10_10"; with mask 1 the last part is 36 xor 1 = 37,
    // "11".
    const quint32 low = static_cast<quint32>(static_cast<quint64>(microsSinceEpoch) & 0xffffffffu);
    return QStringLiteral("dev_") + QString::number(microsSinceEpoch, 36) + QLatin1Char('_') +
           QString::number(low ^ mask, 36);
}

QString AnalyticsService::getDeviceId()
{
    if (m_deviceId)
        return *m_deviceId;
    Preferences &prefs = Preferences::instance();
    QString id = prefs.optionalText(PrefKey::analyticsDeviceId).value_or(QString());
    // An empty stored id counts as none; the new id is written back so later runs reuse it.
    if (id.isEmpty()) {
        // The system clock's own microseconds: the id should differ between
        // devices set up within the same millisecond.
        const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        id = makeDeviceId(micros, BuildConfig::deviceIdMask());
        prefs.setText(PrefKey::analyticsDeviceId, id);
        logLine(QStringLiteral("[Analytics] 生成新的匿名设备 ID: ") + id);
    }
    m_deviceId = id;
    return id;
}

QCoro::Task<> AnalyticsService::ping()
{
    try {
        const QDateTime now = Clock::now();
        // Whole minutes: 4 minutes 59 seconds still count as 4.
        if (m_lastPingTime && m_lastPingTime->secsTo(now) / 60 < kMinMinutesBetweenPings)
            co_return;
        // The time is recorded before sending, so a failed or undelivered ping still waits out the
        // interval.
        m_lastPingTime = now;
        const QString id = getDeviceId();
        const bool delivered = co_await ApiService::instance().sendAnalyticsPing(id);
        // An undelivered ping writes no log line here.
        if (delivered)
            logLine(QStringLiteral("[Analytics] 设备心跳发送成功: ") + id + QStringLiteral(" (") +
                    QStringLiteral("windows") + QStringLiteral(", v") + BuildConfig::versionText() +
                    QLatin1Char(')'));
    } catch (const std::exception &e) {
        // Exceptions from the preferences or the API call end here, so ping itself never throws
        // std::exception.
        logLine(QStringLiteral("[Analytics] 设备心跳处理异常: ") + QString::fromUtf8(e.what()));
    }
}
