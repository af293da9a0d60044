#pragma once

#include "ui/pages/PageScroll.h"

class AuthToolModel;
class ManagerUpdateAvailableBanner;
class StatusTile;
class UpdateAvailableBanner;

// The page the window opens on: the tool's name, the operation banner, the tool's own update
// offer, the account and network tiles, the add-in's update offer and the notice that
// product work happens on "我的产品".
class OverviewPanel final : public PageScroll
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 940;

    explicit OverviewPanel(AuthToolModel &model, QWidget *parent = nullptr);

    StatusTile *accountTile() const { return m_accountTile; }
    StatusTile *networkTile() const { return m_networkTile; }
    // Present while there is something newer to offer.
    ManagerUpdateAvailableBanner *managerUpdateBanner() const { return m_managerBanner; }
    UpdateAvailableBanner *pluginUpdateBanner() const { return m_pluginBanner; }

private:
    void refresh();

    AuthToolModel &m_model;
    StatusTile *m_accountTile;
    StatusTile *m_networkTile;
    ManagerUpdateAvailableBanner *m_managerBanner;
    UpdateAvailableBanner *m_pluginBanner;
};
