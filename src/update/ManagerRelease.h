#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// The release record of the management tool. The download address is not judged here;
// the update flow decides whether it trusts it.
struct ManagerRelease final
{
    // Throws AuthToolError "管理工具发布信息不完整，请稍后重试。" when a required field is
    // missing or breaks its rule.
    explicit ManagerRelease(const QJsonObject &data);

    QUrl downloadURL;
    QString fileName;
    qint64 fileSize = 0;
    std::optional<QString> publishedAt;
    std::optional<QString> releaseNotes;
    QString sha256;
    QString version;
};
