#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// Writes bytes to path so that a reader sees the old file or the new one, never a part:
// a new temporary file beside the target, created with `permissions` from its first byte
// (so a private file is never readable by others, not even while empty), written, synced,
// then renamed over the target. Throws PlatformError; the temporary file is removed then.
void writeFileAtomically(const QString &path, const QByteArray &bytes, mode_t permissions);

} // namespace platform
