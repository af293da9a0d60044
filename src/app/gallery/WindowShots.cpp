/*
 * Renders the whole main window, a ContentView over an AuthToolModel, in a list of named states,
 * at two window sizes and in each palette it is given, and appends one index row per image. Each
 * state is a function applied to a fresh model and view after the view is shown. A path monitor
 * whose start does nothing and a web factory that only shows labels keep the network and any web
 * engine out of the images. renderWindowShots runs the loops and renderWindow builds, settles and
 * grabs one image. The one state that opens the account menu is grabbed from the screen instead.
 */
#include "WindowShots.h"

#include "model/AuthToolModel.h"
#include "platform/PathMonitor.h"
#include "ui/WebAreaFactory.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/pages/ContentView.h"
#include "ui/pages/GuidePanel.h"
#include "ui/pages/OfflinePanel.h"
#include "ui/pages/OnlinePagePanel.h"
#include "ui/pages/Sidebar.h"
#include "ui/pages/SidebarAccountCard.h"

#include "core/Theme.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The network stays as the shot sets it.
class StillPathMonitor final : public platform::PathMonitor
{
public:
    // Starting does nothing, so nothing ever updates the online flag; only a state's own set calls
    // change it.
    void start() override {}
};

// A web page without an engine: a blank page naming the address it was given.
class RecordingArea final : public WebArea
{
public:
    // The label gets a fixed light background and grey text of its own, so web areas look the same
    // in the light and the dark shots.
    RecordingArea()
        : m_widget(new QLabel)
    {
        m_widget->setAlignment(Qt::AlignCenter);
        m_widget->setAutoFillBackground(true);
        QPalette palette = m_widget->palette();
        palette.setColor(QPalette::Window, QColor(0xf6, 0xf8, 0xfb));
        palette.setColor(QPalette::WindowText, QColor(120, 126, 134));
        m_widget->setPalette(palette);
    }
    ~RecordingArea() override { delete m_widget; }

    QWidget *widget() override { return m_widget; }
    void load(const QUrl &url) override
    {
        // load only shows the address, so the image records which page would have been opened.
        m_widget->setText(QStringLiteral("web page: ") + url.toString());
    }
    // No script runs. done is called at once with an invalid QVariant when a callback is given, so
    // a caller waiting for a result still continues.
    void evaluate(const QString &, std::function<void(const QVariant &)> done) override
    {
        if (done)
            done(QVariant());
    }

private:
    QLabel *m_widget;
};

class RecordingFactory final : public WebAreaFactory
{
public:
    // The settings are ignored, and every call returns a new RecordingArea.
    std::unique_ptr<WebArea> createWebArea(const WebAreaSettings &) override
    {
        return std::make_unique<RecordingArea>();
    }
};

// name is the file prefix and values the index text. set changes the model and view after the view
// is shown. opensAccountMenu makes renderWindow open the account card menu and grab the screen
// instead of the view.
struct WindowState
{
    QString name;
    QString values;
    std::function<void(AuthToolModel &, ContentView &)> set;
    bool opensAccountMenu = false;
};

// Sets the session flag, the account text and the session expiry text together, for the states
// that show a signed-in user.
void signIn(AuthToolModel &model)
{
    model.set(model.hasManagerSession, true);
    model.set(model.accountText, QStringLiteral("王医生（数据科）"));
    model.set(model.managerSessionExpiresText, QStringLiteral("2027-01-14 09:30"));
}

// Only the version and file name are filled in. States that offer a manager update use it as the
// latest release.
ManagerRelease newerRelease()
{
    ManagerRelease release;
    release.version = QStringLiteral("9.1.0");
    release.fileName = QStringLiteral("manager-9.1.0.dmg");
    return release;
}

// Eight rounds of event processing let model changes, page switches and layouts reach the widgets
// before a grab or a scroll.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QApplication::processEvents();
}

QList<WindowState> windowStates()
{
    // Makes a set function that only selects a page, leaving the model as it was constructed.
    const auto page = [](AppPage page) {
        return [page](AuthToolModel &, ContentView &view) {
            view.setSelectedPage(page);
        };
    };
    return {
        {QStringLiteral("window-overview-signed-out"),
         QStringLiteral("overview; signed out, online, no banner"), page(AppPage::overview)},
        {QStringLiteral("window-overview-signed-in-offline-banner"),
         QStringLiteral("overview; signed in, offline, error banner"),
         [](AuthToolModel &model, ContentView &) {
             signIn(model);
             model.set(model.isOnline, false);
             model.showOperation(QStringLiteral("登录需要连接 Halvra 服务，请联网后重试。"),
                                 OperationTone::error);
         }},
        {QStringLiteral("window-overview-updates"),
         QStringLiteral("overview; signed in, tool 9.1.0 and add-in 2.0.0 offered"),
         [](AuthToolModel &model, ContentView &) {
             signIn(model);
             model.set(model.latestManagerRelease, newerRelease());
             model.set(model.installedPluginVersionPublished, QStringLiteral("1.4.0"));
             model.set(model.latestPluginVersion, QStringLiteral("2.0.0"));
             model.set(model.pluginInstallState, PluginInstallState::updateAvailable);
         }},
        {QStringLiteral("window-products"), QStringLiteral("我的产品; info banner"),
         [](AuthToolModel &model, ContentView &view) {
             model.showOperation(QStringLiteral("正在获取 WPS 数据分析包..."), OperationTone::info);
             view.setSelectedPage(AppPage::localPlugin);
         }},
        {QStringLiteral("window-service-plan"), QStringLiteral("服务方案; one entry, no chips"),
         page(AppPage::servicePlan)},
        {QStringLiteral("window-account-first-chip"), QStringLiteral("账户设置; first chip chosen"),
         page(AppPage::accountSettings)},
        {QStringLiteral("window-account-credits-chip"),
         QStringLiteral("账户设置; 积分记录 chosen (highlight colour)"),
         [](AuthToolModel &, ContentView &view) {
             view.setSelectedPage(AppPage::accountSettings);
             // The cast relies on accountSettings showing an OnlinePagePanel as the current page.
             // The index chooses the chip named in the values text.
             static_cast<OnlinePagePanel *>(view.currentPage())->setSelectedIndex(3);
         }},
        {QStringLiteral("window-account-ai-chip"),
         QStringLiteral("账户设置; AI 设置 chosen (AI colour)"),
         [](AuthToolModel &, ContentView &view) {
             view.setSelectedPage(AppPage::accountSettings);
             static_cast<OnlinePagePanel *>(view.currentPage())->setSelectedIndex(5);
         }},
        {QStringLiteral("window-guide"), QStringLiteral("帮助支持; no update, online, collapsed"),
         page(AppPage::guide)},
        {QStringLiteral("window-guide-update-open"),
         QStringLiteral("帮助支持; update 9.1.0 available, section open"),
         [](AuthToolModel &model, ContentView &view) {
             model.set(model.latestManagerRelease, newerRelease());
             view.setSelectedPage(AppPage::guide);
             // setDisclosed(true) opens the update section, as the values text says.
             static_cast<GuidePanel *>(view.currentPage())->setDisclosed(true);
         }},
        {QStringLiteral("window-guide-contacts"),
         QStringLiteral("帮助支持; section open, scrolled to the QR codes"),
         [](AuthToolModel &, ContentView &view) {
             view.setSelectedPage(AppPage::guide);
             auto *guide = static_cast<GuidePanel *>(view.currentPage());
             guide->setDisclosed(true);
             // Settling first lets the opened section be laid out, so the scroll bar's maximum
             // reaches the end of it rather than the end of the collapsed page.
             settle();
             guide->verticalScrollBar()->setValue(guide->verticalScrollBar()->maximum());
         }},
        {QStringLiteral("window-guide-updating-offline"),
         QStringLiteral("帮助支持; updating, offline, warning banner"),
         [](AuthToolModel &model, ContentView &view) {
             model.set(model.latestManagerRelease, newerRelease());
             model.set(model.isManagerUpdating, true);
             model.set(model.isOnline, false);
             model.showOperation(QStringLiteral("发现管理工具新版本 9.1.0，可立即更新。"),
                                 OperationTone::warning);
             view.setSelectedPage(AppPage::guide);
         }},
        {QStringLiteral("window-account-menu-open"),
         QStringLiteral("overview; signed in, offline, account card menu open"),
         [](AuthToolModel &model, ContentView &) {
             signIn(model);
             model.set(model.isOnline, false);
         },
         true},
    };
}

bool renderWindow(const WindowState &state, QSize size, const QPalette &palette,
                  const QString &path, WebAreaFactory &factory)
{
    // A new model and view for each image keep one state's changes out of the next shot. The
    // factory is passed by address and lives in renderWindowShots for all renders.
    AuthToolModel model(QUrl(QStringLiteral("https://halvra.example")),
                        std::make_unique<StillPathMonitor>());
    ContentView view(model, [&factory] { return &factory; });
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.setPalette(palette);
    view.setFixedSize(size);
    view.move(0, 0);
    view.show();
    // The state is applied after show, and settle then lets the widgets catch up before the grab.
    state.set(model, view);
    settle();
    if (!state.opensAccountMenu)
        return view.grab().save(path);
    QToolButton *button = view.sidebar()->accountCard()->menuButton();
    QMenu *menu = view.sidebar()->accountCard()->menu();
    // The menu is a window of its own, and palettes do not propagate into separate windows, so it
    // is given the shot's palette directly.
    menu->setPalette(palette);
    // Above the button, so that the whole menu lies within the window's picture.
    menu->popup(button->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
    settle();
    // The view sits at the screen origin, so grabbing a region of the view's size from the screen
    // at (0, 0) captures the view together with the menu window, which view.grab would leave out.
    const QPixmap shot =
        QApplication::primaryScreen()->grabWindow(0, 0, 0, size.width(), size.height());
    // The menu is hidden after the grab, before the model and view are destroyed at return.
    menu->hide();
    return shot.save(path);
}

} // namespace

int renderWindowShots(const QString &folder, const QList<std::pair<QString, QPalette>> &palettes,
                      QTextStream &index)
{
    // One factory serves every view across all states, sizes and palettes.
    RecordingFactory factory;
    const QDir dir(folder);
    int failures = 0;
    for (const WindowState &state : windowStates()) {
        // Each state is rendered at two window sizes in every palette into
        // <name>-<width>x<height>-<palette>.png, for example window-guide-980x660-dark.png. The
        // width column holds the window width.
        for (const QSize size : {QSize(1160, 760), QSize(980, 660)}) {
            for (const auto &[paletteName, palette] : palettes) {
                const QString file = QStringLiteral("%1-%2x%3-%4.png")
                                         .arg(state.name)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(paletteName);
                if (!renderWindow(state, size, palette, dir.filePath(file), factory)) {
                    QTextStream(stderr) << "gallery: cannot save " << file << "\n";
                    ++failures;
                    continue;
                }
                index << "| " << file << " | " << size.width() << " | " << paletteName << "; "
                      << state.values << " |\n";
            }
        }
    }
    return failures;
}
