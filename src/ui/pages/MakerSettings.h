#pragma once

#include <QString>

// The maker's contact details, compiled in from the build's settings and shown as stored.
namespace MakerSettings {

QString companyName();
QString companyWebsite();
QString businessWechat();
QString businessPhone();
QString businessEmail();
QString officialAccount();

} // namespace MakerSettings
