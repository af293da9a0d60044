/*
 * Shows the manager account at the foot of the sidebar and switches between its signed-in and
 * signed-out forms in place. The constructor builds the symbol, two elided labels, the sign-in
 * button and a three-action menu behind a MoreMenuButton; the button and actions call straight
 * into the model. refresh reads the model: hasManagerSession picks the symbol, texts and which of
 * the sign-in and menu buttons shows, while isAuthorizing and isOnline set busy and enabled
 * states. refresh runs at construction, on each model change through ModelObserver, and on palette
 * changes.
 */
#include "ui/pages/SidebarAccountCard.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/Fonts.h"
#include "ui/ModelObserver.h"
#include "ui/StartOperation.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/ProductCardFrame.h"
#include "ui/controls/SymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMetaObject>
#include <QToolButton>
#include <QVBoxLayout>

SidebarAccountCard::SidebarAccountCard(AuthToolModel &model,
                                       std::function<void()> showAccountSettings, QWidget *parent)
    : RoundedFrame(10, windowBackgroundColor, lineColor, parent)
    , m_model(model)
    , m_showAccountSettings(std::move(showAccountSettings))
    , m_symbol(
          new SymbolView(QStringLiteral("person.crop.circle"), 18, QFont::DemiBold, brandColor))
    , m_title(new ElidedLabel(QString(), uiFont(12, QFont::Bold), labelColor))
    , m_detail(new ElidedLabel(QString(), uiFont(10), secondaryLabelColor))
    , m_signIn(new InlineButton(QStringLiteral("登录"), false, false, std::nullopt, false,
                                [&model] { model.startLoginAuthorization(true); }))
    , m_menu(new QMenu(this))
    , m_menuButton(new MoreMenuButton(m_menu))
{
    m_symbol->setFixedWidth(24);

    auto *texts = new QWidget;
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    textLayout->addWidget(m_title);
    textLayout->addWidget(m_detail);

    auto *accountRow = new QHBoxLayout;
    accountRow->setSpacing(8);
    accountRow->addWidget(m_symbol, 0, Qt::AlignVCenter);
    accountRow->addWidget(texts, 1, Qt::AlignVCenter);

    // Kept so refresh can disable this action while offline; the other actions stay enabled.
    m_checkSession =
        m_menu->addAction(QStringLiteral("检查登录状态"), this,
                          startingLater(this, [&model] { model.refreshManagerSession(true); }));
    m_menu->addAction(QStringLiteral("账户与设备"), this, [this] {
        // An empty callback is allowed and makes the action do nothing.
        if (m_showAccountSettings)
            m_showAccountSettings();
    });
    m_menu->addSeparator();
    QAction *signOut =
        m_menu->addAction(QStringLiteral("退出管理器账号"), this,
                          startingLater(this, [&model] { model.clearLocalCredentials(); }));
    // Tags the action with a dynamic "role" property set to "destructive"; nothing in this class
    // reads it.
    signOut->setProperty("role", QStringLiteral("destructive"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addLayout(accountRow);
    layout->addWidget(m_signIn, 0, Qt::AlignLeft);
    layout->addWidget(m_menuButton, 0, Qt::AlignLeft);
    // Widens with the sidebar but keeps the height of its contents.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    new ModelObserver(
        m_model, [this] { refresh(); }, this);
    refresh();
}

bool SidebarAccountCard::hasReadyAccount() const
{
    return m_model.hasManagerSession();
}

QString SidebarAccountCard::accountTitle() const
{
    return hasReadyAccount() ? m_model.accountText() : QStringLiteral("未登录");
}

QString SidebarAccountCard::accountDetail() const
{
    // Signed in: a fixed prefix followed by the model's expiry text; signed out: a fixed hint.
    return hasReadyAccount() ? QStringLiteral("管理器登录至 ") + m_model.managerSessionExpiresText()
                             : QStringLiteral("登录后显示账号");
}

void SidebarAccountCard::refresh()
{
    const bool signedIn = hasReadyAccount();
    m_symbol->setSymbol(signedIn ? QStringLiteral("person.crop.circle.fill")
                                 : QStringLiteral("person.crop.circle"));
    // The signed-out colour comes from the current palette, which is why changeEvent refreshes on
    // PaletteChange.
    m_symbol->setColor(signedIn ? brandColor : secondaryLabelColor(palette()));
    m_title->setText(accountTitle());
    m_detail->setText(accountDetail());
    // Busy while authorization runs, disabled while offline; the two states are set independently.
    m_signIn->setBusy(m_model.isAuthorizing());
    m_signIn->setDisabled(!m_model.isOnline());
    // Exactly one of the sign-in button and the menu button is visible at any time.
    m_signIn->setVisible(!signedIn);
    m_menuButton->setVisible(signedIn);
    m_checkSession->setEnabled(m_model.isOnline());
}

void SidebarAccountCard::changeEvent(QEvent *event)
{
    RoundedFrame::changeEvent(event);
    // The signed-out symbol takes the secondary colour of the palette in effect.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
