/*
 * Starts a task with no one awaiting it, counts it while it runs, and logs any std::exception it
 * throws.
 */
#include "utils/background_task.h"

#include "utils/log.h"

#include <exception>

namespace {

// Touched on the UI thread only.
int running = 0;

QCoro::Task<> logged(QCoro::Task<> task, QString failurePrefix)
{
    ++running;
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(failurePrefix + QString::fromUtf8(e.what()));
    }
    // The count drops after a caught failure too, since the catch comes first.
    --running;
}

} // namespace

void runInBackground(QCoro::Task<> task, QObject *context, const QString &failurePrefix)
{
    QCoro::connect(logged(std::move(task), failurePrefix), context, [] {});
}

int runningBackgroundTasks()
{
    return running;
}
