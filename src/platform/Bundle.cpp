/*
 * Opens application bundles. open records the cleaned absolute path and, when Contents/Info.plist
 * exists, parses it into a map; the file is marked unreadable if it fails to parse or its root is
 * not a dictionary. containing climbs from an executable through MacOS, Contents and a folder
 * ending in .app. main caches that lookup for the running process once. The accessors build paths
 * under Contents and read string values from the parsed map.
 */
#include "platform/Bundle.h"

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace platform {
namespace {

// /proc/self/exe names the binary actually running. Where it cannot be read, Qt's application path
// is used instead.
QString runningExecutablePath()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return QString::fromStdString(self.string());
    return QCoreApplication::applicationFilePath();
}

} // namespace

std::optional<Bundle> Bundle::open(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return std::nullopt;
    Bundle bundle;
    bundle.m_path = QDir::cleanPath(info.absoluteFilePath());
    const QString plist = bundle.contentsPath() + QStringLiteral("/Info.plist");
    if (!entryExists(plist))
        return bundle;
    // Set before parsing, so a thrown PlatformError or a root that is not a map leaves it true;
    // only a parsed dictionary clears it.
    bundle.m_infoUnreadable = true;
    try {
        const auto root = parsePropertyList(readWholeFile(plist));
        if (root && root->typeId() == QMetaType::QVariantMap) {
            bundle.m_info = root->toMap();
            bundle.m_infoUnreadable = false;
        }
    } catch (const PlatformError &) {
    }
    return bundle;
}

std::optional<Bundle> Bundle::containing(const QString &executablePath)
{
    const QDir macOS = QFileInfo(executablePath).absoluteDir();
    if (macOS.dirName() != QStringLiteral("MacOS"))
        return std::nullopt;
    QDir contents = macOS;
    if (!contents.cdUp() || contents.dirName() != QStringLiteral("Contents"))
        return std::nullopt;
    QDir bundle = contents;
    if (!bundle.cdUp() || !bundle.dirName().endsWith(QStringLiteral(".app")))
        return std::nullopt;
    return open(bundle.path());
}

const std::optional<Bundle> &Bundle::main()
{
    // Computed on the first call with thread-safe initialization and never refreshed afterwards.
    static const std::optional<Bundle> running = containing(runningExecutablePath());
    return running;
}

QVariantMap Bundle::mainInfo()
{
    const auto &bundle = main();
    return bundle ? bundle->info() : QVariantMap();
}

std::optional<QString> Bundle::identifier() const
{
    return stringIn(m_info, QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> Bundle::stringValue(const QString &key) const
{
    return stringIn(m_info, key);
}

QString Bundle::contentsPath() const
{
    return m_path + QStringLiteral("/Contents");
}

QString Bundle::resourcesPath() const
{
    return contentsPath() + QStringLiteral("/Resources");
}

QString Bundle::executablePath() const
{
    const auto name = stringValue(QStringLiteral("CFBundleExecutable"));
    // A missing or empty executable name yields an empty path rather than the MacOS folder itself.
    if (!name || name->isEmpty())
        return {};
    return contentsPath() + QStringLiteral("/MacOS/") + *name;
}

} // namespace platform
