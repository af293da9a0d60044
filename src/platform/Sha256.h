#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform {

// SHA-256 over OpenSSL's EVP interface, as 64 lower-case hexadecimal digits.
QString sha256(QByteArrayView bytes);
// Streams the file in 1 MiB blocks; never holds it whole. Throws PlatformError when the
// path is not a readable regular file.
QString sha256File(const QString &path);

} // namespace platform
