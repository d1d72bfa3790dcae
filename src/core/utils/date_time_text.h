#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The two text forms of dates in the store and on the wire.
namespace DateTimeText {

// Local ISO-8601 without zone: 2025-03-07T14:05:09.123 (QDateTime keeps
// milliseconds only, so the optional microsecond digits never appear here).
// Throws std::invalid_argument for an invalid (unset) date-time or one whose
// year lies outside 0001..9999: such a text would not sort or read back.
QString toLocalIso(const QDateTime &dt);
// UTC ISO-8601 with milliseconds and a final Z, as the server expects;
// throws as toLocalIso does.
QString toUtcIso(const QDateTime &dt);
// Day key: year-MM-dd of the local calendar date.
QString dayText(const QDate &date);
QString dayText(const QDateTime &dt);

// Parses ISO-8601 with optional fraction (any number of digits) and an
// optional "Z" or +hh:mm offset; without a zone the text is local time.
// The result is in local time; nullopt when the text is not such a date-time.
// A local time that a daylight saving change skips reads as the first valid
// instant after it.
std::optional<QDateTime> parse(const QString &text);

} // namespace DateTimeText
