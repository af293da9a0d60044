// The product cards and the update banners on the real model: what each shows for the
// model's values, which operation a press or a menu entry starts (also for the account
// card and the update controls as the pages place them), refreshing in place after bursts
// of changes, and a change of appearance.

#include "FakeService.h"
#include "LogLines.h"
#include "ScriptedAlerts.h"
#include "TestHome.h"
#include "TestModel.h"
#include "UiTesting.h"

#include "core/Theme.h"
#include "ui/ModelObserver.h"
#include "ui/controls/GroupingPluginCard.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/ManagerUpdateAvailableBanner.h"
#include "ui/controls/OfflineAnalysisCard.h"
#include "ui/controls/Pill.h"
#include "ui/controls/PluginCard.h"
#include "ui/controls/ProductCardFrame.h"
#include "ui/controls/UpdateAvailableBanner.h"
#include "ui/pages/GuidePanel.h"
#include "ui/pages/OverviewPanel.h"
#include "ui/pages/SidebarAccountCard.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QVBoxLayout>

// Tests the product cards, the update banners and the account and update controls on the pages,
// each bound to a real model fed by a fake service. Each data-driven test sets model values first
// and builds the widget inside a shown Page column. It then checks what the widget shows, its main
// button and its "更多" menu, and presses the button or chooses an entry through press(). Effects
// and ScriptedAlerts then record the operation's log lines, alerts, opened addresses, callbacks
// and banners, and verifyEffect() requires the first of these, exactly once. init() builds a fresh
// model for every test function and row, and cleanup() drops it. The remaining tests count
// ModelObserver refreshes and PaintCounter paints to check that cards update in place, coalesce
// bursts and repaint after a palette change.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(PluginInstallState)
Q_DECLARE_METATYPE(OperationTone)

namespace {

using Version = std::optional<QString>;
// The absent version: rows use it beside v(""), which is present but empty, because the cards
// treat the two differently (for example "v?" against "v").
const Version none = std::nullopt;
// The text a busy InlineButton shows in place of its title; every test compares shownText() with
// it whenever the row's busy or installing column is true.
const QString busyText = QStringLiteral("处理中");
// Compared with the last button of the first alert that removalsAskFirst() sees.
const QString cancel = QStringLiteral("取消");

// Builds a present Version from UTF-8 text, so v("") yields an empty but present string, not none.
Version v(const char *text)
{
    return QString::fromUtf8(text);
}

// What the model let the user see after a press: log lines, alerts, opened addresses and
// banners, each in the order they came.
class Effects final : public QObject
{
    Q_OBJECT

public:
    // The log count is taken at construction, so logs() only returns lines written after this
    // point; tests therefore build Effects after setting up the model and the widget.
    explicit Effects(AuthToolModel &model)
        : m_model(model)
        , m_logBefore(logLines().size())
    {
        // willChange fires before each assignment, so noteBanner() reads the message that the
        // coming assignment may overwrite; without this, a banner replaced within one operation
        // would be lost.
        connect(&model, &AuthToolModel::willChange, this, &Effects::noteBanner);
        // Only the https scheme is routed here: QDesktopServices then invokes the open() slot by
        // name instead of starting a browser, and the destructor removes the route again.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~Effects() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Returns only the new lines: with 12 lines at construction and 14 now, mid(12) yields the
    // last two.
    QStringList logs() const { return logLines().mid(m_logBefore); }
    // Notes the message that is showing right now, because no later assignment may come to trigger
    // noteBanner(); this also empties operationMessage in the model.
    QStringList banners()
    {
        noteBanner();
        return m_banners;
    }
    QStringList urls() const { return m_urls; }
    // A callback of the view's owner ran, such as showing another page.
    void called(const QString &what) { m_calls.append(what); }

    // The first thing the operation shows: its log line, else its alert, else the address
    // it opened, else the callback it ran, else its banner. Alerts come from `alerts` from
    // index `alertsBefore` on.
    QString first(const ScriptedAlerts &alerts, qsizetype alertsBefore)
    {
        // The checks run in a fixed priority, so a press that both logs and shows a banner is
        // reported by its log line.
        if (!logs().isEmpty())
            return QStringLiteral("log ") + logs().constFirst();
        // Alerts before index alertsBefore belong to earlier actions; the tests pass 0 because
        // each builds its ScriptedAlerts right before the press.
        if (alerts.asked().size() > alertsBefore)
            return QStringLiteral("alert ") + alerts.asked().at(alertsBefore).messageText;
        if (!m_urls.isEmpty())
            return QStringLiteral("url ") + m_urls.constFirst();
        if (!m_calls.isEmpty())
            return QStringLiteral("call ") + m_calls.constFirst();
        // banners() also takes the message still on show, so a banner that no assignment replaced
        // is found here too.
        if (!banners().isEmpty())
            return QStringLiteral("banner ") + m_banners.constFirst();
        return {};
    }
    // How often `effect` (as first() names it) came.
    int count(const QString &effect, const ScriptedAlerts &alerts, qsizetype alertsBefore)
    {
        // The kind is the text before the first space and the rest is kept whole, so "banner a b"
        // gives kind "banner" and text "a b"; this reverses the prefixes that first() adds.
        const QString kind = effect.section(u' ', 0, 0);
        const QString text = effect.section(u' ', 1);
        if (kind == QLatin1String("log"))
            return logs().count(text);
        if (kind == QLatin1String("alert")) {
            int n = 0;
            // Only alerts from alertsBefore on are counted, matching what first() looked at.
            for (qsizetype i = alertsBefore; i < alerts.asked().size(); ++i)
                n += alerts.asked().at(i).messageText == text ? 1 : 0;
            return n;
        }
        if (kind == QLatin1String("url"))
            return m_urls.count(text);
        if (kind == QLatin1String("call"))
            return m_calls.count(text);
        // Any other kind, including an empty one, is counted among the banners.
        return banners().count(text);
    }

public Q_SLOTS:
    // Has to be a slot because setUrlHandler() calls it by its name "open".
    void open(const QUrl &url) { m_urls.append(url.toString()); }

private:
    // Called before every assignment, so the message holds what the previous one set. Taken
    // and emptied at once, so that a banner shown twice is counted twice.
    void noteBanner()
    {
        // The set() below emits willChange itself, which would re-enter here; the flag stops that
        // inner call from noting the emptied message.
        if (m_noting)
            return;
        const QString message = m_model.operationMessage();
        // An empty message is no banner, so clearing one never records anything.
        if (message.isEmpty())
            return;
        m_banners.append(message);
        m_noting = true;
        m_model.set(m_model.operationMessage, QString());
        m_noting = false;
    }

    // The model is held by reference and must outlive this object, whose constructor connects to
    // it.
    AuthToolModel &m_model;
    // The number of log lines that already existed when this object was built.
    qsizetype m_logBefore;
    // The banners in the order they were taken, duplicates included.
    QStringList m_banners;
    bool m_noting = false;
    QStringList m_urls;
    // Callback names passed to called(), such as the account page callback in pageControls().
    QStringList m_calls;
};

// A menu entry as the tests compare it: "title", plus " (inactive)" and " [destructive]".
QStringList menuOf(const ProductCardFrame &card)
{
    // Walks the actions in menu order, so the list also pins the order: a separator becomes "---",
    // and a disabled destructive action "X" becomes "X (inactive) [destructive]"; destructive
    // means the dynamic property "role" reads "destructive".
    QStringList entries;
    for (const QAction *action : card.menu()->actions()) {
        if (action->isSeparator()) {
            entries.append(QStringLiteral("---"));
            continue;
        }
        QString entry = action->text();
        if (!action->isEnabled())
            entry += QStringLiteral(" (inactive)");
        if (action->property("role").toString() == QLatin1String("destructive"))
            entry += QStringLiteral(" [destructive]");
        entries.append(entry);
    }
    return entries;
}

// Returns the first action whose text equals the title exactly, or nullptr, which every caller
// guards with QVERIFY.
QAction *entryNamed(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// A page column of `width` holding `widgets`, shown.
struct Page
{
    // The layout reparents the widgets into the window, so the cards that the tests create with
    // new are deleted along with the Page; the trailing stretch keeps them at their own height at
    // the top of a 900-high window.
    explicit Page(const QList<QWidget *> &widgets, int width = 881)
    {
        auto *column = new QVBoxLayout(&window);
        // Zero margins put the widgets at the window's left edge, which the pixel and position
        // checks depend on.
        column->setContentsMargins(0, 0, 0, 0);
        for (QWidget *widget : widgets)
            column->addWidget(widget);
        column->addStretch();
        window.resize(width, 900);
        window.show();
    }
    QWidget window;
};

// Looks only at direct children. With none, or with more than one ModelObserver, it yields -1, so
// a later count comparison fails instead of reading an arbitrary observer.
int refreshesOf(QWidget *widget)
{
    const auto observers = widget->findChildren<ModelObserver *>(Qt::FindDirectChildrenOnly);
    return observers.size() == 1 ? observers.constFirst()->refreshCount() : -1;
}

} // namespace

// One test object for all cards and banners; every test function reads the model through model(),
// which init() recreates for each row.
class ProductCardsTest final : public QObject
{
    Q_OBJECT

private:
    // The fake service behind the model; init() resets it, and its url() builds the addresses that
    // the rows expect to see opened.
    FakeService m_service;
    // Created in init() and destroyed in cleanup(), so no state carries over between rows.
    std::unique_ptr<TestModel> m_test;
    // Read each time the model asks which applications are running; true by default, and
    // removalsAskFirst() clears it.
    bool m_wpsRunning = false;
    // Every address passed to the offline analysis browser opener; offlineAnalysisCard() requires
    // it to stay empty.
    QList<QUrl> m_browserOpened;

    // Valid only between init() and cleanup().
    AuthToolModel &model() { return *m_test->model; }

    // Presses the button named `title` under `root` (a card, a banner, a page) or chooses
    // the entry `entry` from its open "更多" menu, and waits until the operation has
    // finished showing itself with a banner of the `closing` tone.
    void press(QWidget &root, const QString &title, const QString &entry,
               OperationTone closing = OperationTone::error)
    {
        // An empty entry means the main button: it is found by accessible name and clicked with
        // the mouse.
        if (entry.isEmpty()) {
            auto *button = findByAccessibleName<InlineButton>(&root, title);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            auto *more = findByAccessibleName<MoreMenuButton>(&root, QStringLiteral("更多"));
            QVERIFY(more);
            QMenu *menu = more->menu();
            QAction *action = entryNamed(menu, entry);
            QVERIFY(action);
            // The menu is popped up under the button and clicked at the action's centre with a
            // real mouse event, so a disabled entry stays untriggered, as it would for a user.
            menu->popup(more->mapToGlobal(QPoint(0, more->height())));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            // An inactive entry leaves the menu open.
            menu->close();
        }
        // Until the operation's last banner, and a little more for a second run that should
        // not come.
        QTRY_VERIFY_WITH_TIMEOUT(model().operationTone() == closing || !m_expectEffect, 10000);
        QTest::qWait(m_expectEffect ? 50 : 150);
    }
    // Set by each test right before press(); it decides whether press() waits for the closing
    // tone.
    bool m_expectEffect = false;

    // The press's effect is exactly `effect`, once; or nothing at all when it is empty. An
    // effect ending in "*" names the beginning of a text carrying the service's answer.
    void verifyEffect(Effects &effects, const ScriptedAlerts &alerts, const QString &effect)
    {
        // Alerts are read from index 0, since each test builds its ScriptedAlerts just before the
        // press. For a row such as "log …失败：*", only the prefix before the star has to match.
        const QString first = effects.first(alerts, 0);
        if (effect.endsWith(u'*'))
            QVERIFY2(first.startsWith(effect.chopped(1)), qPrintable(first));
        else
            QCOMPARE(first, effect);
        // The count uses first(), the full text that was actually seen, so a row ending in "*"
        // still checks that its effect came exactly once.
        if (!effect.isEmpty())
            QCOMPARE(effects.count(first, alerts, 0), 1);
    }

    // Tool 2.0.0 runs and 9.9.0 is on offer, its download missing from the service.
    ManagerRelease offerToolUpdate()
    {
        // The release is returned so that ManagerUpdateAvailableBanner can be built from it, and
        // it is stored in latestManagerRelease for the controls that read it from the model.
        ManagerRelease release;
        release.version = QStringLiteral("9.9.0");
        release.downloadURL = m_service.url(QStringLiteral("/downloads/Halvra-9.9.0.dmg"));
        release.fileName = QStringLiteral("Halvra-9.9.0.dmg");
        release.fileSize = 10;
        release.sha256 = QString(64, u'0');
        // The running tool is copied, given version 2.0.0 and set back, which makes the expected
        // log line read "2.0.0 -> 9.9.0".
        ManagerUpdater::RunningTool tool = model().runningTool();
        tool.appVersion = QStringLiteral("2.0.0");
        model().setRunningTool(tool);
        model().set(model().latestManagerRelease, release);
        return release;
    }

    // Whether to wait for the operation's closing error banner.
    static bool endsInErrorBanner(const QString &effect)
    {
        // Log and banner effects come from operations that run until a closing banner, so press()
        // waits for it; alerts, addresses, callbacks and empty effects stop earlier and get only
        // the short pause.
        return effect.startsWith(QLatin1String("log")) ||
               effect.startsWith(QLatin1String("banner"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service.trustInSession();
        // The runtime registration goes along with the Q_DECLARE_METATYPE for the optional version
        // used in the data columns.
        qRegisterMetaType<std::optional<QString>>();
    }

    void init()
    {
        // The service is reset before the model is built on its base URL, so no answers are left
        // over from the previous row.
        m_service.reset();
        // With the application reported as running, install, update, repair and removal are turned
        // away with a log line, which is what most rows expect.
        m_wpsRunning = true;
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        // The lambda reads m_wpsRunning on each call, so a test can change the answer after
        // init().
        model().setRunningApplicationsSource([this] {
            platform::RunningApplication wps;
            wps.localizedName = QStringLiteral("WPS Office");
            return m_wpsRunning ? QList{wps} : QList<platform::RunningApplication>{};
        });
        // A delay of one minute is far longer than any wait in these tests.
        model().setBannerClearDelay(std::chrono::minutes(1));
        // Records the address and reports success, so no browser starts during the tests.
        model().setOfflineAnalysisBrowserOpener([this](const QUrl &url) {
            m_browserOpened.append(url);
            return true;
        });
    }

    // Runs after each row; the widgets are already gone by then, because the Page on that test's
    // stack deleted them.
    void cleanup() { m_test.reset(); }

    void pluginCard_data()
    {
        QTest::addColumn<PluginInstallState>("state");
        QTest::addColumn<Version>("installed");
        QTest::addColumn<Version>("latest");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("installing");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("effect");

        // The description that ends every version line, starting with two spaces, a dot and two
        // spaces.
        const QString d = QStringLiteral("  ·  DIP/DRG 病案分析工作台");
        const QString install = QStringLiteral("log 安装已拦截：WPS 正在运行");
        const QString update = QStringLiteral("log 更新已拦截：WPS 正在运行");
        const QString check = QStringLiteral("log 用户触发检查更新");
        const QString repair = QStringLiteral("log 用本机缓存修复已拦截：WPS 正在运行");
        const QString uninstall = QStringLiteral("log 卸载已拦截：WPS 正在运行");
        using S = PluginInstallState;

        QTest::newRow("not installed") << S::notInstalled << none << v("1.3.0") << true << false
                                       << "未安装" + d << "安装" << QString() << install;
        // For 1.2.0 installed and 1.3.0 latest, the line reads "v1.2.0 → v1.3.0 可用" plus the
        // description, and the button is titled with 1.3.0.
        QTest::newRow("update available")
            << S::updateAvailable << v("1.2.0") << v("1.3.0") << true << false
            << "v1.2.0 → v1.3.0 可用" + d << "更新到 1.3.0" << QString() << update;
        // With no latest version the line shows "v?" and the button title keeps its trailing space
        // with nothing after it.
        QTest::newRow("update available, latest absent")
            << S::updateAvailable << v("1.2.0") << none << true << false << "v1.2.0 → v? 可用" + d
            << "更新到 " << QString() << update;
        QTest::newRow("up to date") << S::upToDate << v("1.3.0") << v("1.3.0") << true << false
                                    << "v1.3.0 (最新)" + d << "检查更新" << QString() << check;
        QTest::newRow("up to date, installed absent")
            << S::upToDate << none << v("1.3.0") << true << false << "v? (最新)" + d << "检查更新"
            << QString() << check;
        // Versions are shown as given: a stored "v1.3.0" appears as "vv1.3.0".
        QTest::newRow("up to date, version with its own v")
            << S::upToDate << v("v1.3.0") << v("v1.3.0") << true << false << "vv1.3.0 (最新)" + d
            << "检查更新" << QString() << check;
        // d.mid(5) drops the five leading characters (space, space, dot, space, space), so the
        // line is the bare description.
        QTest::newRow("unknown, nothing installed") << S::unknown << none << none << true << false
                                                    << d.mid(5) << "安装" << QString() << install;
        QTest::newRow("unknown, installed") << S::unknown << v("1.3.0") << none << true << false
                                            << "v1.3.0" + d << "检查更新" << QString() << check;
        // A version of blanks still prints after "v", yet the button offers installing, as it does
        // with nothing installed.
        QTest::newRow("unknown, installed version of blanks")
            << S::unknown << v("   ") << none << true << false << "v   " + d << "安装" << QString()
            << install;
        // Offline the button is disabled but keeps its title, so the click produces no effect.
        QTest::newRow("offline: inactive, title kept")
            << S::upToDate << v("1.3.0") << v("1.3.0") << false << false << "v1.3.0 (最新)" + d
            << "检查更新" << QString() << QString();
        QTest::newRow("offline: cache repair still runs")
            << S::upToDate << v("1.3.0") << v("1.3.0") << false << false << "v1.3.0 (最新)" + d
            << "检查更新"
            << "用本机缓存修复" << repair;
        QTest::newRow("offline: removal still runs")
            << S::notInstalled << none << v("1.3.0") << false << false << "未安装" + d << "安装"
            << "卸载 WPS 数据分析" << uninstall;
        // While installing, the button is busy and disabled, and the click has no effect.
        QTest::newRow("installing: busy")
            << S::updateAvailable << v("1.2.0") << v("1.3.0") << true << true
            << "v1.2.0 → v1.3.0 可用" + d << "更新到 1.3.0" << QString() << QString();
        QTest::newRow("installing: the cache repair returns at once")
            << S::updateAvailable << v("1.2.0") << v("1.3.0") << true << true
            << "v1.2.0 → v1.3.0 可用" + d << "更新到 1.3.0"
            << "用本机缓存修复" << QString();
        // Active all the same; the model turns the removal away during an install.
        QTest::newRow("installing: removal reaches the model")
            << S::upToDate << v("1.3.0") << v("1.3.0") << true << true << "v1.3.0 (最新)" + d
            << "检查更新"
            << "卸载 WPS 数据分析"
            << "log 卸载已拦截：插件正在安装或修复";
    }

    // The values are set before the card is built, so these checks cover the card's first state,
    // not a refresh.
    void pluginCard()
    {
        QFETCH(PluginInstallState, state);
        QFETCH(Version, installed);
        QFETCH(Version, latest);
        QFETCH(bool, online);
        QFETCH(bool, installing);
        QFETCH(QString, versionLine);
        QFETCH(QString, title);
        QFETCH(QString, entry);
        QFETCH(QString, effect);

        model().set(model().installedPluginVersionPublished, installed);
        model().set(model().latestPluginVersion, latest);
        model().set(model().pluginInstallState, state);
        model().set(model().isOnline, online);
        model().set(model().isInstalling, installing);
        auto *card = new PluginCard(model());
        Page page({card});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        QCOMPARE(card->title(), QStringLiteral("WPS 数据分析"));
        QCOMPARE(card->badge(), std::nullopt);
        QCOMPARE(card->versionLine(), versionLine);
        auto *button = findByAccessibleName<InlineButton>(card, title);
        QVERIFY(button);
        // The accessible name stays the title while the button shows the busy text.
        QCOMPARE(button->shownText(), installing ? busyText : title);
        QCOMPARE(button->isBusy(), installing);
        // Enabled only when online and not installing; every row wants a prominent button and no
        // badge.
        QCOMPARE(button->isEnabled(), online && !installing);
        QCOMPARE(button->isProminent(), true);
        // The menu is the same in every row: neither entry ever becomes inactive here.
        QCOMPARE(menuOf(*card), (QStringList{QStringLiteral("用本机缓存修复"),
                                             QStringLiteral("卸载 WPS 数据分析 [destructive]")}));

        ScriptedAlerts alerts(1);
        Effects effects(model());
        // Decided from the row's effect before pressing, so press() knows whether to wait for the
        // closing banner.
        m_expectEffect = endsInErrorBanner(effect);
        press(*card, title, entry);
        verifyEffect(effects, alerts, effect);
    }

    void groupingPluginCard_data()
    {
        QTest::addColumn<Version>("version");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("effect");

        // The note that ends every version line of the grouping card.
        const QString note = QStringLiteral("  ·  免费安装入口，分组按现有额度消耗");
        const QString add = QStringLiteral("log 添加或修复 WPS 分组插件已拦截：WPS 正在运行");
        const QString remove = QStringLiteral("log 移除 WPS 分组插件已拦截：WPS 正在运行");

        // With no version the card offers adding; the installed column also selects the title, the
        // badge and whether removal is enabled.
        QTest::newRow("no version")
            << none << true << false << false << "未添加" + note << QString() << add;
        QTest::newRow("1.2.2") << v("1.2.2") << true << false << true << "v1.2.2 已添加" + note
                               << QString() << add;
        // An empty version counts as not added, like an absent one.
        QTest::newRow("empty version")
            << v("") << true << false << false << "未添加" + note << QString() << add;
        // One test for badge and line: blanks are no entry (the badge would say "未添加").
        QTest::newRow("version of blanks")
            << v("  ") << true << false << false << "未添加" + note << QString() << add;
        QTest::newRow("repair entry")
            << v("1.2.2") << true << false << true << "v1.2.2 已添加" + note << "修复入口" << add;
        QTest::newRow("removal") << v("1.2.2") << true << false << true << "v1.2.2 已添加" + note
                                 << "移除入口" << remove;
        // Removal is inactive without an entry, so choosing it does nothing.
        QTest::newRow("removal inactive without an entry")
            << none << true << false << false << "未添加" + note << "移除入口" << QString();
        // The grouping page opens through QDesktopServices, so Effects reports the fake service's
        // address.
        QTest::newRow("online grouping page")
            << none << true << false << false << "未添加" + note << "打开分组插件"
            << "url " + m_service.url(QStringLiteral("/wps-plugin/")).toString();
        QTest::newRow("plans page")
            << v("1.2.2") << true << false << true << "v1.2.2 已添加" + note << "服务方案/额度"
            << "url " +
                   m_service
                       .url(QStringLiteral("/pricing?source=wps-plugin&feature=batch-grouping"))
                       .toString();
        // The grouping card's button and entries do not depend on being online.
        QTest::newRow("offline: everything works")
            << v("1.2.2") << false << false << true << "v1.2.2 已添加" + note << QString() << add;
        QTest::newRow("offline: the page still opens")
            << v("1.2.2") << false << false << true << "v1.2.2 已添加" + note << "打开分组插件"
            << "url " + m_service.url(QStringLiteral("/wps-plugin/")).toString();
        // Only the busy flag disables the main button.
        QTest::newRow("busy: button inactive") << v("1.2.2") << true << true << true
                                               << "v1.2.2 已添加" + note << QString() << QString();
        QTest::newRow("busy: entries keep their rules, the model turns the repair away")
            << v("1.2.2") << true << true << true << "v1.2.2 已添加" + note << "修复入口"
            << QString();
        QTest::newRow("busy: the pages still open")
            << v("1.2.2") << true << true << true << "v1.2.2 已添加" + note << "服务方案/额度"
            << "url " +
                   m_service
                       .url(QStringLiteral("/pricing?source=wps-plugin&feature=batch-grouping"))
                       .toString();
    }

    // Builds the grouping card from the row's version, online and busy values and checks its
    // badge, line, button and menu before pressing.
    void groupingPluginCard()
    {
        QFETCH(Version, version);
        QFETCH(bool, online);
        QFETCH(bool, busy);
        QFETCH(bool, installed);
        QFETCH(QString, versionLine);
        QFETCH(QString, entry);
        QFETCH(QString, effect);

        model().set(model().groupingPluginVersionPublished, version);
        model().set(model().isOnline, online);
        model().set(model().isGroupingPluginBusy, busy);
        auto *card = new GroupingPluginCard(model());
        Page page({card});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        // The title, and so the button the test presses, follows the installed column.
        const QString title = installed ? QStringLiteral("修复入口") : QStringLiteral("添加到 WPS");
        QCOMPARE(card->title(), QStringLiteral("WPS 分组插件"));
        // The badge reads added in system green or not added in system orange.
        QCOMPARE(card->badge(), (ProductCardFrame::Badge{installed ? QStringLiteral("已添加")
                                                                   : QStringLiteral("未添加"),
                                                         installed ? systemGreen : systemOrange}));
        QCOMPARE(card->versionLine(), versionLine);
        auto *button = findByAccessibleName<InlineButton>(card, title);
        QVERIFY(button);
        QCOMPARE(button->shownText(), busy ? busyText : title);
        // Online plays no part: only the busy flag disables the button.
        QCOMPARE(button->isEnabled(), !busy);
        // Only the removal entry depends on the installed state; it stays destructive even while
        // inactive.
        QCOMPARE(menuOf(*card),
                 (QStringList{QStringLiteral("修复入口"),
                              installed ? QStringLiteral("移除入口 [destructive]")
                                        : QStringLiteral("移除入口 (inactive) [destructive]"),
                              QStringLiteral("---"), QStringLiteral("打开分组插件"),
                              QStringLiteral("服务方案/额度")}));
        // A child with this accessible name must exist in every row.
        QVERIFY(findByAccessibleName<QWidget>(card, QStringLiteral("免费安装 WPS 入口")));

        ScriptedAlerts alerts(1);
        Effects effects(model());
        m_expectEffect = endsInErrorBanner(effect);
        press(*card, title, entry);
        verifyEffect(effects, alerts, effect);
    }

    void offlineAnalysisCard_data()
    {
        QTest::addColumn<PluginInstallState>("state");
        QTest::addColumn<Version>("installed");
        QTest::addColumn<Version>("latest");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("inactive");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("effect");

        // Ends every version line of the offline analysis card, which starts with a single space,
        // unlike the other cards.
        const QString d = QStringLiteral(" · 本机运行的 DRG/DIP 分析 · 病例数据不上传");
        // Effects ending in "*" are followed by the fake service's answer, so only the prefix is
        // compared.
        const QString install = QStringLiteral("log 离线分析安装失败：*");
        const QString open = QStringLiteral("banner 无法打开离线分析：*");
        const QString check = QStringLiteral("log 查询离线分析版本失败：*");
        const QString remove = QStringLiteral("alert 卸载 DRG/DIP 离线分析？");
        const QString openEntry = QStringLiteral("打开离线分析");
        const QString checkEntry = QStringLiteral("检查更新");
        const QString repairEntry = QStringLiteral("重新下载并修复");
        const QString removeEntry = QStringLiteral("卸载离线分析");
        // Inactive entries while nothing is installed.
        const QStringList nothingInstalled{openEntry, removeEntry};
        // Inactive entries while offline.
        const QStringList offlineEntries{checkEntry, repairEntry};
        using S = PluginInstallState;

        QTest::newRow("nothing installed, newest unknown")
            << S::unknown << none << none << true << false << "¥599/家医院" + d << "获取/安装"
            << true << nothingInstalled << QString() << install;
        // Offline with nothing installed, the button and all four entries are inactive, so the
        // click has no effect.
        QTest::newRow("nothing installed, offline: all inactive")
            << S::unknown << none << none << false << false << "¥599/家医院" + d << "获取/安装"
            << false << nothingInstalled + offlineEntries << QString() << QString();
        QTest::newRow("unknown, installed: opens")
            << S::unknown << v("1.1.2") << none << true << false << "v1.1.2" + d << "打开" << true
            << QStringList() << QString() << open;
        // Opening needs no connection: the button stays enabled offline.
        QTest::newRow("unknown, installed, offline: still opens")
            << S::unknown << v("1.1.2") << none << false << false << "v1.1.2" + d << "打开" << true
            << offlineEntries << QString() << open;
        QTest::newRow("not installed")
            << S::notInstalled << none << v("1.2.0") << true << false << "待完成安装" + d
            << "获取/安装" << true << nothingInstalled << QString() << install;
        QTest::newRow("update available: installs")
            << S::updateAvailable << v("1.1.2") << v("1.2.0") << true << false
            << "v1.1.2 → v1.2.0 可用" + d << "更新到 1.2.0" << true << QStringList() << QString()
            << install;
        // Offline the update button is disabled, yet the open entry still runs and fails with its
        // banner.
        QTest::newRow("update available, offline: opening from the menu")
            << S::updateAvailable << v("1.1.2") << v("1.2.0") << false << false
            << "v1.1.2 → v1.2.0 可用" + d << "更新到 1.2.0" << false << offlineEntries << openEntry
            << open;
        // With no newest version this card's title puts a word in place of the version, unlike the
        // plugin card's trailing space.
        QTest::newRow("update available, newest absent")
            << S::updateAvailable << v("1.1.2") << none << true << false << "v1.1.2 → v? 可用" + d
            << "更新到 新版本" << true << QStringList() << QString() << install;
        QTest::newRow("up to date: update check")
            << S::upToDate << v("1.2.0") << v("1.2.0") << true << false << "v1.2.0 (最新)" + d
            << "打开" << true << QStringList() << checkEntry << check;
        // Repair runs the install path, so it ends with the install failure log.
        QTest::newRow("up to date: repair")
            << S::upToDate << v("1.2.0") << v("1.2.0") << true << false << "v1.2.0 (最新)" + d
            << "打开" << true << QStringList() << repairEntry << install;
        // Removal asks first even offline, so the effect is the alert.
        QTest::newRow("up to date, offline: removal asks")
            << S::upToDate << v("1.2.0") << v("1.2.0") << false << false << "v1.2.0 (最新)" + d
            << "打开" << true << offlineEntries << removeEntry << remove;
        QTest::newRow("up to date, offline: the check is inactive")
            << S::upToDate << v("1.2.0") << v("1.2.0") << false << false << "v1.2.0 (最新)" + d
            << "打开" << true << offlineEntries << checkEntry << QString();
        // An empty installed version prints a bare "v" and still counts as installed, so the
        // button opens.
        QTest::newRow("installed version empty: opens")
            << S::unknown << v("") << none << true << false << "v" + d << "打开" << true
            << QStringList() << QString() << open;
        QTest::newRow("version with its own v")
            << S::upToDate << v("v1.2.0") << v("v1.2.0") << true << false << "vv1.2.0 (最新)" + d
            << "打开" << true << QStringList() << QString() << open;
        QTest::newRow("installing: busy") << S::updateAvailable << v("1.1.2") << v("1.2.0") << true
                                          << true << "v1.1.2 → v1.2.0 可用" + d << "更新到 1.2.0"
                                          << false << QStringList() << QString() << QString();
        // While busy, the repair entry starts nothing.
        QTest::newRow("installing: the repair returns at once")
            << S::updateAvailable << v("1.1.2") << v("1.2.0") << true << true
            << "v1.1.2 → v1.2.0 可用" + d << "更新到 1.2.0" << false << QStringList() << repairEntry
            << QString();
    }

    // Sets the offline analysis values before building the card, then checks the card, the
    // expected menu and the press's single effect.
    void offlineAnalysisCard()
    {
        QFETCH(PluginInstallState, state);
        QFETCH(Version, installed);
        QFETCH(Version, latest);
        QFETCH(bool, online);
        QFETCH(bool, busy);
        QFETCH(QString, versionLine);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(QStringList, inactive);
        QFETCH(QString, entry);
        QFETCH(QString, effect);

        model().set(model().offlineAnalysisInstalledVersion, installed);
        model().set(model().offlineAnalysisLatestVersion, latest);
        model().set(model().offlineAnalysisInstallState, state);
        model().set(model().isOnline, online);
        model().set(model().isOfflineAnalysisBusy, busy);
        auto *card = new OfflineAnalysisCard(model());
        Page page({card});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        QCOMPARE(card->title(), QStringLiteral("DRG/DIP 离线分析工具"));
        QCOMPARE(card->badge(), std::nullopt);
        QCOMPARE(card->versionLine(), versionLine);
        auto *button = findByAccessibleName<InlineButton>(card, title);
        QVERIFY(button);
        QCOMPARE(button->shownText(), busy ? busyText : title);
        QCOMPARE(button->isBusy(), busy);
        QCOMPARE(button->isEnabled(), enabled);
        QStringList menu;
        // The expected menu is rebuilt from the fixed entry order: entries in the row's inactive
        // list get " (inactive)", and removal is always destructive.
        for (const QString &name : {QStringLiteral("打开离线分析"), QStringLiteral("检查更新"),
                                    QStringLiteral("重新下载并修复"), QStringLiteral("---"),
                                    QStringLiteral("卸载离线分析")}) {
            QString shown = name;
            if (inactive.contains(name))
                shown += QStringLiteral(" (inactive)");
            if (name == QStringLiteral("卸载离线分析"))
                shown += QStringLiteral(" [destructive]");
            menu.append(shown);
        }
        QCOMPARE(menuOf(*card), menu);

        ScriptedAlerts alerts(1);
        Effects effects(model());
        m_expectEffect = endsInErrorBanner(effect);
        press(*card, title, entry);
        verifyEffect(effects, alerts, effect);
        // No row opens the browser through the model's opener; opening reports a banner instead.
        QCOMPARE(m_browserOpened, QList<QUrl>());
    }

    // With WPS closed the removal asks first; "取消" ends it there.
    void removalsAskFirst_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("alert");

        QTest::newRow("data analysis add-in") << "plugin"
                                              << "卸载 WPS 数据分析"
                                              << "alert 卸载 WPS 数据分析？";
        QTest::newRow("grouping add-in") << "grouping"
                                         << "移除入口"
                                         << "alert 移除 WPS 分组插件？";
    }

    // Sets up each removal path with the application closed and stops at the confirmation alert.
    void removalsAskFirst()
    {
        QFETCH(QString, card);
        QFETCH(QString, entry);
        QFETCH(QString, alert);

        // Cleared so that removal gets past the running-application check and reaches its
        // confirmation alert.
        m_wpsRunning = false;
        // The grouping card enables removal only with an added entry.
        model().set(model().groupingPluginVersionPublished, QStringLiteral("1.2.2"));
        // The cast gives both branches of the conditional operator the common base type.
        ProductCardFrame *shown = card == QLatin1String("plugin")
                                      ? static_cast<ProductCardFrame *>(new PluginCard(model()))
                                      : new GroupingPluginCard(model());
        Page page({shown});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        ScriptedAlerts alerts(1);
        Effects effects(model());
        // The effect here is an alert, which ends the operation early, so press() does not wait
        // for a closing tone.
        m_expectEffect = false;
        press(*shown, QString(), entry);
        verifyEffect(effects, alerts, alert);
        // The alert's last button must be the cancel text from the top of the file.
        QCOMPARE(alerts.asked().constFirst().buttons.constLast(), cancel);
        // No log line or banner followed the alert.
        QCOMPARE(effects.logs(), QStringList());
        QCOMPARE(effects.banners(), QStringList());
    }

    void updateBanners_data()
    {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<Version>("installed");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("effect");

        const QString addinHeadline = QStringLiteral("WPS 数据分析有新版本 1.3.0 可用");
        const QString install = QStringLiteral("log 更新已拦截：WPS 正在运行");
        const QString managerHeadline = QStringLiteral("Halvra 管理工具 9.9.0 可用");
        const QString managerDetail =
            QStringLiteral("当前版本 2.0.0；下载校验后将自动覆盖并重新打开。");
        const QString managerStart = QStringLiteral("log 开始更新管理工具：2.0.0 -> 9.9.0");

        // The add-in banner names 1.3.0, the version passed to its constructor.
        QTest::newRow("add-in, installed version present")
            << "addin" << v("1.2.0") << true << false << addinHeadline
            << "本机当前 1.2.0，点击「立即更新」拉取最新版本。" << install;
        // With no installed version the detail switches to a sentence that leaves the installed
        // version out.
        QTest::newRow("add-in, installed version absent")
            << "addin" << none << true << false << addinHeadline
            << "点击「立即更新」从服务端拉取最新版本。" << install;
        // An empty installed version keeps the first template, leaving nothing between its text
        // and the comma.
        QTest::newRow("add-in, installed version empty")
            << "addin" << v("") << true << false << addinHeadline
            << "本机当前 ，点击「立即更新」拉取最新版本。" << install;
        QTest::newRow("add-in, offline")
            << "addin" << v("1.2.0") << false << false << addinHeadline
            << "本机当前 1.2.0，点击「立即更新」拉取最新版本。" << QString();
        // Installing makes the button busy and disabled.
        QTest::newRow("add-in, installing")
            << "addin" << v("1.2.0") << true << true << addinHeadline
            << "本机当前 1.2.0，点击「立即更新」拉取最新版本。" << QString();
        // The tool banner's text comes from offerToolUpdate(): 2.0.0 running and 9.9.0 on offer.
        QTest::newRow("tool") << "manager" << none << true << false << managerHeadline
                              << managerDetail << managerStart;
        QTest::newRow("tool, offline")
            << "manager" << none << false << false << managerHeadline << managerDetail << QString();
        QTest::newRow("tool, updating")
            << "manager" << none << true << true << managerHeadline << managerDetail << QString();
    }

    // Builds one of the two update banners with the row's online and busy values, checks its look
    // and texts, then clicks "立即更新".
    void updateBanners()
    {
        QFETCH(QString, banner);
        QFETCH(Version, installed);
        QFETCH(bool, online);
        QFETCH(bool, busy);
        QFETCH(QString, headline);
        QFETCH(QString, detail);
        QFETCH(QString, effect);

        const bool addin = banner == QLatin1String("addin");
        // Called for both banner kinds; only the tool banner uses the returned release.
        const ManagerRelease release = offerToolUpdate();
        model().set(model().pluginInstallState, PluginInstallState::updateAvailable);
        model().set(model().isOnline, online);
        // The busy column drives the flag that belongs to the banner under test: installing for
        // the add-in, updating for the tool.
        model().set(addin ? model().isInstalling : model().isManagerUpdating, busy);

        UpdateBanner *shown = addin ? static_cast<UpdateBanner *>(new UpdateAvailableBanner(
                                          model(), QStringLiteral("1.3.0"), installed))
                                    : new ManagerUpdateAvailableBanner(model(), release);
        Page page({shown});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        // Orange with the up-arrow symbol for the add-in, green with the circular arrows for the
        // tool; the fill and the outline are that colour at 0.08 and 0.3 opacity.
        QCOMPARE(shown->color(), addin ? systemOrange : systemGreen);
        QCOMPARE(shown->symbol(), addin
                                      ? QStringLiteral("arrow.up.circle.fill")
                                      : QStringLiteral("arrow.triangle.2.circlepath.circle.fill"));
        QCOMPARE(shown->fillColor(), withOpacity(shown->color(), 0.08));
        QCOMPARE(shown->outlineColor(), withOpacity(shown->color(), 0.3));
        QVERIFY(findByAccessibleName<QWidget>(shown, headline));
        QCOMPARE(shown->headline(), headline);
        QCOMPARE(shown->detail(), detail);
        auto *button = findByAccessibleName<InlineButton>(shown, QStringLiteral("立即更新"));
        QVERIFY(button);
        QCOMPARE(button->shownText(), busy ? busyText : QStringLiteral("立即更新"));
        // Enabled only when online and not busy.
        QCOMPARE(button->isEnabled(), online && !busy);

        ScriptedAlerts alerts(1);
        Effects effects(model());
        // Every non-empty effect here is a log line from an operation that ends in an error
        // banner, so any effect means waiting.
        m_expectEffect = !effect.isEmpty();
        // The same click and wait as press(), done directly on the button that was already found.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(model().operationTone() == OperationTone::error || !m_expectEffect,
                                 10000);
        QTest::qWait(m_expectEffect ? 50 : 150);
        verifyEffect(effects, alerts, effect);
    }

    // The account card and the update controls as the sidebar, the overview and the help
    // page place them: each press or entry gives its own operation's first effect, once.
    void pageControls_data()
    {
        // closing is the tone that ends the operation, which press() waits for; only the session
        // check ends on a warning.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("toolUpdate");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<OperationTone>("closing");

        const QString account = QStringLiteral("account card");
        const QString toolBanner = QStringLiteral("overview tool banner");
        const QString addinBanner = QStringLiteral("overview add-in banner");
        const QString help = QStringLiteral("help page");
        const QString signIn = QStringLiteral("log 开始登录授权");
        const QString checkSession = QStringLiteral("banner 正在检查管理器登录状态...");
        const QString accountPage = QStringLiteral("call 账户设置");
        const QString signOut = QStringLiteral("alert 退出管理器账号？");
        const QString toolUpdate = QStringLiteral("log 开始更新管理工具：2.0.0 -> 9.9.0");
        const QString addinUpdate = QStringLiteral("log 更新已拦截：WPS 正在运行");
        const QString toolCheck = QStringLiteral("log 检查管理工具更新失败：*");
        const auto error = OperationTone::error;

        QTest::newRow("account: sign-in")
            << account << false << true << false << false << "登录" << QString() << signIn << error;
        QTest::newRow("account, offline: sign-in inactive")
            << account << false << false << false << false << "登录" << QString() << QString()
            << error;
        // While authorizing, the sign-in button is busy.
        QTest::newRow("account, authorizing: sign-in busy")
            << account << false << true << false << true << "登录" << QString() << QString()
            << error;
        // No stored session: the service is never asked, the check warns that it expired.
        QTest::newRow("account: session check")
            << account << true << true << false << false << QString() << "检查登录状态"
            << checkSession << OperationTone::warning;
        QTest::newRow("account, offline: session check inactive")
            << account << true << false << false << false << QString() << "检查登录状态"
            << QString() << error;
        // The account page is a callback of the card's owner, which Effects records as a call,
        // online or offline.
        QTest::newRow("account: account page") << account << true << true << false << false
                                               << QString() << "账户与设备" << accountPage << error;
        QTest::newRow("account, offline: account page")
            << account << true << false << false << false << QString() << "账户与设备"
            << accountPage << error;
        // Sign-out asks first, online or offline.
        QTest::newRow("account: sign-out asks")
            << account << true << true << false << false << QString() << "退出管理器账号" << signOut
            << error;
        QTest::newRow("account, offline: sign-out asks")
            << account << true << false << false << false << QString() << "退出管理器账号"
            << signOut << error;

        // Both banners are on the overview in these rows, and the pressed one's operation must be
        // the only effect.
        QTest::newRow("overview: tool update") << toolBanner << false << true << true << false
                                               << "立即更新" << QString() << toolUpdate << error;
        QTest::newRow("overview, offline: tool update inactive")
            << toolBanner << false << false << true << false << "立即更新" << QString() << QString()
            << error;
        QTest::newRow("overview: add-in update") << addinBanner << false << true << true << false
                                                 << "立即更新" << QString() << addinUpdate << error;
        QTest::newRow("overview, offline: add-in update inactive")
            << addinBanner << false << false << true << false << "立即更新" << QString()
            << QString() << error;

        // A tool check against the fake service fails, so only the prefix of its log line is
        // compared.
        QTest::newRow("help: tool check") << help << false << true << false << false << "检查更新"
                                          << QString() << toolCheck << error;
        QTest::newRow("help, offline: tool check inactive")
            << help << false << false << false << false << "检查更新" << QString() << QString()
            << error;
        QTest::newRow("help: tool update") << help << false << true << true << false << "立即更新"
                                           << QString() << toolUpdate << error;
        QTest::newRow("help, offline: tool update inactive")
            << help << false << false << true << false << "立即更新" << QString() << QString()
            << error;
        // While the tool updates, the button is busy and starts nothing.
        QTest::newRow("help, updating: busy") << help << false << true << true << true << "立即更新"
                                              << QString() << QString() << error;
    }

    // Builds the account card, the guide page or the overview, picks the control to press inside
    // it, and checks the single effect.
    void pageControls()
    {
        QFETCH(QString, control);
        QFETCH(bool, signedIn);
        QFETCH(bool, online);
        QFETCH(bool, toolUpdate);
        QFETCH(bool, busy);
        QFETCH(QString, title);
        QFETCH(QString, entry);
        QFETCH(QString, effect);
        QFETCH(OperationTone, closing);

        model().set(model().hasManagerSession, signedIn);
        model().set(model().accountText, QStringLiteral("张三"));
        // A tool update on offer also puts an add-in update on offer, so the overview shows both
        // update banners.
        if (toolUpdate) {
            offerToolUpdate();
            // Both banners on the overview: a press on one must not reach the other.
            model().set(model().installedPluginVersionPublished, QStringLiteral("1.2.0"));
            model().set(model().latestPluginVersion, QStringLiteral("1.3.0"));
            model().set(model().pluginInstallState, PluginInstallState::updateAvailable);
        }
        model().set(model().isOnline, online);
        // The busy flag belongs to the control: authorizing for the account card, tool updating
        // for the others.
        model().set(control == QLatin1String("account card") ? model().isAuthorizing
                                                             : model().isManagerUpdating,
                    busy);

        // Effects must exist before the account card, because the card's callback captures it by
        // reference.
        ScriptedAlerts alerts(1);
        Effects effects(model());
        QWidget *shown = nullptr;
        QWidget *root = nullptr;
        if (control == QLatin1String("account card")) {
            shown = root = new SidebarAccountCard(
                model(), [&effects] { effects.called(QStringLiteral("账户设置")); });
        } else if (control == QLatin1String("help page")) {
            shown = root = new GuidePanel(model());
        } else {
            auto *overview = new OverviewPanel(model());
            shown = overview;
            // press() searches only under root, so a title shared by both banners, such as "立即更新",
            // finds the button of the banner under test.
            root = control == QLatin1String("overview tool banner")
                       ? static_cast<QWidget *>(overview->managerUpdateBanner())
                       : overview->pluginUpdateBanner();
        }
        Page page({shown});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        // The chosen control must be visible on the page; a hidden banner would make its press
        // meaningless.
        QVERIFY(root->isVisible());

        m_expectEffect = endsInErrorBanner(effect);
        press(*root, title, entry, closing);
        verifyEffect(effects, alerts, effect);
    }

    // The cards and banners follow the model's values and never rebuild: an open menu
    // stays open while its entries change.
    void refreshInPlace()
    {
        // Built on the default model values, where the grouping card has no entry yet.
        auto *plugin = new PluginCard(model());
        auto *grouping = new GroupingPluginCard(model());
        Page page({plugin, grouping});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        // The full child list is kept to prove afterwards that no widget was added or replaced.
        const QList<QWidget *> widgets = page.window.findChildren<QWidget *>();

        QMenu *menu = grouping->menu();
        menu->popup(grouping->moreButton()->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction *remove = entryNamed(grouping->menu(), QStringLiteral("移除入口"));
        // Without a grouping entry, removal starts out inactive.
        QVERIFY(!remove->isEnabled());

        model().set(model().groupingPluginVersionPublished, QStringLiteral("1.2.2"));
        model().set(model().latestPluginVersion, QStringLiteral("1.4.0"));
        model().set(model().installedPluginVersionPublished, QStringLiteral("1.3.0"));
        model().set(model().pluginInstallState, PluginInstallState::updateAvailable);
        // Refreshes come on a later turn of the event loop, so the check retries; the same action
        // pointer being enabled shows the menu was updated, not replaced.
        QTRY_VERIFY(remove->isEnabled());
        QVERIFY(menu->isVisible());
        QCOMPARE(grouping->versionLine(),
                 QStringLiteral("v1.2.2 已添加  ·  免费安装入口，分组按现有额度消耗"));
        QVERIFY(findByAccessibleName<InlineButton>(plugin, QStringLiteral("更新到 1.4.0")));
        // An identical child list means no widget was rebuilt.
        QCOMPARE(page.window.findChildren<QWidget *>(), widgets);
        menu->close();
    }

    // A burst of assignments refreshes each card and banner once and repaints it at most
    // once; a burst of equal values repaints nothing.
    void burstsRefreshOnce()
    {
        // Only the version is set; the banner is built merely to count its refreshes and paints.
        ManagerRelease release;
        release.version = QStringLiteral("9.9.0");
        QList<QWidget *> shown{new PluginCard(model()), new GroupingPluginCard(model()),
                               new OfflineAnalysisCard(model()),
                               new UpdateAvailableBanner(model(), QStringLiteral("1.3.0"), none),
                               new ManagerUpdateAvailableBanner(model(), release)};
        Page page(shown);
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        // Lets the first paints settle before counting starts.
        QTest::qWait(100);
        PaintCounter paints(&page.window);
        // Baseline refresh counts, so the checks below look at the increase only.
        QList<int> refreshes;
        for (QWidget *widget : shown)
            refreshes.append(refreshesOf(widget));

        AuthToolModel &m = model();
        // Cycles through seven properties by i % 7 so each assignment changes a value: i = 3 sets
        // online to false and i = 10 sets it to true; i = 1 sets update available and i = 8 up to
        // date.
        for (int i = 0; i < 1000; ++i) {
            const bool odd = i % 2 == 1;
            switch (i % 7) {
            case 0:
                m.set(m.latestPluginVersion, QStringLiteral("1.%1.0").arg(i));
                break;
            case 1:
                m.set(m.pluginInstallState,
                      odd ? PluginInstallState::updateAvailable : PluginInstallState::upToDate);
                break;
            case 2:
                m.set(m.groupingPluginVersionPublished, QStringLiteral("1.2.%1").arg(i));
                break;
            case 3:
                m.set(m.isOnline, !odd);
                break;
            case 4:
                m.set(m.installedPluginVersionPublished, QStringLiteral("1.%1.0").arg(i));
                break;
            case 5:
                m.set(m.offlineAnalysisInstalledVersion, QStringLiteral("2.%1.0").arg(i));
                break;
            case 6:
                m.set(m.offlineAnalysisInstallState,
                      odd ? PluginInstallState::upToDate : PluginInstallState::updateAvailable);
                break;
            }
        }
        // Each view's refresh and the cards' paints come on later turns of the loop: wait for
        // them, then a little longer for a second one that must not come.
        const auto refreshedBy = [&](int count) {
            for (int i = 0; i < shown.size(); ++i)
                if (refreshesOf(shown.at(i)) < refreshes.at(i) + count)
                    return false;
            return true;
        };
        // Only the three cards must have painted; the banners have to refresh, but whether they
        // repaint is left open.
        QTRY_VERIFY_WITH_TIMEOUT(refreshedBy(1) && paints.of(shown.at(0)) > 0 &&
                                     paints.of(shown.at(1)) > 0 && paints.of(shown.at(2)) > 0,
                                 10000);
        // A second refresh or paint that is still coming would show up within this pause.
        QTest::qWait(200);
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(refreshesOf(shown.at(i)), refreshes.at(i) + 1);
        // No widget may paint twice; the failure message lists any that did.
        QVERIFY2(paints.most() <= 1, qPrintable(paints.twice()));
        for (int card = 0; card < 3; ++card)
            QCOMPARE(paints.of(shown.at(card)), 1);

        paints.reset();
        // Assigns each property its current value 1000 times; each view still refreshes once more,
        // but nothing repaints.
        for (int i = 0; i < 1000; ++i) {
            m.set(m.latestPluginVersion, m.latestPluginVersion());
            m.set(m.groupingPluginVersionPublished, m.groupingPluginVersionPublished());
            m.set(m.isOnline, m.isOnline());
            m.set(m.isInstalling, m.isInstalling());
            m.set(m.offlineAnalysisInstallState, m.offlineAnalysisInstallState());
        }
        QTRY_VERIFY_WITH_TIMEOUT(refreshedBy(2), 10000);
        QTest::qWait(200);
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(refreshesOf(shown.at(i)), refreshes.at(i) + 2);
        // Equal values must leave every widget unpainted.
        QCOMPARE(paints.total(), 0);
    }

    // A dark appearance repaints the card's fill and texts without a rebuild.
    void darkPaletteRepaintsCards()
    {
        // Kept so the scope guard can restore the palette.
        const QPalette light = QApplication::palette();
        auto *card = new PluginCard(model());
        Page page({card});
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        const QList<QWidget *> widgets = page.window.findChildren<QWidget *>();
        // A point 4 pixels in from the card's left edge at half its height, inside the card's
        // fill.
        const QPoint inside = card->mapTo(&page.window, QPoint(4, card->height() / 2));
        QCOMPARE(page.window.grab().toImage().pixelColor(inside), softPanelColor(light));
        PaintCounter paints(&page.window);

        QApplication::setPalette(darkPalette());
        // Restores the light palette even when a check below fails and the test returns early.
        auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
        // Retried until the repaint has happened.
        QTRY_COMPARE(page.window.grab().toImage().pixelColor(inside),
                     softPanelColor(darkPalette()));
        QVERIFY(paints.of(card) >= 1);
        QCOMPARE(page.window.findChildren<QWidget *>(), widgets);
        // The palette change repaints without going through the card's model refresh.
        QCOMPARE(refreshesOf(card), 0);
    }

    // The header hangs from one top line: a wrapped version line grows the card downwards
    // while the tile keeps its square and the buttons stay on top. Dividers come only with
    // sections, and no badge leaves no capsule.
    void frameLayout_data()
    {
        QTest::addColumn<bool>("grouping");
        QTest::newRow("data analysis add-in, no section") << false;
        QTest::newRow("grouping add-in, one section") << true;
    }

    // Builds either card with a long version at width 701 and checks where the header's parts sit.
    void frameLayout()
    {
        QFETCH(bool, grouping);

        // A version too long for one line at this width, so the line wraps.
        const QString longVersion = QStringLiteral("1.2.0-beta.20261214+build.77.with.a.long."
                                                   "suffix.that.does.not.fit.on.one.line");
        model().set(model().pluginInstallState, PluginInstallState::upToDate);
        model().set(model().installedPluginVersionPublished, longVersion);
        model().set(model().groupingPluginVersionPublished, longVersion);
        ProductCardFrame *card =
            grouping ? static_cast<ProductCardFrame *>(new GroupingPluginCard(model()))
                     : new PluginCard(model());
        Page page({card}, 701);
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));

        auto *line = findByAccessibleName<QWidget>(card, card->versionLine());
        QVERIFY(line);
        // More than two line spacings high, so the line wrapped at least twice.
        QVERIFY(line->height() > 2 * line->fontMetrics().lineSpacing());
        const auto top = [card](QWidget *widget) {
            return widget->mapTo(card, QPoint()).y();
        };
        QWidget *tile = nullptr;
        // The tile is found as a 56 by 56 RoundedFrame at x 22 within the card; when several
        // match, the last one is kept.
        for (RoundedFrame *frame : card->findChildren<RoundedFrame *>())
            if (frame->size() == QSize(56, 56) && frame->mapTo(card, QPoint()).x() == 22)
                tile = frame;
        QVERIFY(tile);
        // The tile, the main button's container and the menu button's container all start 22
        // pixels from the card's top, whatever the line's height.
        QCOMPARE(top(tile), 22);
        QCOMPARE(top(card->mainButton()->parentWidget()), 22);
        QCOMPARE(top(card->moreButton()->parentWidget()), 22);
        QCOMPARE(card->findChildren<QWidget *>(QStringLiteral("divider")).size(), grouping ? 1 : 0);
        if (!grouping)
            QCOMPARE(top(line) + line->height() + 22, card->height());
        // Only the grouping card has a badge, so only its first Pill is visible.
        QCOMPARE(card->findChildren<Pill *>().constFirst()->isVisible(), grouping);
    }

    // "更多" keeps its size while a long main button title widens the button, takes Tab
    // focus, and names its card for assistive technology.
    void moreMenuKeepsItsSize()
    {
        // Sets an update on offer, so the main button shows a version in its title.
        model().set(model().pluginInstallState, PluginInstallState::updateAvailable);
        model().set(model().installedPluginVersionPublished, QStringLiteral("1.2.0"));
        model().set(model().latestPluginVersion, QStringLiteral("1.3.0"));
        auto *card = new PluginCard(model());
        Page page({card}, 701);
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        MoreMenuButton *more = card->moreButton();
        // Size and width taken before the change, to compare after the title grows.
        const QSize moreSize = more->size();
        const int buttonWidth = card->mainButton()->width();
        QCOMPARE(more->focusPolicy(), Qt::TabFocus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(more);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("更多"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("WPS 数据分析"));

        // A longer latest version lengthens the main button's title.
        model().set(model().latestPluginVersion,
                    QStringLiteral("1.3.0-beta.20261214+build.77.long.suffix"));
        QTRY_VERIFY(card->mainButton()->width() > buttonWidth);
        QCOMPARE(more->size(), moreSize);
        // Both stay inside the card, on the header's top line.
        const QRect moreInCard(more->mapTo(card, QPoint(0, 0)), more->size());
        // The menu button stays at least 22 pixels inside each edge of the card.
        QVERIFY(card->rect().adjusted(22, 22, -22, -22).contains(moreInCard));

        // Enter opens the menu.
        bool opened = false;
        // Armed before the key press; 100 ms later it records whether the menu is showing and
        // closes it, so the check below reads what it saw.
        QTimer::singleShot(100, more, [&] {
            opened = more->menu()->isVisible();
            more->menu()->close();
        });
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(more, Qt::Key_Return);
        QVERIFY(opened);
    }
};

// Runs ProductCardsTest as a GUI test; the moc include is needed because this file defines
// Q_OBJECT classes.
HALVRA_TEST_GUI_MAIN(ProductCardsTest)
#include "tst_productcards.moc"
