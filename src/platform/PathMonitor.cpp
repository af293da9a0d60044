/*
 * Reports whether the network is usable through PathMonitor's pathUpdated signal.
 * createSystemPathMonitor prefers QNetworkInformation when a backend with reachability loads and
 * already knows a state; otherwise it falls back to checking the interfaces every two seconds on a
 * thread of its own. Either monitor emits the current state when started, then later changes.
 */
#include "platform/PathMonitor.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

Q_LOGGING_CATEGORY(lcPathMonitor, "halvra.network")

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr auto interfacePollInterval = 2s;

// Local, Site and Online count as usable; every other state, Unknown and Disconnected included,
// does not.
bool isUsable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return true;
    default:
        return false;
    }
}

class NetworkInformationMonitor final : public PathMonitor
{
public:
    void start() override
    {
        auto *information = QNetworkInformation::instance();
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    Q_EMIT pathUpdated(isUsable(reachability));
                });
        // The first state is emitted right away, so a receiver never waits for a change to learn
        // where things stand.
        Q_EMIT pathUpdated(isUsable(information->reachability()));
    }
};

// Lives on the poll thread: asks for the interfaces there, so the window never waits.
class InterfacePoller final : public QObject
{
public:
    explicit InterfacePoller(std::function<void(bool)> changed)
        : m_changed(std::move(changed))
    {}

    void begin()
    {
        // Made inside begin, which runs on the poll thread, and parented to the poller, so the
        // timer lives and dies with it there.
        m_timer = new QTimer(this);
        m_timer->setInterval(interfacePollInterval);
        connect(m_timer, &QTimer::timeout, this, &InterfacePoller::poll);
        m_timer->start();
        poll();
    }

private:
    void poll()
    {
        const bool satisfied = hasUsableNetworkInterface();
        // m_last is empty before the first poll, so the first result is always reported; after
        // that only changes are, e.g. true, true, false reports true, then false.
        if (m_last && *m_last == satisfied)
            return;
        m_last = satisfied;
        m_changed(satisfied);
    }

    std::function<void(bool)> m_changed;
    QTimer *m_timer = nullptr;
    std::optional<bool> m_last;
};

class InterfacePollMonitor final : public PathMonitor
{
public:
    ~InterfacePollMonitor() override
    {
        // Waits for the thread to end before the members go, since the poller's callback emits
        // through this monitor.
        m_thread.quit();
        m_thread.wait();
    }

    void start() override
    {
        // Emitted on the poll thread; the receivers queue it to their own thread.
        auto *poller = new InterfacePoller([this](bool satisfied) { Q_EMIT pathUpdated(satisfied); });
        poller->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, poller, &QObject::deleteLater);
        connect(&m_thread, &QThread::started, poller, &InterfacePoller::begin);
        m_thread.setObjectName(QStringLiteral("HalvraManagementTool.Network"));
        m_thread.start();
    }

private:
    QThread m_thread;
};

} // namespace

bool hasUsableNetworkInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const auto &interface : interfaces) {
        const auto flags = interface.flags();
        // An interface counts only when it is up, running, not loopback and holds at least one
        // address.
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

std::unique_ptr<PathMonitor> createSystemPathMonitor()
{
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        const auto reachability = QNetworkInformation::instance()->reachability();
        // Unknown means the backend cannot tell, so polling the interfaces serves better.
        if (reachability != QNetworkInformation::Reachability::Unknown) {
            qCInfo(lcPathMonitor) << "reachability from" << QNetworkInformation::instance()->backendName();
            return std::make_unique<NetworkInformationMonitor>();
        }
    }
    qCInfo(lcPathMonitor) << "reachability from the network interfaces";
    return std::make_unique<InterfacePollMonitor>();
}

} // namespace platform
