/*
 * Hands out the maker's details as QStrings built from build-defined macros. QStringLiteral only
 * compiles when each macro expands to a string literal, so every value is fixed at build time and
 * never read at run time.
 */
#include "ui/pages/MakerSettings.h"

namespace MakerSettings {

QString companyName()
{
    return QStringLiteral(HALVRA_COMPANY_NAME);
}

QString companyWebsite()
{
    return QStringLiteral(HALVRA_COMPANY_WEBSITE);
}

QString businessWechat()
{
    return QStringLiteral(HALVRA_BUSINESS_WECHAT);
}

QString businessPhone()
{
    return QStringLiteral(HALVRA_BUSINESS_PHONE);
}

QString businessEmail()
{
    return QStringLiteral(HALVRA_BUSINESS_EMAIL);
}

QString officialAccount()
{
    return QStringLiteral(HALVRA_OFFICIAL_ACCOUNT);
}

} // namespace MakerSettings
