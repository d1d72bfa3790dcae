#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Instants as microseconds since 1970-01-01 00:00 UTC, and their ISO-8601 texts.
namespace TimeText {

std::int64_t nowMicros();

// YYYY-MM-DDTHH:MM:SS with an optional fraction (up to 9 digits) and an optional zone
// ("Z", "+HH:MM", "-HH:MM", "+HHMM", at most 14 hours). A text without a zone is read as UTC: the
// server cannot know the sender's local zone. A space may stand for the "T".
std::optional<std::int64_t> parseInstant(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.mmmZ
std::string formatUtc(std::int64_t micros);

// YYYY-MM-DD with a real calendar date.
bool isDayText(std::string_view text);

} // namespace TimeText
