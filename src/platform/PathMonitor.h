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

// The system's monitor: QNetworkInformation when a backend loads and knows the state,
// otherwise a poll of the network interfaces on a thread of its own.
std::unique_ptr<PathMonitor> createSystemPathMonitor();

// True when an interface is up and running, is not a loopback and has an address.
bool hasUsableNetworkInterface();

} // namespace platform
