#include "utils/date_time_text.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <stdexcept>
#include <string>

namespace DateTimeText {

namespace {

// Stored and sent texts are compared as text, which only orders them when
// every year has exactly four digits; an unset date-time has no text at all.
QDateTime requireWritable(const QDateTime &dt, bool utc)
{
    if (!dt.isValid())
        throw std::invalid_argument("date-time is not set");
    const QDateTime converted = utc ? dt.toUTC() : dt.toLocalTime();
    const int year = converted.date().year();
    if (year < 1 || year > 9999)
        throw std::invalid_argument("date-time lies outside the years 0001 to 9999: year " +
                                    std::to_string(year));
    return converted;
}

// The first instant whose local wall-clock time is not earlier than the
// given one. For a wall-clock time that daylight saving skips, that is the
// moment the clocks jumped.
std::optional<QDateTime> firstLocalInstantFrom(const QDate &date, const QTime &time)
{
    const qint64 wall = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const auto wallOf = [](qint64 instant) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant).toLocalTime();
        return QDateTime(local.date(), local.time(), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    // Zone offsets lie within -12 h and +14 h, so the instant is in this window.
    constexpr qint64 hour = 3600 * 1000;
    qint64 low = wall - 15 * hour;
    qint64 high = wall + 15 * hour;
    if (wallOf(low) >= wall || wallOf(high) < wall)
        return std::nullopt;
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (wallOf(middle) >= wall)
            high = middle;
        else
            low = middle;
    }
    return QDateTime::fromMSecsSinceEpoch(high).toLocalTime();
}

} // namespace

QString toLocalIso(const QDateTime &dt)
{
    return requireWritable(dt, false).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString toUtcIso(const QDateTime &dt)
{
    return requireWritable(dt, true).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

QString dayText(const QDate &date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year >= 1000 && year <= 9999) {
        // The common case written digit by digit: statistics build a day key
        // per row, where QString::arg shows up in profiles.
        QString text(10, Qt::Uninitialized);
        QChar *out = text.data();
        const auto digit = [](int value) {
            return QChar(u'0' + value);
        };
        out[0] = digit(year / 1000);
        out[1] = digit(year / 100 % 10);
        out[2] = digit(year / 10 % 10);
        out[3] = digit(year % 10);
        out[4] = u'-';
        out[5] = digit(month / 10);
        out[6] = digit(month % 10);
        out[7] = u'-';
        out[8] = digit(day / 10);
        out[9] = digit(day % 10);
        return text;
    }
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString dayText(const QDateTime &dt)
{
    return dayText(dt.toLocalTime().date());
}

std::optional<QDateTime> parse(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                       R"((Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msecs = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty())
        msecs = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msecs);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8);
    QDateTime result;
    if (zone.isEmpty()) {
        result = QDateTime(date, time, Qt::LocalTime);
        if (!result.isValid() || result.date() != date || result.time() != time) {
            // Skipped by a daylight saving change (00:00 on a Chilean change
            // day): rows holding such a time must still be readable.
            if (auto after = firstLocalInstantFrom(date, time))
                return *after;
        }
    } else if (zone == QLatin1String("Z")) {
        result = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        result = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    if (!result.isValid())
        return std::nullopt;
    return result.toLocalTime();
}

} // namespace DateTimeText
