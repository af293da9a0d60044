#pragma once

#include "core/LogFile.h"

#include <QFile>
#include <QStringList>

// The messages of the log file, without their time stamps, oldest first.
inline QStringList logLines()
{
    QFile file(LogFile::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines.append(line.mid(line.indexOf(QLatin1String("] ")) + 2));
    return lines;
}
