/*
 * Turns the service's release `data` object into a ManagerRelease and fails with one shared
 * incomplete-release error when a required field is absent, empty, not above zero or unparsable.
 * The notes and the publication date are optional and pass through exactly as read.
 */
#include "update/ManagerRelease.h"

#include "core/AuthToolError.h"
#include "core/JsonValues.h"

namespace {

[[noreturn]] void throwIncomplete()
{
    throw AuthToolError::message(QStringLiteral("管理工具发布信息不完整，请稍后重试。"));
}

// A value that stringValue does not yield as text counts as missing, and so does text that is
// empty.
QString requiredText(const QJsonObject &data, const QString &key)
{
    const auto text = stringValue(data.value(key));
    if (!text || text->isEmpty())
        throwIncomplete();
    return *text;
}

} // namespace

ManagerRelease ManagerRelease::fromData(const QJsonObject &data)
{
    ManagerRelease release;
    release.version = requiredText(data, QStringLiteral("version"));
    release.sha256 = requiredText(data, QStringLiteral("sha256"));
    release.fileName = requiredText(data, QStringLiteral("fileName"));

    // A size of 0 or below is refused. The size later caps the download, and the image must match
    // it exactly.
    const auto size = int64Value(data.value(QStringLiteral("fileSize")));
    if (!size || *size < 1)
        throwIncomplete();
    release.fileSize = *size;

    // A relative or non-https address is accepted here; the download judges whether it
    // trusts the address.
    const QString address = requiredText(data, QStringLiteral("downloadUrl"));
    // StrictMode makes a malformed address invalid instead of tolerating it, and an invalid
    // address counts as incomplete.
    release.downloadURL = QUrl(address, QUrl::StrictMode);
    if (!release.downloadURL.isValid())
        throwIncomplete();

    release.releaseNotes = stringValue(data.value(QStringLiteral("releaseNotes")));
    release.publishedAt = stringValue(data.value(QStringLiteral("publishedAt")));
    return release;
}
