#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in account session: the bearer token the service issued to this tool, its
// expiry as the service wrote it, and the account's user object.
class ManagerSessionRecord final
{
public:
    // From the "data" object of the ready login answer. Only the token is required:
    // AuthToolError "登录服务未返回管理器 session，请稍后重试。" without one.
    static ManagerSessionRecord fromData(const QJsonObject &data);
    // From the stored form (the parsed file, or a merge), validated against the current
    // configuration and the clock. Any failed check throws
    // AuthToolError::credentialInvalid("管理器登录状态无效，请重新登录。").
    static ManagerSessionRecord fromStored(const QJsonObject &stored);

    const std::optional<QString> &expiresAt() const { return m_expiresAt; }
    const QString &token() const { return m_token; }
    const QJsonObject &user() const { return m_user; }

    // The stored form, made anew at every call ("savedAt" is now).
    QJsonObject dictionary() const;
    // A new record whose user and expiry the "data" of a session query has renewed; the
    // token is never replaced. Validated as a stored file is.
    ManagerSessionRecord mergedSessionRecord(const QJsonObject &data) const;

private:
    ManagerSessionRecord(std::optional<QString> expiresAt, QString token, QJsonObject user);

    std::optional<QString> m_expiresAt;
    QString m_token;
    QJsonObject m_user;
};
