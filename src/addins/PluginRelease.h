#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// A release of the data analysis add-in or of the offline analysis application, as the
// service's release answer describes it. Values are kept exactly as read.
struct PluginRelease final
{
    std::optional<QUrl> downloadURL;
    std::optional<QString> fileName;
    std::optional<QString> minManagerVersion;
    QString sha256;
    QString version;

    // Builds the record from the answer's `data` object; throws AuthToolError when
    // "version" or "sha256" is missing or empty.
    static PluginRelease fromData(const QJsonObject &data);
};
