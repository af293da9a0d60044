#pragma once

#include <QString>

class WebAreaFactory;

// Finds the web view plugin the first time a web page is shown, so that the engine is
// never part of a tool that shows no page. Main thread.
namespace WebAreaLoader {

// The plugin's factory, loaded on the first call. Nothing when the engine must not or
// cannot start; the reason goes to the system log once.
WebAreaFactory *factory();
// The folder of the tool's one persistent web profile, made private (0700) on first use.
QString profilePath();
// Tests: a factory of their own (no engine at all), or the folder the plugin is read
// from instead of the running bundle's Contents/PlugIns. Both before the first page.
void setFactory(WebAreaFactory *factory);
void setPluginDirectory(const QString &path);

} // namespace WebAreaLoader
