// The online and WPS-closed gates and the service page operations.

#include "TestHome.h"
#include "TestModel.h"

#include "core/FileLayout.h"
#include "core/LogFile.h"

#include <QDesktopServices>

namespace {

// The log's messages without their "[HH:mm:ss] " stamps.
QStringList logMessages()
{
    // Each stored line starts with an 11-character stamp: "[" plus the eight characters of
    // HH:mm:ss, then "]" and a space. mid(11) keeps only the text after it, so "[09:30:00]
    // 登录已拦截：当前离线" becomes "登录已拦截：当前离线". A log file that cannot be opened yields an empty list,
    // which is the same result as an empty log.
    QFile file(LogFile::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (auto &message : messages)
        message = message.mid(11);
    return messages;
}

// Builds a running-application record from two optional fields, so a data row can model an app
// that reports no bundle identifier, no name, or neither.
platform::RunningApplication application(std::optional<QString> identifier,
                                         std::optional<QString> name)
{
    platform::RunningApplication app;
    app.bundleIdentifier = std::move(identifier);
    app.localizedName = std::move(name);
    return app;
}

} // namespace

// Stands in for the browser: registered with QDesktopServices as the https handler, so each URL
// the model asks to open arrives at the open slot and is recorded in the order it came.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestGates final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void onlineGate();
    void wpsDetection_data();
    void wpsDetection();
    void wpsClosedGate();
    void openOnlinePath_data();
    void openOnlinePath();
};

// Each test function starts from a home with no Library folder, so nothing written by an earlier
// function is carried over.
void TestGates::init()
{
    QDir(homeDir() + QStringLiteral("/Library")).removeRecursively();
}

// The gate passes quietly while online, with no banner and no log file. Once offline, it refuses
// and puts the operation's name into an error banner. It also writes exactly one log line.
void TestGates::onlineGate()
{
    TestModel t;
    QVERIFY(t.model->requireOnline(QStringLiteral("登录")));
    QCOMPARE(t.model->operationMessage(), QString());
    QVERIFY(!QFileInfo::exists(LogFile::path()));

    t.network->report(false);
    // QTRY_VERIFY spins the event loop while it waits, so the offline report does not have to take
    // effect synchronously.
    QTRY_VERIFY(!t.model->isOnline());
    QVERIFY(!t.model->requireOnline(QStringLiteral("登录")));
    QCOMPARE(t.model->operationMessage(),
             QStringLiteral("登录需要连接 Halvra 服务，请联网后重试。"));
    QCOMPARE(t.model->operationTone(), OperationTone::error);
    QCOMPARE(logMessages(), QStringList{QStringLiteral("登录已拦截：当前离线")});
}

// The rows fix the detection rule. An identifier that contains "WPSOffice" in any letter case
// counts. So does a name that equals "WPS Office" in any case, or one that contains "wpsoffice". A
// name that only contains "WPS", or that merely has "WPS Office" inside a longer name, does not
// count; nor does an identifier such as com.example.wps.
void TestGates::wpsDetection_data()
{
    QTest::addColumn<platform::RunningApplication>("app");
    QTest::addColumn<bool>("isWps");
    const auto none = std::nullopt;
    QTest::newRow("identifier, any case")
        << application(QStringLiteral("com.example.WPSOffice.mac"), QStringLiteral("x")) << true;
    QTest::newRow("name WPS Office, any case")
        << application(QStringLiteral("com.example.editor"), QStringLiteral("wPs oFFice")) << true;
    QTest::newRow("name containing wpsoffice")
        << application(none, QStringLiteral("WPSOffice Helper")) << true;
    QTest::newRow("name only containing wps")
        << application(QStringLiteral("com.example.wps"), QStringLiteral("WPS 表格")) << false;
    QTest::newRow("name around WPS Office")
        << application(none, QStringLiteral("WPS Office Helper")) << false;
    QTest::newRow("no identifier, no name") << application(none, none) << false;
}

void TestGates::wpsDetection()
{
    QFETCH(platform::RunningApplication, app);
    QFETCH(bool, isWps);

    TestModel t;
    const platform::RunningApplication other = application(std::nullopt, QStringLiteral("bash"));
    // A non-WPS app comes first in the list, so the check has to look past the first entry to find
    // a match.
    t.model->setRunningApplicationsSource([&] { return QList{other, app}; });
    QCOMPARE(t.model->isWpsRunning(), isWps);
}

void TestGates::wpsClosedGate()
{
    TestModel t;
    bool running = false;
    // The lambda reads running by reference, so changing the flag changes what the next gate call
    // sees.
    t.model->setRunningApplicationsSource([&] {
        return running ? QList{application(std::nullopt, QStringLiteral("WPS Office"))}
                       : QList<platform::RunningApplication>{};
    });
    QVERIFY(t.model->requireWpsClosed(QStringLiteral("安装")));
    QCOMPARE(t.model->operationMessage(), QString());
    QVERIFY(!QFileInfo::exists(LogFile::path()));

    // Asked afresh at every call.
    running = true;
    QVERIFY(!t.model->requireWpsClosed(QStringLiteral("安装")));
    // The operation's name appears quoted inside the refusal message; the log line uses it as a
    // prefix.
    QCOMPARE(t.model->operationMessage(), QStringLiteral("请先完全退出 WPS 表格，再点击“安装”。"));
    QCOMPARE(t.model->operationTone(), OperationTone::error);
    QCOMPARE(logMessages(), QStringList{QStringLiteral("安装已拦截：WPS 正在运行")});
}

void TestGates::openOnlinePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("site path") << QStringLiteral("/pricing")
                               << QUrl(QStringLiteral("https://halvra.example/pricing"));
    QTest::newRow("path without slash")
        << QStringLiteral("wps-plugin/")
        << QUrl(QStringLiteral("https://halvra.example/wps-plugin/"));
    QTest::newRow("absolute URL unchanged") << QStringLiteral("https://other.example/a?b=1")
                                            << QUrl(QStringLiteral("https://other.example/a?b=1"));
}

void TestGates::openOnlinePath()
{
    QFETCH(QString, path);
    QFETCH(QUrl, opened);

    UrlCatcher catcher;
    // Routes every https openUrl call to catcher.open instead of a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    TestModel t(QUrl(QStringLiteral("https://halvra.example")));
    // The model is put offline first, which shows that opening an online path is not held back by
    // the online gate.
    t.network->report(false);
    QTRY_VERIFY(!t.model->isOnline());
    // No gate, no banner, no log line.
    t.model->openOnlinePath(path);
    // The handler is unset before catcher leaves scope, so the global handler table never points
    // at a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened, QList{opened});
    QCOMPARE(t.model->operationMessage(), QString());
    QVERIFY(!QFileInfo::exists(LogFile::path()));
}

HALVRA_TEST_GUI_MAIN(TestGates)
#include "tst_gates.moc"
