#pragma once

#include <QString>

#include <optional>

// An unpacked data analysis add-in package: its folder (holding ribbon.xml and
// app/index.html), its version and the lowest management tool version that may install it.
struct CachedPluginPackage final
{
    QString directory;
    QString version;
    std::optional<QString> minManagerVersion;

    bool operator==(const CachedPluginPackage &) const = default;
};
