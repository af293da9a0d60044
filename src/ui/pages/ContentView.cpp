#include "ui/pages/ContentView.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/SettleLayouts.h"
#include "ui/WebAreaLoader.h"
#include "ui/pages/GuidePanel.h"
#include "ui/pages/LocalPluginPanel.h"
#include "ui/pages/OverviewPanel.h"
#include "ui/pages/Sidebar.h"
#include "ui/pages/WebAuthSheet.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString sheetClosedText = QStringLiteral("登录窗口已关闭，请重新点击“登录”。");

// The system's thin line between the sidebar and the page area.
class Separator final : public QWidget
{
public:
    Separator() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), separatorColor(palette()));
    }
};

} // namespace

ContentView::ContentView(AuthToolModel &model, QWidget *parent)
    : ContentView(model, &WebAreaLoader::factory, parent)
{}

ContentView::ContentView(AuthToolModel &model, WebAreaSource webAreas, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_webAreas(std::move(webAreas))
{
    setMinimumSize(minimumFrame);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // The window starts with the focus on itself, not on its first button: a focus ring
    // appears once the user moves the focus with the keyboard, as in a native window.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);

    m_sidebar = new Sidebar(model, [this](AppPage page) { setSelectedPage(page); });
    m_pageArea = new QWidget;
    m_pageArea->setMinimumWidth(pageAreaMinimumWidth);
    auto *pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar);
    layout->addWidget(new Separator);
    layout->addWidget(m_pageArea, 1);
    showPage(m_selectedPage);

    new ModelObserver(
        m_model, [this] { refresh(); }, this);
    refresh();
}

void ContentView::setSelectedPage(AppPage page)
{
    m_sidebar->setSelectedPage(page);
    if (page == m_selectedPage)
        return;
    m_selectedPage = page;
    showPage(page);
}

void ContentView::showPage(AppPage page)
{
    // The old page goes with everything it held: chip, disclosure, web page, observers.
    delete m_currentPage;
    m_currentPage = makePage(page);
    m_pageArea->layout()->addWidget(m_currentPage);
    // Shown and laid out now, not over the event loop's next turns with a paint between.
    m_currentPage->show();
    settleLayouts(m_pageArea);
    // Each widget shown asks for its repaint from the next turn: a paint already due (after
    // a click) would draw the page first and then all over again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

QWidget *ContentView::makePage(AppPage page)
{
    switch (page) {
    case AppPage::overview:
        return new OverviewPanel(m_model);
    case AppPage::localPlugin:
        return new LocalPluginPanel(m_model);
    case AppPage::servicePlan:
        return new OnlinePagePanel(m_model, QStringLiteral("服务方案"),
                                   QStringLiteral("查看 Halvra 可购买套餐与服务方案。"),
                                   OnlineDestination::servicePlanEntries(), m_webAreas);
    case AppPage::accountSettings:
        return new OnlinePagePanel(m_model, QStringLiteral("账户设置"),
                                   QStringLiteral("账单、积分、API 和 AI 设置。"),
                                   OnlineDestination::accountEntries(), m_webAreas);
    case AppPage::guide:
        return new GuidePanel(m_model);
    }
    return new QWidget;
}

void ContentView::refresh()
{
    const auto &session = m_model.webAuthSession();
    if (!session) {
        dismissLoginSheet();
        return;
    }
    // A session with another identity gets a fresh sheet.
    if (session->id == m_loginSheetSessionID)
        return;
    dismissLoginSheet();
    m_loginSheetSessionID = session->id;
    presentLoginSheet(*session);
}

void ContentView::presentLoginSheet(const WebAuthSession &session)
{
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AuthToolModel &model = m_model;
    layout->addWidget(new WebAuthSheet(
        session, [&model] { model.cancelLoginAuthorization(sheetClosedText); },
        [&model](const QString &message) { model.cancelLoginAuthorization(message); }, sheet));
    // Gone by other means (Esc, the window's close): the session is cleared and nothing is
    // called; the sign-in notices at its next poll.
    const QUuid id = session.id;
    connect(sheet, &QDialog::finished, this, [this, id] {
        const auto &current = m_model.webAuthSession();
        if (current && current->id == id)
            m_model.set(m_model.webAuthSession, std::nullopt);
    });
    m_loginSheet = sheet;
    sheet->open();
}

void ContentView::dismissLoginSheet()
{
    m_loginSheetSessionID = QUuid();
    if (!m_loginSheet)
        return;
    // Closed for the model: nothing is written back.
    disconnect(m_loginSheet, &QDialog::finished, this, nullptr);
    m_loginSheet->close();
}
