#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Waiting for tasks in tests. QCoro::waitFor alone never returns when the
// awaited task throws, so the failure is caught inside a coroutine first.

// How a task ended: its value (true for a task without one) or its error.
template <typename T> struct Settled
{
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> using SettledOf = Settled<std::conditional_t<std::is_void_v<T>, bool, T>>;

template <typename T> QCoro::Task<SettledOf<T>> settle(QCoro::Task<T> task)
{
    SettledOf<T> settled;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            settled.value = true;
        } else {
            settled.value = co_await std::move(task);
        }
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

template <typename T> SettledOf<T> settleNow(QCoro::Task<T> task)
{
    return QCoro::waitFor(settle(std::move(task)));
}

// The task's result; its failure is rethrown here.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    auto settled = settleNow(std::move(task));
    if (settled.error)
        std::rethrow_exception(settled.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*settled.value);
}

// The exception a task ends with, or null.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    return settleNow(std::move(task)).error;
}
