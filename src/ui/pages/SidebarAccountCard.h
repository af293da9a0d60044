#pragma once

#include "ui/controls/RoundedFrame.h"

#include <functional>

class AuthToolModel;
class ElidedLabel;
class InlineButton;
class QMenu;
class QToolButton;
class SymbolView;

// The account box at the foot of the sidebar: who is signed in and until when, with "登录"
// while signed out and a "更多" menu (check the sign-in, the account page, sign out) while
// signed in. Follows the model in place.
class SidebarAccountCard final : public RoundedFrame
{
    Q_OBJECT

public:
    SidebarAccountCard(AuthToolModel &model, std::function<void()> showAccountSettings,
                       QWidget *parent = nullptr);

    SymbolView *symbolView() const { return m_symbol; }
    QString accountTitle() const;
    QString accountDetail() const;
    InlineButton *signInButton() const { return m_signIn; }
    QToolButton *menuButton() const { return m_menuButton; }
    QMenu *menu() const { return m_menu; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    bool hasReadyAccount() const;

    AuthToolModel &m_model;
    std::function<void()> m_showAccountSettings;
    SymbolView *m_symbol;
    ElidedLabel *m_title;
    ElidedLabel *m_detail;
    InlineButton *m_signIn;
    QMenu *m_menu;
    QToolButton *m_menuButton;
    QAction *m_checkSession = nullptr;
};
