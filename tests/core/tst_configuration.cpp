/*
 * Checks how the configuration helpers derive values from an info dictionary, and where the file
 * layout puts each file and folder. Free functions such as configuredTargetEnvironment,
 * configuredClientAuthBaseURL and appVersionFrom are fed maps built by infoWith, so each data row
 * tests one key's value on its own. Configuration::fromInfo is checked for the names that follow
 * from the environment. FileLayout is checked against a fixed home string for both environments.
 * The process-wide accessors are checked against the home folder the test runs in, which must
 * contain "halvra-home-" in its path.
 */
#include "TestHome.h"

#include "core/Configuration.h"
#include "core/FileLayout.h"

#include <QDir>

namespace {

// Passed as the host argument to configuredClientAuthBaseURL and Configuration::fromInfo; the
// default URLs expected below are this host under https, with a "staging." prefix for staging.
const QString host = QStringLiteral("halvra.example");

// Holds only the keys whose values are valid. An invalid QVariant, which is also the default for
// baseURL, leaves its key out, so rows can model a missing key separately from an empty or wrongly
// typed value.
QVariantMap infoWith(const QVariant &environment, const QVariant &baseURL = {})
{
    QVariantMap info;
    if (environment.isValid())
        info.insert(QStringLiteral("HalvraTargetEnvironment"), environment);
    if (baseURL.isValid())
        info.insert(QStringLiteral("HalvraServiceBaseURL"), baseURL);
    return info;
}

} // namespace

class ConfigurationTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only a string equal to "staging" when case is ignored selects staging; a missing key, a
    // bool, a number, another word or surrounding blanks all fall back to production. For example
    // "STAGING" gives "staging", but " staging" gives "production", so the value is not trimmed
    // before it is compared.
    void environment_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QVariant() << "production";
        QTest::newRow("not a string") << QVariant(true) << "production";
        QTest::newRow("number") << QVariant(1) << "production";
        QTest::newRow("staging") << QVariant("staging") << "staging";
        QTest::newRow("capital initial") << QVariant("Staging") << "staging";
        QTest::newRow("capitals") << QVariant("STAGING") << "staging";
        QTest::newRow("leading blank") << QVariant(" staging") << "production";
        QTest::newRow("trailing blank") << QVariant("staging ") << "production";
        QTest::newRow("production") << QVariant("production") << "production";
        QTest::newRow("other word") << QVariant("dev") << "production";
    }

    void environment()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(configuredTargetEnvironment(infoWith(value)), expected);
    }

    // Rows pair an environment with an override. An override is kept only when it is an https URL
    // on the environment's own host, with no path, query or fragment; the case of scheme and host
    // is kept as written, trailing slashes are dropped, and a port or user part survives. Anything
    // else, including the other environment's host or a host that only begins with the right name,
    // yields the environment's default.
    void baseURL_data()
    {
        QTest::addColumn<QVariant>("environment");
        QTest::addColumn<QVariant>("override");
        QTest::addColumn<QString>("expected");

        // A default-constructed QVariant is invalid, so infoWith leaves the environment key out
        // and these rows run as production.
        const QVariant production;
        const QVariant staging(QStringLiteral("staging"));
        const QString productionDefault = QStringLiteral("https://halvra.example");
        const QString stagingDefault = QStringLiteral("https://staging.halvra.example");

        QTest::newRow("no override") << production << QVariant() << productionDefault;
        QTest::newRow("staging default") << staging << QVariant() << stagingDefault;
        QTest::newRow("not a string") << production << QVariant(42) << productionDefault;
        QTest::newRow("empty") << production << QVariant("") << productionDefault;
        QTest::newRow("slashes only") << production << QVariant("///") << productionDefault;
        // The override with one or with three trailing slashes comes back as exactly the default
        // text, so these rows show the slashes being stripped rather than the override being
        // refused.
        QTest::newRow("final slash")
            << production << QVariant("https://halvra.example/") << productionDefault;
        QTest::newRow("several slashes")
            << production << QVariant("https://halvra.example///") << productionDefault;
        QTest::newRow("path") << production << QVariant("https://halvra.example/api")
                              << productionDefault;
        QTest::newRow("query") << production << QVariant("https://halvra.example?x=1")
                               << productionDefault;
        QTest::newRow("fragment") << production << QVariant("https://halvra.example#top")
                                  << productionDefault;
        QTest::newRow("http") << production << QVariant("http://halvra.example")
                              << productionDefault;
        QTest::newRow("no scheme") << production << QVariant("halvra.example") << productionDefault;
        QTest::newRow("other environment's host")
            << production << QVariant("https://staging.halvra.example") << productionDefault;
        QTest::newRow("production host in staging")
            << staging << QVariant("https://halvra.example") << stagingDefault;
        QTest::newRow("foreign host")
            << production << QVariant("https://evil.example") << productionDefault;
        QTest::newRow("host suffix")
            << production << QVariant("https://halvra.example.evil.test") << productionDefault;
        QTest::newRow("leading blank")
            << production << QVariant(" https://halvra.example") << productionDefault;
        QTest::newRow("capitals kept")
            << production << QVariant("HTTPS://HALVRA.Example") << "HTTPS://HALVRA.Example";
        // "…:8443/" becomes "…:8443": the trailing slash goes and the port stays.
        QTest::newRow("port kept") << production << QVariant("https://halvra.example:8443/")
                                   << "https://halvra.example:8443";
        QTest::newRow("user part kept")
            << production << QVariant("https://ops@halvra.example") << "https://ops@halvra.example";
        QTest::newRow("staging override")
            << staging << QVariant("https://staging.halvra.example:9443")
            << "https://staging.halvra.example:9443";
    }

    void baseURL()
    {
        QFETCH(QVariant, environment);
        QFETCH(QVariant, override);
        QFETCH(QString, expected);
        QCOMPARE(configuredClientAuthBaseURL(infoWith(environment, override), host), expected);
    }

    // All environment-dependent names come from one setting. An empty info map gives production;
    // "STAGING" in capitals gives staging, which adds a " Staging" suffix to the tool name and
    // ".staging" to both bundle ids.
    void namesFollowTheEnvironment()
    {
        const auto production = Configuration::fromInfo({}, host);
        QCOMPARE(production.managerTargetEnvironment, QStringLiteral("production"));
        QVERIFY(!production.isStagingManager);
        QCOMPARE(production.managementToolName, QStringLiteral("Halvra 管理工具"));
        QCOMPARE(production.authToolBundleId, QStringLiteral("halvrasoft.wps.analysis.auth-tool"));
        QCOMPARE(production.installerToolBundleId,
                 QStringLiteral("halvrasoft.wps.analysis.installer"));
        QCOMPARE(production.officialClientAuthBaseURL, QStringLiteral("https://halvra.example"));

        const auto staging = Configuration::fromInfo(infoWith(QStringLiteral("STAGING")), host);
        QCOMPARE(staging.managerTargetEnvironment, QStringLiteral("staging"));
        QVERIFY(staging.isStagingManager);
        QCOMPARE(staging.managementToolName, QStringLiteral("Halvra 管理工具 Staging"));
        QCOMPARE(staging.authToolBundleId,
                 QStringLiteral("halvrasoft.wps.analysis.auth-tool.staging"));
        QCOMPARE(staging.installerToolBundleId,
                 QStringLiteral("halvrasoft.wps.analysis.installer.staging"));
        QCOMPARE(staging.officialClientAuthBaseURL,
                 QStringLiteral("https://staging.halvra.example"));
    }

    void runningOutsideABundleIsProduction()
    {
        // The test binary lies in no bundle: no Info.plist, so the defaults.
        QCOMPARE(managerTargetEnvironment(), QStringLiteral("production"));
        // The expected URL is built from the HALVRA_SERVICE_HOST macro rather than the host
        // constant above, so it follows the host the build was configured with.
        QCOMPARE(officialClientAuthBaseURL(),
                 QStringLiteral("https://") + QStringLiteral(HALVRA_SERVICE_HOST));
        // "1.2.3" is the same fallback that appVersionReading expects when the version key is
        // missing.
        QCOMPARE(appVersion(), QStringLiteral("1.2.3"));
    }

    // Each column is a path relative to home. Staging adds a "Staging" folder after the first
    // folder under Application Support, appends "Staging" to the log folder's name, and uses the
    // staging tool name for the app bundle.
    void layout_data()
    {
        QTest::addColumn<bool>("staging");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("packages");
        QTest::addColumn<QString>("offlineApp");
        QTest::addColumn<QString>("updates");
        QTest::addColumn<QString>("logs");
        QTest::addColumn<QString>("installedApp");

        QTest::newRow("production")
            << false << "Library/Application Support/Halvra/Manager/manager-session.json"
            << "Library/Application Support/Halvra/WpsAnalysis/packages"
            << "Library/Application Support/Halvra/OfflineAnalysis/app"
            << "Library/Application Support/Halvra/Manager/updates"
            << "Library/Logs/HalvraWpsAnalysis"
            << "Applications/Halvra/Halvra 管理工具.app";
        QTest::newRow("staging")
            << true << "Library/Application Support/Halvra/Staging/Manager/manager-session.json"
            << "Library/Application Support/Halvra/Staging/WpsAnalysis/packages"
            << "Library/Application Support/Halvra/Staging/OfflineAnalysis/app"
            << "Library/Application Support/Halvra/Staging/Manager/updates"
            << "Library/Logs/HalvraWpsAnalysisStaging"
            << "Applications/Halvra/Halvra 管理工具 Staging.app";
    }

    void layout()
    {
        QFETCH(bool, staging);
        // Built on a fixed home string, so the paths are computed without touching any real
        // folder; under() joins that home with a row's relative path.
        const FileLayout files{QStringLiteral("/home/u"), staging};
        const auto under = [](const QString &relative) {
            return QStringLiteral("/home/u/") + relative;
        };
        QFETCH(QString, session);
        QCOMPARE(files.managerSessionURL(), under(session));
        QFETCH(QString, packages);
        QCOMPARE(files.pluginPackageCacheDir(), under(packages));
        QFETCH(QString, offlineApp);
        QCOMPARE(files.offlineAnalysisInstallDir(), under(offlineApp));
        QFETCH(QString, updates);
        QCOMPARE(files.managerUpdateDir(), under(updates));
        QFETCH(QString, logs);
        QCOMPARE(files.logDir(), under(logs));
        QFETCH(QString, installedApp);
        // installedManagementAppURL takes the tool name as an argument, so the name must come from
        // Configuration::fromInfo for the same environment the layout was built with, or the
        // bundle name would not match.
        const auto names = Configuration::fromInfo(
            staging ? infoWith(QStringLiteral("staging")) : QVariantMap(), host);
        QCOMPARE(files.installedManagementAppURL(names.managementToolName), under(installedApp));
        // WPS's folder belongs to WPS: the same in both environments.
        QCOMPARE(files.addonDir(),
                 under(QStringLiteral(
                     "Library/Containers/com.kingsoft.wpsoffice.mac/Data/.kingsoft/wps/jsaddons")));
    }

    // The process-wide accessors must resolve against the current home, which has to be the
    // scratch home, and computing them must create nothing: each listed path lies under home, none
    // exists, and home stays empty.
    void locationsFollowHomeAndCreateNothing()
    {
        const QString home = QDir::homePath();
        QVERIFY(home.contains(QStringLiteral("halvra-home-")));
        QCOMPARE(managerSessionURL(),
                 home + QStringLiteral(
                            "/Library/Application Support/Halvra/Manager/manager-session.json"));
        QCOMPARE(installedManagementAppURL(),
                 home + QStringLiteral("/Applications/Halvra/Halvra 管理工具.app"));
        for (const QString &path :
             {supportDir(), pluginPackageCacheDir(), pluginPackageDownloadDir(),
              offlineAnalysisSupportDir(), offlineAnalysisInstallDir(),
              offlineAnalysisDownloadDir(), managerSupportDir(), managerUpdateDir(), addonDir(),
              logDir()}) {
            QVERIFY2(path.startsWith(home + u'/'), qPrintable(path));
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        }
        // Hidden entries are listed too, so even a dot folder made as a side effect fails this
        // check.
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        // Worked out afresh: a new home is followed at once.
        QTemporaryDir other;
        // The old HOME is saved so it can be put back for later tests. logDir is expected under
        // the new folder with no reset call in between, so the accessors must read HOME each time
        // they are called.
        const QByteArray previous = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(other.path()));
        QVERIFY(logDir().startsWith(other.path() + u'/'));
        qputenv("HOME", previous);
    }

    // A string value is used as it is, even an empty one; a missing key or a number gives the
    // fallback "1.2.3".
    void appVersionReading_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QVariant("2.4.0") << "2.4.0";
        QTest::newRow("missing") << QVariant() << "1.2.3";
        QTest::newRow("number") << QVariant(qint64(2)) << "1.2.3";
        QTest::newRow("empty string") << QVariant("") << "";
    }

    void appVersionReading()
    {
        QFETCH(QVariant, value);
        QVariantMap info;
        if (value.isValid())
            info.insert(QStringLiteral("CFBundleShortVersionString"), value);
        // QTEST reads the row's "expected" column by name, so that column needs no QFETCH.
        QTEST(appVersionFrom(info), "expected");
    }
};

HALVRA_TEST_GUILESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
