#pragma once

#include <QString>

#include <optional>

// The version parts of the product cards' lines. Versions are shown as the model holds
// them, behind a literal "v"; only an absent one becomes "?".
namespace VersionText {

// "v<installed> → v<latest> 可用"
QString update(const std::optional<QString> &installed, const std::optional<QString> &latest);
// "v<installed> (最新)"
QString upToDate(const std::optional<QString> &installed);
// Present and not only white space.
bool isPresent(const std::optional<QString> &version);

} // namespace VersionText
