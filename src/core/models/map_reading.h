#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Reading rules shared by the record conversions. Values come from SQLite
// rows (qint64, double, QString, null) or from JSON (double, qint64, bool,
// QString, lists, maps); both must read the same way.
namespace MapReading {

bool isNull(const QVariant &value);
// An integer; an integral real also counts (JSON has one number kind).
// Throws DataError naming the key otherwise.
qint64 requireInt(const QVariantMap &map, const QString &key);
// An integer, or a text holding a decimal integer.
qint64 requireIntOrNumericText(const QVariantMap &map, const QString &key);
// An integer or null (null and a missing key read as 0).
qint64 intOrZero(const QVariantMap &map, const QString &key);
double requireNumber(const QVariantMap &map, const QString &key);
// Any number truncated to an integer; null or missing reads as 0.
qint64 truncatedNumber(const QVariantMap &map, const QString &key);
QString requireText(const QVariantMap &map, const QString &key);
// A text; null or missing reads as "".
QString textOrEmpty(const QVariantMap &map, const QString &key);
// Any value in its text form (numbers in decimal); null or missing reads as "".
QString anyAsText(const QVariant &value);
// True when the value equals true or equals 1.
bool isTrueOrOne(const QVariant &value);
QDateTime requireDateTime(const QVariantMap &map, const QString &key);
std::optional<QDateTime> optionalDateTime(const QVariantMap &map, const QString &key);

} // namespace MapReading
