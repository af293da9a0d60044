/*
 * Checks an offline analysis package in stages before it is installed. validateArchiveEntries
 * lists the zip, reading it directly or else through the external lister that runProcess runs, and
 * returns the vetted entries. validateUnpackedEntries needs those entries to compare against the
 * staging folder, so it runs afterwards. validateExtractedTree walks the unpacked tree for links
 * and escapes, locatePackageRoot finds the folder that holds the three required files, and
 * validatePackage matches its version.json. Refusals throw AuthToolError with a user-facing
 * message, and operating-system failures throw PlatformError.
 */
#include "offline/OfflineAnalysisPackage.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/JsonValues.h"
#include "core/ProcessRunner.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/SystemTools.h"
#include "platform/ZipListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace OfflineAnalysisPackage {
namespace {

// Each of these three helpers only builds a user-facing refusal; the callers throw the value they
// return.
AuthToolError illegalPath()
{
    return AuthToolError::message(QStringLiteral("离线分析安装包包含非法路径。"));
}

AuthToolError unsafeLink()
{
    return AuthToolError::message(QStringLiteral("离线分析安装包包含不安全的链接。"));
}

AuthToolError incomplete()
{
    return AuthToolError::message(QStringLiteral("离线分析安装包结构不完整。"));
}

// A file manager's companion folder, which the unpacking leaves out.
const QByteArray fileManagerFolder = QByteArrayLiteral("__MACOSX");

// What a package root holds, each a file.
const QList<QByteArray> requiredFiles{QByteArrayLiteral("index.html"),
                                      QByteArrayLiteral("encrypted.js"),
                                      QByteArrayLiteral("version.json")};

// Decodes strictly: any invalid UTF-8 sequence makes the whole result empty rather than text with
// replacement characters, so runProcess then shows no tool output at all.
std::optional<QString> decodedUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? std::nullopt : std::optional<QString>(text);
}

// The path with every link resolved; nothing when it cannot be resolved.
std::optional<QByteArray> resolvedPath(const QByteArray &path)
{
    // realpath writes at most PATH_MAX bytes here. A missing component, a loop or a denied folder
    // returns null, and errno from realpath is what validateExtractedTree reports.
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return std::nullopt;
    return QByteArray(resolved);
}

} // namespace

// A tool that never started throws PlatformError in the "process" domain with the start error
// code. A tool that ran but failed throws the refusal with standard output and standard error
// joined, in that order.
QByteArray runProcess(const QString &executable, const QStringList &arguments)
{
    const ProcessRunner::Result result = ProcessRunner::run(executable, arguments);
    if (!result.started)
        throw PlatformError(QStringLiteral("process"), result.startError,
                            executable + QStringLiteral(": ") + result.startErrorText);
    if (!result.succeeded())
        throw AuthToolError::message(
            QStringLiteral("离线分析安装包解压失败：") +
            decodedUtf8(result.standardOutput + result.standardError).value_or(QString()));
    return result.standardOutput;
}

// The direct reader's entries are taken as they are. Only when it declines does the external
// lister run, and its output is then checked name by name and kind by kind. Both paths end in the
// same two structural checks.
QList<platform::ZipListing::Entry> validateArchiveEntries(const QString &archive)
{
    using platform::ZipListing::Entry;
    // Only files and folders under safe names: nothing for the lister to settle.
    std::optional<QList<Entry>> entries = platform::ZipListing::readPlainEntries(archive);
    if (!entries) {
        const platform::SystemTools::Command listing = platform::ZipListing::command(archive);
        // A listing with warnings has already failed here.
        entries = platform::ZipListing::parse(runProcess(listing.executable, listing.arguments),
                                              archive, false);
        // A listing that parse cannot read counts as an incomplete package, not as a tool failure.
        if (!entries)
            throw incomplete();
        // Names are judged as the archive stores them, byte for byte: a name that is no
        // valid UTF-8 would otherwise be unpacked under whatever a decoder made of it.
        for (const Entry &entry : *entries) {
            if (!platform::ZipListing::isSafeEntryName(entry.name))
                throw illegalPath();
        }
        // Names are checked in a full pass before kinds, so an archive with both a bad name and a
        // link is refused as an illegal path.
        for (const Entry &entry : *entries) {
            if (entry.kind != Entry::Kind::file && entry.kind != Entry::Kind::folder)
                throw unsafeLink();
        }
    }
    // Either structural failure, from either listing path, is reported as an incomplete package.
    if (!platform::ZipListing::unpacksAsListed(*entries) ||
        !platform::ZipListing::mayHoldFilesNearTop(*entries, requiredFiles, fileManagerFolder))
        throw incomplete();
    return *entries;
}

void validateUnpackedEntries(const QList<platform::ZipListing::Entry> &entries,
                             const QString &stagingFolder)
{
    if (!platform::ZipListing::isUnpackedAsListed(entries, stagingFolder, fileManagerFolder))
        throw incomplete();
}

// The staging folder is resolved first, so the prefix test still works when the folder itself is
// reached through a link.
void validateExtractedTree(const QString &stagingFolder)
{
    const QByteArray staging = QFile::encodeName(stagingFolder);
    const std::optional<QByteArray> root = resolvedPath(staging);
    if (!root)
        throw PlatformError::fromErrno(errno, stagingFolder);
    // The trailing slash keeps a sibling such as /tmp/stage2 from matching the root /tmp/stage; a
    // root of "/" already ends in one.
    const QByteArray prefix = root->endsWith('/') ? *root : *root + '/';

    // Links are never followed, and a folder that cannot be read fails the check rather
    // than hiding what is inside it.
    std::error_code error;
    // The error_code overloads report failures through `error` instead of throwing. The loop stops
    // at the first one, and it is thrown after the loop. Without skip_permission_denied, a folder
    // that cannot be read sets `error`.
    std::filesystem::recursive_directory_iterator entries(staging.toStdString(), error);
    const std::filesystem::recursive_directory_iterator end;
    for (; !error && entries != end; entries.increment(error)) {
        const std::filesystem::path &path = entries->path();
        std::error_code statusError;
        // symlink_status inspects the entry itself, so a link is seen as a link whatever it points
        // to.
        const std::filesystem::file_status status = entries->symlink_status(statusError);
        if (statusError)
            throw PlatformError::fromErrno(statusError.value(), QFile::decodeName(path.c_str()));
        if (std::filesystem::is_symlink(status))
            throw unsafeLink();
        // Non-links are resolved too, so an entry that resolves outside the root is refused. An
        // entry that can no longer be resolved is refused the same way.
        const std::optional<QByteArray> resolved = resolvedPath(QByteArray(path.c_str()));
        if (!resolved || !resolved->startsWith(prefix))
            throw unsafeLink();
    }
    if (error)
        throw PlatformError::fromErrno(error.value(), stagingFolder);
}

// QFileInfo::isFile follows links, so isSymLink is checked separately to refuse a required name
// that is a link to a file.
bool isPackageRoot(const QString &folder)
{
    const QDir dir(folder);
    for (const QByteArray &name : requiredFiles) {
        const QFileInfo file(dir.filePath(QString::fromLatin1(name)));
        if (!file.isFile() || file.isSymLink())
            return false;
    }
    return true;
}

// Returns the folder itself, or else its only real subfolder. With two or more real subfolders the
// package is refused, even when one of them is a package root.
QString locatePackageRoot(const QString &stagingFolder)
{
    if (isPackageRoot(stagingFolder))
        return stagingFolder;
    std::error_code error;
    std::filesystem::directory_iterator entries(QFile::encodeName(stagingFolder).toStdString(),
                                                error);
    if (error)
        throw PlatformError::fromErrno(error.value(), stagingFolder);
    QStringList folders;
    for (const std::filesystem::directory_entry &entry : entries) {
        const QString path = QFile::decodeName(entry.path().c_str());
        if (platform::isRealDirectory(path))
            folders.append(path);
    }
    if (folders.size() == 1 && isPackageRoot(folders.first()))
        return folders.first();
    throw AuthToolError::message(QStringLiteral("离线分析安装包结构不完整。"));
}

// Both fields must match exactly. A failure to read or parse version.json propagates from
// readWholeFile or dictionaryFromJSON.
void validatePackage(const QString &packageRoot, const QString &expectedVersion)
{
    const QString path = QDir(packageRoot).filePath(QStringLiteral("version.json"));
    const QJsonObject info = dictionaryFromJSON(platform::readWholeFile(path));
    if (stringValue(info.value(QStringLiteral("productCode"))) != offlineAnalysisProductCode ||
        stringValue(info.value(QStringLiteral("version"))) != expectedVersion)
        throw AuthToolError::message(QStringLiteral("离线分析安装包的产品或版本不匹配。"));
}

} // namespace OfflineAnalysisPackage
