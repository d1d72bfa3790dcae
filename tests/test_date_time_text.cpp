// The stored and sent date-time texts: what may be written, and local times
// that a daylight saving change skips.
#include "utils/date_time_text.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <stdexcept>

#include <time.h>

namespace {

// Switches the process's local zone for one test and back.
class LocalZone
{
public:
    explicit LocalZone(const char *zone)
        : m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        qputenv("TZ", m_previous);
        tzset();
    }

private:
    QByteArray m_previous;
};

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

} // namespace

TEST(DateTimeTextWriting, UnsetOrFiveDigitYearDatesAreRefused)
{
    const QDateTime cases[] = {
        QDateTime(),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(19663, 5, 2), QTime(0, 0), Qt::LocalTime),
        QDateTime(QDate(-5, 12, 31), QTime(12, 0), QTimeZone::utc()),
    };
    for (const QDateTime &dt : cases) {
        SCOPED_TRACE(dt.toString(Qt::ISODate).toStdString());
        EXPECT_THROW(DateTimeText::toLocalIso(dt), std::invalid_argument);
        EXPECT_THROW(DateTimeText::toUtcIso(dt), std::invalid_argument);
    }
    EXPECT_EQ(DateTimeText::toUtcIso(utc(9999, 12, 31, 23, 59)),
              QStringLiteral("9999-12-31T23:59:00.000Z"));
    EXPECT_EQ(DateTimeText::toUtcIso(utc(1, 1, 1, 0, 0)),
              QStringLiteral("0001-01-01T00:00:00.000Z"));
}

TEST(DateTimeTextReading, LocalTimeInADaylightSavingGapReadsAsTheMomentTheClocksJumped)
{
    const struct
    {
        const char *zone;
        const char *text;
        QDateTime want;
    } cases[] = {
        // Chile: at 24:00 on 6 September 2025 the clocks went to 01:00.
        {"America/Santiago", "2025-09-07T00:00:00.000", utc(2025, 9, 7, 4, 0)},
        {"America/Santiago", "2025-09-07T00:59:59.999", utc(2025, 9, 7, 4, 0)},
        {"America/Santiago", "2025-09-07T01:00:00.000", utc(2025, 9, 7, 4, 0)},
        {"America/Santiago", "2025-09-06T23:59:00.000", utc(2025, 9, 7, 3, 59)},
        // New York: 02:00 became 03:00 on 9 March 2025.
        {"America/New_York", "2025-03-09T02:30:00.000", utc(2025, 3, 9, 7, 0)},
        {"America/New_York", "2025-03-09T03:30:00.000", utc(2025, 3, 9, 7, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        LocalZone zone(c.zone);
        const auto read = DateTimeText::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->toMSecsSinceEpoch(), c.want.toMSecsSinceEpoch());
        // What is written back reads again as the same instant.
        EXPECT_EQ(DateTimeText::parse(DateTimeText::toLocalIso(*read))->toMSecsSinceEpoch(),
                  c.want.toMSecsSinceEpoch());
    }
}
