#include "TestHome.h"

TestHome::TestHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/halvra-home-XXXXXX"))
    , m_previousHome(qgetenv("HOME"))
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary home folder");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
}

TestHome::~TestHome()
{
    qputenv("HOME", m_previousHome);
}
