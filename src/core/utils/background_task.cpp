#include "utils/background_task.h"

#include "utils/log.h"

#include <exception>

namespace {

QCoro::Task<> logged(QCoro::Task<> task, QString failurePrefix)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(failurePrefix + QString::fromUtf8(e.what()));
    }
}

} // namespace

void runInBackground(QCoro::Task<> task, QObject *context, const QString &failurePrefix)
{
    QCoro::connect(logged(std::move(task), failurePrefix), context, [] {});
}
