#pragma once

#include <QScopeGuard>
#include <QtGlobal>

#include <exception>
#include <system_error>
#include <thread>

namespace platform {

// Below this many system calls, one for each entry, a second thread to share them costs
// more than it saves.
inline constexpr qsizetype minCallsToShare = 512;

// Runs both, the second on a thread of its own when one can be started (else after the
// first), and returns when both have ended, however the first ends: a thread still
// joinable when an error unwinds would end the process. An error of the second is thrown
// after both ended.
template <typename First, typename Second>
void runSideBySide(const First &first, const Second &second)
{
    std::exception_ptr secondFailure;
    const auto runSecond = [&second, &secondFailure] {
        try {
            second();
        } catch (...) {
            secondFailure = std::current_exception();
        }
    };
    {
        std::thread helper;
        try {
            helper = std::thread(runSecond);
        } catch (const std::system_error &) {
            runSecond();
        }
        const auto joining = qScopeGuard([&helper] {
            if (helper.joinable())
                helper.join();
        });
        first();
    }
    if (secondFailure)
        std::rethrow_exception(secondFailure);
}

} // namespace platform
