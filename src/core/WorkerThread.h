#pragma once

#include <QCoro/QCoroTask>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Runs `work` on a thread of the global pool and suspends the calling coroutine until it
// has ended, so that the event loop of the caller's thread keeps running meanwhile. The
// work's result is handed back; an error it throws is thrown again in the caller.
// The work must touch nothing that belongs to the caller's thread.
template <typename Work> auto onWorkerThread(Work work) -> QCoro::Task<std::invoke_result_t<Work &>>
{
    using T = std::invoke_result_t<Work &>;
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Outcome
    {
        std::optional<Value> value;
        std::exception_ptr error;
    };

    // QtConcurrent would wrap a foreign exception; carry it over ourselves instead.
    Outcome outcome = co_await QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome result;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                result.value.emplace();
            } else {
                result.value.emplace(work());
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}
