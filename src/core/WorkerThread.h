#pragma once

#include <QCoro/QCoroTask>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace workerthread_detail {

template <typename T> struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
};

// Only the future enters the coroutine: g++ 12 mishandles callables held in a coroutine
// frame as parameters.
template <typename T> QCoro::Task<T> resultOf(QFuture<Outcome<T>> future)
{
    Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

} // namespace workerthread_detail

// Runs `work` on a thread of the global pool and hands back a task that ends with its
// result, so that the awaiting coroutine's thread keeps its event loop running meanwhile.
// An error the work throws is thrown again by the task. The work must touch nothing that
// belongs to the caller's thread.
template <typename Work>
auto onWorkerThread(Work work) -> QCoro::Task<std::invoke_result_t<Work &>>
{
    using T = std::invoke_result_t<Work &>;
    using Outcome = workerthread_detail::Outcome<T>;
    // QtConcurrent would wrap a foreign exception; carry it over ourselves instead.
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    return workerthread_detail::resultOf<T>(std::move(future));
}
