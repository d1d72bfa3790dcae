#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

// Name the callable before awaiting (see DbService::run).
// Runs fn() on a worker pool (the global one by default) and resumes the
// awaiting coroutine on its own thread. An exception thrown by fn reaches the
// awaiting caller as it was thrown (QtConcurrent alone would wrap it).
template <typename Fn>
auto runInWorker(Fn fn, QThreadPool *pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Outcome = std::variant<std::monostate, Stored, std::exception_ptr>;
    // A named future: GCC 12 mishandles temporaries inside co_await.
    QFuture<Outcome> future = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> Outcome {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                return Outcome(std::in_place_index<1>, std::monostate{});
            } else {
                return Outcome(std::in_place_index<1>, fn());
            }
        } catch (...) {
            return Outcome(std::in_place_index<2>, std::current_exception());
        }
    });
    Outcome outcome = co_await future;
    if (outcome.index() == 2)
        std::rethrow_exception(std::get<2>(outcome));
    if constexpr (!std::is_void_v<R>)
        co_return std::move(std::get<1>(outcome));
}

// Drops a value on the global worker pool. Freeing a large structure (a
// whole book's word records) takes long enough to hold up the thread that
// has to go on, be it the UI or the database thread.
template <typename T> void releaseInWorker(T value)
{
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { value = T(); });
}
