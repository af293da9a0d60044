#include "core/LogFile.h"

#include "core/DateDisplay.h"
#include "core/FileLayout.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFile {

QString path()
{
    return logDir() + QStringLiteral("/halvra-auth-tool.log");
}

QString line(const QString &message, const QDateTime &moment)
{
    return QStringLiteral("[") + shortTimeText(moment) + QStringLiteral("] ") + message;
}

void append(const QString &message)
{
    append(message, logDir());
}

void append(const QString &message, const QString &folder)
{
    const QByteArray bytes = (line(message, QDateTime::currentDateTime()) + u'\n').toUtf8();
    if (!QDir().mkpath(folder))
        return;
    // Created when missing. Never waits on whatever another program put in the file's place,
    // never writes through a link: a line that finds no regular file is dropped.
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/halvra-auth-tool.log"));
    const int file =
        ::open(path.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        return;
    struct stat info;
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        for (qsizetype written = 0; written < bytes.size();) {
            const ssize_t part =
                ::write(file, bytes.constData() + written, size_t(bytes.size() - written));
            if (part < 0 && errno == EINTR)
                continue;
            if (part <= 0)
                break;
            written += part;
        }
    }
    ::close(file);
}

} // namespace LogFile
