/*
 * Implements the readers that turn one value of a QVariantMap into a typed field or throw
 * DataError naming the key and the kind of value found. asInt alone decides what counts as an
 * integer, so a SQLite qint64 and a whole JSON double read alike. The required readers build on
 * it. The zero, empty and optional readers test for null or a missing key first and then call the
 * required reader, so a value that is present but of the wrong kind still throws.
 */
#include "models/map_reading.h"

#include "models/data_error.h"
#include "utils/date_time_text.h"

#include <cmath>

namespace MapReading {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

static std::optional<qint64> asInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON numbers arrive as doubles; only whole values that fit count.
        const double d = value.toDouble();
        // 2^63 is exact as a double, but 2^63-1 is not, so the upper test is strict: 9.3e18 is
        // refused, while -2^63 itself still fits.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (std::isfinite(d) && d == std::trunc(d) && d >= -limit && d < limit)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Used only in error texts, e.g. "'id' must be an integer, got QString".
static QString describe(const QVariant &value)
{
    return isNull(value) ? QStringLiteral("null") : QString::fromLatin1(value.typeName());
}

qint64 requireInt(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (auto v = asInt(value))
        return *v;
    throw DataError(QStringLiteral("'%1' must be an integer, got %2").arg(key, describe(value)));
}

qint64 requireIntOrNumericText(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (auto v = asInt(value))
        return *v;
    // A text is trimmed and read in base 10, so " 42 " gives 42, while "4.2", "0x10" and "" throw.
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    throw DataError(QStringLiteral("'%1' must be an integer or a numeric text, got %2")
                        .arg(key, describe(value)));
}

// A missing key reads as null and gives 0, but a text such as "5" still throws through requireInt.
qint64 intOrZero(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (isNull(value))
        return 0;
    return requireInt(map, key);
}

// A whole value goes through asInt and is widened; any other double or float passes as it is, and
// bool or text throws.
double requireNumber(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (auto v = asInt(value))
        return static_cast<double>(*v);
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble();
    throw DataError(QStringLiteral("'%1' must be a number, got %2").arg(key, describe(value)));
}

qint64 truncatedNumber(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (isNull(value))
        return 0;
    // Truncation is toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<qint64>(std::trunc(requireNumber(map, key)));
}

QString requireText(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    throw DataError(QStringLiteral("'%1' must be a text, got %2").arg(key, describe(value)));
}

QString textOrEmpty(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (isNull(value))
        return {};
    return requireText(map, key);
}

// Whole values print in decimal, so a JSON 12.0 gives "12" and not "12.0". A bool falls through to
// QVariant::toString and gives "true" or "false"; 2.5 gives "2.5".
QString anyAsText(const QVariant &value)
{
    if (isNull(value))
        return {};
    if (auto v = asInt(value); v && value.typeId() != QMetaType::Bool)
        return QString::number(*v);
    return value.toString();
}

bool isTrueOrOne(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // 1 and 1.0 count as true; 2, the text "1" and null do not.
    if (auto v = asInt(value))
        return *v == 1;
    return false;
}

QDateTime requireDateTime(const QVariantMap &map, const QString &key)
{
    // A non-text value throws the text error; a text that does not parse throws with the text
    // quoted.
    const QString text = requireText(map, key);
    if (auto dt = DateTimeText::parse(text))
        return *dt;
    throw DataError(QStringLiteral("'%1' is not a date-time: %2").arg(key, text));
}

std::optional<QDateTime> optionalDateTime(const QVariantMap &map, const QString &key)
{
    // Only null or missing gives none; any other value must be a parseable text.
    if (isNull(map.value(key)))
        return std::nullopt;
    return requireDateTime(map, key);
}

} // namespace MapReading
