#include "platform/FileSystem.h"

#include "platform/PlatformError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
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

// Copies the rest of `in` into `out`: in the kernel where it can, else through a buffer.
bool copyContents(int in, int out)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t count = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (count > 0)
                continue;
            if (count == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        const ssize_t count = ::read(in, buffer.data(), buffer.size());
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t part = ::write(out, buffer.data() + written, size_t(count - written));
            if (part < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += part;
        }
    }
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
    if (error)
        throw PlatformError::fromErrno(error.value(), path);
}

void copyTree(const QString &from, const QString &to)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(nativePath(from), nativePath(to),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        throw PlatformError::fromErrno(error.value(), to);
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

    Descriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        throw PlatformError::fromErrno(errno, source);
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
    if (!copyContents(in.get(), out.get()))
        fail(errno, target);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(out.get(), mode) != 0 || ::futimens(out.get(), times) != 0)
        fail(errno, target);
    if (::close(out.release()) != 0)
        fail(errno, target);
}

} // namespace platform
