/*
 * Converts between microseconds since the Unix epoch and text. parseInstant accepts a date, a 'T'
 * or a space, hh:mm:ss, an optional fraction of 1 to 9 digits, and an optional 'Z' or a signed
 * hh[:]mm offset. It turns these fields into UTC through daysFromCivil. formatUtc goes the other
 * way and writes milliseconds followed by 'Z'. Both calendar routines count years from March, so
 * the leap day falls at the end of a year.
 */
#include "time_text.h"

#include <chrono>
#include <cstdio>

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Moving January and February into the previous year puts February last, so doy needs no
    // leap-year case.
    y -= m <= 2;
    // Floor division by 400, for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example, 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + std::int64_t(doe) - 719468;
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The && chain in validDate checks that month is 1 to 12 before this index is taken.
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Reads exactly `count` digits at `pos`; -1 when they are not all digits.
int digits(std::string_view text, std::size_t pos, std::size_t count)
{
    // A field running past the end gives -1 instead of reading out of range.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool validDate(int year, int month, int day)
{
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

} // namespace

namespace TimeText {

std::int64_t nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool isDayText(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // A field that is not all digits gives -1, which validDate rejects.
    return validDate(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
}

std::optional<std::int64_t> parseInstant(std::string_view text)
{
    // isDayText has checked the first ten characters, so the date fields read further down are
    // valid.
    if (text.size() < 19 || !isDayText(text.substr(0, 10)) ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;

    std::size_t pos = 19;
    std::int64_t micros = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        // The first fraction digit is worth 100000 µs. After six digits scale is 0, so the seventh
        // to ninth digits add nothing.
        std::int64_t scale = 100000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++count > 9)
                return std::nullopt;
            micros += (text[pos] - '0') * scale; // digits past the microsecond are dropped
            scale /= 10;
            ++pos;
        }
        // A dot without digits is rejected.
        if (count == 0)
            return std::nullopt;
    }

    std::int64_t offsetMinutes = 0;
    if (pos < text.size()) {
        const char sign = text[pos];
        // 'Z' must be the last character.
        if (sign == 'Z' && pos + 1 == text.size()) {
            pos += 1;
        } else if (sign == '+' || sign == '-') {
            const int offsetHour = digits(text, pos + 1, 2);
            std::size_t minutePos = pos + 3;
            // The colon is optional, so +0530 and +05:30 both parse.
            if (minutePos < text.size() && text[minutePos] == ':')
                ++minutePos;
            const int offsetMinute = digits(text, minutePos, 2);
            // Zone offsets reach from -12:00 to +14:00; the app reads no larger ones.
            if (offsetHour < 0 || offsetHour > 14 || offsetMinute < 0 || offsetMinute > 59 ||
                (offsetHour == 14 && offsetMinute > 0) || minutePos + 2 != text.size())
                return std::nullopt;
            // Example: -05:30 gives -330 minutes, and subtracting that adds 5.5 hours to reach
            // UTC.
            offsetMinutes = (offsetHour * 60 + offsetMinute) * (sign == '-' ? -1 : 1);
            pos = text.size();
        } else {
            return std::nullopt;
        }
    }
    if (pos != text.size())
        return std::nullopt;

    const std::int64_t days = daysFromCivil(digits(text, 0, 4), unsigned(digits(text, 5, 2)),
                                            unsigned(digits(text, 8, 2)));
    // Local time minus the offset is UTC: 12:00+02:00 becomes 10:00Z.
    const std::int64_t seconds =
        days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000000 + micros;
}

std::string formatUtc(std::int64_t micros)
{
    // C++ division truncates toward zero, so a negative remainder is moved into range by borrowing
    // one second: -1 µs becomes second -1 with rest 999999.
    std::int64_t seconds = micros / 1000000;
    std::int64_t rest = micros % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    // The same borrowing gives a day second from 0 to 86399 before an epoch date.
    std::int64_t days = seconds / 86400;
    std::int64_t daySeconds = seconds % 86400;
    if (daySeconds < 0) {
        daySeconds += 86400;
        --days;
    }
    // Civil date from days since the epoch (inverse of daysFromCivil).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // Turns the March-based year back into the calendar year.
    const std::int64_t year = std::int64_t(yoe) + era * 400 + (month <= 2);

    char buffer[40];
    // Milliseconds are truncated, not rounded: 999999 µs prints as .999.
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), month, day,
                  static_cast<long long>(daySeconds / 3600),
                  static_cast<long long>(daySeconds / 60 % 60),
                  static_cast<long long>(daySeconds % 60), static_cast<long long>(rest / 1000));
    return buffer;
}

} // namespace TimeText
