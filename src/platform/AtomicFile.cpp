#include "platform/AtomicFile.h"

#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void writeFileAtomically(const QString &path, const QByteArray &bytes, mode_t permissions)
{
    const QFileInfo target(path);
    const QString temporary =
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".") +
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);

    const int descriptor =
        ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               permissions);
    if (descriptor < 0)
        throw PlatformError::fromErrno(errno, temporary);

    const auto fail = [&](int error, const QString &what) {
        ::close(descriptor);
        ::unlink(temporaryName.constData());
        throw PlatformError::fromErrno(error, what);
    };
    // The umask may have taken bits away; set exactly what was asked.
    if (::fchmod(descriptor, permissions) != 0)
        fail(errno, temporary);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, temporary);
        }
        written += count;
    }
    if (::fsync(descriptor) != 0)
        fail(errno, temporary);
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        throw PlatformError::fromErrno(error, temporary);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        throw PlatformError::fromErrno(error, path);
    }
}

} // namespace platform
