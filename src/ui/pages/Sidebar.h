#pragma once

#include "ui/pages/AppPage.h"

#include <QWidget>

#include <functional>

class AuthToolModel;
class SidebarAccountCard;
class SidebarItem;
class SmallStatusPill;

// The window's left column: the tool's icon and name, one item per page, and at the foot
// the account card and the network pill. Choosing an item hands its page to `choosePage`.
class Sidebar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int fixedWidth = 230;

    Sidebar(AuthToolModel &model, std::function<void(AppPage)> choosePage,
            QWidget *parent = nullptr);

    // Marks the item of `page` active, and only it.
    void setSelectedPage(AppPage page);
    const QList<SidebarItem *> &items() const { return m_items; }
    SidebarAccountCard *accountCard() const { return m_accountCard; }
    SmallStatusPill *networkPill() const { return m_networkPill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AuthToolModel &m_model;
    QList<SidebarItem *> m_items;
    SidebarAccountCard *m_accountCard;
    SmallStatusPill *m_networkPill;
};

// The running application's icon, or a brand square with a white "H" where it has none.
class AppIconView final : public QWidget
{
    Q_OBJECT

public:
    explicit AppIconView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
