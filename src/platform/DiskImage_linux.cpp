#include "platform/DiskImage.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

namespace platform {
namespace {

const QString unsquashfs = QStringLiteral("/usr/bin/unsquashfs");
const QString listingRoot = QStringLiteral("squashfs-root");
const QString volumeSuffix = QStringLiteral(".volume");
const QString mountFolderName = QStringLiteral("Volume");

[[noreturn]] void refuse(const QString &what)
{
    throw PlatformError(diskImageErrorDomain, 1, QStringLiteral("refused image entry: ") + what);
}

// A relative name inside the image whose every component is a plain name (no "." or "..",
// no control character).
bool isInsideName(const QString &relative)
{
    const auto parts = relative.split(u'/');
    return std::all_of(parts.cbegin(), parts.cend(), isPlainPathComponent);
}

// Whether a link stored at `relative` with `target` resolves (by its text) inside the image.
bool isInsideLink(const QString &relative, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    const QString parent = QFileInfo(relative).path();
    const QString resolved = QDir::cleanPath((parent == u"." ? QString() : parent + u'/') + target);
    return resolved != u".." && !resolved.startsWith(QStringLiteral("../")) &&
           !resolved.startsWith(u'/');
}

// Every line of "unsquashfs -lls" must describe a folder, file or link inside the image. A
// name with a line feed splits its line, and the rest does not parse.
void checkListing(const QByteArray &listing)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^([dl-])[rwxsStT-]{9} \S+ +\d+ \d{4}-\d{2}-\d{2} \d{2}:\d{2} (.+)$)"));
    const auto lines = QString::fromLocal8Bit(listing).split(u'\n');
    bool sawRoot = false;
    for (const auto &text : lines) {
        if (text.isEmpty())
            continue;
        const auto match = line.match(text);
        if (!match.hasMatch())
            refuse(text);
        const QChar type = match.captured(1).at(0);
        QString name = match.captured(2);
        QString target;
        if (type == u'l') {
            const auto parts = name.split(QStringLiteral(" -> "));
            if (parts.size() != 2)
                refuse(text);
            name = parts.at(0);
            target = parts.at(1);
        }
        if (name == listingRoot) {
            if (type != u'd' || sawRoot)
                refuse(text);
            sawRoot = true;
            continue;
        }
        if (!name.startsWith(listingRoot + u'/'))
            refuse(text);
        const QString relative = name.mid(listingRoot.size() + 1);
        if (!isInsideName(relative) || (type == u'l' && !isInsideLink(relative, target)))
            refuse(text);
    }
    if (!sawRoot)
        refuse(QStringLiteral("no root"));
}

// The unpacked tree, read with lstat: only folders, files and links that stay inside.
void checkTree(const QString &root)
{
    namespace fs = std::filesystem;
    const fs::path base(QFile::encodeName(root).toStdString());
    std::error_code error;
    const fs::path canonicalBase = fs::canonical(base, error);
    if (error)
        refuse(root);
    fs::recursive_directory_iterator it(base, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        const QString relative = QFile::decodeName(path.lexically_relative(base).string().c_str());
        if (!isInsideName(relative))
            refuse(relative);
        const auto status = fs::symlink_status(path, error);
        if (error)
            break;
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(path, error);
            if (error)
                break;
            if (!isInsideLink(relative, QFile::decodeName(target.string().c_str())))
                refuse(relative);
            // Followed for real, through any other links on the way.
            const fs::path resolved = fs::weakly_canonical(path, error);
            if (error)
                break;
            const auto inside = resolved.lexically_relative(canonicalBase);
            if (inside.empty() || *inside.begin() == "..")
                refuse(relative);
        } else if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
            refuse(relative);
        }
    }
    if (error)
        throw PlatformError::fromErrno(error.value(), root);
}

} // namespace

namespace DiskImage {

QString attach(const QString &imagePath, const ToolRunner &run)
{
    checkListing(run(unsquashfs, {QStringLiteral("-lls"), imagePath}));

    const QFileInfo image(imagePath);
    const QString privateFolder = image.path() + u'/' + image.completeBaseName() + volumeSuffix;
    // unsquashfs gives its destination the image root's mode, so the private folder is the
    // destination's parent.
    if (::mkdir(QFile::encodeName(privateFolder).constData(), 0700) != 0)
        throw PlatformError::fromErrno(errno, privateFolder);
    const QString mountPoint = privateFolder + u'/' + mountFolderName;
    try {
        run(unsquashfs,
            {QStringLiteral("-no-xattrs"), QStringLiteral("-d"), mountPoint, imagePath});
        checkTree(mountPoint);
    } catch (...) {
        try {
            removeEntry(privateFolder);
        } catch (...) {
        }
        throw;
    }
    return mountPoint;
}

void detach(const QString &mountPoint, const ToolRunner &)
{
    const QFileInfo mount(mountPoint);
    const QString privateFolder = mount.path();
    // Only a folder that attach() made is ever removed here.
    if (mount.fileName() != mountFolderName || !privateFolder.endsWith(volumeSuffix))
        throw PlatformError::atPath(EINVAL, mountPoint, QStringLiteral("not an attached image"));
    removeEntry(privateFolder);
}

} // namespace DiskImage

} // namespace platform
