#include "model/AuthToolModel.h"

#include "core/Configuration.h"
#include "platform/PathMonitor.h"

AuthToolModel::AuthToolModel(QObject *parent)
    : AuthToolModel(QUrl(officialClientAuthBaseURL()), platform::createSystemPathMonitor(), parent)
{}

AuthToolModel::AuthToolModel(const QUrl &serviceBaseURL,
                             std::unique_ptr<platform::PathMonitor> networkMonitor, QObject *parent)
    : QObject(parent)
    , m_apiClient(serviceBaseURL)
    , m_runningApplications(&platform::RunningApplications::list)
    , m_networkMonitor(std::move(networkMonitor))
{
    // Reports may come from the monitor's own thread: each one is queued to the main
    // thread and dropped there when the model is gone. Every report assigns, also an
    // unchanged value.
    connect(
        m_networkMonitor.get(), &platform::PathMonitor::pathUpdated, this,
        [this](bool satisfied) { set(isOnline, satisfied); }, Qt::QueuedConnection);
    m_networkMonitor->start();
}

AuthToolModel::~AuthToolModel() = default;
