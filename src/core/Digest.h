#pragma once

#include <QString>

// SHA-256 digests in lower-case hexadecimal: of a text's UTF-8 bytes, and of a file
// (streamed; throws the file system's error when it cannot be read).
QString sha256(const QString &text);
QString sha256File(const QString &path);
