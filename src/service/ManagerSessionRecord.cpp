/*
 * Turns login answers and the stored session file into ManagerSessionRecord and back. fromData
 * needs only a non-empty token. fromStored checks the base URL, grant type, product code and token
 * against the current configuration, and an expiry that parses and lies in the future. dictionary
 * writes every key that fromStored checks. mergedSessionRecord lays the renewed user and expiry
 * over that stored form and sends the result through fromStored, so a merge passes the same checks
 * as a file read from disk.
 */
#include "service/ManagerSessionRecord.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/DateDisplay.h"
#include "core/JsonValues.h"

namespace {

const QString baseUrlKey = QStringLiteral("baseUrl");
const QString expiresAtKey = QStringLiteral("expiresAt");
const QString grantTypeKey = QStringLiteral("grantType");
const QString productCodeKey = QStringLiteral("productCode");
const QString savedAtKey = QStringLiteral("savedAt");
const QString tokenKey = QStringLiteral("token");
const QString userKey = QStringLiteral("user");
const QString versionKey = QStringLiteral("version");

// Marked noreturn, so the checks below need no return after calling it.
[[noreturn]] void invalidSession()
{
    throw AuthToolError::credentialInvalid(QStringLiteral("管理器登录状态无效，请重新登录。"));
}

} // namespace

ManagerSessionRecord::ManagerSessionRecord(std::optional<QString> expiresAt, QString token,
                                           QJsonObject user)
    : m_expiresAt(std::move(expiresAt))
    , m_token(std::move(token))
    , m_user(std::move(user))
{}

ManagerSessionRecord ManagerSessionRecord::fromData(const QJsonObject &data)
{
    // The expiry is optional here and not checked against the clock; a missing or non-object
    // "user" becomes an empty object.
    const auto token = stringValue(data.value(tokenKey));
    if (!token || token->isEmpty())
        throw AuthToolError::message(QStringLiteral("登录服务未返回管理器 session，请稍后重试。"));
    return ManagerSessionRecord(stringValue(data.value(expiresAtKey)), *token,
                                dictionaryValue(data.value(userKey)).value_or(QJsonObject()));
}

ManagerSessionRecord ManagerSessionRecord::fromStored(const QJsonObject &stored)
{
    // Both sides are normalized before they are compared, so a file written for another service
    // address is refused.
    const auto storedBase = normalizedBaseURL(stringValue(stored.value(baseUrlKey)));
    if (!storedBase || storedBase != normalizedBaseURL(officialClientAuthBaseURL()))
        invalidSession();
    if (stringValue(stored.value(grantTypeKey)) != managerGrantType)
        invalidSession();
    if (stringValue(stored.value(productCodeKey)) != managerProductCode)
        invalidSession();
    const auto token = stringValue(stored.value(tokenKey));
    if (!token || token->isEmpty())
        invalidSession();
    const auto expiresAt = stringValue(stored.value(expiresAtKey));
    // A record that fromData made without an expiry writes a dictionary without one, and this
    // check refuses it.
    if (!expiresAt)
        invalidSession();
    const auto expiry = parseInternetDateTime(*expiresAt);
    // An expiry equal to the current UTC time already counts as expired.
    if (!expiry || *expiry <= QDateTime::currentDateTimeUtc())
        invalidSession();
    return ManagerSessionRecord(expiresAt, *token,
                                dictionaryValue(stored.value(userKey)).value_or(QJsonObject()));
}

QJsonObject ManagerSessionRecord::dictionary() const
{
    // "version" and "savedAt" are written but never read back by fromStored.
    QJsonObject result{
        {versionKey, 1},
        {baseUrlKey, officialClientAuthBaseURL()},
        {grantTypeKey, managerGrantType},
        {productCodeKey, managerProductCode},
        {tokenKey, m_token},
        {userKey, m_user},
        {savedAtKey,
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
    };
    if (m_expiresAt)
        result.insert(expiresAtKey, *m_expiresAt);
    return result;
}

ManagerSessionRecord ManagerSessionRecord::mergedSessionRecord(const QJsonObject &data) const
{
    QJsonObject merged = dictionary();
    // The user is replaced only when the answer holds a user object; anything else keeps the
    // current one.
    merged.insert(userKey, dictionaryValue(data.value(userKey)).value_or(m_user));
    const QJsonObject client =
        dictionaryValue(data.value(QStringLiteral("client"))).value_or(QJsonObject());
    // Without a new expiry the stored one (already in the dictionary) stays.
    if (const auto expiresAt = stringValue(client.value(expiresAtKey)))
        merged.insert(expiresAtKey, *expiresAt);
    // An expiry from the answer that has already passed makes this throw credentialInvalid instead
    // of returning.
    return fromStored(merged);
}
