#pragma once

#include <QString>

// File-system steps shared by the installers and caches. A symbolic link is always handled
// as the link itself: never followed, never recursed through, so a link in a folder we own
// cannot lead a deletion or a copy to the user's other files.
namespace platform {

// True when `name` can stand as one entry of a folder: not empty, not "." or "..", and
// free of "/", "\", NUL and control characters. A name taken from outside input must pass
// before it becomes part of a path.
bool isPlainPathComponent(const QString &name);

// Whether anything is at path, a dangling link included.
bool entryExists(const QString &path);
// Whether path is a folder itself (a link to a folder is not).
bool isRealDirectory(const QString &path);

// Removes whatever is at path with everything below it; a link is removed as a link.
// Nothing there is no error. Throws PlatformError.
void removeEntry(const QString &path);

// Copies the entry at `from` to `to` (which must not exist) with everything below it, modes
// kept; links are copied as links. Throws PlatformError; a partial copy is left.
void copyTree(const QString &from, const QString &to);

// Creates the folder with any missing parents; an existing folder is no error.
// Throws PlatformError.
void createDirectories(const QString &path);

} // namespace platform
