#pragma once

#include "platform/PlatformError.h"

#include <QString>

#include <exception>
#include <optional>

// The one error type of service calls, file operations and flows. Its text is a complete
// sentence for the user and is shown unchanged.
class AuthToolError final : public std::exception
{
public:
    enum class Kind { message, credentialInvalid };

    static AuthToolError message(const QString &text) { return {Kind::message, text}; }
    static AuthToolError credentialInvalid(const QString &text)
    {
        return {Kind::credentialInvalid, text};
    }

    Kind kind() const { return m_kind; }
    bool isCredentialInvalid() const { return m_kind == Kind::credentialInvalid; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    AuthToolError(Kind kind, const QString &text)
        : m_kind(kind)
        , m_text(text)
        , m_utf8(text.toUtf8())
    {}

    Kind m_kind;
    QString m_text;
    QByteArray m_utf8;
};

// The error held by `error` as E, or nothing when there is none or it is of another type.
template <typename E> std::optional<E> errorAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// The localized description of any caught error: an AuthToolError's text unchanged, a
// platform error's own wording, otherwise what() read as UTF-8.
QString localizedDescription(const std::exception &error);
QString localizedDescription(const std::exception_ptr &error);
