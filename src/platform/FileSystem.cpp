#include "platform/FileSystem.h"

#include "platform/PlatformError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Closes a descriptor on every way out.
class Descriptor final
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(Descriptor)
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QByteArray readLinkTarget(const QByteArray &path)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(path.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (size_t(length) < buffer.size())
            return QByteArray(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
}

// Opens the folder `name` (in `parent`) for listing, never through a link, first giving its
// owner read, write and search where any is missing. -1 with errno set when it cannot,
// ENOTDIR or ELOOP telling that it is no folder.
int openFolderForOwner(int parent, const char *name)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    struct stat info;
    int folder = ::openat(parent, name, flags);
    if (folder < 0 && errno == EACCES) {
        // Unreadable (0000, 0100): changed by name, which refuses a link too.
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        if (::fchmodat(parent, name, (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        folder = ::openat(parent, name, flags);
    }
    if (folder < 0)
        return -1;
    if (::fstat(folder, &info) != 0 ||
        ((info.st_mode & S_IRWXU) != S_IRWXU &&
         ::fchmod(folder, (info.st_mode & 07777) | S_IRWXU) != 0)) {
        const int error = errno;
        ::close(folder);
        errno = error;
        return -1;
    }
    return folder;
}

// As many links as the system follows on one path before it gives up.
constexpr int maxLinksOnAWay = 40;

// Follows `target` from the folder `at` (components below `root`, none of them a link),
// leaving in `at` where it leads. False where it climbs above `root`, is absolute or
// unreadable (empty), or takes more than `linksLeft` links.
bool followsInside(const QByteArray &root, std::vector<QByteArray> &at, const QByteArray &target,
                   int &linksLeft)
{
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    for (const QByteArray &component : target.split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..") {
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        at.push_back(component);
        QByteArray path = root;
        for (const QByteArray &step : at)
            path += '/' + step;
        // What is not there, or no folder, ends the way here: the rest is judged by its text.
        struct stat info;
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        if (--linksLeft < 0)
            return false;
        at.pop_back();
        if (!followsInside(root, at, readLinkTarget(path), linksLeft))
            return false;
    }
    return true;
}

// The first failure of a walk: its errno and the folder where it happened.
struct WalkFailure
{
    int error = 0;
    QByteArray path;
};

// Gives the owner full access to every folder of the tree at `path` in one walk, each folder
// opened from the one above it without following a link. Goes on past what it cannot open
// or change and returns the first such failure.
WalkFailure openUpFolders(const QByteArray &path)
{
    WalkFailure failure;
    const auto fail = [&failure](int error, const QByteArray &at) {
        if (failure.error == 0)
            failure = {error, at};
    };
    struct Level
    {
        DIR *dir;
        QByteArray path;
    };
    std::vector<Level> levels;
    const auto enter = [&](int parent, const char *name, QByteArray folderPath) {
        const int folder = openFolderForOwner(parent, name);
        if (folder < 0) {
            if (errno != ENOTDIR && errno != ELOOP)
                fail(errno, folderPath);
            return;
        }
        DIR *const dir = ::fdopendir(folder);
        if (!dir) {
            fail(errno, folderPath);
            ::close(folder);
            return;
        }
        levels.push_back({dir, std::move(folderPath)});
    };
    enter(AT_FDCWD, path.constData(), path);
    while (!levels.empty()) {
        DIR *const dir = levels.back().dir;
        errno = 0;
        const dirent *const entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                fail(errno, levels.back().path);
            ::closedir(dir);
            levels.pop_back();
            continue;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
            continue;
        enter(::dirfd(dir), entry->d_name, levels.back().path + '/' + entry->d_name);
    }
    return failure;
}

// Copies `length` bytes from `offset` of `in` to the same offset of `out`: in the kernel where
// it can, else through a buffer.
bool copyRange(int in, int out, off_t offset, off_t length)
{
    off_t inOffset = offset;
    off_t outOffset = offset;
    const off_t end = offset + length;
    while (inOffset < end) {
        const size_t chunk = size_t(std::min<off_t>(end - inOffset, 1 << 30));
        const ssize_t count = ::copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
        if (count > 0)
            continue;
        if (count == 0)
            return true; // the source got shorter meanwhile
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    std::vector<char> buffer;
    while (inOffset < end) {
        if (buffer.empty())
            buffer.resize(1 << 20);
        const ssize_t count =
            ::pread(in, buffer.data(),
                    size_t(std::min<off_t>(end - inOffset, off_t(buffer.size()))), inOffset);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t part = ::pwrite(out, buffer.data() + written, size_t(count - written),
                                          outOffset + written);
            if (part < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += part;
        }
        inOffset += count;
        outOffset += count;
    }
    return true;
}

// Copies the file `in` (described by `info`) into the empty file `out`. The holes of a sparse
// file stay holes: a small file must not become gigabytes on disk.
bool copyContents(int in, int out, const struct stat &info)
{
    const off_t size = info.st_size;
    // As many blocks as bytes: no holes, one plain copy.
    if (off_t(info.st_blocks) * 512 >= size)
        return copyRange(in, out, 0, size);
    for (off_t offset = 0; offset < size;) {
        const off_t data = ::lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) // only a hole is left
                break;
            return copyRange(in, out, offset, size - offset);
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (!copyRange(in, out, data, hole - data))
            return false;
        offset = hole;
    }
    return ::ftruncate(out, size) == 0;
}

} // namespace

bool isPlainPathComponent(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

bool entryExists(const QString &path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(nativePath(path), error));
}

bool isRealDirectory(const QString &path)
{
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(nativePath(path), error));
}

void removeEntry(const QString &path)
{
    // remove_all looks at every entry with symlink_status: links go, their targets stay.
    std::error_code error;
    std::filesystem::remove_all(nativePath(path), error);
    // Every tree we remove is our own: a folder that keeps us out is opened up, then removed.
    if (error.value() == EACCES || error.value() == EPERM) {
        openUpFolders(QFile::encodeName(path)); // the removal below reports what is left
        error.clear();
        std::filesystem::remove_all(nativePath(path), error);
    }
    if (error)
        throw PlatformError::fromErrno(error.value(), path);
}

void letOwnerWriteFolders(const QString &path)
{
    const WalkFailure failure = openUpFolders(QFile::encodeName(path));
    if (failure.error != 0)
        throw PlatformError::fromErrno(failure.error, QFile::decodeName(failure.path));
}

bool linksStayInside(const QString &root)
{
    const QByteArray base = QFile::encodeName(root);
    const std::filesystem::path basePath(base.toStdString());
    std::error_code error;
    // Never descends through a link.
    std::filesystem::recursive_directory_iterator it(basePath, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            continue;
        std::vector<QByteArray> at;
        for (const std::filesystem::path &component : it->path().lexically_relative(basePath))
            at.emplace_back(component.c_str());
        at.pop_back(); // from the link's own folder
        const QByteArray link(it->path().c_str());
        int linksLeft = maxLinksOnAWay;
        if (!followsInside(base, at, readLinkTarget(link), linksLeft))
            return false;
    }
    if (error)
        throw PlatformError::fromErrno(error.value(), root);
    return true;
}

void copyTree(const QString &from, const QString &to)
{
    struct stat info;
    if (::lstat(QFile::encodeName(from).constData(), &info) != 0)
        throw PlatformError::fromErrno(errno, from);
    if (!S_ISDIR(info.st_mode)) {
        copyItem(from, to);
        return;
    }
    // Private while it fills; its own permission bits (never setuid and the like) at the end.
    const QByteArray folder = QFile::encodeName(to);
    if (::mkdir(folder.constData(), 0700) != 0)
        throw PlatformError::fromErrno(errno, to);
    for (const QString &name : entryNames(from))
        copyTree(from + u'/' + name, to + u'/' + name);
    Descriptor made(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0 || ::fchmod(made.get(), info.st_mode & 0777) != 0)
        throw PlatformError::fromErrno(errno, to);
}

void moveEntry(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw PlatformError::fromErrno(errno, from);
}

void createDirectories(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(nativePath(path), error);
    if (error)
        throw PlatformError::fromErrno(error.value(), path);
}

QStringList entryNames(const QString &directory)
{
    QStringList names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(nativePath(directory), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.append(QFile::decodeName(it->path().filename().c_str()));
    if (error)
        throw PlatformError::fromErrno(error.value(), directory);
    return names;
}

QByteArray readWholeFile(const QString &path)
{
    // Non-blocking, so a pipe put in the file's place cannot hang the reader.
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        throw PlatformError::fromErrno(errno, path);
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        throw PlatformError::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        throw PlatformError::fromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::fromErrno(errno, path);
        }
        bytes.append(buffer, count);
    }
}

void copyItem(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat info;
    if (::lstat(from.constData(), &info) != 0)
        throw PlatformError::fromErrno(errno, source);
    if (S_ISLNK(info.st_mode)) {
        const QByteArray linkTarget = readLinkTarget(from);
        if (linkTarget.isEmpty())
            throw PlatformError::fromErrno(errno ? errno : EINVAL, source);
        if (::symlink(linkTarget.constData(), to.constData()) != 0)
            throw PlatformError::fromErrno(errno, target);
        return;
    }
    if (!S_ISREG(info.st_mode))
        throw PlatformError::atPath(EINVAL, source, QStringLiteral("不是普通文件，无法复制"));

    // Non-blocking, in case a pipe took the file's place since the look above.
    Descriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        throw PlatformError::fromErrno(errno, source);
    if (::fstat(in.get(), &info) != 0)
        throw PlatformError::fromErrno(errno, source);
    if (!S_ISREG(info.st_mode))
        throw PlatformError::atPath(EINVAL, source, QStringLiteral("不是普通文件，无法复制"));
    // The permission bits travel; setuid and the like never do.
    const mode_t mode = info.st_mode & 0777;
    Descriptor out(
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0)
        throw PlatformError::fromErrno(errno, target);
    const auto fail = [&](int error, const QString &path) {
        ::unlink(to.constData());
        throw PlatformError::fromErrno(error, path);
    };
    if (!copyContents(in.get(), out.get(), info))
        fail(errno, target);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(out.get(), mode) != 0 || ::futimens(out.get(), times) != 0)
        fail(errno, target);
    if (::close(out.release()) != 0)
        fail(errno, target);
}

} // namespace platform
