#pragma once

#include <QString>

#include <exception>

// An error of the platform (file system, JSON parser, network, child process): a domain,
// a code and the platform's own wording, which flows show unchanged.
class PlatformError : public std::exception
{
public:
    PlatformError(const QString &domain, qint64 code, const QString &description)
        : m_domain(domain)
        , m_code(code)
        , m_description(description)
        , m_utf8(description.toUtf8())
    {}

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // A file-system error from errno, worded as "<path>: <system text>".
    static PlatformError fromErrno(int errorNumber, const QString &path);
    // A file-system error with its own text, worded as "<path>: <text>".
    static PlatformError atPath(int errorNumber, const QString &path, const QString &text);

private:
    QString m_domain;
    qint64 m_code;
    QString m_description;
    QByteArray m_utf8;
};

inline const QString posixErrorDomain = QStringLiteral("posix");
inline const QString jsonErrorDomain = QStringLiteral("json");
