#pragma once

#include <QDateTime>

#include <functional>

// The one source of "now" for every date computation, so that tests can
// cross midnight and time zones without sleeping.
class Clock
{
public:
    // Current local date-time.
    static QDateTime now();

    // Test hooks: a fixed instant, or a function; reset restores the system clock.
    static void setNowForTests(const QDateTime &fixed);
    static void setSourceForTests(std::function<QDateTime()> source);
    static void advanceForTests(qint64 msecs);
    static void resetForTests();
};
