/*
 * Downloads a newer release's disk image into the update folder. A worker thread then checks the
 * image's size and SHA-256, attaches it, picks and checks the installer and the application it
 * carries, copies the installer out under a per-run UUID name and opens it. downloadAndLaunch
 * drives the sequence and owns the image file, while verifyAndHandOver owns the attached volume.
 * Errors meant for the user are AuthToolError texts, and failures of the system travel as
 * PlatformError. cleanupOldDownloads separately clears entries older than a day from the same
 * folder.
 */
#include "update/ManagerUpdater.h"

#include "core/AuthToolError.h"
#include "core/Digest.h"
#include "core/ProcessRunner.h"
#include "core/VersionRule.h"
#include "platform/Bundle.h"
#include "platform/DiskImage.h"
#include "platform/FileSystem.h"
#include "platform/OpenApplication.h"
#include "service/StreamingDownload.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace ManagerUpdater {
namespace {

const QString trustedScheme = QStringLiteral("https");
const QString trustedPathPrefix = QStringLiteral("/downloads/halvra-tools/");
const QString trustedPathSuffix = QStringLiteral("-macOS.dmg");
// One day (86400 s) in milliseconds. Entries last modified before now minus this are removed.
constexpr qint64 cleanupAgeMilliseconds = 86400 * 1000LL;

AuthToolError upToDate()
{
    return AuthToolError::message(QStringLiteral("当前管理工具已是最新版。"));
}
AuthToolError untrusted()
{
    return AuthToolError::message(QStringLiteral("管理工具更新地址不受信任，已拒绝下载。"));
}
AuthToolError mismatch()
{
    return AuthToolError::message(QStringLiteral("管理工具安装包身份或版本不匹配，已拒绝更新。"));
}
AuthToolError wrongSize()
{
    return AuthToolError::message(QStringLiteral("管理工具安装包大小校验失败，已拒绝更新。"));
}

// The path must itself be a directory, not a link to one, and it must open as a bundle.
bool isRealBundle(const QString &path)
{
    return platform::isRealDirectory(path) && platform::Bundle::open(path).has_value();
}

// Steps from the size check to the start of the staged installer, on a worker thread. The
// volume is detached on every way out; the image itself is the caller's.
std::exception_ptr verifyAndHandOver(const QString &image, const ManagerRelease &release,
                                     const QString &uuid, const RunningTool &tool)
{
    // Set only while the volume is attached, so the code after the try knows whether a detach is
    // still owed.
    std::optional<QString> volume;
    std::exception_ptr failure;
    try {
        struct stat status
        {
        };
        // lstat does not follow a link, so the size compared is that of the entry at `image`
        // itself.
        if (::lstat(QFile::encodeName(image).constData(), &status) != 0)
            throw PlatformError::fromErrno(errno, image);
        // The byte count must equal the release record's exactly; one byte more or fewer is
        // refused.
        if (qint64(status.st_size) != release.fileSize)
            throw wrongSize();
        // Letters in the two digests are compared regardless of case.
        if (sha256File(image).compare(release.sha256, Qt::CaseInsensitive) != 0)
            throw AuthToolError::message(
                QStringLiteral("管理工具安装包 SHA-256 校验失败，已拒绝更新。"));

        volume = attach(image);
        const QString installer =
            findAndValidateInstaller(*volume, release.version, tool.configuration);
        const QString staged =
            stageInstaller(installer, tool.managerUpdateDir, release.version, uuid);
        // The volume is detached and forgotten before the launch. Once it is reset, a failing
        // launch no longer leads to a second detach below.
        detach(*volume);
        volume.reset();
        launch(staged);
    } catch (...) {
        failure = std::current_exception();
    }
    // A volume is still held here only when a step after attach threw. A failing detach is dropped
    // so that the first error is the one returned.
    if (volume) {
        try {
            detach(*volume);
        } catch (...) {
        }
    }
    // Null when every step succeeded. The error is returned rather than thrown so that it crosses
    // back from the worker thread as a plain value.
    return failure;
}

} // namespace

RunningTool RunningTool::current()
{
    return RunningTool{::configuration(), ::appVersion(), ::managerUpdateDir()};
}

QCoro::Task<> downloadAndLaunch(ManagerRelease release, RunningTool tool)
{
    // A release that isVersion rejects against the running version ends as the up-to-date error.
    if (!isVersion(release.version, tool.appVersion))
        throw upToDate();
    // The version names the staged installer's folder: it must be one plain name.
    if (!platform::isPlainPathComponent(release.version))
        throw mismatch();
    if (!isTrustedDownloadURL(release.downloadURL, tool.configuration.officialClientAuthBaseURL))
        throw untrusted();
    // The folder must exist before the download writes into it.
    platform::createDirectories(tool.managerUpdateDir);

    // An upper-case UUID without braces names both the image and the staged installer, so two runs
    // get distinct paths.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString image =
        tool.managerUpdateDir + QStringLiteral("/manager-") + uuid + QStringLiteral(".dmg");
    std::exception_ptr failure;
    try {
        DownloadedFile file;
        // Limit errors are turned into the user's texts: a file too large becomes the size error,
        // and any other limit becomes the untrusted-address error.
        try {
            // Named first: g++ 12 destroys temporaries of a co_await expression twice.
            auto download = downloadToFile(release.downloadURL, tool.managerUpdateDir, {},
                                           DownloadLimits{release.fileSize, true});
            file = co_await std::move(download);
        } catch (const DownloadLimitExceeded &exceeded) {
            if (exceeded.code() == DownloadLimitExceeded::tooLarge)
                throw wrongSize();
            throw untrusted();
        }
        // A missing status, or one that isAccepted refuses, is a failure. Any file already written
        // is removed before the throw.
        if (!file.httpStatus || !file.isAccepted()) {
            if (!file.path.isEmpty())
                QFile::remove(file.path);
            throw AuthToolError::message(QStringLiteral("管理工具安装包下载失败。"));
        }
        // The download's file is moved to the UUID name so that the removal at the end finds it.
        // On failure, errno is saved before QFile::remove can change it.
        if (std::rename(QFile::encodeName(file.path).constData(),
                        QFile::encodeName(image).constData()) != 0) {
            const int error = errno;
            QFile::remove(file.path);
            throw PlatformError::fromErrno(error, image);
        }
        // Hashing, attaching and copying run off the main thread. The lambda captures copies,
        // which outlive this frame while it is suspended.
        QFuture<std::exception_ptr> work = QtConcurrent::run(
            [image, release, uuid, tool] { return verifyAndHandOver(image, release, uuid, tool); });
        // The worker never throws. Its failure comes back as a value and is rethrown only after
        // the image is removed.
        failure = co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs on every path, success included. An image that is already gone makes this a no-op.
    QFile::remove(image);
    if (failure)
        std::rethrow_exception(failure);
}

void cleanupOldDownloads(const QString &updateDir, const LogSink &log, const QDateTime &now)
{
    // A link would lead the removal into whatever folder it names.
    struct stat folderStatus
    {
    };
    // A folder that cannot be examined, for example one that does not exist, leaves nothing to
    // clean.
    if (::lstat(QFile::encodeName(updateDir).constData(), &folderStatus) != 0)
        return;
    if (S_ISLNK(folderStatus.st_mode)) {
        if (log)
            log(QStringLiteral("更新目录是符号链接，已跳过旧下载清理：") + updateDir);
        return;
    }
    // Anything other than a directory is also left alone, and nothing is logged.
    if (!S_ISDIR(folderStatus.st_mode))
        return;
    const QDir folder(updateDir);
    // For example, with now at 100,000,000,000 ms the cutoff is 99,913,600,000 ms, and anything
    // modified earlier is removed.
    const qint64 cutoff = now.toMSecsSinceEpoch() - cleanupAgeMilliseconds;
    const auto names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto &name : names) {
        const QString path = folder.filePath(name);
        struct stat status
        {
        };
        // A link's own date: it is removed as a link, its target stays.
        const bool dated = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
        // Milliseconds are built from seconds and nanoseconds. When lstat failed this value does
        // not matter, because `dated` is false.
        const qint64 modified =
            qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        // An entry is kept only when it is dated and not older than the cutoff. An entry that
        // lstat cannot read is removed.
        if (dated && modified >= cutoff)
            continue;
        // An entry that cannot be removed does not stop the rest.
        try {
            platform::removeEntry(path);
        } catch (...) {
        }
    }
}

bool isTrustedDownloadURL(const QUrl &url, const QString &baseURL)
{
    // A base that is not a valid URL, or that has no host, refuses every address.
    const QUrl base(baseURL, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return false;
    // The scheme and host compare without regard to case. The port must be identical, and QUrl
    // gives -1 for an unset port, so an explicit :443 on one side and none on the other is
    // refused.
    if (url.scheme().toLower() != trustedScheme)
        return false;
    if (url.host().toLower() != base.host().toLower() || url.port() != base.port())
        return false;
    // The path is decoded first, so "%2E%2E" counts as ".." in the checks below.
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(trustedPathPrefix) || !path.endsWith(trustedPathSuffix))
        return false;
    if (url.hasQuery() || url.hasFragment())
        return false;
    // No step out of the downloads folder, whatever the server makes of dot segments.
    const auto segments = path.split(u'/');
    // For example, "/downloads/halvra-tools/../x-macOS.dmg" passes the prefix and suffix tests but
    // stops here.
    for (const auto &segment : segments) {
        if (segment == u"." || segment == u"..")
            return false;
    }
    return true;
}

QByteArray runProcess(const QString &program, const QStringList &arguments)
{
    const ProcessRunner::Result result = ProcessRunner::runMerged(program, arguments);
    // A program that could not start is reported as a PlatformError in the "process" domain,
    // carrying the start error.
    if (!result.started)
        throw PlatformError(QStringLiteral("process"), result.startError, result.startErrorText);
    if (result.succeeded())
        return result.standardOutput;
    // The output as text, empty when it is no UTF-8.
    throw AuthToolError::message(QStringLiteral("管理工具更新准备失败：") + result.output);
}

QString attach(const QString &imagePath)
{
    try {
        return platform::DiskImage::attach(imagePath, &runProcess);
    } catch (const PlatformError &error) {
        // Only the disk image's own errors become the user's mount message; other system errors
        // pass through unchanged.
        if (error.domain() == platform::diskImageErrorDomain)
            throw AuthToolError::message(QStringLiteral("管理工具 DMG 挂载失败。"));
        throw;
    }
}

QString findAndValidateInstaller(const QString &volume, const QString &expectedVersion,
                                 const Configuration &configuration)
{
    const QDir folder(volume);
    // A missing volume folder is reported as ENOENT for that path.
    if (!folder.exists())
        throw PlatformError::fromErrno(ENOENT, volume);
    // Sorted by name, so that "the first installer" is the same on every file system.
    const auto entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<platform::Bundle> installer;
    for (const auto &entry : entries) {
        // Only real ".app" directories are considered, so a link named "*.app" is skipped.
        if (entry.suffix() != u"app" || !platform::isRealDirectory(entry.filePath()))
            continue;
        auto bundle = platform::Bundle::open(entry.filePath());
        // The first entry in name order whose identifier is the installer's ends the search, and
        // later entries are not looked at.
        if (bundle && bundle->identifier() == configuration.installerToolBundleId) {
            installer = std::move(bundle);
            break;
        }
    }
    if (!installer)
        throw mismatch();

    const auto matches = [](const platform::Bundle &bundle, const QString &key,
                            const QString &expected) {
        return bundle.stringValue(key) == expected;
    };
    // The installer must state the release version, the running tool's service address and its
    // target environment, and it must have a real resources folder.
    if (!matches(*installer, QStringLiteral("CFBundleShortVersionString"), expectedVersion) ||
        !matches(*installer, QStringLiteral("HalvraServiceBaseURL"),
                 configuration.officialClientAuthBaseURL) ||
        !matches(*installer, QStringLiteral("HalvraTargetEnvironment"),
                 configuration.managerTargetEnvironment) ||
        !platform::isRealDirectory(installer->resourcesPath()))
        throw mismatch();
    // The carried application is expected at <resources>/<managementToolName>.app.
    const QString embeddedPath = installer->resourcesPath() + u'/' +
                                 configuration.managementToolName + QStringLiteral(".app");
    if (!isRealBundle(embeddedPath))
        throw mismatch();
    const auto embedded = platform::Bundle::open(embeddedPath);
    // The carried application's identifier must be the management tool's, and its version must be
    // the release's.
    if (embedded->identifier() != configuration.authToolBundleId ||
        !matches(*embedded, QStringLiteral("CFBundleShortVersionString"), expectedVersion))
        throw mismatch();
    // Each bundle is copied out on its own, the installer now and the application it carries
    // by the installer: a link leading out of either would lead elsewhere in the copy.
    if (!platform::linksStayInside(installer->path()) || !platform::linksStayInside(embeddedPath))
        throw mismatch();
    return installer->path();
}

QString stageInstaller(const QString &installer, const QString &updateDir, const QString &version,
                       const QString &uuid)
{
    const QString staged = updateDir + QStringLiteral("/HalvraManagerUpdater-") + version + u'-' +
                           uuid + QStringLiteral(".app");
    try {
        // Any leftover entry with the same name is removed first. A failure to remove it is
        // ignored and left for copyTree to meet.
        platform::removeEntry(staged);
    } catch (...) {
    }
    platform::copyTree(installer, staged);
    return staged;
}

void detach(const QString &volume)
{
    platform::DiskImage::detach(volume, &runProcess);
}

void launch(const QString &stagedInstaller)
{
    if (!platform::openApplication(stagedInstaller))
        throw AuthToolError::message(QStringLiteral("管理工具更新程序无法启动。"));
}

} // namespace ManagerUpdater
