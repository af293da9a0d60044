/*
 * Builds the main window around ContentView and keeps its frame across runs. The geometry is
 * stored in QSettings under a key that separates staging from production. It is restored over a
 * centred default at construction, and saved again after moves and resizes settle, on hide, on
 * quit and on destruction. A Ctrl+Q action gives the way to quit that closing the window does not.
 */
#include "app/MainWindow.h"

#include "core/Configuration.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "ui/pages/ContentView.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Moves and resizes restart the single-shot timer, so a drag writes the frame once, 500 ms after
// it stops.
constexpr int frameSaveDelayMs = 500;

QSettings frameSettings()
{
    return QSettings(QStringLiteral("Halvra"), authToolBundleId());
}

} // namespace

MainWindow::MainWindow(AuthToolModel &model, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(titleFor(platform::Bundle::mainInfo()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_contentView = new ContentView(model, this);
    layout->addWidget(m_contentView);
    setMinimumSize(ContentView::minimumFrame);
    resize(initialSize);

    // Without a Dock the tool still needs a way to end.
    auto *quit = new QAction(QStringLiteral("退出"), this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // Queued so the quit runs after the shortcut's handling has returned to the event loop.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    addAction(quit);

    // A frame saved in an earlier run replaces the centred one.
    centre();
    restoreFrame();

    m_frameSaveTimer.setSingleShot(true);
    m_frameSaveTimer.setInterval(frameSaveDelayMs);
    connect(&m_frameSaveTimer, &QTimer::timeout, this, &MainWindow::saveFrame);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveFrame);
}

MainWindow::~MainWindow()
{
    saveFrame();
}

QString MainWindow::titleFor(const QVariantMap &info)
{
    return platform::stringIn(info, QStringLiteral("CFBundleName")).value_or(managementToolName());
}

QString MainWindow::frameAutosaveName()
{
    return frameAutosaveName(isStagingManager());
}

QString MainWindow::frameAutosaveName(bool staging)
{
    return staging ? QStringLiteral("HalvraManagementToolStagingMainWindow")
                   : QStringLiteral("HalvraManagementToolMainWindow");
}

void MainWindow::saveFrame()
{
    // Stops a pending timed save, since this call already writes the current geometry.
    m_frameSaveTimer.stop();
    frameSettings().setValue(frameAutosaveName(), saveGeometry());
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Only while visible, so the resize and move made during construction, before show, schedule
    // no save.
    if (isVisible())
        m_frameSaveTimer.start();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_frameSaveTimer.start();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    saveFrame();
}

void MainWindow::centre()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window keeps its default position.
    if (!screen)
        return;
    // Centres a rect of the current size on the screen's available area. For example, a 1920×1040
    // area at the origin puts a 1160×760 window's top-left at about (380, 140).
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::restoreFrame()
{
    const QByteArray saved = frameSettings().value(frameAutosaveName()).toByteArray();
    // With nothing saved yet, the centred frame stays.
    if (!saved.isEmpty())
        restoreGeometry(saved);
}
