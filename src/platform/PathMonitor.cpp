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

#ifdef Q_OS_LINUX
// The reachability backends here load GIO or D-Bus, which costs more resident memory
// (about 3.4 MiB) than the whole window; the interface list answers the same question.
constexpr bool useNetworkInformation = false;
#else
constexpr bool useNetworkInformation = true;
#endif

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

// An interface that is up and running, is not a loopback and has an address.
bool hasUsableNetworkInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const auto &interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) &&
            flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

// Lives on the monitor's thread: asks the system there, so neither loading the
// reachability backend nor listing the interfaces ever holds up the window.
class Watcher final : public QObject
{
public:
    explicit Watcher(std::function<void(bool)> report)
        : m_report(std::move(report))
    {}

    void begin()
    {
        if (useNetworkInformation && QNetworkInformation::loadBackendByFeatures(
                                         QNetworkInformation::Feature::Reachability)) {
            auto *information = QNetworkInformation::instance();
            if (information->reachability() != QNetworkInformation::Reachability::Unknown) {
                qCInfo(lcPathMonitor) << "reachability from" << information->backendName();
                connect(information, &QNetworkInformation::reachabilityChanged, this,
                        [this](QNetworkInformation::Reachability reachability) {
                            m_report(isUsable(reachability));
                        });
                m_report(isUsable(information->reachability()));
                return;
            }
        }
        qCInfo(lcPathMonitor) << "reachability from the network interfaces";
        auto *timer = new QTimer(this);
        timer->setInterval(interfacePollInterval);
        connect(timer, &QTimer::timeout, this, &Watcher::poll);
        timer->start();
        poll();
    }

private:
    void poll()
    {
        const bool satisfied = hasUsableNetworkInterface();
        if (m_last && *m_last == satisfied)
            return;
        m_last = satisfied;
        m_report(satisfied);
    }

    std::function<void(bool)> m_report;
    std::optional<bool> m_last;
};

class SystemPathMonitor final : public PathMonitor
{
public:
    ~SystemPathMonitor() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    void start() override
    {
        // Emitted on the monitor's thread; the receivers queue it to their own thread.
        auto *watcher = new Watcher([this](bool satisfied) { Q_EMIT pathUpdated(satisfied); });
        watcher->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, watcher, &QObject::deleteLater);
        connect(&m_thread, &QThread::started, watcher, &Watcher::begin);
        m_thread.setObjectName(QStringLiteral("HalvraManagementTool.Network"));
        m_thread.start();
    }

private:
    QThread m_thread;
};

} // namespace

std::unique_ptr<PathMonitor> createSystemPathMonitor()
{
    return std::make_unique<SystemPathMonitor>();
}

} // namespace platform
