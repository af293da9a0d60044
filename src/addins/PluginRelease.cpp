#include "addins/PluginRelease.h"

#include "core/AuthToolError.h"
#include "core/JsonValues.h"

namespace {

// Only web addresses are downloads; anything else (file:, qrc:, a bare path) is treated
// as an address that does not parse.
std::optional<QUrl> downloadAddress(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    return url;
}

} // namespace

PluginRelease PluginRelease::fromData(const QJsonObject &data)
{
    const auto versionText = stringValue(data.value(QLatin1String("version")));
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
    release.downloadURL = downloadAddress(stringValue(data.value(QLatin1String("downloadUrl"))));
    return release;
}
