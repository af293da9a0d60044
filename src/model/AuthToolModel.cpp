#include "model/AuthToolModel.h"

#include "core/Configuration.h"
#include "platform/PathMonitor.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace {

// The service's view of the start-up, step after step, each only while the model exists.
QCoro::Task<> startupTask(QPointer<AuthToolModel> model)
{
    // Begin once bootstrap() and its caller are back in the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (model)
        co_await model->performStartupRefresh();
}

} // namespace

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
        [this](bool satisfied) { setOnline(satisfied); }, Qt::QueuedConnection);
    m_networkMonitor->start();
}

AuthToolModel::~AuthToolModel() = default;

void AuthToolModel::bootstrap()
{
    // The local state first, so the window shows it at once.
    loadManagerSession();
    // Not awaited and not kept: the task ends by itself after its last step.
    startupTask(QPointer<AuthToolModel>(this));
}
