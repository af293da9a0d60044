#include "ui/controls/VersionText.h"

namespace {

QString shown(const std::optional<QString> &version)
{
    return QStringLiteral("v") + version.value_or(QStringLiteral("?"));
}

} // namespace

namespace VersionText {

QString update(const std::optional<QString> &installed, const std::optional<QString> &latest)
{
    return shown(installed) + QStringLiteral(" → ") + shown(latest) + QStringLiteral(" 可用");
}

QString upToDate(const std::optional<QString> &installed)
{
    return shown(installed) + QStringLiteral(" (最新)");
}

bool isPresent(const std::optional<QString> &version)
{
    return version && !version->trimmed().isEmpty();
}

} // namespace VersionText
