/*
 * Ties the manager update banner to the model. The button asks the model to install the latest
 * update, the headline comes from the release given, and refresh rewrites the detail line and the
 * button's busy and disabled state on each model change.
 */
#include "ui/controls/ManagerUpdateAvailableBanner.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/controls/InlineButton.h"

ManagerUpdateAvailableBanner::ManagerUpdateAvailableBanner(AuthToolModel &model,
                                                           const ManagerRelease &release,
                                                           QWidget *parent)
    : UpdateBanner(systemGreen, QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), parent)
    , m_model(model)
{
    button()->setAction([this] { m_model.installLatestManagerUpdate(); });
    // setRelease sets only the headline; refresh, run next and then on every model change, keeps
    // the detail and the button current.
    setRelease(release);
    refresh();
    new ModelObserver(
        model, [this] { refresh(); }, this);
}

void ManagerUpdateAvailableBanner::setRelease(const ManagerRelease &release)
{
    m_release = release;
    setHeadline(QStringLiteral("Halvra 管理工具 ") + release.version + QStringLiteral(" 可用"));
}

void ManagerUpdateAvailableBanner::refresh()
{
    setDetail(QStringLiteral("当前版本 ") + m_model.runningTool().appVersion +
              QStringLiteral("；下载校验后将自动覆盖并重新打开。"));
    button()->setBusy(m_model.isManagerUpdating());
    // Disabled while offline; the busy state is set separately from the model's update flag.
    button()->setDisabled(!m_model.isOnline());
}
