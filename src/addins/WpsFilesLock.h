#pragma once

#include <QtGlobal>

#include <mutex>

// Held by every read-modify-write of WPS's publish.xml and authaddin.json, whoever makes
// it (the installer on its worker thread, the grouping add-in or the removal on the main
// thread), so two rewrites never interleave and drop each other's entries. Held only for
// one file's rewrite, never across a copy, so a waiting thread waits milliseconds.
class WpsFilesLock final
{
public:
    WpsFilesLock()
        : m_lock(mutex())
    {}
    Q_DISABLE_COPY_MOVE(WpsFilesLock)

    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }

private:
    std::lock_guard<std::mutex> m_lock;
};
