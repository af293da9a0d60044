#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A service timestamp (ISO 8601 with or without fractional seconds, or a bare date) in
// local time as "yyyy-MM-dd HH:mm"; any other text unchanged.
QString displayDateTime(const QString &text);

// An ISO 8601 internet date-time (date, "T", time, optional fraction of seconds, "Z" or a
// signed hours:minutes offset), matched strictly; nothing for any other text.
std::optional<QDateTime> parseInternetDateTime(const QString &text);

// The time stamp of a log line, "HH:mm:ss" in local time.
QString shortTimeText(const QDateTime &moment);
