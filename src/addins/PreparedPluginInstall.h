#pragma once

#include "addins/CachedPluginPackage.h"

// The freshly downloaded, verified and cached package that the install step installs.
struct PreparedPluginInstall final
{
    CachedPluginPackage package;
};
