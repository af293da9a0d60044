/*
 * Turns any caught error into a sentence for the user, testing the most specific types first and
 * falling back to what() read as UTF-8.
 */
#include "core/AuthToolError.h"

QString localizedDescription(const std::exception &error)
{
    if (const auto *toolError = dynamic_cast<const AuthToolError *>(&error))
        return toolError->text();
    if (const auto *platformError = dynamic_cast<const PlatformError *>(&error))
        return platformError->description();
    return QString::fromUtf8(error.what());
}

QString localizedDescription(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        // Rethrowing is how the held object's type is inspected; anything not derived from
        // std::exception gets a fixed unknown-error sentence.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return localizedDescription(e);
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}
