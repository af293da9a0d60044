#pragma once

#include "platform/PathMonitor.h"

// A network monitor the test drives: report() emits on the calling thread, as the system's
// monitor may do from a thread of its own.
class FakePathMonitor final : public platform::PathMonitor
{
    Q_OBJECT

public:
    void start() override { m_started = true; }
    bool started() const { return m_started; }
    void report(bool satisfied) { Q_EMIT pathUpdated(satisfied); }

private:
    bool m_started = false;
};
