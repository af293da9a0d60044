#pragma once

#include <QObject>

#include <memory>

namespace platform {

// Reports whether the network path is usable: once when started, then on every change.
// `pathUpdated` may be emitted on any thread; receivers take it with a queued connection.
class PathMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;

Q_SIGNALS:
    void pathUpdated(bool satisfied);
};

// The system's monitor, on a thread of its own: QNetworkInformation where its backend is
// the system's own and knows the state, otherwise (and on Linux) a poll of the network
// interfaces.
std::unique_ptr<PathMonitor> createSystemPathMonitor();

} // namespace platform
