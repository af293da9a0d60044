#pragma once

#include <QString>

#include <optional>

// Install state of a product, as its card shows it.
enum class PluginInstallState { unknown, notInstalled, updateAvailable, upToDate };

// The title of the product card's main button. `latest` is read only for an available
// update and `installed` only while the state is unknown.
QString primaryButtonText(PluginInstallState state, const std::optional<QString> &latest,
                          const std::optional<QString> &installed);
