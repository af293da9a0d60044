// The main window's content: page switching from the sidebar and the account card, the
// account card, the online pages' chips, the overview's tiles, the help page's rows and
// update button, the maker's details, the layout at both window sizes and a dark palette.

#include "FakeService.h"
#include "FakeWebArea.h"
#include "ScriptedAlerts.h"
#include "ServicePaths.h"
#include "TestHome.h"
#include "TestModel.h"
#include "UiTesting.h"

#include "core/Theme.h"
#include "ui/ModelObserver.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/GroupingPluginCard.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/ManagerUpdateAvailableBanner.h"
#include "ui/controls/OfflineAnalysisCard.h"
#include "ui/controls/OperationBanner.h"
#include "ui/controls/PluginCard.h"
#include "ui/controls/SmallStatusPill.h"
#include "ui/controls/StatusTile.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/UpdateAvailableBanner.h"
#include "ui/pages/ContentView.h"
#include "ui/pages/GuideFlowStrip.h"
#include "ui/pages/GuidePanel.h"
#include "ui/pages/LocalPluginPanel.h"
#include "ui/pages/OfflinePanel.h"
#include "ui/pages/OnlinePagePanel.h"
#include "ui/pages/OverviewPanel.h"
#include "ui/pages/PageParts.h"
#include "ui/pages/ProductInfoPanel.h"
#include "ui/pages/Sidebar.h"
#include "ui/pages/SidebarAccountCard.h"
#include "ui/pages/SidebarItem.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

// AppPage, PluginInstallState and optional<QString> must be registered as metatypes to serve as
// QTest data columns.
Q_DECLARE_METATYPE(AppPage)
Q_DECLARE_METATYPE(PluginInstallState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Six rounds of pending events, so chains in which one event posts another finish before a check.
// Examples are a model change that leads to a layout, then to a paint. It is a fixed count, not a
// wait until idle.
void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// A left click at the button's centre, then the events it started.
void press(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

// The first action of `menu` whose text matches exactly, or null.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A release with only a version and a file name set; the update banners compare only its version.
ManagerRelease release(const QString &version)
{
    ManagerRelease record;
    record.version = version;
    record.fileName = QStringLiteral("manager.dmg");
    return record;
}

// Every banner the model showed, in order: taken before each assignment, so one shown
// twice counts twice.
class Banners final : public QObject
{
public:
    explicit Banners(AuthToolModel &model)
        : m_model(model)
    {
        // willChange comes before each model change, so note records the message still shown
        // before anything replaces it.
        connect(&model, &AuthToolModel::willChange, this, &Banners::note);
    }
    QStringList all()
    {
        // note() also records the current message, which no later change has caught yet. Calling
        // all() therefore clears the message from the model.
        note();
        return m_seen;
    }

private:
    void note()
    {
        // m_noting blocks the re-entry caused by the set below, which emits willChange again. An
        // empty message is not counted as a banner.
        if (m_noting || m_model.operationMessage().isEmpty())
            return;
        m_seen.append(m_model.operationMessage());
        m_noting = true;
        // Clearing a message once it is recorded lets the same text count again if it is shown a
        // second time; eachPressStartsOneOperation relies on this.
        m_model.set(m_model.operationMessage, QString());
        m_noting = false;
    }

    AuthToolModel &m_model;
    QStringList m_seen;
    bool m_noting = false;
};

// The addresses handed to the default browser.
class BrowserCatcher final : public QObject
{
    Q_OBJECT

public:
    // While the catcher lives, every https address given to QDesktopServices::openUrl lands in
    // `urls` instead of a browser.
    BrowserCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~BrowserCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;

public Q_SLOTS:
    // This has to be a slot, since the handler is invoked by its name.
    void open(const QUrl &url) { urls.append(url); }
};

// Widgets that overlap a visible sibling or stick out of their parent, in `root`'s tree.
QStringList layoutFaults(QWidget *root)
{
    // Each visible widget's visible, non-window children are checked twice. First, each child must
    // lie inside its parent's rect. Second, no two siblings may intersect. Faults name class and
    // position, for example "QLabel@12,40 overlaps QLabel@12,52".
    QStringList faults;
    const auto name = [](const QWidget *w) {
        return QString::fromLatin1(w->metaObject()->className()) + u'@' +
               QString::number(w->geometry().x()) + u',' + QString::number(w->geometry().y());
    };
    QList<QWidget *> parents{root};
    parents += root->findChildren<QWidget *>();
    for (QWidget *parent : parents) {
        // Scroll bars are skipped as parents.
        if (!parent->isVisible() || qobject_cast<QScrollBar *>(parent))
            continue;
        QList<QWidget *> children;
        for (QObject *object : parent->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && child->isVisible() && !child->isWindow())
                children.append(child);
        }
        auto *scroll = qobject_cast<QAbstractScrollArea *>(parent->parentWidget());
        // A viewport's children are exempt only from the containment check; overlap among them is
        // still checked.
        const bool isViewport = scroll && scroll->viewport() == parent;
        for (qsizetype i = 0; i < children.size(); ++i) {
            QWidget *child = children.at(i);
            // A scroll area's content is meant to be taller than its viewport.
            if (!isViewport && !parent->rect().contains(child->geometry()))
                faults.append(name(child) + QStringLiteral(" leaves ") + name(parent));
            // Each pair is checked once, j > i: three children give the pairs (0,1), (0,2) and
            // (1,2).
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                if (child->geometry().intersects(children.at(j)->geometry()))
                    faults.append(name(child) + QStringLiteral(" overlaps ") +
                                  name(children.at(j)));
            }
        }
    }
    return faults;
}

// The first label whose text ends with `ending`, so a long sentence can be found by its last part.
QLabel *findByText(QWidget *root, const QString &ending)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->text().endsWith(ending))
            return label;
    return nullptr;
}

} // namespace

class ContentViewTest final : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    FakeWebAreaFactory m_webAreas;
    // Made fresh in init() for each test, while m_service and m_webAreas live for the whole run.
    std::unique_ptr<TestModel> m_test;
    std::unique_ptr<ContentView> m_view;

    AuthToolModel &model() { return *m_test->model; }
    ContentView &view() { return *m_view; }

    // Reports reachability through the fake monitor, then waits until the model agrees and the
    // view has caught up.
    void goOnline(bool online)
    {
        m_test->network->report(online);
        QTRY_COMPARE(model().isOnline(), online);
        settle();
    }
    // Puts the model into the signed-in state directly, without any request to the service.
    void signIn()
    {
        model().set(model().hasManagerSession, true);
        model().set(model().accountText, QStringLiteral("张三"));
        model().set(model().managerSessionExpiresText, QStringLiteral("2027-01-14 09:30"));
        settle();
    }
    void choose(AppPage page)
    {
        const auto &cases = AppPages::allCases();
        // A page's position in allCases() is taken as its sidebar item's index, so the sidebar
        // must list its items in that order.
        const auto index = std::find(cases.begin(), cases.end(), page) - cases.begin();
        press(view().sidebar()->items().at(index)->button());
        QCOMPARE(view().selectedPage(), page);
    }
    QList<bool> activeItems()
    {
        QList<bool> active;
        for (SidebarItem *item : view().sidebar()->items())
            active.append(item->isActive());
        return active;
    }
    SidebarAccountCard *card() { return view().sidebar()->accountCard(); }
    template <typename Page> Page *page()
    {
        // Null if another kind of page is shown, so `if (auto *p = page<X>())` also asks which
        // page is up.
        auto *shown = qobject_cast<Page *>(view().currentPage());
        return shown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set up once for the whole run, before any view exists.
        m_service.trustInSession();
        // The login sheet's page, should a sign-in open it.
        FakeWebAreaFactory::install();
    }

    void init()
    {
        // Clears the previous test's routes and recorded requests, so requests are counted per
        // test.
        m_service.reset();
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        // Every web area the view makes comes from the shared factory, which counts them and keeps
        // the last one.
        m_view = std::make_unique<ContentView>(model(), [this] { return &m_webAreas; });
        m_view->resize(1160, 760);
        // 1160x760 is the starting size; tests that need another size resize the view.
        m_view->show();
        // Each test starts online, and the view is already showing when it does.
        goOnline(true);
    }

    void cleanup()
    {
        // The view goes before the model it observes. Clearing the image root undoes what
        // infoPanelImages set.
        m_view.reset();
        m_test.reset();
        setBundledImageRoot(QString());
    }

    // --- page switching ---

    void startsOnTheOverview()
    {
        QCOMPARE(view().selectedPage(), AppPage::overview);
        QVERIFY(page<OverviewPanel>());
        // Only the first of the five items is active; it alone has the 82%-white highlight, while
        // the others' highlight is fully transparent.
        QCOMPARE(activeItems(), (QList<bool>{true, false, false, false, false}));
        QCOMPARE(view().sidebar()->items().at(0)->foregroundColor(), brandColor);
        QCOMPARE(view().sidebar()->items().at(0)->highlightColor(), withOpacity(Qt::white, 0.82));
        QCOMPARE(view().sidebar()->items().at(1)->highlightColor().alpha(), 0);
    }

    void eachItemShowsItsPage_data()
    {
        // Per sidebar item: the class of the page it shows and the number of chips on that page.
        // Only the account page has chips, six of them.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("pageClass");
        QTest::addColumn<int>("chips");
        QTest::newRow("概览") << 0 << "OverviewPanel" << 0;
        QTest::newRow("我的产品") << 1 << "LocalPluginPanel" << 0;
        QTest::newRow("服务方案") << 2 << "OnlinePagePanel" << 0;
        QTest::newRow("账户设置") << 3 << "OnlinePagePanel" << 6;
        QTest::newRow("帮助支持") << 4 << "GuidePanel" << 0;
    }
    void eachItemShowsItsPage()
    {
        QFETCH(int, index);
        QFETCH(QString, pageClass);
        QFETCH(int, chips);
        // From another page, so that the switch really happens.
        view().setSelectedPage(index == 4 ? AppPage::overview : AppPage::guide);
        press(view().sidebar()->items().at(index)->button());
        QCOMPARE(QString::fromLatin1(view().currentPage()->metaObject()->className()), pageClass);
        QList<bool> expected(5, false);
        expected[index] = true;
        QCOMPARE(activeItems(), expected);
        // Chips exist only on online pages; the other pages skip this check.
        if (auto *online = page<OnlinePagePanel>())
            QCOMPARE(online->chips().size(), chips);
    }

    // The new page is laid out before its first paint, and a paint already due when the
    // switch comes draws it only once: a second paint would redraw it all.
    void eachSwitchPaintsThePageOnce_data()
    {
        // Each page is switched to twice: once by a sidebar click and once by setting the page
        // directly.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("byClick");
        const QStringList names{"概览", "我的产品", "服务方案", "账户设置", "帮助支持"};
        for (int index = 0; index < names.size(); ++index) {
            QTest::addRow("%s, clicked", qPrintable(names[index])) << index << true;
            QTest::addRow("%s, chosen", qPrintable(names[index])) << index << false;
        }
    }
    void eachSwitchPaintsThePageOnce()
    {
        QFETCH(int, index);
        QFETCH(bool, byClick);
        view().setSelectedPage(index == 4 ? AppPage::overview : AppPage::guide);
        // The 50 ms let the previous page's paints finish before counting begins.
        QTest::qWait(50);
        // The counter is application-wide, so it also counts widgets of a page created after the
        // switch.
        const PaintCounter paints;
        if (byClick)
            press(view().sidebar()->items().at(index)->button());
        else
            view().setSelectedPage(AppPages::allCases().at(index));
        // Collected anew on each call, because the page shown after the switch may be a new
        // object.
        const auto shownWidgets = [this] {
            QWidget *shown = view().currentPage();
            QList<QWidget *> widgets = shown->findChildren<QWidget *>();
            widgets.append(shown);
            return widgets;
        };
        const auto painted = [&] {
            int total = 0;
            for (QWidget *widget : shownWidgets())
                total += paints.of(widget);
            return total;
        };
        // The first paint, then a little longer for a second one that must not come.
        QTRY_VERIFY_WITH_TIMEOUT(painted() > 0, 10000);
        // Another 100 ms after the first paint is enough for a second paint to show up if one was
        // queued.
        QTest::qWait(100);
        for (QWidget *widget : shownWidgets())
            QVERIFY2(paints.of(widget) <= 1, widget->metaObject()->className());
    }

    void onlyTheLabelTakesClicks()
    {
        SidebarItem *item = view().sidebar()->items().at(4);
        // The 10-point margin at the leading edge belongs to the highlight only.
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(4, item->height() / 2));
        settle();
        QCOMPARE(view().selectedPage(), AppPage::overview);
        // The empty space right of the title is part of the label.
        QAbstractButton *label = item->button();
        // Three pixels from the label's right edge is beyond the title's text but still inside the
        // label.
        QTest::mouseClick(label, Qt::LeftButton, {},
                          QPoint(label->width() - 3, label->height() / 2));
        settle();
        QCOMPARE(view().selectedPage(), AppPage::guide);
    }

    void accountEntryShowsTheAccountPage()
    {
        signIn();
        // Needs a signed-in state; the menu entry selects the account page, its sidebar item and
        // its six chips.
        entry(card()->menu(), QStringLiteral("账户与设备"))->trigger();
        settle();
        QCOMPARE(view().selectedPage(), AppPage::accountSettings);
        QCOMPARE(activeItems(), (QList<bool>{false, false, false, true, false}));
        QCOMPARE(page<OnlinePagePanel>()->chips().size(), 6);
    }

    void leavingAPageResetsItsChipAndDisclosure()
    {
        choose(AppPage::accountSettings);
        // The sixth chip is chosen. After leaving and coming back, the page starts again at chip 0
        // with that chip's detail text.
        press(page<OnlinePagePanel>()->chips().at(5));
        QCOMPARE(page<OnlinePagePanel>()->selectedIndex(), 5);
        choose(AppPage::servicePlan);
        choose(AppPage::accountSettings);
        QCOMPARE(page<OnlinePagePanel>()->selectedIndex(), 0);
        QCOMPARE(page<OnlinePagePanel>()->detailText(), QStringLiteral("当前订阅、权益和续费。"));

        choose(AppPage::guide);
        // The help page's disclosure resets the same way: opened, left, and found closed again.
        press(page<GuidePanel>()->disclosureToggle());
        QVERIFY(page<GuidePanel>()->isDisclosed());
        choose(AppPage::overview);
        choose(AppPage::guide);
        QVERIFY(!page<GuidePanel>()->isDisclosed());
    }

    void switchesLeaveNoPagesOrObservers()
    {
        // One round visits every page and ends on the overview. Deferred deletes are then flushed,
        // so pages scheduled for deletion are gone before observers, widgets and web areas are
        // counted.
        const auto countAfterRound = [this] {
            for (AppPage page : AppPages::allCases())
                choose(page);
            choose(AppPage::overview);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return std::tuple(view().findChildren<ModelObserver *>().size(),
                              QApplication::allWidgets().size(), m_webAreas.made);
        };
        // The first round's counts are the baseline, taken after every page has been shown once.
        const auto [observers, widgets, areas] = countAfterRound();
        for (int i = 0; i < 10; ++i)
            countAfterRound();
        // Eleven rounds follow the baseline, ten in the loop and this one. Each shows the two
        // online pages, hence the 11 * 2 new web areas expected below.
        const auto [observersAfter, widgetsAfter, areasAfter] = countAfterRound();
        QCOMPARE(observersAfter, observers);
        QCOMPARE(widgetsAfter, widgets);
        // One new page per showing of an online page, none kept from before.
        QCOMPARE(areasAfter - areas, 11 * 2);
    }

    // --- online pages ---

    void chipsInOrderWithTheirColours_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("path");
        // Per chip: its title, its colour and the web path it loads. The API Key chip takes the
        // brand colour although its title has "AI" in it.
        QTest::newRow("账单与权益") << 0 << "账单与权益" << brandColor << "/settings/billing";
        QTest::newRow("设备管理") << 1 << "设备管理" << brandColor << "/settings/software";
        QTest::newRow("支付记录") << 2 << "支付记录" << brandColor << "/settings/payments";
        QTest::newRow("积分记录") << 3 << "积分记录" << highlightColor << "/settings/credits";
        QTest::newRow("API Key is no AI") << 4 << "API Key" << brandColor << "/settings/apikeys";
        QTest::newRow("AI 设置") << 5 << "AI 设置" << aiColor << "/settings/ai-config";
    }
    void chipsInOrderWithTheirColours()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QColor, color);
        QFETCH(QString, path);
        choose(AppPage::accountSettings);
        OnlinePagePanel *panel = page<OnlinePagePanel>();
        QCOMPARE(panel->chips().at(index)->text(), title);
        QCOMPARE(OnlinePagePanel::entryColor(panel->entries().at(index)), color);

        // The last web area made is this page's, since the page was just shown.
        FakeWebArea *area = m_webAreas.last;
        QVERIFY(area);
        // Before any press, the page has loaded only the first chip's path.
        QCOMPARE(area->loads, (QList<QUrl>{model().webURL(QStringLiteral("/settings/billing"))}));
        QVERIFY(area->settings.documentReadyScript.contains(QStringLiteral("#f6f8fb")));
        // Kept on the service: another host goes to the browser.
        QVERIFY(area->settings.staysInView(model().webURL(path)));
        QVERIFY(!area->settings.staysInView(QUrl(QStringLiteral("https://elsewhere.test/"))));
        press(panel->chips().at(index));
        // Chip 0 is already chosen, so pressing it loads nothing new. Any other chip adds its path
        // after the first load.
        const QList<QUrl> expected =
            index == 0 ? QList<QUrl>{model().webURL(path)}
                       : QList<QUrl>{model().webURL(QStringLiteral("/settings/billing")),
                                     model().webURL(path)};
        QCOMPARE(area->loads, expected);
        // The chosen chip again: nothing new.
        press(panel->chips().at(index));
        QCOMPARE(area->loads, expected);
        // A chip switch reuses the page's web area instead of making a new one.
        QCOMPARE(m_webAreas.last, area);
    }

    void planPageHasOneEntryAndNoChips()
    {
        choose(AppPage::servicePlan);
        OnlinePagePanel *panel = page<OnlinePagePanel>();
        // The plan page has no chips, a single detail text, and loads only the pricing path.
        QVERIFY(panel->chips().isEmpty());
        QCOMPARE(panel->detailText(), QStringLiteral("查看可购买套餐、权益和续费方案。"));
        QCOMPARE(m_webAreas.last->loads, (QList<QUrl>{model().webURL(QStringLiteral("/pricing"))}));
    }

    // --- account card ---

    void accountCard_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("authorizing");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("control"); // "button active", "button inactive", "busy", "menu"
        // True exactly when online, whatever the sign-in or authorizing state.
        QTest::addColumn<bool>("checkEntryEnabled");
        const QString out = QStringLiteral("person.crop.circle");
        const QString in = QStringLiteral("person.crop.circle.fill");
        const QString signedInDetail = QStringLiteral("管理器登录至 2027-01-14 09:30");
        // Signed-out rows show the sign-in button, busy whenever authorizing and disabled whenever
        // offline. Signed-in rows always show the menu.
        QTest::newRow("out online") << false << true << false << out << "未登录"
                                    << "登录后显示账号"
                                    << "button active" << true;
        QTest::newRow("out offline") << false << false << false << out << "未登录"
                                     << "登录后显示账号"
                                     << "button inactive" << false;
        QTest::newRow("out authorizing") << false << true << true << out << "未登录"
                                         << "登录后显示账号"
                                         << "busy" << true;
        QTest::newRow("out offline authorizing") << false << false << true << out << "未登录"
                                                 << "登录后显示账号"
                                                 << "busy" << false;
        QTest::newRow("in online")
            << true << true << false << in << "张三" << signedInDetail << "menu" << true;
        QTest::newRow("in offline")
            << true << false << false << in << "张三" << signedInDetail << "menu" << false;
        QTest::newRow("in authorizing")
            << true << true << true << in << "张三" << signedInDetail << "menu" << true;
    }
    void accountCard()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, online);
        QFETCH(bool, authorizing);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, control);
        QFETCH(bool, checkEntryEnabled);
        if (signedIn)
            signIn();
        // Set after signIn, so reachability is the last change before the check.
        goOnline(online);
        model().set(model().isAuthorizing, authorizing);
        settle();
        QCOMPARE(card()->symbolView()->symbol(), symbol);
        // The symbol takes the brand colour when signed in, otherwise the secondary label colour
        // of the card's own palette.
        QCOMPARE(card()->symbolView()->color(),
                 signedIn ? brandColor : secondaryLabelColor(card()->palette()));
        QCOMPARE(card()->accountTitle(), title);
        QCOMPARE(card()->accountDetail(), detail);
        InlineButton *button = card()->signInButton();
        QCOMPARE(card()->menuButton()->isVisible(), control == u"menu");
        QCOMPARE(button->isVisible(), control != u"menu");
        if (control != u"menu") {
            QCOMPARE(button->isBusy(), control == u"busy");
            // The button is disabled exactly when offline, busy or not.
            QCOMPARE(button->isDisabled(), !online);
            QCOMPARE(button->shownText(),
                     control == u"busy" ? QStringLiteral("处理中") : QStringLiteral("登录"));
        }
        QCOMPARE(entry(card()->menu(), QStringLiteral("检查登录状态"))->isEnabled(),
                 checkEntryEnabled);
        QVERIFY(entry(card()->menu(), QStringLiteral("账户与设备"))->isEnabled());
        QAction *signOut = entry(card()->menu(), QStringLiteral("退出管理器账号"));
        QVERIFY(signOut->isEnabled());
        QCOMPARE(signOut->property("role").toString(), QStringLiteral("destructive"));
        // The box spans the sidebar's column in both states.
        QCOMPARE(card()->width(), Sidebar::fixedWidth - 40);
    }

    void eachPressStartsOneOperation_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("firstBanner");
        QTest::addColumn<QString>("alert");
        QTest::newRow("登录") << false << "登录"
                              << "正在打开登录授权窗口..."
                              << "";
        QTest::newRow("检查登录状态") << true << "检查登录状态"
                                      << "正在检查管理器登录状态..."
                                      << "";
        QTest::newRow("退出管理器账号") << true << "退出管理器账号"
                                        << ""
                                        << "退出管理器账号？";
    }
    void eachPressStartsOneOperation()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, what);
        QFETCH(QString, firstBanner);
        QFETCH(QString, alert);
        if (signedIn)
            signIn();
        // Every alert gets button 1, so the sign-out confirmation is answered and the test does
        // not block on a modal.
        ScriptedAlerts alerts(1); // "取消"
        // Created before the press, so the first banner of the operation is recorded.
        Banners banners(model());
        if (what == u"登录")
            press(card()->signInButton());
        else
            entry(card()->menu(), what)->trigger();
        settle();
        // Waits until the operation has ended before reading the banners.
        QTRY_VERIFY(!model().isAuthorizing());
        if (!firstBanner.isEmpty()) {
            QTRY_VERIFY(!banners.all().isEmpty());
            // The operation's starting message comes first and exactly once; two operations
            // started by one press would show it twice.
            QCOMPARE(banners.all().constFirst(), firstBanner);
            QCOMPARE(banners.all().count(firstBanner), 1);
        }
        // Of the three actions, only signing out asks for confirmation, and only once.
        QCOMPARE(alerts.asked().size(), alert.isEmpty() ? 0 : 1);
        if (!alert.isEmpty())
            QCOMPARE(alerts.asked().constFirst().messageText, alert);
    }

    // --- overview ---

    void overviewTiles_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("online");
        QTest::newRow("out online") << false << true;
        QTest::newRow("out offline") << false << false;
        QTest::newRow("in online") << true << true;
        QTest::newRow("in offline") << true << false;
    }
    void overviewTiles()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, online);
        if (signedIn)
            signIn();
        OverviewPanel *overview = page<OverviewPanel>();
        // The tiles follow reachability without any action.
        goOnline(online);
        QCOMPARE(overview->accountTile()->value(), signedIn ? "张三" : "未登录");
        QCOMPARE(overview->accountTile()->detail(), signedIn ? "账号已登录" : "登录后查看已购产品");
        QCOMPARE(overview->networkTile()->value(), online ? "服务可访问" : "本机可用");
        QCOMPARE(overview->networkTile()->detail(), online ? "在线页面可打开" : "本机功能可用");
        QCOMPARE(overview->networkTile()->findChild<SymbolView *>()->symbol(),
                 online ? "wifi" : "wifi.slash");
        // The sidebar's pill shows the same text as the network tile, in green online and orange
        // offline.
        QCOMPARE(view().sidebar()->networkPill()->text(), online ? "服务可访问" : "本机可用");
        QCOMPARE(view().sidebar()->networkPill()->color(), online ? systemGreen : systemOrange);
        // Both tiles equally wide.
        QVERIFY(qAbs(overview->accountTile()->width() - overview->networkTile()->width()) <= 1);
    }

    void operationBannerOnEveryPage_data()
    {
        QTest::addColumn<AppPage>("shown");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("visible");
        // For three pages, an empty message hides the banner, while a lone space counts as a
        // message and shows it.
        for (AppPage shown : {AppPage::overview, AppPage::localPlugin, AppPage::guide}) {
            const QByteArray name = AppPages::title(shown).toUtf8();
            QTest::newRow(name + " empty") << shown << "" << false;
            QTest::newRow(name + " blank") << shown << " " << true;
            QTest::newRow(name + " text") << shown << "安装失败：网络中断" << true;
        }
    }
    void operationBannerOnEveryPage()
    {
        QFETCH(AppPage, shown);
        QFETCH(QString, message);
        QFETCH(bool, visible);
        view().setSelectedPage(shown);
        model().showOperation(message, OperationTone::error);
        settle();
        // Each of these pages is a PageScroll, which holds the banner.
        auto *scroll = qobject_cast<PageScroll *>(view().currentPage());
        QCOMPARE(scroll->operationBanner()->isVisible(), visible);
        QCOMPARE(scroll->operationBanner()->message(), message);
    }

    void overviewUpdateBanners_data()
    {
        using Version = std::optional<QString>;
        QTest::addColumn<Version>("managerVersion");
        QTest::addColumn<PluginInstallState>("state");
        QTest::addColumn<Version>("latest");
        QTest::addColumn<bool>("managerBanner");
        QTest::addColumn<bool>("pluginBanner");
        const Version none;
        const Version newer = QStringLiteral("99.0.0");
        const Version older = QStringLiteral("0.0.1");
        const Version latest = QStringLiteral("2.0.0");
        // The manager banner needs a release newer than the running tool. The add-in banner needs
        // both updateAvailable and a known latest version.
        QTest::newRow("nothing known")
            << none << PluginInstallState::unknown << none << false << false;
        QTest::newRow("manager older")
            << older << PluginInstallState::unknown << none << false << false;
        QTest::newRow("manager newer")
            << newer << PluginInstallState::unknown << none << true << false;
        QTest::newRow("add-in update")
            << none << PluginInstallState::updateAvailable << latest << false << true;
        QTest::newRow("add-in update without latest")
            << none << PluginInstallState::updateAvailable << none << false << false;
        QTest::newRow("add-in unknown")
            << none << PluginInstallState::unknown << latest << false << false;
        QTest::newRow("add-in not installed")
            << none << PluginInstallState::notInstalled << latest << false << false;
        QTest::newRow("add-in up to date")
            << none << PluginInstallState::upToDate << latest << false << false;
        QTest::newRow("both") << newer << PluginInstallState::updateAvailable << latest << true
                              << true;
    }
    void overviewUpdateBanners()
    {
        QFETCH(std::optional<QString>, managerVersion);
        QFETCH(PluginInstallState, state);
        QFETCH(std::optional<QString>, latest);
        QFETCH(bool, managerBanner);
        QFETCH(bool, pluginBanner);
        OverviewPanel *overview = page<OverviewPanel>();
        QVERIFY(!overview->managerUpdateBanner()->isVisible());
        QVERIFY(!overview->pluginUpdateBanner()->isVisible());
        // Set while the page is shown: the banners follow the model.
        if (managerVersion)
            model().set(model().latestManagerRelease, release(*managerVersion));
        // The installed add-in version is fixed at 1.0.0, below the latest 2.0.0 in these rows.
        model().set(model().installedPluginVersionPublished, QStringLiteral("1.0.0"));
        model().set(model().latestPluginVersion, latest);
        model().set(model().pluginInstallState, state);
        settle();
        QCOMPARE(overview->managerUpdateBanner()->isVisible(), managerBanner);
        QCOMPARE(overview->pluginUpdateBanner()->isVisible(), pluginBanner);
        if (managerBanner)
            QCOMPARE(overview->managerUpdateBanner()->release().version, *managerVersion);
        // Replaced by a record that is not newer: gone again.
        model().set(model().latestManagerRelease, release(QStringLiteral("0.0.1")));
        settle();
        QVERIFY(!overview->managerUpdateBanner()->isVisible());
    }

    void productsPageHoldsTheThreeCardsInOrder()
    {
        choose(AppPage::localPlugin);
        QWidget *column = page<LocalPluginPanel>()->column();
        QList<QWidget *> cards;
        // Only direct children of the column count, sorted by height so the order is the one on
        // screen.
        for (QObject *child : column->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (qobject_cast<OfflineAnalysisCard *>(widget) || qobject_cast<PluginCard *>(widget) ||
                qobject_cast<GroupingPluginCard *>(widget))
                cards.append(widget);
        }
        std::sort(cards.begin(), cards.end(),
                  [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        QCOMPARE(cards.size(), 3);
        QVERIFY(qobject_cast<OfflineAnalysisCard *>(cards.at(0)));
        QVERIFY(qobject_cast<PluginCard *>(cards.at(1)));
        QVERIFY(qobject_cast<GroupingPluginCard *>(cards.at(2)));
    }

    // --- help page ---

    void helpUpdateRow_data()
    {
        QTest::addColumn<bool>("hasUpdate");
        QTest::addColumn<bool>("updating");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("prominent");
        // The title switches to the update wording only while a release is known. Busy follows
        // isManagerUpdating, and disabled follows offline.
        QTest::newRow("check") << false << false << true << "检查更新" << false;
        QTest::newRow("check offline") << false << false << false << "检查更新" << false;
        QTest::newRow("update") << true << false << true << "立即更新" << true;
        QTest::newRow("update offline") << true << false << false << "立即更新" << true;
        QTest::newRow("updating") << true << true << true << "立即更新" << true;
        QTest::newRow("updating no release") << false << true << true << "检查更新" << false;
    }
    void helpUpdateRow()
    {
        QFETCH(bool, hasUpdate);
        QFETCH(bool, updating);
        QFETCH(bool, online);
        QFETCH(QString, title);
        QFETCH(bool, prominent);
        if (hasUpdate)
            model().set(model().latestManagerRelease, release(QStringLiteral("99.0.0")));
        model().set(model().isManagerUpdating, updating);
        goOnline(online);
        view().setSelectedPage(AppPage::guide);
        settle();
        GuidePanel *guide = page<GuidePanel>();
        // Both subtitle forms include the running tool's own version.
        const QString current = model().runningTool().appVersion;
        QCOMPARE(guide->actionRows().at(3)->subtitle(),
                 hasUpdate ? QStringLiteral("当前 v%1，新版本 v99.0.0 可用").arg(current)
                           : QStringLiteral("当前版本 v") + current);
        InlineButton *button = guide->updateButton();
        QCOMPARE(button->title(), title);
        QCOMPARE(button->isProminent(), prominent);
        QCOMPARE(button->isBusy(), updating);
        QCOMPARE(button->isDisabled(), !online);
    }

    void updatePressDecidesWhenItRuns_data()
    {
        QTest::addColumn<bool>("drawnWithUpdate");
        QTest::newRow("drawn 立即更新, then no update: a check") << true;
        QTest::newRow("drawn 检查更新, then an update: the update") << false;
    }
    void updatePressDecidesWhenItRuns()
    {
        QFETCH(bool, drawnWithUpdate);
        if (drawnWithUpdate)
            model().set(model().latestManagerRelease, release(QStringLiteral("99.0.0")));
        view().setSelectedPage(AppPage::guide);
        settle();
        Banners banners(model());
        // No settle after the click: the release is changed before the press's action runs, and
        // the action has to use the state it finds then.
        QTest::mouseClick(page<GuidePanel>()->updateButton(), Qt::LeftButton);
        // Flipped after the press, before its action runs.
        model().set(model().latestManagerRelease,
                    drawnWithUpdate ? std::nullopt
                                    : std::optional<ManagerRelease>(release("99.0.0")));
        settle();
        // Counts the requests for the latest manager release.
        const auto releaseChecks = [this] {
            int n = 0;
            for (const auto &request : m_service.requests())
                n += request.path == servicePaths::managerRelease ? 1 : 0;
            return n;
        };
        // Drawn with an update that is then removed, the press runs a release check. Drawn without
        // one, it starts the newly known update and checks nothing. The wait for updating to end
        // keeps its work out of the next test.
        if (drawnWithUpdate) {
            QTRY_COMPARE(releaseChecks(), 1);
        } else {
            QTRY_VERIFY(
                banners.all().contains(QStringLiteral("正在下载并校验 Halvra 管理工具 99.0.0...")));
            QCOMPARE(releaseChecks(), 0);
            QTRY_VERIFY(!model().isManagerUpdating());
        }
    }

    void openButtonsOpenExactPathsAlsoOffline()
    {
        goOnline(false);
        view().setSelectedPage(AppPage::guide);
        settle();
        BrowserCatcher browser;
        const auto rows = page<GuidePanel>()->actionRows();
        // The first three rows' buttons stay enabled offline, since they only open addresses in
        // the browser.
        for (int i = 0; i < 3; ++i) {
            auto *button = qobject_cast<InlineButton *>(rows.at(i)->accessory());
            QVERIFY(!button->isDisabled());
            press(button);
        }
        QCOMPARE(browser.urls, (QList<QUrl>{model().webURL(QStringLiteral("/settings/software")),
                                            model().webURL(QStringLiteral("/pricing")),
                                            model().webURL(QStringLiteral("/grouping-chat"))}));
        // The path is joined to the service's base address with no slash missing or doubled.
        QCOMPARE(browser.urls.at(0).toString(),
                 m_service.baseURL().toString() + "/settings/software");
    }

    // --- maker's details ---

    void infoPanelImages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("shownCard"); // the QR card that shows an image, -1 none
        // A JPEG file by that name shows no image. A PNG in the third card's slot makes only that
        // card show one.
        QTest::newRow("no images") << "" << -1;
        QTest::newRow("mini-program code as jpeg") << "qr-miniprogram.jpeg" << -1;
        QTest::newRow("WeChat code as png") << "qr-wechat.png" << 2;
    }
    void infoPanelImages()
    {
        QFETCH(QString, file);
        QFETCH(int, shownCard);
        QTemporaryDir resources;
        if (!file.isEmpty()) {
            // 200x100, so fitting it into a square shows how the aspect ratio is kept.
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(Qt::black);
            QVERIFY(image.save(resources.filePath(file), file.endsWith(u"png") ? "PNG" : "JPEG"));
        }
        setBundledImageRoot(resources.path());
        view().setSelectedPage(AppPage::guide);
        settle();
        page<GuidePanel>()->setDisclosed(true);
        settle();
        ProductInfoPanel *info = page<GuidePanel>()->productInfo();
        // The logo shows no image here and falls back to a system symbol at 138x42.
        QVERIFY(!info->logo()->showsImage());
        QCOMPARE(info->logo()->fallbackSystemName(), QStringLiteral("leaf"));
        QCOMPARE(info->logo()->size(), QSize(138, 42));
        QCOMPARE(info->qrCards().size(), 4);
        for (int i = 0; i < 4; ++i) {
            ResourceImage *image = info->qrCards().at(i)->image();
            QCOMPARE(image->showsImage(), i == shownCard);
            QCOMPARE(image->size(), QSize(78, 78));
            // 200x100 into a 78x78 box scales by 0.39 to 78x39, centred vertically at (78 - 39) /
            // 2 = 19.5.
            if (i == shownCard) // fitted: whole image, aspect kept
                QCOMPARE(image->imageBox(), QRectF(0, 19.5, 78, 39));
            else
                QCOMPARE(image->fallbackSystemName(), QStringLiteral("qrcode"));
        }
        // Four equal columns.
        for (QRCodeCard *card : info->qrCards())
            QVERIFY(qAbs(card->width() - info->qrCards().constFirst()->width()) <= 1);
    }

    void longValueIsCutAndCopiedWhole()
    {
        const QString website =
            QStringLiteral("https://www.example-maker-with-a-very-long-name.example/zh-cn/about");
        ProductInfoRow row(QStringLiteral("公司官网"), website);
        // At 200 pixels the address cannot fit, so it is shown cut. Clicking selects it, and
        // Ctrl+C copies the full text, not the cut one.
        row.resize(200, row.sizeHint().height());
        row.show();
        settle();
        InfoValueLabel *value = row.valueLabel();
        QVERIFY(value->isCut());
        QTest::mouseClick(value, Qt::LeftButton);
        QVERIFY(value->isSelected());
        QApplication::clipboard()->clear();
        QTest::keyClick(value, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), website);
    }

    void offlineNoticeWrapsAndIsNeverCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 640;
        QTest::newRow("narrower than the sentence") << 260;
    }
    void offlineNoticeWrapsAndIsNeverCut()
    {
        QFETCH(int, width);
        OfflinePanel panel;
        panel.resize(width, 360);
        panel.show();
        settle();
        auto *sentence = findByText(&panel, QStringLiteral("我的产品仍可管理。"));
        QVERIFY(sentence);
        QVERIFY(sentence->width() <= OfflinePanel::maxSentenceWidth);
        // The width is the smaller of the maximum and the panel's width minus both margins. At 260
        // the margins decide; at 640 the maximum may.
        QCOMPARE(sentence->width(), std::min(OfflinePanel::maxSentenceWidth, width - 2 * OfflinePanel::margin));
        // At least the height its text needs at that width, so wrapped lines are never cut off.
        QVERIFY(sentence->height() >= sentence->heightForWidth(sentence->width()));
        // Centred.
        QVERIFY(qAbs(sentence->geometry().center().x() - panel.rect().center().x()) <= 1);
    }

    // --- layout and appearance ---

    void noOverlapAtEitherSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("busy");
        QTest::newRow("980x660") << QSize(980, 660) << false;
        QTest::newRow("1600x900") << QSize(1600, 900) << false;
        // Busy rows add a signed-in state, a manager update and an error banner, which make the
        // pages taller and the sidebar fuller.
        QTest::newRow("980x660 signed in, banner, update") << QSize(980, 660) << true;
        QTest::newRow("1600x900 signed in, banner, update") << QSize(1600, 900) << true;
    }
    void noOverlapAtEitherSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, busy);
        if (busy) {
            signIn();
            model().set(model().latestManagerRelease, release(QStringLiteral("99.0.0")));
            model().showOperation(
                QStringLiteral("安装失败：无法连接 Halvra 服务，请检查网络后重试。"),
                OperationTone::error);
        }
        view().resize(size);
        // Column widths of the pages that scroll a single column. A column is as wide as that
        // width or the viewport, whichever is smaller.
        const QMap<AppPage, int> widths{{AppPage::overview, OverviewPanel::columnWidth},
                                        {AppPage::localPlugin, LocalPluginPanel::columnWidth},
                                        {AppPage::guide, GuidePanel::columnWidth}};
        for (AppPage shown : AppPages::allCases()) {
            view().setSelectedPage(shown);
            if (auto *guide = page<GuidePanel>())
                guide->setDisclosed(true);
            settle();
            QVERIFY2(layoutFaults(&view()).isEmpty(),
                     qPrintable(AppPages::title(shown) + QStringLiteral(": ") +
                                layoutFaults(&view()).join(QStringLiteral("; "))));
            const QRect pageBox = view().currentPage()->geometry();
            // Each page sits pagePadding from the content view's corner on both axes.
            QCOMPARE(pageBox.topLeft(), QPoint(ContentView::pagePadding, ContentView::pagePadding));
            if (auto *scroll = qobject_cast<PageScroll *>(view().currentPage())) {
                const int available = scroll->viewport()->width();
                QCOMPARE(scroll->column()->x(), 0);
                QCOMPARE(scroll->column()->width(), std::min(available, widths.value(shown)));
            }
        }
    }

    // The strip reads, from the leading edge: circle 1, its step, a chevron, circle 2, ...
    // circle 4, its step. Too narrow, step texts are cut at the tail on their one line while
    // circles and chevrons keep their size.
    void guideFlowStrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("room for every step") << 900 << false;
        QTest::newRow("narrow") << 480 << true;
        QTest::newRow("narrower still") << 300 << true;
    }
    void guideFlowStrip()
    {
        QFETCH(int, width);
        QFETCH(bool, cut);
        GuideFlowStrip strip;
        strip.resize(width, strip.sizeHint().height());
        strip.show();
        settle();

        // Circles, texts and chevron symbols are collected and sorted by x, so they are read in
        // the order they appear on screen.
        QList<QWidget *> items;
        for (QWidget *child : strip.findChildren<QWidget *>())
            if (qobject_cast<NumberCircle *>(child) || qobject_cast<TailCutText *>(child) ||
                qobject_cast<SecondarySymbol *>(child))
                items.append(child);
        std::sort(items.begin(), items.end(),
                  [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QStringList read;
        QStringList shown;
        for (QWidget *item : items) {
            if (auto *circle = qobject_cast<NumberCircle *>(item)) {
                read.append(circle->number());
                QCOMPARE(circle->size(), QSize(22, 22));
            } else if (auto *text = qobject_cast<TailCutText *>(item)) {
                read.append(text->text());
                shown.append(text->shownText());
                QCOMPARE(text->height(), text->fontMetrics().height()); // one line
            } else {
                read.append(static_cast<SecondarySymbol *>(item)->symbol());
                QCOMPARE(item->size(), QSize(12, 12));
            }
        }
        const QString chevron = QStringLiteral("chevron.right");
        QCOMPARE(read, (QStringList{"1", "安装管理器", chevron, "2", "左下角登录", chevron,
                                    "3", "添加 WPS 入口", chevron, "4", "打开 WPS 使用"}));
        // 10 between neighbouring items, 8 between a circle and its text.
        for (qsizetype i = 0; i + 1 < items.size(); ++i) {
            // QRect::right() is x + width - 1, hence the extra 1: a 22-wide circle at x 0 ends at
            // 21, and its text at x 30 leaves a gap of 8.
            const int gap = items.at(i + 1)->x() - items.at(i)->geometry().right() - 1;
            QCOMPARE(gap, qobject_cast<NumberCircle *>(items.at(i)) ? 8 : 10);
        }
        bool anyCut = false;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Texts are read in order, so the i-th shown text belongs to the i-th step.
            const QString &whole = strip.steps().at(i);
            if (shown.at(i) == whole)
                continue;
            anyCut = true;
            // A cut text ends with an ellipsis, and the part before it is the start of the whole
            // text.
            QVERIFY2(shown.at(i).endsWith(QChar(0x2026)), qPrintable(shown.at(i)));
            QVERIFY(whole.startsWith(shown.at(i).chopped(1)));
        }
        QCOMPARE(anyCut, cut);
    }

    // Only the texts meant to be cut at the tail ever are, and only when they are wider
    // than the box they stand in; everything else shows whole.
    void helpPageCutsOnlyWhatCannotFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1160x760") << QSize(1160, 760);
        QTest::newRow("980x660") << QSize(980, 660);
    }
    void helpPageCutsOnlyWhatCannotFit()
    {
        QFETCH(QSize, size);
        view().resize(size);
        view().setSelectedPage(AppPage::guide);
        page<GuidePanel>()->setDisclosed(true);
        settle();
        QWidget *shown = view().currentPage();
        // Texts allowed to be cut: info values, texts in a QR card or the flow strip, and the
        // phone line.
        const auto mayBeCut = [](const QWidget *label, const QString &text) {
            const QWidget *box = label->parentWidget();
            return qobject_cast<const InfoValueLabel *>(label) ||
                   qobject_cast<const QRCodeCard *>(box) ||
                   qobject_cast<const GuideFlowStrip *>(box) ||
                   text.startsWith(QStringLiteral("电话："));
        };
        QStringList faults;
        // A cut text is a fault when it is not allowed to be cut, or when its full text would fit
        // in its parent's width.
        const auto check = [&](QWidget *label, const QString &text, bool cut) {
            if (!cut || !label->isVisible())
                return;
            const qreal wanted = QFontMetricsF(label->font()).horizontalAdvance(text);
            if (!mayBeCut(label, text) || wanted <= label->parentWidget()->width())
                faults.append(text + QStringLiteral(" in ") +
                              QString::number(label->width()) + QStringLiteral(" of ") +
                              QString::number(label->parentWidget()->width()));
        };
        for (LineLimitLabel *label : shown->findChildren<LineLimitLabel *>())
            check(label, label->text(), label->isCut());
        for (TailCutText *label : shown->findChildren<TailCutText *>())
            check(label, label->text(), label->shownText() != label->text());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    void sidebarFollowsADarkPaletteWithoutRestart()
    {
        Sidebar *sidebar = view().sidebar();
        // A pixel three from the sidebar's right edge, halfway down, shows only the sidebar's
        // background.
        const QPoint corner(sidebar->width() - 3, sidebar->height() / 2);
        QCOMPARE(sidebar->grab().toImage().pixel(corner), sidebarColor(sidebar->palette()).rgb());
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(40, 40, 42));
        dark.setColor(QPalette::WindowText, Qt::white);
        // The palette changes on the live view. The sidebar has to repaint dark, and its items and
        // the account symbol take the dark palette's secondary colour, all without being rebuilt.
        view().setPalette(dark);
        settle();
        QVERIFY(isDarkAppearance(sidebar->palette()));
        QCOMPARE(sidebar->grab().toImage().pixel(corner),
                 QColor::fromRgbF(0.11f, 0.122f, 0.137f).rgb());
        QCOMPARE(sidebar->items().at(1)->foregroundColor(), secondaryLabelColor(dark));
        QCOMPARE(card()->symbolView()->color(), secondaryLabelColor(dark));
    }
};

// A main that runs each test run with a temporary home and a QApplication using the tool's font.
HALVRA_TEST_GUI_MAIN(ContentViewTest)
#include "tst_contentview.moc"
