#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// Writes bytes to path so that a reader sees the old file or the new one, never a part:
// a new temporary file beside the target, created with `permissions` from its first byte
// (so a private file is never readable by others, not even while empty), written, synced,
// then renamed over the target. Throws PlatformError; the temporary file is removed then.
// Temporary files of the same target that an earlier, killed write left behind are
// removed first (regular files and links only, each as itself).
void writeFileAtomically(const QString &path, const QByteArray &bytes, mode_t permissions);

// The name of writeFileAtomically's temporary file for `fileName` matches this.
bool isAtomicWriteLeftover(const QString &entryName, const QString &fileName);

// Creates path exclusively (nothing may be there, not even a link) with the bytes, synced
// to disk before it returns when `sync` says so. Throws PlatformError; a partial file is
// removed then.
enum class Sync { no, yes };
void writeNewFile(const QString &path, const QByteArray &bytes, mode_t permissions, Sync sync);

// Puts `from` in the place of `to` in one step: whatever was at `to` (a folder, a file or a
// link, never followed) is at `from` afterwards; when nothing was at `to`, nothing is at
// `from`. Both must be in the same folder tree of one file system. Where the file system
// cannot swap in one step, `to` is moved aside to `from`'s name in a second rename.
// Throws PlatformError.
void replaceEntry(const QString &from, const QString &to);

} // namespace platform
