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
namespace {

// One entry is one line: line breaks, tabs and every other control character, the line and
// paragraph separators included, are written as "\n", "\r", "\t", "\x1b" or "\u0085", so a
// text from the service or a tool can never pass for a line of its own, nor carry a terminal
// sequence into the file. Invisible format characters (bidirectional overrides, zero-width
// marks) are written the same way, so a line reads as what it holds.
QString withVisibleControls(const QString &message)
{
    QString text;
    text.reserve(message.size());
    for (qsizetype at = 0; at < message.size(); ++at) {
        const char16_t u = message[at].unicode();
        switch (u) {
        case u'\n':
            text.append(u"\\n");
            continue;
        case u'\r':
            text.append(u"\\r");
            continue;
        case u'\t':
            text.append(u"\\t");
            continue;
        default:
            break;
        }
        const bool pair = QChar::isHighSurrogate(u) && at + 1 < message.size() &&
                          message[at + 1].isLowSurrogate();
        const char32_t point = pair ? QChar::surrogateToUcs4(u, message[at + 1].unicode()) : u;
        if (u < 0x20 || u == 0x7f)
            text.append(QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0')));
        else if ((u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 ||
                 QChar::category(point) == QChar::Other_Format)
            text.append(pair ? QStringLiteral("\\U%1").arg(uint(point), 8, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')));
        else
            text.append(QStringView(message).sliced(at, pair ? 2 : 1));
        if (pair)
            ++at;
    }
    return text;
}

} // namespace

QString path()
{
    return logDir() + QStringLiteral("/halvra-auth-tool.log");
}

QString line(const QString &message, const QDateTime &moment)
{
    return QStringLiteral("[") + shortTimeText(moment) + QStringLiteral("] ") +
           withVisibleControls(message);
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
