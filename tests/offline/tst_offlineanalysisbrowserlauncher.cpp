/*
 * Tests the launcher that serves the installed offline analysis over loopback HTTP and hands the
 * page's address to a browser. Most tests inject the browser as a callback that gets the address
 * and returns whether the handing-out worked. One test uses the default path instead, where a
 * recording shell script set as $BROWSER stands in for the browser. The tests cover the 1.1.2
 * version floor and the message shown below it, the address format and the page it serves,
 * reopening, and a failing browser call. Reopening must start a new server and stop the old one
 * only after the new address went out. init empties the support folder and the record file before
 * each test.
 */
#include "AwaitTask.h"
#include "LoopbackExchange.h"
#include "LoopbackPorts.h"
#include "TestHome.h"

#include "core/FileLayout.h"
#include "offline/OfflineAnalysisBrowserLauncher.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates missing parent folders first, so a file deep in the install folder can be written into
// an empty support folder. The two checks record a failure of the running test and return from
// this helper early.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// The page installVersion writes, compared byte for byte with the body that a loopback fetch
// returns.
const QByteArray indexHtml = "<!doctype html><h1>offline analysis</h1>\n";

// Writes the two files the launcher reads: the index page and a version.json with a fixed
// productCode and the given version. The version is spliced into the JSON unescaped, so it must
// hold no quote or backslash.
void installVersion(const QString &version)
{
    writeFile(offlineAnalysisInstallDir() + QStringLiteral("/index.html"), indexHtml);
    writeFile(offlineAnalysisInstallDir() + QStringLiteral("/version.json"),
              "{\"productCode\":\"drg_dip_offline_analysis\",\"version\":\"" + version.toUtf8() +
                  "\"}");
}

// True only when a loopback GET returns a 200 status line, with 5000 passed as loopbackGet's wait.
// Tests use it to tell whether a server still listens on an address.
bool answers(const QUrl &url)
{
    return loopbackGet(url, 5000).startsWith("HTTP/1.1 200 OK\r\n");
}

} // namespace

class TestOfflineAnalysisBrowserLauncher : public QObject
{
    Q_OBJECT

private:
    // Holds the fake browser script and its record for the whole test case. Both are gone once the
    // test object is destroyed.
    QTemporaryDir m_scripts;
    // The file the script appends each address to, one per line.
    QString m_record;

    // Empty while the script has not run yet, so the polling in defaultBrowserGetsTheAddress keeps
    // waiting instead of failing.
    QByteArray recorded() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The browser is a script that writes down the address it is given. Without a desktop
        // session the freedesktop opener hands addresses to $BROWSER.
        m_record = m_scripts.filePath(QStringLiteral("opened.txt"));
        const QString browser = m_scripts.filePath(QStringLiteral("browser.sh"));
        // The record path sits inside single quotes in the script, so the script only works while
        // the temporary path holds no quote.
        writeFile(browser,
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(m_record) + "'\n");
        // Owner read and execute only, so the opener can run the script directly through its
        // shebang line.
        QVERIFY(QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        qputenv("BROWSER", QFile::encodeName(browser));
        // Clearing every variable that can mark a desktop session keeps the opener on the $BROWSER
        // route, whatever session the tests run in.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            qunsetenv(name);
    }

    void init()
    {
        // Each test starts with nothing installed, so the first belowTheFloor row sees no version
        // at all.
        platform::removeEntry(offlineAnalysisSupportDir());
        // A record left by an earlier test would make recorded() end with a newline before the new
        // address arrives.
        QFile::remove(m_record);
    }

    // Read together, the rows show the parsing. The text is split on '.' and '-', and empty or
    // non-numeric pieces are dropped. Exactly three numbers must remain, and they are compared as
    // numbers. So "v1.1.2" keeps only 1.2 and fails, and "1.1.2-beta" keeps 1.1.2 and passes. An
    // overflowing piece is dropped like text. "1.1.10" passes because 10 > 2 numerically.
    void isAtLeast_data()
    {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<bool>("atLeast");
        const auto v = [](const char *text) {
            return std::optional<QString>(QString::fromUtf8(text));
        };
        QTest::newRow("equal") << v("1.1.2") << true;
        QTest::newRow("1.1.10") << v("1.1.10") << true;
        QTest::newRow("1.2.0") << v("1.2.0") << true;
        QTest::newRow("2.0.0") << v("2.0.0") << true;
        QTest::newRow("suffix after -") << v("1.1.2-beta") << true;
        QTest::newRow("empty piece") << v("1.1..2") << true;
        QTest::newRow("non-number piece dropped") << v("1.x.1.2") << true;
        QTest::newRow("plus sign") << v("+1.1.+2") << true;
        QTest::newRow("1.1.1") << v("1.1.1") << false;
        QTest::newRow("two numbers") << v("1.1") << false;
        QTest::newRow("four numbers") << v("1.1.2.0") << false;
        QTest::newRow("leading v") << v("v1.1.2") << false;
        QTest::newRow("leading blank") << v(" 1.1.2") << false;
        QTest::newRow("plus build") << v("1.1.2+7") << false;
        QTest::newRow("negative") << v("-1.1.2") << true; // the empty piece before "-" is dropped
        QTest::newRow("too large") << v("1.1.99999999999999999999") << false;
        QTest::newRow("empty") << v("") << false;
        QTest::newRow("only -") << v("--") << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void isAtLeast()
    {
        QFETCH(std::optional<QString>, version);
        QFETCH(bool, atLeast);
        // Every row is compared against the same fixed floor, 1.1.2.
        QCOMPARE(OfflineAnalysisBrowserLauncher::isAtLeast(version, QStringLiteral("1.1.2")),
                 atLeast);
    }

    // The expected message quotes the installed text verbatim, so "v1.1.2" appears as given. A
    // missing installation is shown with fixed placeholder text in that spot.
    void belowTheFloor_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing installed")
            << QString()
            << QStringLiteral(
                   "当前离线分析 未安装 不支持浏览器模式，请先更新到 1.1.2 或更高版本。");
        QTest::newRow("1.1.1")
            << QStringLiteral("1.1.1")
            << QStringLiteral("当前离线分析 1.1.1 不支持浏览器模式，请先更新到 1.1.2 或更高版本。");
        QTest::newRow("v1.1.2")
            << QStringLiteral("v1.1.2")
            << QStringLiteral(
                   "当前离线分析 v1.1.2 不支持浏览器模式，请先更新到 1.1.2 或更高版本。");
    }
    void belowTheFloor()
    {
        QFETCH(QString, installed);
        QFETCH(QString, message);
        // An empty row installs nothing and leaves the support folder as init emptied it.
        if (!installed.isEmpty())
            installVersion(installed);
        int opened = 0;
        // The injected browser only counts its calls. The comma expression bumps the count and
        // still reports success.
        OfflineAnalysisBrowserLauncher launcher([&](const QUrl &) { return ++opened, true; });
        const auto outcome = awaitTask(launcher.open());
        QCOMPARE(outcome.errorText(), message);
        // A refused open must stop before any address is handed out.
        QCOMPARE(opened, 0);
    }

    // The real default browser path: the address reaches $BROWSER, and fetching it serves the
    // installed index.html.
    void defaultBrowserGetsTheAddress()
    {
        // Exactly the floor version, the lowest one that may open.
        installVersion(QStringLiteral("1.1.2"));
        OfflineAnalysisBrowserLauncher launcher;
        const auto outcome = awaitTask(launcher.open());
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        const QUrl url = *outcome.value;
        // The host must be IPv4 loopback with any port. The fragment must be exactly 43 characters
        // from the URL-safe base64 alphabet.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/#[A-Za-z0-9_-]{43}$"))
                .match(url.toString())
                .hasMatch(),
            qPrintable(url.toString()));
        // The opener runs detached: wait for the script's whole line.
        QTRY_VERIFY_WITH_TIMEOUT(recorded().endsWith('\n'), 10000);
        // The script appends, so a single open must leave exactly one line, and that line must
        // equal the returned address.
        QCOMPARE(QString::fromUtf8(recorded()).trimmed(), url.toString());
        const QByteArray response = loopbackGet(url);
        QVERIFY2(response.startsWith("HTTP/1.1 200 OK\r\n"), response.constData());
        QCOMPARE(responseBody(response), indexHtml);
    }

    // Opening again: the previous server still answers while the browser is handed the new
    // address, and stops right after.
    void reopeningStopsThePreviousServerAfterTheBrowserGotTheNewAddress()
    {
        installVersion(QStringLiteral("1.2.0"));
        QList<QUrl> handedOut;
        QList<bool> previousAnsweredWhileHandingOut;
        OfflineAnalysisBrowserLauncher launcher([&](const QUrl &url) {
            // Probes the previous address from inside the callback, while open() is still handing
            // out the new one. The first call has no previous address and records false.
            previousAnsweredWhileHandingOut.append(!handedOut.isEmpty() &&
                                                   answers(handedOut.last()));
            handedOut.append(url);
            return true;
        });
        const auto first = awaitTask(launcher.open());
        QVERIFY2(first.succeeded(), qPrintable(first.errorText()));
        QVERIFY(answers(*first.value));
        const auto second = awaitTask(launcher.open());
        QVERIFY2(second.succeeded(), qPrintable(second.errorText()));

        QCOMPARE(handedOut, (QList<QUrl>{*first.value, *second.value}));
        // Each open starts a new server, with a fresh port and a fresh fragment token.
        QVERIFY(first.value->port() != second.value->port());
        QVERIFY(first.value->fragment() != second.value->fragment());
        // false for the first hand-out, which had nothing before it. true for the second, where
        // the first server still answered at that moment.
        QCOMPARE(previousAnsweredWhileHandingOut, (QList<bool>{false, true}));
        // By the time the second open() completes, the first server's port no longer listens.
        QVERIFY(!listensOnPort(quint16(first.value->port())));
        QVERIFY(answers(*second.value));
    }

    void browserCannotBeCalled()
    {
        installVersion(QStringLiteral("1.2.0"));
        bool browserWorks = true;
        QUrl lastHandedOut;
        // The callback remembers the last address it was offered and fails whenever browserWorks
        // is false.
        OfflineAnalysisBrowserLauncher launcher([&](const QUrl &url) {
            lastHandedOut = url;
            return browserWorks;
        });
        const auto first = awaitTask(launcher.open());
        QVERIFY2(first.succeeded(), qPrintable(first.errorText()));
        // From here the browser reports failure, so the second open makes a new address it cannot
        // deliver.
        browserWorks = false;
        const auto second = awaitTask(launcher.open());
        QCOMPARE(second.errorText(), QStringLiteral("无法调用默认浏览器。"));
        // A second address was made and offered before the failure was reported.
        QVERIFY(lastHandedOut != *first.value);
        // The server started for the undelivered address does not keep listening.
        QVERIFY(!listensOnPort(quint16(lastHandedOut.port())));
        // The page opened earlier keeps its server.
        QVERIFY(answers(*first.value));
    }
};

HALVRA_TEST_GUI_MAIN(TestOfflineAnalysisBrowserLauncher)
#include "tst_offlineanalysisbrowserlauncher.moc"
