/*
 * Installs, repairs and removes the bundled grouping add-in in WPS's add-in folder by pairing
 * folder moves with rewrites of publish.xml and authaddin.json. installOrRepair checks the
 * bundle's resources, prepares both file rewrites, stages a Halvra_<version> folder from the
 * resources and moves it into place, commits the rewrites, then deletes the other managed entries.
 * uninstall hands the same rewrites, minus the publish entry, to WpsAddinFiles::removeAddin, and
 * installedVersion reads back the newest complete folder. The only shared state is the lazily
 * built marker set that every rewrite here matches entries against.
 */
#include "addins/GroupingPluginInstaller.h"

#include "addins/WpsAddinFiles.h"
#include "core/AuthToolError.h"
#include "core/FileLayout.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace GroupingPluginInstaller {
namespace {

// Built once on first use and shared by every publish.xml and authaddin.json rewrite in this file;
// it matches the current and the legacy add-in name, ignoring letter case.
const WpsAddinFiles::AddinMarkers &markers()
{
    static const WpsAddinFiles::AddinMarkers markers{{groupingPluginName, groupingPluginLegacyName},
                                                     {QStringLiteral("/wps-plugin"),
                                                      groupingPluginName + u'_',
                                                      QStringLiteral("localhost:3893")},
                                                     Qt::CaseInsensitive};
    return markers;
}

// Exactly "Halvra" or any "Halvra_"-prefixed name, compared with letter case, unlike the markers
// above.
bool isManagedName(const QString &name)
{
    return name == groupingPluginName || name.startsWith(groupingPluginName + u'_');
}

QString iconPath(const QString &folder, const QString &icon)
{
    return folder + u'/' + icon + QStringLiteral(".png");
}

// With addEntry the rewrite also lists the add-in as an enabled jsplugin of the built-in version;
// without it no entry is passed, as uninstall needs.
WpsAddinFiles::FileRewrite publishRewrite(bool addEntry)
{
    std::optional<WpsAddinFiles::XmlAttributes> entry;
    if (addEntry) {
        entry = WpsAddinFiles::jspluginEntry(groupingPluginName, QStringLiteral("enable"),
                                             groupingPluginVersion);
    }
    return WpsAddinFiles::publishXmlRewrite(addonDir(), markers(), entry);
}

WpsAddinFiles::FileRewrite authRewrite()
{
    // No registration is passed: the grouping add-in gets no authaddin.json record, so this
    // rewrite only cleans out the records its markers match.
    return WpsAddinFiles::authAddinJsonRewrite(addonDir(), markers(), std::nullopt);
}

void collect(WpsAddinFiles::Replacements &into,
             const std::optional<WpsAddinFiles::Replacement> &replaced)
{
    // Only files that were actually replaced as unusable are reported.
    if (replaced)
        into.append(*replaced);
}

} // namespace

std::optional<QString> resourceDir()
{
    const auto &bundle = platform::Bundle::main();
    if (!bundle)
        return std::nullopt;
    const QString dir = bundle->resourcesPath() + u'/' + groupingPluginResourceDirectoryName;
    if (!platform::entryExists(dir))
        return std::nullopt;
    return dir;
}

QString pluginDir()
{
    return addonDir() + u'/' + groupingPluginName + u'_' + groupingPluginVersion;
}

WpsAddinFiles::Replacements installOrRepair()
{
    return installOrRepair(resourceDir());
}

WpsAddinFiles::Replacements installOrRepair(const std::optional<QString> &resources)
{
    // Throws before anything on disk changes when the resources are absent or incomplete, which
    // also makes the later *resources in the copy callback valid.
    ensureResourceStructure(resources);
    const QString dir = addonDir();
    platform::createDirectories(dir);
    WpsAddinFiles::FileRewrite publish = publishRewrite(true);
    WpsAddinFiles::FileRewrite auth = authRewrite();
    // Both rewrites are prepared before the folder moves, so a file that can neither be read nor
    // replaced stops the repair while the old install is still whole.
    publish.prepare();
    auth.prepare();
    const QString folderName = groupingPluginName + u'_' + groupingPluginVersion;
    // The callback fills the staging folder from the resources; placeFolder then puts it in place
    // as Halvra_1.2.2.
    WpsAddinFiles::placeFolder(dir, folderName, isManagedName, [&](const QString &staging) {
        copyResources(*resources, staging);
    });
    WpsAddinFiles::Replacements replaced;
    collect(replaced, publish.commit());
    collect(replaced, auth.commit());
    // Runs last, after both files are rewritten, keeping folderName and deleting every other
    // managed entry such as an older Halvra_1.2.1.
    WpsAddinFiles::removeManagedEntries(dir, isManagedName, folderName);
    return replaced;
}

WpsAddinFiles::Replacements uninstall()
{
    const QString dir = addonDir();
    platform::createDirectories(dir);
    return WpsAddinFiles::removeAddin(dir, isManagedName, publishRewrite(false), authRewrite(),
                                      WpsAddinFiles::FailedDeletion::passedOver);
}

std::optional<QString> installedVersion()
{
    const QString dir = addonDir();
    if (!platform::entryExists(dir))
        return std::nullopt;
    QStringList names;
    try {
        names = platform::entryNames(dir);
    } catch (const std::exception &) {
        // A listing failure reads as not installed, so the function never throws from here.
        return std::nullopt;
    }
    struct Candidate
    {
        QString name;
        QDateTime modified;
    };
    std::vector<Candidate> complete;
    const QString prefix = groupingPluginName + u'_';
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QString entry = dir + u'/' + name;
        // A folder counts only when all four resource files are present; its icons are not
        // checked.
        const bool hasAllFiles = std::all_of(
            resourceFileNames.begin(), resourceFileNames.end(),
            [&](const QString &file) { return QFileInfo::exists(entry + u'/' + file); });
        if (hasAllFiles)
            complete.push_back({name, QFileInfo(entry).lastModified()});
    }
    // Newest first; an unreadable date counts as the distant past, equal dates keep order.
    std::stable_sort(complete.begin(), complete.end(), [](const auto &a, const auto &b) {
        return a.modified.isValid() && (!b.modified.isValid() || a.modified > b.modified);
    });
    if (complete.empty())
        return std::nullopt;
    // E.g. Halvra_1.2.1 modified on one day and Halvra_1.2.2 on the next sort 1.2.2 first; cutting
    // the 7-character prefix "Halvra_" returns "1.2.2".
    return complete.front().name.mid(prefix.size());
}

void ensureResourceStructure(const std::optional<QString> &resources)
{
    for (const QString &file : resourceFileNames) {
        // resourceFileNames is non-empty, so an absent resources throws in this loop and the icon
        // loop below can dereference it.
        if (!resources || !platform::entryExists(*resources + u'/' + file))
            throw AuthToolError::message(
                QStringLiteral("WPS 分组插件内置资源不完整，请重新安装管理工具。"));
    }
    // Each icon must exist as icons/<name>.png in the resources.
    for (const QString &icon : iconNames) {
        if (!platform::entryExists(iconPath(*resources + QStringLiteral("/icons"), icon)))
            throw AuthToolError::message(QStringLiteral("WPS 分组插件图标缺失：") + icon +
                                         QStringLiteral(".png。"));
    }
}

void copyResources(const QString &resources, const QString &target)
{
    // copyFile clears each target first, so repairing over an existing folder replaces files
    // rather than clashing with them.
    for (const QString &file : resourceFileNames)
        copyFile(resources + u'/' + file, target + u'/' + file);
    const QString assets = target + QStringLiteral("/assets");
    const QString icons = target + QStringLiteral("/icons");
    platform::createDirectories(assets);
    platform::createDirectories(icons);
    // Each icon is copied twice, into assets/ and icons/, from the single icons/ source.
    for (const QString &icon : iconNames) {
        const QString source = iconPath(resources + QStringLiteral("/icons"), icon);
        copyFile(source, iconPath(assets, icon));
        copyFile(source, iconPath(icons, icon));
    }
}

void copyFile(const QString &from, const QString &to)
{
    // Whatever is at the target is removed first, so the copy always meets a free path.
    platform::removeEntry(to);
    platform::copyItem(from, to);
}

std::optional<WpsAddinFiles::Replacement> updatePublishXml(bool addEntry)
{
    // Runs the same rewrite installOrRepair uses, on its own, without any folder steps.
    return publishRewrite(addEntry).run();
}

std::optional<WpsAddinFiles::Replacement> updateAuthAddinJson()
{
    return authRewrite().run();
}

} // namespace GroupingPluginInstaller
