/*
 * Fills the product card frame for the WPS add-in and redraws it each time the model notifies the
 * observer. Refresh recomputes m_shouldCheckForUpdates from the install state and sets the button
 * title from the same state, so what the click does matches what the title says. The two menu
 * entries call the model through startingLater rather than directly.
 */
#include "ui/controls/PluginCard.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/SettleLayouts.h"
#include "ui/StartOperation.h"
#include "ui/controls/VersionText.h"

namespace {

// Texts handed to VersionText::line on every refresh: a not-installed word, an unset second entry,
// the separator between parts and a product description.
const VersionText::Texts lineTexts{QStringLiteral("未安装"), std::nullopt, QStringLiteral("  ·  "),
                                   QStringLiteral("DIP/DRG 病案分析工作台")};

} // namespace

PluginCard::PluginCard(AuthToolModel &model, QWidget *parent)
    : ProductCardFrame(QStringLiteral("WPS"), brandColor, 14, QStringLiteral("WPS 数据分析"),
                       std::nullopt, QString(), parent)
    , m_model(model)
{
    // The flag is read at click time, so the branch follows the most recent refresh.
    mainButton()->setAction([this] {
        if (m_shouldCheckForUpdates)
            m_model.checkForUpdates();
        else
            m_model.installOrRepairPlugin();
    });
    // Both stay usable offline and while busy: the cache repair needs no network, and the
    // model turns away a second run itself.
    addMenuEntry(QStringLiteral("用本机缓存修复"), std::nullopt,
                 startingLater(this, [this] { m_model.repairPluginFromCache(); }));
    addMenuEntry(QStringLiteral("卸载 WPS 数据分析"), ButtonRole::destructive,
                 startingLater(this, [this] { m_model.uninstallPlugin(); }));
    // Run once before observing, so the card is filled from the start.
    refresh();
    // Parented to the card, so the observer goes away with it.
    new ModelObserver(
        model, [this] { refresh(); }, this);
}

void PluginCard::refresh()
{
    const PluginInstallState state = m_model.pluginInstallState();
    const std::optional<QString> &installed = m_model.installedPluginVersionPublished();
    const std::optional<QString> &latest = m_model.latestPluginVersion();
    // Checking is chosen when the add-in is up to date, or when its state is unknown but an
    // installed version is present. In any other case, such as not installed, the click installs
    // or repairs.
    m_shouldCheckForUpdates =
        state == PluginInstallState::upToDate ||
        (state == PluginInstallState::unknown && VersionText::isPresent(installed));
    setVersionLine(VersionText::line(state, installed, latest, lineTexts));
    mainButton()->setTitle(primaryButtonText(state, latest, installed));
    mainButton()->setBusy(m_model.isInstalling());
    // Only the main button is disabled offline; the menu entries stay enabled.
    mainButton()->setDisabled(!m_model.isOnline());
    settleLayouts(this);
}
