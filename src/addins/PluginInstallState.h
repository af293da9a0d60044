#pragma once

#include <QString>

#include <optional>

// Install state of a product, as its card shows it.
enum class PluginInstallState { unknown, notInstalled, updateAvailable, upToDate };

// The state from the installed and the newest known version: both trimmed of white space,
// then compared only for equality, without regard to letter case. No newest version gives
// unknown, whatever is installed.
PluginInstallState installStateFor(const std::optional<QString> &installed,
                                   const std::optional<QString> &latest);

// The title of the product card's main button. `latest` is read only for an available
// update and `installed` only while the state is unknown.
QString primaryButtonText(PluginInstallState state, const std::optional<QString> &latest,
                          const std::optional<QString> &installed);
