#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Where a mechanism reports its log lines, always on the caller's thread; the caller decides
// where they go (the tool's log, in the running tool).
using LogSink = std::function<void(const QString &line)>;

// The tool's log, halvra-auth-tool.log in the log folder: one "[HH:mm:ss] message" line
// per entry, appended and never trimmed. Shared by the tool and its installer role.
namespace LogFile {

QString path();
// The line as written, without its line feed. One entry is one line: the message's line
// breaks and other control characters are written as visible escapes ("\n", "\x1b").
QString line(const QString &message, const QDateTime &moment);
// Appends one line stamped with the current time. Every failure is ignored.
void append(const QString &message);
// The same, to the log file in another log folder.
void append(const QString &message, const QString &folder);

} // namespace LogFile
