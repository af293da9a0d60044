#include "TestHome.h"

TestHome::TestHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/halvra-home-XXXXXX"))
    , m_previousHome(qgetenv("HOME"))
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary home folder");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    // Settings and caches follow these before $HOME; unset, they fall back under it.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
}

TestHome::~TestHome()
{
    qputenv("HOME", m_previousHome);
}
