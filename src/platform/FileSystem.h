#pragma once

#include <QString>
#include <QStringList>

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
// Folders of the tree that deny their owner access (a package may bring a folder of mode
// 0000) are given it first. Nothing there is no error. Throws PlatformError.
void removeEntry(const QString &path);

// Gives the owner read, write and search access to the folder at path and every folder
// below it, other permission bits kept; files and links stay as they are, and no link is
// followed. An unpacked tree whose folders came read-only (0555) can then be moved to
// another folder and replaced. A link or file at path is left alone. Throws PlatformError
// for the first folder it could not open or change, after trying all the others.
void letOwnerWriteFolders(const QString &path);

// Whether every link below `root` leads to a place inside it, read from the link's own
// place one component at a time, through any other links on its way, and never climbing
// above `root` on the way: a tree moved or copied elsewhere as a whole then keeps every link
// pointing into itself, whatever lies beside it now. An absolute target, a link that cannot
// be read and more links on one way than the system follows fail. Throws PlatformError when
// the tree cannot be walked.
bool linksStayInside(const QString &root);

// Copies the entry at `from` to `to` (which must not exist) with everything below it: each
// entry as itself (a link as a link, `from` too), each file as copyItem() copies it, holes and
// permission bits kept, setuid, setgid and sticky bits dropped. Anything but folders, files
// and links fails the copy. Throws PlatformError; a partial copy is left.
void copyTree(const QString &from, const QString &to);

// Renames the entry at `from` to `to` in one step (both in one file system); a link moves
// as the link. Throws PlatformError naming `from`.
void moveEntry(const QString &from, const QString &to);

// Creates the folder with any missing parents; an existing folder is no error.
// Throws PlatformError.
void createDirectories(const QString &path);

// The names of a folder's direct entries, hidden ones included, in the file system's
// order. Throws PlatformError when the folder cannot be listed.
QStringList entryNames(const QString &directory);

// The whole content of a regular file (a link to one is read through). Throws
// PlatformError when it cannot be read, a folder in its place included.
QByteArray readWholeFile(const QString &path);

// Copies one item to a target where nothing is: a link as a link with the same target,
// a regular file with its contents (holes kept), permissions and modification time. The source is
// never followed and the target is created exclusively, so neither end can be a link
// that leads elsewhere. Throws PlatformError.
void copyItem(const QString &source, const QString &target);

} // namespace platform
