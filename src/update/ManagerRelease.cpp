#include "update/ManagerRelease.h"

#include "core/AuthToolError.h"
#include "core/JsonValues.h"

namespace {

[[noreturn]] void incomplete()
{
    throw AuthToolError::message(QStringLiteral("管理工具发布信息不完整，请稍后重试。"));
}

QString requiredText(const QJsonObject &data, QLatin1String key)
{
    const auto text = stringValue(data.value(key));
    if (!text || text->isEmpty())
        incomplete();
    return *text;
}

} // namespace

ManagerRelease::ManagerRelease(const QJsonObject &data)
{
    version = requiredText(data, QLatin1String("version"));
    sha256 = requiredText(data, QLatin1String("sha256"));
    fileName = requiredText(data, QLatin1String("fileName"));
    const auto size = int64Value(data.value(QLatin1String("fileSize")));
    if (!size || *size < 1)
        incomplete();
    fileSize = *size;
    const auto address = stringValue(data.value(QLatin1String("downloadUrl")));
    if (!address || address->isEmpty())
        incomplete();
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid())
        incomplete();
    downloadURL = url;
    releaseNotes = stringValue(data.value(QLatin1String("releaseNotes")));
    publishedAt = stringValue(data.value(QLatin1String("publishedAt")));
}
