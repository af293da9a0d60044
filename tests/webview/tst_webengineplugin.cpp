// The real web view plugin and engine: fixture pages reached through a loopback proxy (so
// the engine sees the target host names), the one report over a redirect chain, the
// chrome-hiding style, an online page of the window on the service's site, the renderer's
// end, the engine loaded only with the first page, and a clean end on SIGTERM with the
// login sheet open. Run under Xvfb.

#include "SystemLog.h"
#include "TestHome.h"
#include "TestModel.h"

#include "platform/TerminationSignal.h"
#include "ui/WebAreaFactory.h"
#include "ui/WebAreaLoader.h"
#include "ui/WebView.h"
#include "ui/pages/OnlinePagePanel.h"
#include "ui/pages/WebAuthSheet.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Login provider host: the hop page's script sends the engine here, and the proxy answers any path
// on this host with the page titled "qr".
const QString provider = QStringLiteral(HALVRA_LOGIN_PROVIDER_DOMAIN);
const QString service = QStringLiteral(HALVRA_SERVICE_HOST);

// A page of the service's site as it is laid out there: a fixed header and a footer around
// the main part.
QByteArray sitePage(const QByteArray &main)
{
    // The div classes and the header's classes match the selectors in the style text that
    // chromeHidingStyle expects, and the 64px padding lets that test see it drop to 0px.
    return "<html><head></head><body><div class=\"flex min-h-screen flex-col\">"
           "<header class=\"fixed inset-x-0 top-0 z-50\">H</header>"
           "<main style=\"padding-top: 64px\">" +
           main + "</main><footer>F</footer></div></body></html>";
}

// A plain HTTP proxy on 127.0.0.1 that serves the fixture pages itself, by host and path.
class FixtureProxy final : public QTcpServer
{
public:
    // Every fixture request goes through this one server, and main writes its port into the
    // engine's proxy flag.
    FixtureProxy()
    {
        // A single newConnection signal can stand for several queued sockets, so the loop drains
        // all of them.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // answer runs again on each readyRead and returns early until the whole request
                // head has arrived.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one; if listening fails, initTestCase stops
        // the run through isListening.
        listen(QHostAddress::LocalHost);
    }

private:
    // Builds one reply per request from the host and path, then closes the connection.
    static void answer(QTcpSocket *socket)
    {
        // peek leaves the bytes buffered, so a partial head is read again on the next readyRead; a
        // head longer than 8192 bytes never matches and gets no answer.
        const QByteArray head = socket->peek(8192);
        if (!head.contains("\r\n\r\n"))
            return;
        // Consumes the request now that it is complete, so later data on this socket does not
        // start from the same head again.
        socket->readAll();
        const QUrl url(QString::fromLatin1(head.split(' ').value(1)));
        const QString where = url.host() + url.path();
        // Closing without a byte is the "no answer" row: the engine logs a start line but never
        // completes or reports.
        if (url.host() == QLatin1String("unreachable.test")) {
            socket->abort(); // no answer at all
            return;
        }
        QByteArray status = "200 OK";
        QByteArray location;
        QByteArray body;
        // Redirect chain: /start answers 302 to /hop, /hop's script replaces the location with the
        // provider's /qr, and the chain ends on the "qr" page.
        if (where == QLatin1String("elsewhere.test/start")) {
            status = "302 Found";
            location = "http://elsewhere.test/hop";
        } else if (where == QLatin1String("elsewhere.test/hop")) {
            body = "<html><body><script>location.replace('http://" + provider.toLatin1() +
                   "/qr')</script></body></html>";
        } else if (url.host() == provider) {
            body = "<html><head><title>qr</title></head><body>QR</body></html>";
        } else if (where == service + QLatin1String("/site")) {
            body = sitePage("M");
        } else if (where == service + QLatin1String("/pricing")) {
            body = sitePage("<a id=\"away\" href=\"http://elsewhere.test/plans\">plans</a>");
        } else if (where == service + QLatin1String("/links")) {
            body = "<html><head><title>links</title></head><body>"
                   "<a id=\"away\" href=\"http://elsewhere.test/away?code=1\">away</a>"
                   "<a id=\"window\" target=\"_blank\" href=\"http://elsewhere.test/new\">new</a>"
                   "<a id=\"mail\" href=\"mailto:someone@elsewhere.test\">mail</a>"
                   "<a id=\"own\" href=\"/site\">own</a></body></html>";
        } else if (where == service + QLatin1String("/styled")) {
            // The page already holds an element with the style's id, so the chrome-hiding row
            // expects one such element with empty text, not a second one.
            body = "<html><head><style id=\"halvra-desktop-shell-style\"></style></head>"
                   "<body>S</body></html>";
        } else {
            // Any other address, such as /missing, gets a 404 with a body; the engine still
            // completes that load, and the test expects one report.
            status = "404 Not Found";
            body = "<html><body>missing</body></html>";
        }
        // Content-Length and "Connection: close" let the engine take the body as whole;
        // disconnectFromHost writes out what is queued before closing, and the disconnected signal
        // then deletes the socket.
        QByteArray reply = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\n";
        if (!location.isEmpty())
            reply += "Location: " + location + "\r\n";
        reply += "Content-Length: " + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
        socket->write(reply);
        socket->disconnectFromHost();
    }
};

// Put the proxy's port into the engine's flags before the application object exists.
FixtureProxy *proxy = nullptr;

// The engine's renderers: forked (not started) by its zygote, so they carry the zygote's
// command line, one level further below this process than the zygote itself.
int rendererCount()
{
    // Returns the parent pid from /proc/<pid>/stat, or an empty string if the process has gone.
    // For "123 (Qt Web Engine) S 45 …", the text after the last ')' plus 2 is "S 45 …", and field
    // 1 is "45".
    const auto parentOf = [](const QString &pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold spaces: the fields after it are fixed.
        return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1));
    };
    // Pid of this test process, the root that each engine process's ancestry walk must reach.
    const QString self = QString::number(QCoreApplication::applicationPid());
    int count = 0;
    // Non-numeric entries in /proc have no cmdline file, or one without the engine's name, so the
    // checks below skip them.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // cmdline holds the NUL-separated arguments, and contains() matches the program name
        // anywhere in them.
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("QtWebEngineProcess"))
            continue;
        // depth counts the steps from the process to the current ancestor; the walk stops after at
        // most 4 steps, at a missing parent, or at this process.
        QString ancestor = parentOf(pid);
        int depth = 1;
        while (depth < 4 && !ancestor.isEmpty() && ancestor != self) {
            ancestor = parentOf(ancestor);
            ++depth;
        }
        // Only depth 2 counts. Renderer R with parent zygote Z, whose parent is this process: Z at
        // depth 1, then self at depth 2, so R is counted. Z itself reaches self at depth 1 and is
        // not counted.
        if (ancestor == self && depth == 2)
            ++count;
    }
    return count;
}

// Runs the script through the view's web area and spins the event loop until the callback delivers
// a value. After 10 s it returns a marker string instead, which will not equal any expected value.
QVariant evaluate(WebView &view, const QString &script)
{
    QVariant result;
    bool done = false;
    view.webArea()->evaluate(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("(no answer)");
    return result;
}

// The addresses handed to the default browser.
class BrowserCatcher final : public QObject
{
    Q_OBJECT

public:
    // Routes http and mailto opens from QDesktopServices to the slots named here instead of a real
    // browser; the names must match the slot names exactly.
    BrowserCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "openMail");
    }
    // Removing the handlers keeps them from reaching a deleted object once a test case ends.
    ~BrowserCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }
    // Addresses in the order they were opened; tests compare the whole list.
    QList<QUrl> urls;
    int mail = 0;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
    void openMail(const QUrl &) { ++mail; }
};

} // namespace

class WebEnginePluginTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // main sets up the proxy before qExec, so a null pointer or a server that is not listening
        // stops every case here.
        QVERIFY(proxy && proxy->isListening());
        // The web area plugin is loaded from the built tool bundle, the same one that ships.
        WebAreaLoader::setPluginDirectory(QStringLiteral(HALVRA_TOOL_BUNDLE) +
                                          QStringLiteral("/Contents/PlugIns"));
    }

    // Building a view alone must not bring in the engine; showing it creates the web area, and
    // only then is the engine expected in place.
    void noEngineBeforeTheFirstPage()
    {
        WebView view(QUrl(QStringLiteral("http://elsewhere.test/none")));
        QVERIFY(!webEngineMapped());
        view.show();
        QVERIFY(view.webArea());
        QVERIFY(webEngineMapped());
    }

    // The overlay covers the sheet until the redirect chain lands on the provider page, and after
    // that overlay() returns null.
    void sheetShowsTheOverlayThenThePage()
    {
        int reports = 0;
        WebAuthSheet sheet(WebAuthSession(QUrl(QStringLiteral("http://elsewhere.test/start"))), {},
                           {}, nullptr, 60s);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.overlay() && sheet.overlay()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(sheet.hasLanded(), 20000);
        QVERIFY(!sheet.overlay());
        QVERIFY(sheet.webView()->coordinator().hasReportedTarget());
        Q_UNUSED(reports)
    }

    // The chain start → 302 → hop → script → provider /qr must give exactly one report, from the
    // final "qr" page.
    void oneReportOverARedirectChain()
    {
        int reports = 0;
        WebView view(QUrl(QStringLiteral("http://elsewhere.test/start")), false, {},
                     [&reports] { ++reports; });
        view.resize(400, 300);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 20000);
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("qr"));
        // Another target page into the same view: no second report.
        view.updateView(QUrl(QStringLiteral("http://%1/site").arg(service)),
                        [&reports] { ++reports; });
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("location.pathname")).toString(),
                                  QStringLiteral("/site"), 20000);
        // Time for a second report, which must not come, after the view moved on to /site.
        QTest::qWait(300);
        QCOMPARE(reports, 1);
    }

    // The logged addresses leave out the query, so "?token=T" does not show up in the expected
    // lines. A 404 still completes with one report, while an aborted connection logs only the
    // start and reports nothing.
    void navigationOutcomes_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("reports");
        const QString start = QStringLiteral("[Halvra] WebAuth nav start: ");
        const QUrl missing(QStringLiteral("http://%1/missing?token=T").arg(service));
        QTest::newRow("HTTP error answer")
            << missing
            << QStringList{start + "http://" + service + "/missing",
                           "[Halvra] WebAuth nav complete: http://" + service + "/missing"}
            << 1;
        const QUrl unreachable(QStringLiteral("http://unreachable.test/x"));
        QTest::newRow("no answer")
            << unreachable << QStringList{start + "http://unreachable.test/x"} << 0;
    }

    void navigationOutcomes()
    {
        QFETCH(QUrl, url);
        QFETCH(QStringList, lines);
        QFETCH(int, reports);
        SystemLog log;
        int reported = 0;
        WebView view(url, false, {}, [&reported] { ++reported; });
        view.resize(400, 300);
        view.show();
        // Waits until at least the expected number of lines exists, then compares the whole list
        // below so that extra lines also fail the case.
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().size() >= lines.size(), 20000);
        QTest::qWait(3000); // time for a line that must not come
        QCOMPARE(log.lines(), lines);
        QCOMPARE(reported, reports);
    }

    // hides is the view's second argument; styles is how many elements carry the style id; an
    // empty headerDisplay marks the row whose page already has the element.
    void chromeHidingStyle_data()
    {
        QTest::addColumn<bool>("hides");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("styles");
        QTest::addColumn<QString>("headerDisplay");
        QTest::newRow("hidden") << true << "/site" << 1 << "none";
        QTest::newRow("kept") << false << "/site" << 0 << "block";
        QTest::newRow("id already there") << true << "/styled" << 1 << QString();
    }

    void chromeHidingStyle()
    {
        QFETCH(bool, hides);
        QFETCH(QString, path);
        QFETCH(int, styles);
        QFETCH(QString, headerDisplay);
        const QUrl url(QStringLiteral("http://%1%2").arg(service, path));
        int reports = 0;
        WebView view(url, hides, {}, [&reports] { ++reports; });
        view.resize(400, 300);
        view.show();
        // The report comes with the loaded page, so the scripts below run against the target
        // document.
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 20000);
        // The script runs at document ready: wait for its style, then a little longer for a
        // second one that must not come.
        const auto styleCount = [&view] {
            return evaluate(view, QStringLiteral("document.querySelectorAll("
                                                 "'#halvra-desktop-shell-style').length"))
                .toInt();
        };
        // Waiting with >= first and comparing exactly after 200 ms catches a duplicated style as
        // well as a missing one.
        QTRY_VERIFY_WITH_TIMEOUT(styleCount() >= styles, 20000);
        QTest::qWait(200);
        QCOMPARE(styleCount(), styles);
        // On the pre-styled page the existing element must keep its empty text, so nothing was
        // written into it.
        if (headerDisplay.isEmpty()) {
            QCOMPARE(evaluate(view, QStringLiteral("document.getElementById("
                                                   "'halvra-desktop-shell-style').textContent"))
                         .toString(),
                     QString());
            return;
        }
        QCOMPARE(evaluate(view, QStringLiteral("getComputedStyle(document.querySelector("
                                               "'header')).display"))
                     .toString(),
                 headerDisplay);
        // With hiding off, the header keeps its "block" display, and no style text is there to
        // check.
        if (!hides)
            return;
        // The selectors follow the layout of sitePage, so a change to either one breaks this
        // comparison.
        QCOMPARE(
            evaluate(view, QStringLiteral("document.getElementById("
                                          "'halvra-desktop-shell-style').textContent"))
                .toString(),
            QStringLiteral(
                "body > div.flex.min-h-screen.flex-col > header.fixed.inset-x-0.top-0.z-50 "
                "{ display: none !important; }\n"
                "body > div.flex.min-h-screen.flex-col > footer { display: none !important; }\n"
                "body > div.flex.min-h-screen.flex-col > main { padding-top: 0 !important; }\n"
                "body { background: #f6f8fb !important; }"));
        QCOMPARE(evaluate(view, QStringLiteral("getComputedStyle(document.querySelector("
                                               "'footer')).display"))
                     .toString(),
                 QStringLiteral("none"));
        QCOMPARE(evaluate(view, QStringLiteral("getComputedStyle(document.querySelector("
                                               "'main')).paddingTop"))
                     .toString(),
                 QStringLiteral("0px"));
        // #f6f8fb reads back as rgb(246, 248, 251): f6 = 246, f8 = 248, fb = 251.
        QCOMPARE(evaluate(view, QStringLiteral("getComputedStyle(document.body).backgroundColor"))
                     .toString(),
                 QStringLiteral("rgb(246, 248, 251)"));
    }

    // A view scoped to the service: links elsewhere and new windows go to the default
    // browser, other schemes nowhere, the service's own links stay in the view.
    void scopedViewHandsOtherHostsToTheBrowser()
    {
        BrowserCatcher browser;
        int reports = 0;
        WebView view(QUrl(QStringLiteral("http://%1/links").arg(service)), true, {},
                     [&reports] { ++reports; });
        // Only this host counts as in scope; links to any other host go to the default browser.
        view.setNavigationScope(service);
        view.resize(400, 300);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 20000);
        // Clicked in this order, so the browser list must read away, then window; the mail click
        // must reach nothing.
        for (const char *id : {"away", "window", "mail"})
            evaluate(
                view,
                QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
        QTRY_COMPARE_WITH_TIMEOUT(browser.urls.size(), 2, 10000);
        // Time for the mailto link, which must not reach the mail handler.
        QTest::qWait(500); // time for the mail link, which must not come
        QCOMPARE(browser.urls,
                 (QList<QUrl>{QUrl(QStringLiteral("http://elsewhere.test/away?code=1")),
                              QUrl(QStringLiteral("http://elsewhere.test/new"))}));
        QCOMPARE(browser.mail, 0);
        // Handing the links to the browser must leave the view on its own page.
        QCOMPARE(evaluate(view, QStringLiteral("location.pathname")).toString(),
                 QStringLiteral("/links"));
        // A relative link on the service's own host stays in the view and moves it to /site, with
        // no new browser address.
        evaluate(view, QStringLiteral("document.getElementById('own').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("location.pathname")).toString(),
                                  QStringLiteral("/site"), 20000);
        QCOMPARE(browser.urls.size(), 2);
    }

    // The plan page as the window shows it: the real engine inside the panel's frame, the
    // site's header and footer hidden on its background, and a link to another host handed
    // to the default browser while the view stays.
    void onlinePageOnTheServiceSite()
    {
        BrowserCatcher browser;
        // The model points at the service host through the proxy, so the panel's plan page is
        // served by the fixture /pricing page.
        TestModel test(QUrl(QStringLiteral("http://%1").arg(service)));
        OnlinePagePanel panel(*test.model, QStringLiteral("服务方案"), QString(),
                              OnlineDestination::servicePlanEntries());
        panel.resize(900, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        WebView &view = *panel.webView();
        QVERIFY(view.webArea());
        // The engine widget has to sit inside the panel's frame, not in a window of its own.
        QVERIFY(panel.isAncestorOf(view.webArea()->widget()));
        QVERIFY(view.webArea()->widget()->isVisible());
        // Both parts go in one string, so the wait ends only on the completed /pricing document.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(view, QStringLiteral("document.readyState + ' ' + location.pathname"))
                .toString(),
            QStringLiteral("complete /pricing"), 20000);
        // The style goes in at document ready.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(view, QStringLiteral("getComputedStyle(document.querySelector('header'))"
                                          ".display + ' ' + getComputedStyle(document."
                                          "querySelector('footer')).display"))
                .toString(),
            QStringLiteral("none none"), 20000);
        QCOMPARE(evaluate(view, QStringLiteral("getComputedStyle(document.body).backgroundColor"))
                     .toString(),
                 QStringLiteral("rgb(246, 248, 251)"));

        // The pricing page's only link points to another host.
        evaluate(view, QStringLiteral("document.getElementById('away').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.urls, (QList<QUrl>{QUrl(QStringLiteral("http://elsewhere.test/plans"))}),
            10000);
        // Time for the view to follow the link as well, which it must not do.
        QTest::qWait(300); // time for the view to follow, which it must not
        QCOMPARE(evaluate(view, QStringLiteral("location.host + location.pathname")).toString(),
                 service + QStringLiteral("/pricing"));
        QCOMPARE(browser.urls.size(), 1);
    }

    void rendererGoneSoonAfterClosing()
    {
        // Held in a unique_ptr, so the view can be destroyed at a chosen point while the process
        // keeps running.
        auto view = std::make_unique<WebView>(QUrl(QStringLiteral("http://%1/site").arg(service)));
        int reports = 0;
        // The constructor got no report callback, so the same address is loaded again with one.
        view->updateView(view->url(), [&reports] { ++reports; });
        view->show();
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 20000);
        // Makes sure a renderer existed, so the count of zero below proves the view took it away.
        QTRY_VERIFY_WITH_TIMEOUT(rendererCount() > 0, 20000);
        view.reset();
        // Gone with the view, not kept until the process ends.
        QTRY_COMPARE_WITH_TIMEOUT(rendererCount(), 0, 20000);
    }

    // Runs this same binary as a child that opens the login sheet, then sends SIGTERM and expects
    // normal exit with code 0.
    void sigtermWithTheSheetOpenEndsCleanly()
    {
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVRA_SHEET_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        // Each read returns only new bytes, so the output is built up; the wait also ends if the
        // child exits before landing.
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += child.readAllStandardOutput()).contains("sheet landed") ||
                child.state() != QProcess::Running,
            30000);
        // A child that died shows the last 2000 bytes of its output in the failure message.
        QVERIFY2(child.state() == QProcess::Running, output.right(2000).constData());
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

// The child of the SIGTERM case: the login sheet on a real page, until SIGTERM.
static int runSheetChild(int argc, char **argv)
{
    // Runs with the flags inherited from the parent's environment, proxy port included, since
    // main's qputenv has changed the environment before the child starts.
    QApplication app(argc, argv);
    // Set up before the sheet and exec, so the parent's SIGTERM is expected to end the event loop
    // and give exit code 0.
    platform::quitOnTerminationSignal();
    WebAreaLoader::setPluginDirectory(QStringLiteral(HALVRA_TOOL_BUNDLE) +
                                      QStringLiteral("/Contents/PlugIns"));
    WebAuthSheet sheet(WebAuthSession(QUrl(QStringLiteral("http://elsewhere.test/start"))), {}, {},
                       nullptr, 60s);
    sheet.show();
    // Checks every 50 ms, prints the line once, flushes it through the pipe at once, and stops.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (sheet.hasLanded()) {
            fprintf(stdout, "sheet landed\n");
            fflush(stdout);
            poll.stop();
        }
    });
    poll.start(50);
    return app.exec();
}

// TestHome comes first for both the test run and the child; the attribute has to be set before any
// QApplication exists.
int main(int argc, char **argv)
{
    TestHome home;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The child branch comes before the proxy is created, so the child starts no server of its own
    // and uses the parent's port from its flags.
    if (qEnvironmentVariableIsSet("HALVRA_SHEET_CHILD"))
        return runSheetChild(argc, argv);
    QApplication app(argc, argv);
    // The engine reads its flags when it starts, with the first page: the proxy listens
    // by then, and the SIGTERM child inherits the same flags.
    auto server = std::make_unique<FixtureProxy>();
    proxy = server.get();
    const QByteArray flags =
        qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
        " --proxy-server=http://127.0.0.1:" + QByteArray::number(server->serverPort());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    WebEnginePluginTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_webengineplugin.moc"
