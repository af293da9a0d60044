/*
 * Forwards to the platform SHA-256, encoding text as UTF-8 first.
 */
#include "core/Digest.h"

#include "platform/Sha256.h"

QString sha256(const QString &text)
{
    return platform::sha256(text.toUtf8());
}

QString sha256File(const QString &path)
{
    return platform::sha256File(path);
}
