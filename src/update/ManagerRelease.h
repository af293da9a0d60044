#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// The release record of the management tool, as the service's latest-release answer
// states it. Values are kept exactly as read.
struct ManagerRelease final
{
    QUrl downloadURL;
    QString fileName;
    qint64 fileSize = 0;
    std::optional<QString> publishedAt;
    std::optional<QString> releaseNotes;
    QString sha256;
    QString version;

    // Builds the record from the answer's `data` object; throws AuthToolError
    // "管理工具发布信息不完整，请稍后重试。" when a required value is missing or unusable.
    static ManagerRelease fromData(const QJsonObject &data);
};
