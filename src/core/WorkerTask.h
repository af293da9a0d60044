#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace workertask_detail {

template <typename Result> struct Outcome
{
    std::optional<Result> value;
    std::exception_ptr error;
};

template <typename Work> auto runCatching(Work work)
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        return QtConcurrent::run([work = std::move(work)]() mutable {
            try {
                work();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
    } else {
        return QtConcurrent::run([work = std::move(work)]() mutable {
            Outcome<Result> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    }
}

template <typename Result> QCoro::Task<Result> awaitOutcome(QFuture<Outcome<Result>> future)
{
    Outcome<Result> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

inline QCoro::Task<> awaitOutcome(QFuture<std::exception_ptr> future)
{
    const std::exception_ptr error = co_await future;
    if (error)
        std::rethrow_exception(error);
}

} // namespace workertask_detail

// Runs `work` on a thread of the global pool and resumes the awaiting coroutine on its own
// thread with the result. An exception thrown by `work` reaches the awaiter unchanged
// (QtConcurrent alone would wrap it in QUnhandledException). Not a coroutine itself: the
// work is handed to the pool at once, and no closure lives in a coroutine frame.
// Pass a named lambda: g++ 12 destroys a closure built inside a co_await expression twice.
template <typename Work>
auto runOnWorker(const Work &work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    return workertask_detail::awaitOutcome(workertask_detail::runCatching(work));
}
