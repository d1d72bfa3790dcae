/*
 * Sends every Qt message through one global handler into a shared list guarded by a mutex, then
 * passes it on to the handler that was installed before. The constructor clears the list and
 * installs the handler, and the destructor puts the previous one back. Only the most recently
 * constructed capture's onLine hook runs.
 */
#include "support/log_capture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <algorithm>

namespace {

QMutex mutex;
QStringList captured;
LogCapture *current = nullptr;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The hook is copied under the lock and called after the lock is released, so a hook that logs
    // again or calls lines() does not deadlock on the non-recursive mutex.
    std::function<void(const QString &)> react;
    {
        QMutexLocker lock(&mutex);
        captured.append(message);
        if (current)
            react = current->onLine;
    }
    if (react)
        react(message);
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex);
    captured.clear();
    current = this;
    previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    QMutexLocker lock(&mutex);
    previous = nullptr;
    current = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &fragment) const
{
    return count(fragment) > 0;
}

int LogCapture::count(const QString &fragment) const
{
    const QStringList all = lines();
    return static_cast<int>(std::count_if(
        all.cbegin(), all.cend(), [&](const QString &line) { return line.contains(fragment); }));
}
