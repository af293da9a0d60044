/*
 * Finds and loads the web view plugin lazily and keeps the result in one process-wide state, so
 * the load is tried once until a test resets it. factory() is the entry point. It calls
 * loadFactory, which first refuses when the engine would end the process. It then takes the plugin
 * folder from the test override or the bundle's PlugIns and asks QPluginLoader for the instance.
 * profilePath prepares the private profile folder on its own.
 */
#include "ui/WebAreaLoader.h"

#include "core/FileLayout.h"
#include "platform/Bundle.h"
#include "ui/WebAreaFactory.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPluginLoader>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcWebArea, "halvra.webauth")

namespace {

struct LoaderState
{
    WebAreaFactory *factory = nullptr;
    // tried, not a null factory, marks the attempt: a failed load stays null and is not tried
    // again.
    bool tried = false;
    QString pluginDirectory;
};

LoaderState &state()
{
    static LoaderState instance;
    return instance;
}

// Run as root, the engine ends the whole process at start unless its sandbox is off;
// the tool never turns it off itself.
bool engineWouldEndTheProcess()
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        return false;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Split on single spaces, so only the whole word counts; e.g. "--foo --no-sandbox" matches.
    if (flags.split(' ').contains(QByteArrayLiteral("--no-sandbox")))
        return false;
    // An unset or non-numeric variable reads as 0, so the sandbox counts as on.
    return qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 0;
#else
    return false;
#endif
}

QString pluginDirectory()
{
    if (!state().pluginDirectory.isEmpty())
        return state().pluginDirectory;
    if (const auto &bundle = platform::Bundle::main())
        return bundle->contentsPath() + QStringLiteral("/PlugIns");
    return {};
}

WebAreaFactory *loadFactory()
{
    if (engineWouldEndTheProcess()) {
        qCWarning(lcWebArea).noquote()
            << "[Halvra] WebAuth engine not started: running as root with its sandbox on";
        return nullptr;
    }
    const QString directory = pluginDirectory();
    if (directory.isEmpty()) {
        qCWarning(lcWebArea).noquote()
            << "[Halvra] WebAuth web view plugin not found: not running from a bundle";
        return nullptr;
    }
    // Never unloaded: the engine stays until the process ends.
    QPluginLoader loader(directory + QStringLiteral("/halvra_webview"));
    auto *factory = qobject_cast<WebAreaFactory *>(loader.instance());
    if (!factory)
        qCWarning(lcWebArea).noquote()
            << "[Halvra] WebAuth web view plugin not loaded:" << loader.errorString();
    return factory;
}

} // namespace

namespace WebAreaLoader {

WebAreaFactory *factory()
{
    LoaderState &s = state();
    if (!s.tried) {
        s.tried = true;
        s.factory = loadFactory();
    }
    return s.factory;
}

QString profilePath()
{
    const QString path = managerSupportDir() + QStringLiteral("/WebView");
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void setFactory(WebAreaFactory *factory)
{
    state().factory = factory;
    state().tried = true;
}

void setPluginDirectory(const QString &path)
{
    state().pluginDirectory = path;
    // Clearing tried makes the next factory() call load again from the new folder, replacing even
    // a factory given to setFactory.
    state().tried = false;
}

} // namespace WebAreaLoader
