/*
 * Writes files through raw POSIX descriptors. writeFileAtomically writes a uniquely named hidden
 * temporary file beside the target and renames it over the target. writeNewFile creates a file
 * that must not exist yet, and replaceEntry swaps two entries in place. Temporary names in flight
 * sit in a process-wide set under a mutex, and removeLeftovers skips them when it deletes stale
 * temporaries before each atomic write. Each failure after a descriptor opens closes it, unlinks
 * the partial file and throws PlatformError with the errno seen.
 */
#include "platform/AtomicFile.h"

#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Temporary files this process is writing right now: another thread's write of the same
// target must not take them for leftovers.
std::mutex &inFlightMutex()
{
    // Function-local statics are created on first use, and that creation is thread-safe.
    static std::mutex mutex;
    return mutex;
}

QSet<QString> &inFlight()
{
    static QSet<QString> names;
    return names;
}

// Holds a temporary name in the shared set for exactly the lifetime of one write, so that
// concurrent writers to the same target skip it as a leftover.
class InFlight final
{
public:
    explicit InFlight(const QString &path)
        : m_path(path)
    {
        const std::lock_guard lock(inFlightMutex());
        inFlight().insert(m_path);
    }
    ~InFlight()
    {
        const std::lock_guard lock(inFlightMutex());
        inFlight().remove(m_path);
    }
    Q_DISABLE_COPY_MOVE(InFlight)

private:
    QString m_path;
};

// This cleanup is best effort: a folder that cannot be opened, or an entry that cannot be statted,
// is simply passed over.
void removeLeftovers(const QString &folder, const QString &fileName)
{
    const QByteArray folderName = QFile::encodeName(folder);
    DIR *directory = ::opendir(folderName.constData());
    if (!directory)
        return;
    const int folderDescriptor = ::dirfd(directory);
    while (const dirent *entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isAtomicWriteLeftover(name, fileName))
            continue;
        {
            const std::lock_guard lock(inFlightMutex());
            // The key has the same form that writeFileAtomically registers: the absolute folder, a
            // slash, then the name.
            if (inFlight().contains(folder + u'/' + name))
                continue;
        }
        struct stat status{};
        // AT_SYMLINK_NOFOLLOW stats the link itself, so a link is unlinked as a link and its
        // target is untouched. Folders and other kinds are left in place.
        if (::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
            continue;
        // A leftover that cannot go stays; the write itself does not depend on it.
        ::unlinkat(folderDescriptor, entry->d_name, 0);
    }
    ::closedir(directory);
}

// Loops because write may accept fewer bytes than asked, and retries the same chunk after EINTR.
// `fail` must throw, as each caller's lambda does, or a negative count would be added.
void writeAll(int descriptor, const QByteArray &bytes, const std::function<void(int)> &fail)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += count;
    }
}

} // namespace

// Example: for fileName "a.json" (6 characters) the prefix is 7. The entry must be ".a.json"
// followed by a 41-character tail, "." plus a 36-character lowercase UUID plus ".tmp", which makes
// 48 characters in all.
bool isAtomicWriteLeftover(const QString &entryName, const QString &fileName)
{
    static const QRegularExpression uuidTail(QStringLiteral(
        "^\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp$"));
    const qsizetype prefix = fileName.size() + 1;
    return entryName.size() == prefix + 41 && entryName.startsWith(u'.') &&
           QStringView(entryName).sliced(1, fileName.size()) == fileName &&
           uuidTail.match(entryName.sliced(prefix)).hasMatch();
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, mode_t permissions)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString temporary = folder + QStringLiteral("/.") + target.fileName() +
                              QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) +
                              QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Registered before removeLeftovers runs, so another thread cleaning the same folder leaves
    // this name alone.
    const InFlight registered(temporary);
    removeLeftovers(folder, target.fileName());

    // O_EXCL with O_NOFOLLOW fails if anything, even a dangling link, already stands at the
    // temporary name.
    const int descriptor =
        ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               permissions);
    if (descriptor < 0)
        throw PlatformError::fromErrno(errno, temporary);

    const auto fail = [&](int error) {
        ::close(descriptor);
        ::unlink(temporaryName.constData());
        throw PlatformError::fromErrno(error, temporary);
    };
    // The umask may have taken bits away; set exactly what was asked.
    if (::fchmod(descriptor, permissions) != 0)
        fail(errno);
    writeAll(descriptor, bytes, fail);
    // Synced before the rename, so the name never points at content that is not yet on disk.
    if (::fsync(descriptor) != 0)
        fail(errno);
    // Close failures are handled here without `fail`, which would close the descriptor a second
    // time.
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        throw PlatformError::fromErrno(error, temporary);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        throw PlatformError::fromErrno(error, path);
    }
}

// Uses the same exclusive, no-follow flags as the atomic write. The mode is not reapplied after
// open, so the umask still applies to it.
void writeNewFile(const QString &path, const QByteArray &bytes, mode_t permissions, Sync sync)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, permissions);
    if (descriptor < 0)
        throw PlatformError::fromErrno(errno, path);
    const auto fail = [&](int error) {
        ::close(descriptor);
        ::unlink(name.constData());
        throw PlatformError::fromErrno(error, path);
    };
    writeAll(descriptor, bytes, fail);
    if (sync == Sync::yes && ::fsync(descriptor) != 0)
        fail(errno);
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw PlatformError::fromErrno(error, path);
    }
}

// lstat means a link at `to` counts as present and is never followed. When nothing is there, a
// plain rename is enough; otherwise the kernel swaps the two entries atomically.
void replaceEntry(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat status{};
    if (::lstat(target.constData(), &status) != 0) {
        if (errno != ENOENT)
            throw PlatformError::fromErrno(errno, to);
        if (::rename(source.constData(), target.constData()) != 0)
            throw PlatformError::fromErrno(errno, to);
        return;
    }
#if defined(__APPLE__)
    if (::renamex_np(source.constData(), target.constData(), RENAME_SWAP) == 0)
        return;
#else
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                    RENAME_EXCHANGE) == 0)
        return;
#endif
    // Only the errors that mean a swap is unsupported fall through to the rename sequence; any
    // other error is thrown.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw PlatformError::fromErrno(errno, to);
    // No swap here: the old entry goes aside under a name of our own, then the new one in.
    const QString aside = from + QStringLiteral(".old");
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(target.constData(), asideName.constData()) != 0)
        throw PlatformError::fromErrno(errno, to);
    // If the new entry cannot move in, the old one is put back at `to` before throwing.
    if (::rename(source.constData(), target.constData()) != 0) {
        const int error = errno;
        ::rename(asideName.constData(), target.constData());
        throw PlatformError::fromErrno(error, to);
    }
    // The old entry ends up at `from`'s name, as the swap would have left it.
    if (::rename(asideName.constData(), source.constData()) != 0)
        throw PlatformError::fromErrno(errno, from);
}

} // namespace platform
