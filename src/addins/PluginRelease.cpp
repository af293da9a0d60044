/*
 * Turns the release answer's data object into a PluginRelease: version and sha256 must be
 * non-empty strings, fileName and minManagerVersion are kept as the string reader returns them,
 * and downloadUrl is kept only as an http or https address.
 */
#include "addins/PluginRelease.h"

#include "core/AuthToolError.h"
#include "core/JsonValues.h"
#include "core/WebAddress.h"

PluginRelease PluginRelease::fromData(const QJsonObject &data)
{
    const auto versionText = stringValue(data.value(QLatin1String("version")));
    // An empty string is refused just as a missing one is.
    if (!versionText || versionText->isEmpty())
        throw AuthToolError::message(QStringLiteral("插件发布信息缺少版本号。"));
    const auto sha256Text = stringValue(data.value(QLatin1String("sha256")));
    if (!sha256Text || sha256Text->isEmpty())
        throw AuthToolError::message(QStringLiteral("插件发布信息缺少 sha256。"));
    PluginRelease release;
    release.version = *versionText;
    release.sha256 = *sha256Text;
    release.fileName = stringValue(data.value(QLatin1String("fileName")));
    release.minManagerVersion = stringValue(data.value(QLatin1String("minManagerVersion")));
    // Only web addresses are downloads; anything else counts as an address that does not parse.
    release.downloadURL =
        webAddress(stringValue(data.value(QLatin1String("downloadUrl"))), WebScheme::httpOrHttps);
    return release;
}
