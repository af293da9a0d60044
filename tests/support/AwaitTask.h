#pragma once

#include "core/AuthToolError.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// What a task ended with: its value, or the error it threw. `finished` stays false when
// the task did not end within the limit.
template <typename T> struct TaskOutcome final
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool finished = false;
    std::optional<Value> value;
    std::exception_ptr error;

    bool succeeded() const { return finished && !error; }
    QString errorText() const { return localizedDescription(error); }

    // The thrown error as E, or nothing when it is of another type.
    template <typename E> std::optional<E> errorAs() const { return ::errorAs<E>(error); }
};

namespace awaittask_detail {

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome,
                      QPointer<QEventLoop> loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    if (loop)
        loop->quit();
}

} // namespace awaittask_detail

// Runs the event loop until the task ends (or the limit passes) and returns its outcome.
// Unlike QCoro::waitFor, a thrown error is caught and handed back.
template <typename T>
TaskOutcome<T> awaitTask(QCoro::Task<T> task,
                         std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    QEventLoop loop;
    awaittask_detail::runInto(std::move(task), outcome, QPointer<QEventLoop>(&loop));
    if (!outcome->finished) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *outcome;
}
