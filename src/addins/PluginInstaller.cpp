/*
 * Installs, looks up and removes the data analysis add-in in WPS's add-in folder. install checks
 * the package and version, prepares the publish.xml and authaddin.json rewrites, fills a staging
 * folder with the package and a generated config.js, moves it in, commits the rewrites and then
 * deletes the other managed folders. uninstall instead uses rewrites that strip entries with
 * case-sensitive markers. installedVersion trusts the versions publish.xml lists before falling
 * back to the folders on disk. Two lazily built marker sets are the only state shared between
 * calls.
 */
#include "addins/PluginInstaller.h"

#include "addins/PluginPackages.h"
#include "addins/WpsAddinFiles.h"
#include "addins/WpsFilesLock.h"
#include "core/AuthToolError.h"
#include "core/Digest.h"
#include "core/FileLayout.h"
#include "core/ParallelTreeCopy.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QFile>
#include <QStringDecoder>

namespace PluginInstaller {
namespace {

// Used for install's rewrites, matching the add-in's entries without regard to letter case.
const WpsAddinFiles::AddinMarkers &installerMarkers()
{
    static const WpsAddinFiles::AddinMarkers markers{
        {pluginName}, {pluginName + u'_'}, Qt::CaseInsensitive};
    return markers;
}

// Used only by the removal rewrites, which match letter case exactly, in line with isManagedName.
const WpsAddinFiles::AddinMarkers &removalMarkers()
{
    static const WpsAddinFiles::AddinMarkers markers{
        {pluginName}, {pluginName + u'_'}, Qt::CaseSensitive};
    return markers;
}

QString pluginDirFor(const QString &version)
{
    return addonDir() + u'/' + pluginName + u'_' + version;
}

bool isManagedName(const QString &name)
{
    return name == pluginName || name.startsWith(pluginName + u'_');
}

WpsAddinFiles::FileRewrite publishRewrite(bool addEntry, const QString &version)
{
    std::optional<WpsAddinFiles::XmlAttributes> entry;
    if (addEntry)
        entry = WpsAddinFiles::jspluginEntry(pluginName, QStringLiteral("enable_dev"), version);
    return WpsAddinFiles::publishXmlRewrite(addonDir(), installerMarkers(), entry);
}

WpsAddinFiles::FileRewrite authRewrite(bool addEntry, const QString &pluginDir)
{
    std::optional<WpsAddinFiles::AuthRegistration> registration;
    if (addEntry) {
        // The md5 member holds the sha256 of "et:HalvraAnalysis:" plus the folder path, so it
        // changes with each version's folder, while the record's key from registrationKey stays
        // the same.
        RawJson record = RawJson::object();
        record.setMember(QStringLiteral("enable"), RawJson::literal("true"));
        record.setMember(QStringLiteral("isload"), RawJson::literal("true"));
        record.setMember(
            QStringLiteral("md5"),
            RawJson::string(sha256(QStringLiteral("et:") + pluginName + u':' + pluginDir)));
        record.setMember(QStringLiteral("mode"), RawJson::literal("1"));
        record.setMember(QStringLiteral("name"), RawJson::string(pluginName));
        record.setMember(QStringLiteral("path"), RawJson::string(pluginDir));
        registration = WpsAddinFiles::AuthRegistration{QStringLiteral("et"), registrationKey(),
                                                       std::move(record)};
    }
    return WpsAddinFiles::authAddinJsonRewrite(addonDir(), installerMarkers(), registration);
}

void collect(WpsAddinFiles::Replacements &into,
             const std::optional<WpsAddinFiles::Replacement> &replaced)
{
    if (replaced)
        into.append(*replaced);
}

} // namespace

WpsAddinFiles::Replacements install(const QString &packageDir, const QString &version)
{
    // Both checks run before addonDir is even created, so a bad package or version leaves nothing
    // behind.
    ensurePackageStructure(packageDir);
    ensurePlainVersion(version);
    const QString dir = addonDir();
    platform::createDirectories(dir);
    const QString folderName = pluginName + u'_' + version;
    const QString pluginDir = pluginDirFor(version);
    // Both files are worked out before anything changes: one we may not replace stops the
    // install while the installed add-in is still whole.
    WpsAddinFiles::FileRewrite publish = publishRewrite(true, version);
    WpsAddinFiles::FileRewrite auth = authRewrite(true, pluginDir);
    publish.prepare();
    auth.prepare();
    // WPS sees the old folder or the complete new one, then the files that name it; the
    // old folders go last.
    WpsAddinFiles::placeFolder(dir, folderName, isManagedName, [&](const QString &staging) {
        // The package tree goes in first, then config.js, which replaces any file of that name the
        // package carried.
        copyDirectory(packageDir, staging);
        writeConfigJs(staging);
    });
    WpsAddinFiles::Replacements replaced;
    collect(replaced, publish.commit());
    WpsAddinFiles::reachedStep("published");
    collect(replaced, auth.commit());
    WpsAddinFiles::reachedStep("registered");
    // Only after both files name the new folder; folderName is kept and every other managed entry
    // goes.
    removeManagedPluginDirectories(folderName);
    return replaced;
}

void ensurePackageStructure(const QString &packageDir)
{
    // Only the ribbon and the app's page are required; nothing else in the package is checked
    // here.
    for (const char *required : {"/ribbon.xml", "/app/index.html"}) {
        if (!platform::entryExists(packageDir + QLatin1String(required)))
            throw AuthToolError::message(QStringLiteral("插件包结构不完整，请重新下载。"));
    }
}

void ensurePlainVersion(const QString &version)
{
    // The version becomes part of a folder name, so anything isUsableVersion rejects is refused
    // before a path is built from it.
    if (!PluginPackages::isUsableVersion(version))
        throw AuthToolError::message(QStringLiteral("插件包中的版本号无效。"));
}

void removeManagedPluginDirectories(const QString &keep)
{
    WpsAddinFiles::removeManagedEntries(addonDir(), isManagedName, keep);
}

void copyDirectory(const QString &from, const QString &to)
{
    // Packages hold thousands of small files: copied by a few threads at once.
    copyTreeInParallel(from, to, [] { WpsAddinFiles::reachedStep("copying"); });
}

void writeConfigJs(const QString &pluginDir)
{
    // When unset this is an empty string, and config.js then reads
    // window.HALVRA_WPS_ANALYSIS_APP_URL = "";.
    const QString appUrl = qEnvironmentVariable("HALVRA_WPS_ANALYSIS_APP_URL");
    const QString line = QStringLiteral("window.HALVRA_WPS_ANALYSIS_APP_URL = ") +
                         jsStringLiteral(appUrl) + QStringLiteral(";\n");
    // Written into the staging folder before it is put in place whole, like the package's
    // own files, which are not synced one by one either: a sync here would buy nothing.
    // Whatever the package brought under that name gives way.
    const QString path = pluginDir + QStringLiteral("/config.js");
    if (platform::entryExists(path))
        platform::removeEntry(path);
    platform::writeNewFile(path, line.toUtf8(), 0644, platform::Sync::no);
}

QString jsStringLiteral(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal.append(u'"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            literal.append(u"\\\\");
            break;
        case u'"':
            literal.append(u"\\\"");
            break;
        case u'\n':
            literal.append(u"\\n");
            break;
        case u'\r':
            literal.append(u"\\r");
            break;
        case u'\t':
            literal.append(u"\\t");
            break;
        default:
            // Controls, the two line separators a script also ends a line at, and "<" (so
            // neither "</script" nor "<!--" can appear when the file is inlined in a page).
            if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == u'<')
                literal.append(QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')));
            else
                literal.append(c);
        }
    }
    literal.append(u'"');
    return literal;
}

std::optional<WpsAddinFiles::Replacement> updatePublishXml(bool addEntry,
                                                           const QString &version)
{
    platform::createDirectories(addonDir());
    // addonDir is created first so the rewrite can write there even before any install.
    return publishRewrite(addEntry, version).run();
}

QString registrationKey()
{
    // The first 32 characters of the sha256 of "et:HalvraAnalysis"; it depends on nothing else, so
    // every version shares one record key.
    return sha256(QStringLiteral("et:") + pluginName).left(32);
}

std::optional<WpsAddinFiles::Replacement> updateAuthAddinJson(bool addEntry,
                                                              const QString &pluginDir)
{
    platform::createDirectories(addonDir());
    return authRewrite(addEntry, pluginDir).run();
}

std::optional<QString> installedVersion(const FileLayout &layout)
{
    const QString dir = layout.addonDir();
    const std::optional<QStringList> registered =
        WpsAddinFiles::registeredVersions(dir, pluginName);
    // Without a readable publish.xml to say which versions are listed, the folders on disk decide.
    if (!registered)
        return PluginPackages::installedPluginVersionFromDisk(layout);
    std::optional<CachedPluginPackage> newest;
    // An empty list from a readable publish.xml gives no version, without the disk fallback.
    for (const QString &version : *registered) {
        // Versions that could not be folder names are skipped before any path is built from them.
        if (!PluginPackages::isUsableVersion(version))
            continue;
        auto package = PluginPackages::packageFolder(dir + u'/' + pluginName + u'_' + version);
        // Folders packageFolder does not accept are skipped; among the rest isNewerPackage picks
        // the newest.
        if (package && (!newest || PluginPackages::isNewerPackage(*package, *newest)))
            newest = std::move(package);
    }
    return newest ? std::optional<QString>(newest->version) : std::nullopt;
}

void uninstall(const QString &addonDir)
{
    WpsAddinFiles::removeAddin(addonDir, isManagedName, publishEntriesRemoval(addonDir),
                               authEntriesRemoval(addonDir),
                               WpsAddinFiles::FailedDeletion::reported);
}

WpsAddinFiles::FileRewrite publishEntriesRemoval(const QString &addonDir)
{
    const QString path = WpsAddinFiles::publishXmlPath(addonDir);
    auto transform = [path](const std::optional<QByteArray> &text,
                            bool &) -> std::optional<QByteArray> {
        // A missing publish.xml is left missing.
        if (!text)
            return std::nullopt;
        // Decoded only to prove the bytes are valid UTF-8; the cut works on the raw bytes, so the
        // rest of the file keeps its exact bytes.
        QStringDecoder utf8(QStringDecoder::Utf8);
        [[maybe_unused]] const QString decoded = utf8(*text);
        if (utf8.hasError())
            throw PlatformError::atPath(EILSEQ, path, QStringLiteral("不是有效的 UTF-8 文本"));
        return WpsAddinFiles::withoutPublishElements(*text, removalMarkers());
    };
    return WpsAddinFiles::FileRewrite(path, std::move(transform), std::nullopt);
}

WpsAddinFiles::FileRewrite authEntriesRemoval(const QString &addonDir)
{
    const QString path = WpsAddinFiles::authAddinJsonPath(addonDir);
    auto transform = [path](const std::optional<QByteArray> &bytes,
                            bool &) -> std::optional<QByteArray> {
        if (!bytes)
            return std::nullopt;
        RawJson top = RawJson::parse(*bytes, path);
        // A top level that is not an object is left as it is.
        if (!top.isObject())
            return std::nullopt;
        WpsAddinFiles::removeRecords(top, removalMarkers());
        // Rebuilt after the removal so each section's namelist matches the object members that
        // remain.
        WpsAddinFiles::rebuildNameLists(top, WpsAddinFiles::NameListMembers::objects);
        return top.toIndentedJson();
    };
    return WpsAddinFiles::FileRewrite(path, std::move(transform), std::nullopt);
}

void removePublishEntries(const QString &addonDir)
{
    // The replacement that run() reports is not used.
    publishEntriesRemoval(addonDir).run();
}

void removeAuthEntries(const QString &addonDir)
{
    authEntriesRemoval(addonDir).run();
}

} // namespace PluginInstaller
