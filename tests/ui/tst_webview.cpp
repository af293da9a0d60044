// The embedded web view's own logic on a fake page: the target-host rule, the system-log
// lines, the one report per view, loads on update, and the login sheet around it.

#include "FakeWebArea.h"
#include "SystemLog.h"
#include "TestHome.h"

#include "core/FileLayout.h"
#include "ui/WebView.h"
#include "ui/pages/WebAuthSheet.h"

#include <QLabel>
#include <QPushButton>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Both hosts come from build-time definitions, so every test below follows whatever provider and
// service the build is configured with.
const QString provider = QStringLiteral(HALVRA_LOGIN_PROVIDER_DOMAIN);
const QString service = QStringLiteral(HALVRA_SERVICE_HOST);

} // namespace

class WebViewTest final : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase; the tests read its made counter to see when a page is created and
    // its last pointer to reach the newest page.
    FakeWebAreaFactory *m_pages = nullptr;

    // A shown view on a fake page.
    FakeWebArea *show(WebView &view)
    {
        view.show();
        // The page exists only after the first show, and the cast holds because every page comes
        // from the fake factory.
        auto *page = static_cast<FakeWebArea *>(view.webArea());
        return page;
    }

private Q_SLOTS:
    // Must run before any view is shown, since every cast to FakeWebArea in the tests relies on
    // pages coming from this factory.
    void initTestCase() { m_pages = &FakeWebAreaFactory::install(); }

    void targetDomainsAreTheConfiguredOnes()
    {
        // Order counts: the provider comes before the service.
        QCOMPARE(WebView::targetDomains(), (QStringList{provider, service}));
    }

    // Matching ignores letter case and a trailing dot and accepts sub-domains at any depth, but
    // the target must be the real host and must sit on a dot boundary.
    void isTargetHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("target");
        QTest::newRow("service") << "https://" + service + "/pricing" << true;
        QTest::newRow("provider") << "https://" + provider + "/qr" << true;
        QTest::newRow("capitals") << "https://" + service.toUpper() + "/x" << true;
        QTest::newRow("trailing dot") << "https://" + service + "./x" << true;
        QTest::newRow("staging sub-domain") << "https://staging." + service << true;
        QTest::newRow("deep sub-domain") << "https://a.b.c." + provider + "/x" << true;
        // "evil" plus the service name ends with the target text but has no dot before it, so it
        // is rejected.
        QTest::newRow("bare suffix") << "https://evil" + service + "/x" << false;
        QTest::newRow("target as a path") << "https://evil.test/" + service << false;
        // Everything before the @ is the user part, so the real host is evil.test.
        QTest::newRow("target as user part") << "https://" + service + "@evil.test/" << false;
        QTest::newRow("target as a parent") << "https://" + service + ".evil.test/" << false;
        // A file URL has no host, so there is nothing to match.
        QTest::newRow("no host") << "file:///" + service << false;
        QTest::newRow("not a URL") << "https://exa mple" << false;
        QTest::newRow("empty") << QString() << false;
    }

    void isTargetHost()
    {
        QFETCH(QString, url);
        QFETCH(bool, target);
        QCOMPARE(WebView::Coordinator::isTargetHost(url), target);
    }

    // The scope host here is 127.0.0.1. Its own pages and the target domains stay in the view over
    // http or https. Any other scheme goes out, even on the same host, and so does any other host.
    void staysInView_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("stays");
        QTest::newRow("the service's own host") << "https://127.0.0.1:8443/pricing" << true;
        QTest::newRow("a target domain") << "https://" + service + "/settings" << true;
        QTest::newRow("the login provider") << "https://" + provider + "/qr" << true;
        QTest::newRow("plain http of a target") << "http://" + service + "/x" << true;
        QTest::newRow("another host") << "https://elsewhere.test/x" << false;
        // The scope host must match the whole host, not just its first labels.
        QTest::newRow("host as a sub-domain elsewhere") << "https://127.0.0.1.evil.test/" << false;
        QTest::newRow("another scheme on the host") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("mail") << "mailto:a@" + service << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,x" << false;
    }

    void staysInView()
    {
        QFETCH(QString, url);
        QFETCH(bool, stays);
        // The second argument is the scope host for the view.
        QCOMPARE(WebView::Coordinator::staysInView(QUrl(url), QStringLiteral("127.0.0.1")), stays);
    }

    void scopedViewHandsItsPageTheScope()
    {
        // The scope is set before show because the page, and its settings, are only made on the
        // first show.
        WebView view(QUrl(QStringLiteral("https://127.0.0.1/pricing")), true);
        view.setNavigationScope(QStringLiteral("127.0.0.1"));
        view.show();
        FakeWebArea *area = m_pages->last;
        // A scoped view fills in both hooks, so the page can ask whether a link stays and send the
        // others out.
        QVERIFY(area && area->settings.staysInView && area->settings.openElsewhere);
        QVERIFY(area->settings.staysInView(QUrl(QStringLiteral("https://127.0.0.1/settings"))));
        QVERIFY(!area->settings.staysInView(QUrl(QStringLiteral("https://elsewhere.test/"))));
        // Without a scope the page may go anywhere, as the login sheet's does.
        WebView free(QUrl(QStringLiteral("https://127.0.0.1/pricing")));
        free.show();
        // No scope means no staysInView hook at all, not one that accepts every URL.
        QVERIFY(!m_pages->last->settings.staysInView);
    }

    // Each event writes exactly one prefixed line. User part, query and fragment are stripped, and
    // a port is kept. A missing URL prints "(nil)" on start but nothing after the prefix on
    // finish. A failure logs its message.
    void logLines_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("line");
        const QString start = QStringLiteral("[Halvra] WebAuth nav start: ");
        const QString complete = QStringLiteral("[Halvra] WebAuth nav complete: ");
        QTest::newRow("start, plain")
            << "start" << QUrl("https://a.test:8443/login") << start + "https://a.test:8443/login";
        QTest::newRow("start, user part, query, fragment")
            << "start" << QUrl("https://user:pw@a.test/cb?code=SECRET&state=1#tok=T")
            << start + "https://a.test/cb";
        QTest::newRow("start without URL") << "start" << QUrl() << start + "(nil)";
        QTest::newRow("finish, query")
            << "finish" << QUrl("https://a.test/p/q?token=abc") << complete + "https://a.test/p/q";
        QTest::newRow("finish without URL") << "finish" << QUrl() << complete;
        QTest::newRow("failed") << "fail" << QUrl()
                                << "[Halvra] WebAuth nav failed (suppressed from UI): 页面出错";
    }

    void logLines()
    {
        QFETCH(QString, event);
        QFETCH(QUrl, url);
        QFETCH(QString, line);
        SystemLog log;
        // An empty callback is enough because only the log lines are checked.
        WebView::Coordinator coordinator({});
        if (event == QLatin1String("start"))
            coordinator.navigationStarted(url);
        else if (event == QLatin1String("finish"))
            coordinator.navigationFinished(url);
        else
            coordinator.navigationFailed(QStringLiteral("页面出错"));
        QCOMPARE(log.lines(), QStringList{line});
    }

    // A target report goes to the callback held at the moment a target page finishes. Here the
    // callback is swapped before any target finish, so only the second one runs, and only once.
    void oneReportPerViewToTheNewestCallback()
    {
        int first = 0;
        int second = 0;
        WebView view(QUrl("https://" + provider + "/login"), false, {}, [&first] { ++first; });
        FakeWebArea *page = show(view);
        QVERIFY(page);
        page->start(QUrl("https://" + provider + "/login"));
        // Starting a target URL and finishing a non-target one both leave the report unused.
        page->finish(QUrl("https://elsewhere.test/"));
        QVERIFY(!view.coordinator().hasReportedTarget());
        // Passing the current URL replaces the callback without reloading the page.
        view.updateView(view.url(), [&second] { ++second; });
        page->finish(QUrl("https://" + provider + "/qr"));
        page->finish(QUrl("https://" + service + "/done"));
        // The later target finish and the failure find the report already used.
        page->fail(QStringLiteral("x"));
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        // Loading another URL into the same view does not arm it again.
        view.updateView(QUrl("https://" + service + "/other"), [&second] { ++second; });
        page->finish(QUrl("https://" + service + "/other"));
        QCOMPARE(second, 1);
    }

    // With no callback, the first target finish still uses up the report, so a callback installed
    // afterwards never runs.
    void viewWithoutCallbackStillUsesUpItsReport()
    {
        WebView view(QUrl("https://" + service + "/pricing"), true);
        FakeWebArea *page = show(view);
        page->finish(QUrl("https://" + service + "/pricing"));
        QVERIFY(view.coordinator().hasReportedTarget());
        int called = 0;
        view.updateView(view.url(), [&called] { ++called; });
        page->finish(QUrl("https://" + service + "/pricing"));
        QCOMPARE(called, 0);
    }

    // The page is created on the first show, not before. It loads the current URL once, reloads
    // only when the URL changes, and is kept across hide and show.
    void pageIsMadeWhenFirstShownAndLoadsOnlyChangedURLs()
    {
        const QUrl first("https://" + service + "/settings/billing");
        const QUrl second("https://" + service + "/settings/credits");
        const int made = m_pages->made;
        WebView view(first, true);
        // An update before show just records the URL, so the later show loads it once rather than
        // twice.
        view.updateView(first);
        QCOMPARE(m_pages->made, made); // nothing before it is shown
        FakeWebArea *page = show(view);
        QCOMPARE(m_pages->made, made + 1);
        QCOMPARE(page->loads, QList<QUrl>{first});
        // A true second constructor argument installs the chrome-hiding script, run when the
        // document is ready.
        QCOMPARE(page->settings.documentReadyScript, WebView::websiteChromeHidingScript());
        view.updateView(first);
        QCOMPARE(page->loads.size(), 1);
        view.updateView(second);
        view.updateView(second);
        QCOMPARE(page->loads, (QList<QUrl>{first, second}));
        // requestedURL follows the latest update.
        QCOMPARE(view.coordinator().requestedURL, second);
        view.hide();
        view.show();
        QCOMPARE(m_pages->made, made + 1);
    }

    void noScriptWithoutHiding()
    {
        WebView view(QUrl("https://" + provider + "/"), false);
        // With false there is no script at all.
        QVERIFY(show(view)->settings.documentReadyScript.isEmpty());
    }

    void profileFolderIsPrivate()
    {
        WebView view(QUrl("https://" + service + "/"));
        const QString path = show(view)->settings.profilePath;
        // The browser profile lives in the WebView folder under the manager support directory.
        QCOMPARE(path, managerSupportDir() + QStringLiteral("/WebView"));
        // Zero-initialized so the check reads a clean struct.
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Masking with 0777 keeps only the permission bits, which must be owner-only read, write
        // and enter.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    // The script must carry the style element's id and the exact CSS text. The doubled backslash
    // means the script itself contains a \n escape inside its string literal, which ends at the
    // final quote.
    void chromeHidingScriptText()
    {
        const QString &script = WebView::websiteChromeHidingScript();
        QVERIFY(script.contains(QStringLiteral("'halvra-desktop-shell-style'")));
        QVERIFY(script.contains(QStringLiteral(
            "body > div.flex.min-h-screen.flex-col > header.fixed.inset-x-0.top-0.z-50 { "
            "display: none !important; }\\nbody > div.flex.min-h-screen.flex-col > footer { "
            "display: none !important; }\\nbody > div.flex.min-h-screen.flex-col > main { "
            "padding-top: 0 !important; }\\nbody { background: #f6f8fb !important; }'")));
    }

    // --- the login sheet ---

    void sheetTextsAndSize()
    {
        WebAuthSheet sheet(WebAuthSession(QUrl("https://" + provider + "/login")), {}, {});
        sheet.show();
        QStringList texts;
        // The expected list depends on the order findChildren returns the labels.
        for (QLabel *label : sheet.findChildren<QLabel *>())
            texts.append(label->text());
        QCOMPARE(
            texts,
            (QStringList{QStringLiteral("Halvra 登录授权"), QStringLiteral("正在打开微信登录页…"),
                         QStringLiteral("如果长时间未出现二维码，请检查网络或代理后重试。")}));
        QCOMPARE(sheet.findChild<QPushButton *>()->text(), QStringLiteral("关闭"));
        // The web view and the overlay share one size, so the overlay covers the page exactly.
        QCOMPARE(sheet.webView()->size(), WebAuthSheet::pageSize);
        QCOMPARE(sheet.overlay()->size(), WebAuthSheet::pageSize);
        QVERIFY(sheet.overlay()->isVisible());
        // Showing the sheet loads the session URL exactly once.
        QCOMPARE(static_cast<FakeWebArea *>(sheet.webView()->webArea())->loads,
                 QList<QUrl>{QUrl("https://" + provider + "/login")});
    }

    // Each press calls onClose once. Pressing close does not hide the sheet, does not count as a
    // failure and does not land it.
    void closeCallsOnClosePerPress()
    {
        int closes = 0;
        int failures = 0;
        WebAuthSheet sheet(
            WebAuthSession(QUrl("https://" + provider + "/")), [&closes] { ++closes; },
            [&failures](const QString &) { ++failures; });
        sheet.show();
        QPushButton *close = sheet.findChild<QPushButton *>();
        close->click();
        close->click();
        QCOMPARE(closes, 2);
        QCOMPARE(failures, 0);
        QVERIFY(sheet.isVisible());
        QVERIFY(!sheet.hasLanded());
    }

    void overlayGoesAtTheTargetReportOrAfterTheWait_data()
    {
        QTest::addColumn<bool>("report");
        QTest::addColumn<int>("waitMs");
        // With a report, a wait far longer than the steps before it: a busy machine must not
        // end it first.
        QTest::newRow("target page finished") << true << 5000;
        // Without a report, the sheet lands only when this shorter wait ends.
        QTest::newRow("no target page") << false << 600;
    }

    void overlayGoesAtTheTargetReportOrAfterTheWait()
    {
        QFETCH(bool, report);
        QFETCH(int, waitMs);
        // The last argument is how long the overlay may stay before the sheet lands anyway.
        WebAuthSheet sheet(WebAuthSession(QUrl("https://" + provider + "/")), {}, {}, nullptr,
                           std::chrono::milliseconds(waitMs));
        QElapsedTimer clock;
        clock.start();
        sheet.show();
        auto *page = static_cast<FakeWebArea *>(sheet.webView()->webArea());
        // A non-target page finishing lands nothing, in either row.
        page->finish(QUrl("https://elsewhere.test/"));
        if (report) {
            // 100 ms is far inside the 5000 ms wait, so the overlay must still be up.
            QTest::qWait(100);
            QVERIFY(!sheet.hasLanded());
            QVERIFY(sheet.overlay());
            page->finish(QUrl("https://" + provider + "/qr"));
            // The target finish lands the sheet at once and removes the overlay, without waiting
            // for the timer.
            QVERIFY(sheet.hasLanded());
            QVERIFY(!sheet.overlay());
        } else {
            // Not at the other page's report: only once the wait is over.
            QTRY_VERIFY_WITH_TIMEOUT(sheet.hasLanded(), 10000);
            // The 10 ms slack covers timer coarseness. Landing earlier would mean the other page's
            // finish had ended the wait.
            QVERIFY(clock.elapsed() >= waitMs - 10);
            QVERIFY(!sheet.overlay());
        }
        // The end of the wait, or a later report, changes nothing more.
        QTest::qWait(int(std::max<qint64>(0, waitMs + 100 - clock.elapsed())));
        page->finish(QUrl("https://" + provider + "/qr"));
        QVERIFY(sheet.hasLanded());
    }

    // Two sheets on the same login URL share nothing: the second gets its own page and starts with
    // an overlay and no landing.
    void newSessionGetsAFreshOverlay()
    {
        const QUrl login("https://" + provider + "/same");
        // The 50 ms wait lets the first sheet land quickly without a report.
        WebAuthSheet first(WebAuthSession(login), {}, {}, nullptr, 50ms);
        first.show();
        QTRY_VERIFY(first.hasLanded());
        WebAuthSheet second(WebAuthSession(login), {}, {}, nullptr, 50ms);
        second.show();
        QVERIFY(!second.hasLanded());
        QVERIFY(second.overlay());
        QVERIFY(second.webView()->webArea() != first.webView()->webArea());
    }
};

// This line expands into the test program's main. The moc include after it is needed because the
// Q_OBJECT class is declared in this .cpp file.
HALVRA_TEST_GUI_MAIN(WebViewTest)
#include "tst_webview.moc"
