#include "utils/date_time_text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace DateTimeText {

QString toLocalIso(const QDateTime &dt)
{
    return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString toUtcIso(const QDateTime &dt)
{
    return dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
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
