/*
 * Gives the current local date-time, from the system clock or from a test override kept as a
 * function under a mutex.
 */
#include "utils/clock.h"

#include <QMutex>

namespace {

// Read from the database thread too, so guard the override.
QMutex mutex;
std::function<QDateTime()> source;

} // namespace

QDateTime Clock::now()
{
    {
        QMutexLocker lock(&mutex);
        // The override's result is turned into local time, so a function returning UTC still
        // yields a local value.
        if (source)
            return source().toLocalTime();
    }
    return QDateTime::currentDateTime();
}

void Clock::setNowForTests(const QDateTime &fixed)
{
    const QDateTime local = fixed.toLocalTime();
    QMutexLocker lock(&mutex);
    source = [local] {
        return local;
    };
}

void Clock::setSourceForTests(std::function<QDateTime()> fn)
{
    QMutexLocker lock(&mutex);
    source = std::move(fn);
}

void Clock::advanceForTests(qint64 msecs)
{
    // Reads through now(), so any set source advances and is then replaced by a fixed instant.
    const QDateTime next = now().addMSecs(msecs);
    setNowForTests(next);
}

void Clock::resetForTests()
{
    QMutexLocker lock(&mutex);
    source = nullptr;
}
