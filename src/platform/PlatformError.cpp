/*
 * Builds posix-domain file-system errors: fromErrno takes the system's text for the code, and
 * atPath prefixes "<path>: " unless the path is empty.
 */
#include "platform/PlatformError.h"

#include <cstring>

PlatformError PlatformError::fromErrno(int errorNumber, const QString &path)
{
    return atPath(errorNumber, path, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

PlatformError PlatformError::atPath(int errorNumber, const QString &path, const QString &text)
{
    return PlatformError(posixErrorDomain, errorNumber,
                         path.isEmpty() ? text : QStringLiteral("%1: %2").arg(path, text));
}
