#include "platform/FileSystem.h"

#include "platform/PlatformError.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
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

} // namespace platform
