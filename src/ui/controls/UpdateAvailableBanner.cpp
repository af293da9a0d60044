/*
 * Fills the orange update banner with the add-in's versions and wires its button to the model's
 * install-or-repair. An observer that calls refresh keeps the button's busy and enabled state in
 * step with the model.
 */
#include "ui/controls/UpdateAvailableBanner.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/controls/InlineButton.h"

UpdateAvailableBanner::UpdateAvailableBanner(AuthToolModel &model, const QString &latestVersion,
                                             const std::optional<QString> &installedVersion,
                                             QWidget *parent)
    : UpdateBanner(systemOrange, QStringLiteral("arrow.up.circle.fill"), parent)
    , m_model(model)
{
    // The press only asks the model to install or repair the add-in; the banner itself changes
    // nothing.
    button()->setAction([this] { m_model.installOrRepairPlugin(); });
    setVersions(latestVersion, installedVersion);
    refresh();
    // The observer gets the banner as its parent and is therefore deleted along with it.
    new ModelObserver(
        model, [this] { refresh(); }, this);
}

void UpdateAvailableBanner::setVersions(const QString &latestVersion,
                                        const std::optional<QString> &installedVersion)
{
    // The headline always names latestVersion exactly as given, between the fixed Chinese prefix
    // and suffix.
    setHeadline(QStringLiteral("WPS 数据分析有新版本 ") + latestVersion + QStringLiteral(" 可用"));
    // Only an absent version takes the other text; an empty one is shown as it is.
    setDetail(installedVersion ? QStringLiteral("本机当前 ") + *installedVersion +
                                     QStringLiteral("，点击「立即更新」拉取最新版本。")
                               : QStringLiteral("点击「立即更新」从服务端拉取最新版本。"));
}

void UpdateAvailableBanner::refresh()
{
    // Busy while the model reports an installation; disabled whenever the model is offline.
    button()->setBusy(m_model.isInstalling());
    button()->setDisabled(!m_model.isOnline());
}
