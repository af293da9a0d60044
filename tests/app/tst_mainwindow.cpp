// The main window: size, position and frame across restarts, title, reopen, login sheet.

#include "FakeWebArea.h"
#include "TestHome.h"
#include "TestModel.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "core/Configuration.h"
#include "ui/pages/ContentView.h"

#include <QAction>
#include <QDialog>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

namespace {

// A 1920 x 1080 offscreen screen instead of the default 800 x 600, set before the
// application object exists.
const QString offscreenConfig =
    QDir::tempPath() +
    QStringLiteral("/halvra-offscreen-%1.json").arg(QCoreApplication::applicationPid());
// Runs during static initialisation, before the application object exists, because the offscreen
// platform reads QT_QPA_PLATFORM and its config file only at start; if the file cannot be opened
// the default screen stays and firstRunOpensCentred fails its screen-size check.
const bool largeOffscreenScreen = [] {
    const QString &path = offscreenConfig;
    QFile config(path);
    if (config.open(QIODevice::WriteOnly)) {
        config.write("{\"screens\": [{\"name\": \"main\", \"x\": 0, \"y\": 0, "
                     "\"width\": 1920, \"height\": 1080, \"logicalDpi\": 96, "
                     "\"logicalBaseDpi\": 96, \"dpr\": 1}]}");
        config.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
    }
    // The value is always true; firstRunOpensCentred reads it.
    return true;
}();

// Builds a fresh delegate on a test model and runs the launch step, after which mainWindow returns
// the window; the caller owns the delegate, and destroying it is what frameIsKeptAcrossRestarts
// treats as quitting.
std::unique_ptr<AppDelegate> launch()
{
    TestModel t;
    auto delegate = std::make_unique<AppDelegate>(std::move(t.model));
    delegate->applicationDidFinishLaunching();
    return delegate;
}

} // namespace

class TestMainWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void firstRunOpensCentred();
    void cannotBeMadeSmallerThanTheMinimum();
    void frameIsKeptAcrossRestarts();
    void frameAutosaveName_data();
    void frameAutosaveName();
    void title_data();
    void title();
    void closingKeepsTheWindowAndReopenShowsIt();
    void startUpSequenceStartsOnce();
    void quitShortcut();
    void startsWithoutAFocusedControl();
    void loginSheetFollowsTheSession();
};

void TestMainWindow::initTestCase()
{
    // The screen is set up with the application object; the file is not needed after it.
    QFile::remove(offscreenConfig);
    FakeWebAreaFactory::install();
}

void TestMainWindow::init()
{
    // Clears the stored settings before each test, so a frame saved by one test cannot move or
    // resize the window in the next.
    QSettings(QStringLiteral("Halvra"), authToolBundleId()).clear();
}

void TestMainWindow::firstRunOpensCentred()
{
    QVERIFY(largeOffscreenScreen);
    const auto delegate = launch();
    MainWindow *window = delegate->mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // With no saved frame the window opens at 1160 x 760 on the 1920 x 1080 screen.
    QCOMPARE(window->size(), QSize(1160, 760));
    const QRect screen = window->screen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1920, 1080));
    // Centred up to the frame's margins, which are only known once it is shown.
    QVERIFY2((window->geometry().center() - screen.center()).manhattanLength() <= 10,
             qPrintable(QStringLiteral("%1,%2").arg(window->x()).arg(window->y())));
    QCOMPARE(window->windowTitle(), QStringLiteral("Halvra 管理工具"));
    QVERIFY(delegate->hasBootstrapped());
}

void TestMainWindow::cannotBeMadeSmallerThanTheMinimum()
{
    const auto delegate = launch();
    MainWindow *window = delegate->mainWindow();
    // Both the window and its content view carry the 980 x 660 minimum, so a resize to 400 x 300
    // is clamped up to it.
    QCOMPARE(window->minimumSize(), QSize(980, 660));
    QCOMPARE(window->contentView()->minimumSize(), QSize(980, 660));
    window->resize(400, 300);
    QCOMPARE(window->size(), QSize(980, 660));
}

void TestMainWindow::frameIsKeptAcrossRestarts()
{
    // Differs from the centred default in both position and size, so a restored frame cannot match
    // by chance.
    const QRect moved(120, 90, 1300, 820);
    {
        const auto delegate = launch();
        MainWindow *window = delegate->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setGeometry(moved);
        QTRY_COMPARE(window->geometry(), moved);
    }
    // Leaving the block destroyed the first delegate; by then the frame must be stored under the
    // autosave key.
    QVERIFY(QSettings(QStringLiteral("Halvra"), authToolBundleId())
                .contains(QStringLiteral("HalvraManagementToolMainWindow")));
    const auto delegate = launch();
    QVERIFY(QTest::qWaitForWindowExposed(delegate->mainWindow()));
    // The second launch finds the stored frame and restores it exactly instead of centring.
    QCOMPARE(delegate->mainWindow()->geometry(), moved);
}

void TestMainWindow::frameAutosaveName_data()
{
    QTest::addColumn<bool>("staging");
    QTest::addColumn<QString>("name");
    QTest::newRow("production") << false << QStringLiteral("HalvraManagementToolMainWindow");
    QTest::newRow("staging") << true << QStringLiteral("HalvraManagementToolStagingMainWindow");
}

void TestMainWindow::frameAutosaveName()
{
    QFETCH(bool, staging);
    QFETCH(QString, name);
    QCOMPARE(MainWindow::frameAutosaveName(staging), name);
    // The no-argument form follows the build's own staging flag, so only the row that matches this
    // build is checked against it.
    if (staging == isStagingManager())
        QCOMPARE(MainWindow::frameAutosaveName(), name);
}

void TestMainWindow::title_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("title");
    // The title comes from CFBundleName when it is a string; a missing value or one of another
    // type falls back to the default title.
    QTest::newRow("CFBundleName") << QVariantMap{{QStringLiteral("CFBundleName"),
                                                  QStringLiteral("Halvra 管理工具 Staging")}}
                                  << QStringLiteral("Halvra 管理工具 Staging");
    QTest::newRow("missing") << QVariantMap() << QStringLiteral("Halvra 管理工具");
    QTest::newRow("not a string") << QVariantMap{{QStringLiteral("CFBundleName"), qint64(7)}}
                                  << QStringLiteral("Halvra 管理工具");
}

void TestMainWindow::title()
{
    QFETCH(QVariantMap, info);
    QFETCH(QString, title);
    QCOMPARE(MainWindow::titleFor(info), title);
}

void TestMainWindow::closingKeepsTheWindowAndReopenShowsIt()
{
    const auto delegate = launch();
    MainWindow *window = delegate->mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());

    // Reopen shows the same hidden window rather than making a new one; openURLs likewise restores
    // a minimised window, whatever the URLs.
    QVERIFY(delegate->applicationShouldHandleReopen());
    QCOMPARE(delegate->mainWindow(), window);
    QVERIFY(window->isVisible());

    window->showMinimized();
    delegate->openURLs({QStringLiteral("file:///tmp/ignored")});
    QCOMPARE(delegate->mainWindow(), window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
}

void TestMainWindow::startUpSequenceStartsOnce()
{
    const auto delegate = launch();
    QVERIFY(delegate->hasBootstrapped());
    // A second start would publish the stored session again, synchronously.
    QSignalSpy published(&delegate->model(), &AuthToolModel::willChange);
    // A second launch, a reopen and an empty openURLs must emit no willChange, so none of them
    // runs the start-up sequence again.
    delegate->applicationDidFinishLaunching();
    QVERIFY(delegate->applicationShouldHandleReopen());
    delegate->openURLs({});
    QCOMPARE(published.size(), 0);
    QVERIFY(delegate->hasBootstrapped());
}

void TestMainWindow::quitShortcut()
{
    const auto delegate = launch();
    const auto actions = delegate->mainWindow()->actions();
    // The quit action must use Ctrl+Q with application scope, so the shortcut works whichever
    // window has focus.
    const bool found = std::any_of(actions.cbegin(), actions.cend(), [](QAction *action) {
        return action->shortcut() == QKeySequence(QStringLiteral("Ctrl+Q")) &&
               action->shortcutContext() == Qt::ApplicationShortcut;
    });
    QVERIFY(found);
}

// No control shows a focus ring when the window opens; Tab then reaches the first one.
void TestMainWindow::startsWithoutAFocusedControl()
{
    const auto delegate = launch();
    MainWindow *window = delegate->mainWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *content = window->findChild<ContentView *>();
    QVERIFY(content);
    // At first the content view itself holds focus; one Tab must move it to a control that accepts
    // tab focus.
    QCOMPARE(QApplication::focusWidget(), content);
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != content);
    QCOMPARE(QApplication::focusWidget()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

void TestMainWindow::loginSheetFollowsTheSession()
{
    const auto delegate = launch();
    AuthToolModel &model = delegate->model();
    ContentView *content = delegate->mainWindow()->contentView();
    QVERIFY(!content->loginSheet());

    const QUrl login(QStringLiteral("https://halvra.example/login"));
    model.set(model.webAuthSession, WebAuthSession(login));
    // Setting a session opens a window-modal login sheet; QTRY is needed because the sheet may
    // appear only after the event loop runs.
    QTRY_VERIFY(content->loginSheet() && content->loginSheet()->isVisible());
    QPointer<QDialog> first = content->loginSheet();
    QCOMPARE(first->windowModality(), Qt::WindowModal);

    // The same session assigned again keeps the sheet; another one replaces it.
    model.set(model.webAuthSession, model.webAuthSession());
    // The short wait gives a wrongly replaced sheet time to appear before the pointer is compared.
    QTest::qWait(20);
    QCOMPARE(content->loginSheet(), first.data());
    model.set(model.webAuthSession, WebAuthSession(login));
    QTRY_VERIFY(content->loginSheet() && content->loginSheet() != first);
    // QPointer becomes null once the old dialog is deleted, so this checks the replaced sheet is
    // destroyed, not just hidden.
    QTRY_VERIFY(!first);

    // Cleared by the model: the sheet goes.
    model.set(model.webAuthSession, std::nullopt);
    QTRY_VERIFY(!content->loginSheet());

    // Closed by other means: the session is cleared, nothing else is said or called.
    model.set(model.webAuthSession, WebAuthSession(login));
    QTRY_VERIFY(content->loginSheet() && content->loginSheet()->isVisible());
    const QString banner = model.operationMessage();
    // Rejecting the dialog closes it without the model; the session must then be cleared while the
    // failure message stays unset and the banner text is unchanged.
    content->loginSheet()->reject();
    QTRY_VERIFY(!content->loginSheet());
    QVERIFY(!model.webAuthSession());
    QVERIFY(!model.activeWebAuthFailureMessage);
    QCOMPARE(model.operationMessage(), banner);
}

HALVRA_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
