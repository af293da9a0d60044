#pragma once

#include "ui/pages/PageScroll.h"

class AuthToolModel;
class CompactNotice;
class StatusTile;

// The page the window opens on: the tool's name, the operation banner, the account and
// network tiles and the notice that product work happens on "我的产品".
class OverviewPanel final : public PageScroll
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 940;

    explicit OverviewPanel(AuthToolModel &model, QWidget *parent = nullptr);

    StatusTile *accountTile() const { return m_accountTile; }
    StatusTile *networkTile() const { return m_networkTile; }

private:
    void refresh();

    AuthToolModel &m_model;
    StatusTile *m_accountTile;
    StatusTile *m_networkTile;
};
