/*
 * Builds the opening page and keeps it in step with the model. The tiles and both update banners
 * are made empty in the constructor. refresh then fills them from the model once at construction
 * and again each time the ModelObserver fires, showing each banner only while its update is on
 * offer.
 */
#include "ui/pages/OverviewPanel.h"

#include "core/Configuration.h"
#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/controls/CompactNotice.h"
#include "ui/controls/ManagerUpdateAvailableBanner.h"
#include "ui/controls/PageTitle.h"
#include "ui/controls/StatusTile.h"
#include "ui/controls/UpdateAvailableBanner.h"
#include "ui/pages/EqualColumns.h"

// The banners start with an empty release and no version. refresh replaces these before either
// banner is shown.
OverviewPanel::OverviewPanel(AuthToolModel &model, QWidget *parent)
    : PageScroll(columnWidth, 18, parent)
    , m_model(model)
    , m_accountTile(new StatusTile(QStringLiteral("person.crop.circle"),
                                   QStringLiteral("管理器账号"), QString(), QString(), brandColor))
    , m_networkTile(new StatusTile(QStringLiteral("wifi"), QStringLiteral("网络"), QString(),
                                   QString(), systemGreen))
    , m_managerBanner(new ManagerUpdateAvailableBanner(model, ManagerRelease()))
    , m_pluginBanner(new UpdateAvailableBanner(model, QString(), std::nullopt))
{
    add(new PageTitle(managementToolName(), QStringLiteral("管理本机 Halvra 产品与账户服务。")));
    addOperationBanner(model);
    add(m_managerBanner);
    add(equalColumns(2, 8, 10, {m_accountTile, m_networkTile}));
    add(m_pluginBanner);
    add(new CompactNotice(QStringLiteral("info.circle"),
                          QStringLiteral("产品的获取、安装、更新与修复都在「我的产品」页面完成。"),
                          infoColor));
    // The observer covers later model changes; the direct call after it covers the state that is
    // already there.
    new ModelObserver(
        m_model, [this] { refresh(); }, this);
    refresh();
}

void OverviewPanel::refresh()
{
    const auto &release = m_model.latestManagerRelease();
    // An offer needs both a known release and the model's own update flag. setRelease runs only
    // when the banner is offered, so a hidden banner keeps its last release.
    const bool offersManager = release && m_model.hasManagerUpdate();
    if (offersManager)
        m_managerBanner->setRelease(*release);
    m_managerBanner->setVisible(offersManager);
    const auto &latest = m_model.latestPluginVersion();
    // Only the updateAvailable state counts, and it needs a known latest version, since *latest is
    // read below.
    const bool offersPlugin =
        m_model.pluginInstallState() == PluginInstallState::updateAvailable && latest;
    if (offersPlugin)
        m_pluginBanner->setVersions(*latest, m_model.installedPluginVersionPublished());
    m_pluginBanner->setVisible(offersPlugin);

    const bool signedIn = m_model.hasManagerSession();
    m_accountTile->setValue(m_model.accountText());
    m_accountTile->setDetail(signedIn ? QStringLiteral("账号已登录")
                                      : QStringLiteral("登录后查看已购产品"));
    const bool online = m_model.isOnline();
    m_networkTile->setSymbol(online ? QStringLiteral("wifi") : QStringLiteral("wifi.slash"));
    m_networkTile->setValue(m_model.networkLabel());
    m_networkTile->setDetail(online ? QStringLiteral("在线页面可打开")
                                    : QStringLiteral("本机功能可用"));
    m_networkTile->setColor(online ? systemGreen : systemOrange);
}
