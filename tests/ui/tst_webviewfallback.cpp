// When the engine must not or cannot start: run as root with its sandbox on (it would end
// the whole process), or no plugin to load. The page area stays empty, the reason goes to
// the system log once, and the login sheet still drops its overlay after its wait.

#include "SystemLog.h"
#include "TestHome.h"

#include "ui/WebAreaLoader.h"
#include "ui/WebView.h"
#include "ui/pages/WebAuthSheet.h"

#include <QScopeGuard>

#include <unistd.h>

using namespace std::chrono_literals;

class WebViewFallbackTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noEngine_data()
    {
        QTest::addColumn<QString>("pluginDirectory");
        QTest::addColumn<QString>("line");
        QTest::newRow("root with the sandbox on")
            << QStringLiteral(HALVRA_TOOL_BUNDLE "/Contents/PlugIns")
            << "[Halvra] WebAuth engine not started: running as root with its sandbox on";
        QTest::newRow("no plugin") << QDir::tempPath() + QStringLiteral("/no-such-plugins")
                                   << "[Halvra] WebAuth web view plugin not loaded:";
    }

    void noEngine()
    {
        QFETCH(QString, pluginDirectory);
        QFETCH(QString, line);
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        const auto restoreFlags =
            qScopeGuard([flags] { qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags); });
        if (QTest::currentDataTag() == QLatin1String("root with the sandbox on")) {
            if (::geteuid() != 0)
                QSKIP("only as root");
            qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        }
        WebAreaLoader::setPluginDirectory(pluginDirectory);
        QStringList lines;
        {
            SystemLog log;
            WebAuthSheet sheet(WebAuthSession(QUrl(QStringLiteral("https://halvra.example/"))), {},
                               {}, nullptr, 300ms);
            sheet.show();
            WebView second(QUrl(QStringLiteral("https://halvra.example/pricing")), true);
            second.show();
            QVERIFY(!sheet.webView()->webArea());
            QVERIFY(!second.webArea());
            QVERIFY(sheet.overlay());
            QTRY_VERIFY(sheet.hasLanded());
            QVERIFY(!sheet.overlay());
            lines = log.lines();
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(line), qPrintable(lines.first()));
        QVERIFY(!webEngineMapped());
    }
};

HALVRA_TEST_GUI_MAIN(WebViewFallbackTest)
#include "tst_webviewfallback.moc"
