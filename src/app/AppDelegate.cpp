/*
 * Drives the process from start to event loop. main creates the application and its font, and run
 * hands off to the installer role when InstallerBootstrap takes over. Otherwise run makes sure one
 * tool runs per bundle, through InstanceChannel outside macOS, then builds the delegate, shows the
 * window and starts the model. Every platform request (launch finished, reopen, open URLs) ends in
 * the same pair, showMainWindow then bootstrapModelIfNeeded. The flag in the latter lets the
 * model's bootstrap run once, however many requests arrive.
 */
#include "app/AppDelegate.h"

#include "app/MainWindow.h"
#include "model/AuthToolModel.h"
#include "platform/InstanceChannel.h"
#include "platform/TerminationSignal.h"
#include "ui/Fonts.h"
#include "update/InstallerBootstrap.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcApp, "halvra.app")

namespace {

#ifdef Q_OS_MACOS
// The Dock's reopen and open requests arrive as application events there.
class ReopenFilter final : public QObject
{
public:
    // Parented to the delegate, so it is deleted along with it.
    explicit ReopenFilter(AppDelegate &delegate)
        : QObject(&delegate)
        , m_delegate(delegate)
    {}

    // Returns the base class's answer, which lets each event go on to its target, so the filter
    // only watches.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationActivate)
            m_delegate.applicationShouldHandleReopen();
        else if (event->type() == QEvent::FileOpen)
            m_delegate.openURLs({static_cast<QFileOpenEvent *>(event)->url().toString()});
        return QObject::eventFilter(watched, event);
    }

private:
    AppDelegate &m_delegate;
};
#endif

} // namespace

int AppDelegate::main(int &argc, char **argv)
{
    // The web view plugin needs shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    installApplicationFont();
    return run();
}

int AppDelegate::run()
{
    // True means this process took the installer role and relaunched, so the tool itself does not
    // start.
    if (InstallerBootstrap::installAndRelaunchIfNeeded())
        return 0;
    // Closing the window therefore leaves the event loop running; the quit action and a
    // termination signal end it.
    QApplication::setQuitOnLastWindowClosed(false);

#ifndef Q_OS_MACOS
    // A second start of the same bundle shows the running tool's window and ends.
    platform::InstanceChannel channel(platform::InstanceChannel::serverNameForCurrentProcess());
    if (channel.notifyRunningInstance())
        return 0;
    const bool listening = channel.listen();
    // Listening can fail when another start took the server name between the first notify and
    // listen, and a second notify then reaches that start. If both fail, the tool runs on without
    // taking reopen requests.
    if (!listening && channel.notifyRunningInstance())
        return 0;
#endif
    platform::quitOnTerminationSignal();

    AppDelegate delegate;
#ifdef Q_OS_MACOS
    qApp->installEventFilter(new ReopenFilter(delegate));
#else
    connect(&channel, &platform::InstanceChannel::reopenRequested, &delegate, [&delegate] {
        qCInfo(lcApp) << "a second start asked for the main window";
        delegate.applicationShouldHandleReopen();
    });
    if (listening)
        qCInfo(lcApp) << "taking reopen requests";
#endif
    delegate.showMainWindow();
    delegate.bootstrapModelIfNeeded();
    // Queued until the event loop runs. Its show and bootstrap repeat the two calls above, which
    // the lazy window and the flag make harmless.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    const int status = QApplication::exec();
    qCInfo(lcApp) << "quitting";
    return status;
}

AppDelegate::AppDelegate(std::unique_ptr<AuthToolModel> model, QObject *parent)
    : QObject(parent)
    , m_model(model ? std::move(model) : std::make_unique<AuthToolModel>())
{}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    showMainWindow();
    bootstrapModelIfNeeded();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    showMainWindow();
    bootstrapModelIfNeeded();
    return true;
}

// The URLs are not used; an open request only brings the window forward.
void AppDelegate::openURLs(const QStringList &)
{
    showMainWindow();
    bootstrapModelIfNeeded();
}

void AppDelegate::showMainWindow()
{
    // The window is built once, on first need, and reused after that.
    if (!m_mainWindow)
        m_mainWindow = std::make_unique<MainWindow>(*m_model);
    // Back on screen and in front, also from minimized or closed.
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void AppDelegate::bootstrapModelIfNeeded()
{
    // If bootstrap throws, the flag stays set and no later call retries it.
    if (m_hasBootstrapped)
        return;
    // Set first: whichever caller comes first starts the sequence, once.
    m_hasBootstrapped = true;
    m_model->bootstrap();
}
