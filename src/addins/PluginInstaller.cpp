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

const WpsAddinFiles::AddinMarkers &installerMarkers()
{
    static const WpsAddinFiles::AddinMarkers markers{
        {pluginName}, {pluginName + u'_'}, Qt::CaseInsensitive};
    return markers;
}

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

} // namespace

void install(const QString &packageDir, const QString &version)
{
    ensurePackageStructure(packageDir);
    ensurePlainVersion(version);
    removeManagedPluginDirectories();
    const QString pluginDir = pluginDirFor(version);
    platform::createDirectories(pluginDir);
    copyDirectory(packageDir, pluginDir);
    writeConfigJs(pluginDir);
    updatePublishXml(true, version);
    updateAuthAddinJson(true, pluginDir);
}

void ensurePackageStructure(const QString &packageDir)
{
    for (const char *required : {"/ribbon.xml", "/app/index.html"}) {
        if (!platform::entryExists(packageDir + QLatin1String(required)))
            throw AuthToolError::message(QStringLiteral("插件包结构不完整，请重新下载。"));
    }
}

void ensurePlainVersion(const QString &version)
{
    if (!PluginPackages::isUsableVersion(version))
        throw AuthToolError::message(QStringLiteral("插件包中的版本号无效。"));
}

void removeManagedPluginDirectories()
{
    WpsAddinFiles::removeManagedEntries(addonDir(), [](const QString &name) {
        return name == pluginName || name.startsWith(pluginName + u'_');
    });
}

void copyDirectory(const QString &from, const QString &to)
{
    // Packages hold thousands of small files: copied by a few threads at once.
    copyTreeInParallel(from, to);
}

void writeConfigJs(const QString &pluginDir)
{
    const QString appUrl = qEnvironmentVariable("HALVRA_WPS_ANALYSIS_APP_URL");
    const QString line = QStringLiteral("window.HALVRA_WPS_ANALYSIS_APP_URL = ") +
                         jsStringLiteral(appUrl) + QStringLiteral(";\n");
    platform::writeFileAtomically(pluginDir + QStringLiteral("/config.js"), line.toUtf8(), 0644);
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

void updatePublishXml(bool addEntry, const QString &version)
{
    const QString dir = addonDir();
    platform::createDirectories(dir);
    std::optional<WpsAddinFiles::XmlAttributes> entry;
    if (addEntry) {
        entry = WpsAddinFiles::jspluginEntry(pluginName, QStringLiteral("enable_dev"), version);
    }
    WpsAddinFiles::updatePublishXml(dir, installerMarkers(), entry);
}

QString registrationKey()
{
    return sha256(QStringLiteral("et:") + pluginName).left(32);
}

void updateAuthAddinJson(bool addEntry, const QString &pluginDir)
{
    const QString dir = addonDir();
    platform::createDirectories(dir);
    std::optional<WpsAddinFiles::AuthRegistration> registration;
    if (addEntry) {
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
    WpsAddinFiles::updateAuthAddinJson(dir, installerMarkers(), registration);
}

void removePluginDirectories(const QString &addonDir)
{
    if (!platform::entryExists(addonDir))
        return;
    for (const QString &name : platform::entryNames(addonDir)) {
        if (name == pluginName || name.startsWith(pluginName + u'_'))
            platform::removeEntry(addonDir + u'/' + name);
    }
}

void removePublishEntries(const QString &addonDir)
{
    const QString path = WpsAddinFiles::publishXmlPath(addonDir);
    WpsFilesLock lock;
    if (!platform::entryExists(path))
        return;
    const QByteArray text = platform::readWholeFile(path);
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString decoded = utf8(text);
    if (utf8.hasError())
        throw PlatformError::atPath(EILSEQ, path, QStringLiteral("不是有效的 UTF-8 文本"));
    platform::writeFileAtomically(
        path, WpsAddinFiles::withoutPublishElements(text, removalMarkers()), 0644);
}

void removeAuthEntries(const QString &addonDir)
{
    const QString path = WpsAddinFiles::authAddinJsonPath(addonDir);
    WpsFilesLock lock;
    if (!platform::entryExists(path))
        return;
    RawJson top = RawJson::parse(platform::readWholeFile(path), path);
    if (!top.isObject())
        return;
    WpsAddinFiles::removeRecords(top, removalMarkers());
    WpsAddinFiles::rebuildNameLists(top, WpsAddinFiles::NameListMembers::objects);
    platform::writeFileAtomically(path, top.toIndentedJson(), 0644);
}

} // namespace PluginInstaller
