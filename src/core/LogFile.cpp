#include "core/LogFile.h"

#include "core/DateDisplay.h"
#include "core/FileLayout.h"

#include <QDir>
#include <QFile>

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
    const QByteArray bytes = (line(message, QDateTime::currentDateTime()) + u'\n').toUtf8();
    QDir().mkpath(logDir());
    // Append creates the file when it is missing; nothing is reported when it fails.
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
}

} // namespace LogFile
