// The start-up: the local state at once, then the service's view in one background task.

#include "model/AuthToolModel.h"

#include "core/WorkerThread.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <QCoro/QCoroTimer>

namespace {

// The service's view of the start-up, step after step, each only while the model exists.
QCoro::Task<> startupTask(QPointer<AuthToolModel> model)
{
    // Begin once bootstrap() and its caller are back in the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Loading the TLS library and the system's trusted certificates takes milliseconds: do
    // it off the main thread, so the window stays free while the first request gets ready.
    co_await onWorkerThread([] {
        QSslConfiguration::defaultConfiguration();
        return QSslSocket::supportsSsl();
    });
    if (model)
        co_await model->checkLatestManagerRelease(false);
    if (model)
        co_await model->performStartupRefresh();
    if (model)
        co_await model->checkLatestPluginRelease();
    if (model)
        co_await model->checkLatestOfflineAnalysisRelease(false);
}

} // namespace

void AuthToolModel::bootstrap()
{
    // The local state first, so the window shows it at once.
    ManagerUpdater::cleanupOldDownloads(m_runningTool.managerUpdateDir,
                                        [this](const QString &line) { appendLog(line); });
    loadManagerSession();
    const bool wpsRunning = isWpsRunning();
    refreshInstalledPluginVersion(wpsRunning);
    refreshGroupingPluginVersion(wpsRunning);
    refreshOfflineAnalysisState();
    // Not awaited and not kept: the task ends by itself after its last step.
    startupTask(QPointer<AuthToolModel>(this));
}
