// Memory of the login sheet: the tool's window opens its sheet through the model's
// webAuthSession on a loopback page and closes it again, 5 cycles, against a bare window
// that loads the web engine from the same plugin and shows the same page. Resident memory
// is summed over the process and the engine's helper processes. Goals: after each close
// within before-open + 250 MB and 1.1x of the bare window; no growth over 15 MB after
// cycle 2. Needs a display (xvfb-run -a) and, as root, QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox.
//
//   xvfb-run -a build/bench/bench_websheet

#include "model/AuthToolModel.h"
#include "platform/PathMonitor.h"
#include "service/WebAuthSession.h"
#include "ui/WebAreaFactory.h"
#include "ui/WebAreaLoader.h"
#include "ui/WebView.h"
#include "ui/pages/ContentView.h"
#include "ui/pages/WebAuthSheet.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Number of open-and-close cycles, for both the tool and the bare window.
constexpr int cycles = 5;

void wait(int ms)
{
    // A nested event loop, unlike a sleep, keeps timers, the page server's sockets and the web
    // engine's messages running during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any wait, so one that already holds returns at once.
    // Otherwise it is polled every 10 ms until more than ms have passed.
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        wait(10);
    }
    return true;
}

QString parentOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name in /proc/<pid>/stat is in parentheses and may hold spaces, so the fields
    // are split after the last ')'. For "12 (a b) S 7 …", skipping ") " leaves "S 7 …", and field
    // 1 is the parent pid "7".
    return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1));
}

qint64 residentKiBOf(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has exited, or any unreadable entry, counts as 0 KiB.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// This process and every process below it.
double residentMB()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    qint64 total = 0;
    // Every entry of /proc is tried. Names that are not processes have no readable stat, so
    // parentOf returns empty and the climb stops.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QString ancestor = pid;
        // Climbs at most 6 parent links. This process itself matches at once, and a helper counts
        // when it reaches this pid within those levels.
        for (int level = 0; level < 6 && !ancestor.isEmpty() && ancestor != self; ++level)
            ancestor = parentOf(ancestor);
        if (ancestor == self)
            total += residentKiBOf(pid);
    }
    // KiB divided by 1024, reported as MB.
    return double(total) / 1024.0;
}

// One small page on 127.0.0.1.
class PageServer final : public QTcpServer
{
public:
    PageServer()
    {
        // Each accepted socket gets its own handlers, and disconnected deletes it later, so
        // nothing outlives the exchange.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Nothing is answered until the request's blank line has arrived in the first
                    // 8192 buffered bytes. A request split over several reads waits for the later
                    // ones.
                    if (!socket->peek(8192).contains("\r\n\r\n"))
                        return;
                    socket->readAll();
                    const QByteArray body = "<html><body><h1>登录</h1><p>QR</p></body></html>";
                    // Content-Length is body.size(), the UTF-8 byte count, which is what HTTP
                    // counts. Connection: close lets the engine treat the page as complete when
                    // the socket closes.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Listening on loopback without a port takes any free one, which page() reads back through
        // serverPort().
        listen(QHostAddress::LocalHost);
    }
    QUrl page() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/login").arg(serverPort()));
    }
};

bool waitForLoaded(WebArea *area)
{
    bool loaded = false;
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 20 s. Each round asks the page once and waits up to 2 s for the answer.
    while (!loaded && clock.elapsed() < 20000) {
        bool answered = false;
        // The h1 test makes a blank page, or one still loading, count as not loaded even when
        // readyState is complete.
        area->evaluate(QStringLiteral("document.readyState === 'complete' && "
                                      "document.querySelector('h1') !== null"),
                       [&](const QVariant &value) {
                           loaded = value.toBool();
                           answered = true;
                       });
        waitFor([&] { return answered; }, 2000);
        if (!loaded)
            wait(50);
    }
    return loaded;
}

void settle()
{
    // Gives the engine and its helpers time to settle their memory before a sample.
    wait(1500);
}

struct Cycle
{
    double open = 0;
    double closed = 0;
};

struct Run
{
    double before = 0;
    // One entry per completed cycle, in order. The first three goals compare each closed value
    // against before.
    QList<Cycle> cycles;
};

Run runTool(const QUrl &page)
{
    AuthToolModel model(QUrl(QStringLiteral("https://127.0.0.1")),
                        platform::createSystemPathMonitor());
    ContentView content(model);
    content.resize(1160, 760);
    content.show();
    // The window is shown and settled before the baseline, so before already includes its first
    // paint.
    wait(300);
    settle();
    Run run;
    run.before = residentMB();
    for (int i = 0; i < cycles; ++i) {
        // Assigning a session makes the view open its login sheet. Assigning std::nullopt at the
        // close step removes it.
        model.set(model.webAuthSession, WebAuthSession(page));
        waitFor([&] { return content.loginSheet() != nullptr; }, 5000);
        auto *sheet = content.loginSheet()->findChild<WebAuthSheet *>();
        waitFor([&] { return sheet->webView()->webArea() != nullptr; }, 5000);
        // As root the engine starts only without its sandbox; the sheet then has no page.
        if (!sheet->webView()->webArea())
            qFatal("the web engine did not start (as root: QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox)");
        if (!waitForLoaded(sheet->webView()->webArea()))
            std::fprintf(stderr, "tool: page did not load in cycle %d\n", i + 1);
        settle();
        Cycle cycle;
        // Sampled with the page loaded and settled, so open includes the engine's helpers.
        cycle.open = residentMB();
        model.set(model.webAuthSession, std::nullopt);
        // The closed sample waits until the view no longer has a sheet, then settles.
        waitFor([&] { return content.loginSheet() == nullptr; }, 5000);
        settle();
        cycle.closed = residentMB();
        run.cycles.append(cycle);
    }
    return run;
}

Run runBare(const QUrl &page)
{
    QWidget window;
    window.resize(1160, 760);
    window.show();
    wait(300);
    settle();
    Run run;
    run.before = residentMB();
    WebAreaFactory *factory = WebAreaLoader::factory();
    // Without a plugin factory the run has no cycles, and report prints only the before line.
    if (!factory)
        return run;
    for (int i = 0; i < cycles; ++i) {
        auto *sheet = new QWidget(&window, Qt::Dialog);
        WebAreaSettings settings;
        // Uses the same profile path the loader gives, so the engine is configured as the tool's
        // sheet would be.
        settings.profilePath = WebAreaLoader::profilePath();
        auto area = factory->createWebArea(settings);
        area->widget()->setParent(sheet);
        area->widget()->resize(760, 620);
        sheet->resize(760, 680);
        sheet->show();
        area->load(page);
        if (!waitForLoaded(area.get()))
            std::fprintf(stderr, "bare: page did not load in cycle %d\n", i + 1);
        settle();
        Cycle cycle;
        cycle.open = residentMB();
        // The web area is destroyed before the sheet that holds its widget, the reverse of their
        // creation.
        area.reset();
        delete sheet;
        settle();
        cycle.closed = residentMB();
        run.cycles.append(cycle);
    }
    return run;
}

void report(const char *name, const Run &run)
{
    // %-5s pads the name to five columns, so the tool and bare lines align.
    std::printf("%-5s before %6.1f MB\n", name, run.before);
    for (int i = 0; i < run.cycles.size(); ++i)
        std::printf("%-5s cycle %d: open %6.1f MB, after close %6.1f MB\n", name, i + 1,
                    run.cycles[i].open, run.cycles[i].closed);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Anything the engine or the tool writes under HOME goes to a fresh directory that is removed
    // at exit.
    qputenv("HOME", home.path().toLocal8Bit());
    // Qt WebEngine requires shared OpenGL contexts to be set before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WebAreaLoader::setPluginDirectory(QStringLiteral(HALVRA_TOOL_BUNDLE) +
                                        QStringLiteral("/Contents/PlugIns"));
    // One loopback server serves either mode's page for the whole run.
    PageServer server;
    // The bare window first would leave the engine loaded for the tool: run the tool
    // unless asked for the bare window (one process per mode).
    const bool bare = argc > 1 && QByteArray(argv[1]) == "--bare";
    const Run run = bare ? runBare(server.page()) : runTool(server.page());
    report(bare ? "bare" : "tool", run);
    return 0;
}
