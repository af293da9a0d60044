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
    append(message, logDir());
}

void append(const QString &message, const QString &folder)
{
    const QByteArray bytes = (line(message, QDateTime::currentDateTime()) + u'\n').toUtf8();
    if (!QDir().mkpath(folder))
        return;
    // Append creates the file when it is missing; nothing is reported when it fails.
    QFile file(folder + QStringLiteral("/halvra-auth-tool.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
}

} // namespace LogFile
