/*
 * Tests the property-list reader and the bundle lookup built on it. Documents are written as XML
 * text through plist(), then read by platform::parsePropertyList into a QVariant tree, whose
 * dictionaries are queried with valueIn and stringIn. platform::Bundle either opens a .app folder
 * by path or finds it from a file in Contents/MacOS, and it exposes Info.plist values and paths
 * inside the bundle. makeBundle and BundleFixture write bundles into temporary folders. The last
 * test opens the tool and installer bundles produced by the build and checks that their Info.plist
 * values agree with what Configuration::fromInfo derives from them.
 */
#include "BundleFixture.h"
#include "TestHome.h"

#include "core/Configuration.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QDateTime>

namespace {

// This wraps a body in the XML declaration, the DOCTYPE and the plist root element, so each test
// writes only the root value. Rows that test a missing wrapper pass raw bytes instead.
QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// A bundle folder X.app with an Info.plist and an executable file.
QString makeBundle(const QString &parent, const QString &name, const QByteArray &infoBody)
{
    const QString path = parent + u'/' + name;
    // Only folders and Info.plist are written. No executable file is created, and callers pass
    // paths under Contents/MacOS themselves.
    QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
    QDir().mkpath(path + QStringLiteral("/Contents/Resources"));
    QFile info(path + QStringLiteral("/Contents/Info.plist"));
    // qFatal ends the test process instead of returning a bundle without Info.plist.
    if (!info.open(QIODevice::WriteOnly))
        qFatal("cannot write Info.plist");
    info.write(plist(infoBody));
    return path;
}

} // namespace

class BundleTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryValueType()
    {
        // There is one entry per value element. Escaped checks entity decoding, Blob is base64
        // that must decode to "hi", and When carries a Z suffix and must read as UTC.
        const auto root = platform::parsePropertyList(plist(R"(
<dict>
    <key>CFBundleName</key><string>Halvra 管理工具</string>
    <key>Empty</key><string></string>
    <key>Escaped</key><string>a &amp; b &lt;c&gt;</string>
    <key>Count</key><integer>-42</integer>
    <key>Ratio</key><real>0.5</real>
    <key>Yes</key><true/>
    <key>No</key><false/>
    <key>Blob</key><data>aGk=</data>
    <key>When</key><date>2025-03-01T08:30:00Z</date>
    <key>List</key><array><string>a</string><integer>1</integer><dict/></array>
    <key>Nested</key><dict><key>mount-point</key><string>/Volumes/X</string></dict>
</dict>)"));
        QVERIFY(root);
        QCOMPARE(root->typeId(), QMetaType::QVariantMap);
        const QVariantMap map = root->toMap();
        QCOMPARE(platform::stringIn(map, QStringLiteral("CFBundleName")),
                 QStringLiteral("Halvra 管理工具"));
        QCOMPARE(platform::stringIn(map, QStringLiteral("Empty")), QString());
        QCOMPARE(platform::stringIn(map, QStringLiteral("Escaped")), QStringLiteral("a & b <c>"));
        // Integers come back as qint64 variants, so the comparison is against qint64(-42) and not
        // int.
        QCOMPARE(map.value(QStringLiteral("Count")), QVariant(qint64(-42)));
        QCOMPARE(map.value(QStringLiteral("Ratio")).toDouble(), 0.5);
        QCOMPARE(map.value(QStringLiteral("Yes")), QVariant(true));
        QCOMPARE(map.value(QStringLiteral("No")), QVariant(false));
        QCOMPARE(map.value(QStringLiteral("Blob")).toByteArray(), QByteArray("hi"));
        QCOMPARE(map.value(QStringLiteral("When")).toDateTime(),
                 QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC));
        const QVariantList list = map.value(QStringLiteral("List")).toList();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(2).typeId(), QMetaType::QVariantMap);
        QCOMPARE(map.value(QStringLiteral("Nested")).toMap().value(QStringLiteral("mount-point")),
                 QVariant(QStringLiteral("/Volumes/X")));
    }

    void presentStringOtherTypeOrMissing()
    {
        const QVariantMap map =
            platform::parsePropertyList(
                plist(
                    "<dict><key>A</key><string>x</string><key>B</key><integer>2</integer></dict>"))
                ->toMap();
        // valueIn reports whether a key is present whatever its type. stringIn gives nullopt both
        // for the integer under B and for the missing key C.
        QVERIFY(platform::valueIn(map, QStringLiteral("A")));
        QCOMPARE(platform::stringIn(map, QStringLiteral("A")), QStringLiteral("x"));
        QVERIFY(platform::valueIn(map, QStringLiteral("B")));
        QCOMPARE(platform::stringIn(map, QStringLiteral("B")), std::nullopt);
        QCOMPARE(platform::valueIn(map, QStringLiteral("C")), std::nullopt);
        QCOMPARE(platform::stringIn(map, QStringLiteral("C")), std::nullopt);
    }

    void refusesMalformedDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not XML") << QByteArray("{\"a\":1}");
        // Every row must make the parse return an empty optional. "other root" lacks the plist
        // element, "two roots" puts two values under it, and "markup in string" shows that a
        // string may hold only text.
        QTest::newRow("other root") << QByteArray("<dict><key>a</key><string>b</string></dict>");
        QTest::newRow("key without value") << plist("<dict><key>a</key></dict>");
        QTest::newRow("value without key") << plist("<dict><string>b</string></dict>");
        QTest::newRow("unknown element") << plist("<dict><key>a</key><blob/></dict>");
        QTest::newRow("bad integer") << plist("<dict><key>a</key><integer>1x</integer></dict>");
        QTest::newRow("unclosed") << QByteArray("<plist><dict><key>a</key><string>b</string>");
        QTest::newRow("two roots") << plist("<dict/><dict/>");
        QTest::newRow("markup in string")
            << plist("<dict><key>a</key><string>x<b/></string></dict>");
    }

    void refusesMalformedDocuments()
    {
        QFETCH(QByteArray, document);
        QVERIFY(!platform::parsePropertyList(document));
    }

    // The reader recurses once per level: a document nested deeper than it allows is
    // unreadable, and one nested 50,000 levels must not take the process down.
    void nestingIsLimited_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("readable");
        QTest::newRow("256 levels") << 256 << true;
        // 256 levels is the deepest readable document; one more level makes it unreadable.
        QTest::newRow("257 levels") << 257 << false;
        QTest::newRow("50,000 levels") << 50000 << false;
    }

    void nestingIsLimited()
    {
        QFETCH(int, levels);
        QFETCH(bool, readable);
        const BundleFixture::Keys keys = {{QStringLiteral("CFBundleIdentifier"),
                                           QStringLiteral("halvrasoft.wps.analysis.installer")}};
        QCOMPARE(platform::parsePropertyList(BundleFixture::info(keys, levels)).has_value(),
                 readable);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Deep.app"));
        BundleFixture::writeInfo(path, keys, levels);
        // The bundle still opens when its Info.plist is too deep to read. infoUnreadable flags
        // this, and values such as the identifier are absent instead of the open failing.
        const auto bundle = platform::Bundle::open(path);
        QVERIFY(bundle);
        QCOMPARE(bundle->infoUnreadable(), !readable);
        QCOMPARE(bundle->identifier().has_value(), readable);
    }

    void bundleOfAnExecutable()
    {
        QTemporaryDir dir;
        const QString path = makeBundle(dir.path(), QStringLiteral("Halvra 管理工具.app"), R"(
<dict>
    <key>CFBundleIdentifier</key><string>halvrasoft.wps.analysis.auth-tool</string>
    <key>CFBundleExecutable</key><string>Tool</string>
    <key>CFBundleShortVersionString</key><integer>3</integer>
</dict>)");
        const auto bundle =
            platform::Bundle::containing(path + QStringLiteral("/Contents/MacOS/Tool"));
        QVERIFY(bundle);
        QCOMPARE(bundle->path(), path);
        QCOMPARE(bundle->identifier(), QStringLiteral("halvrasoft.wps.analysis.auth-tool"));
        // stringValue gives nullopt for an integer value rather than converting 3 to text.
        QCOMPARE(bundle->stringValue(QStringLiteral("CFBundleShortVersionString")), std::nullopt);
        QCOMPARE(bundle->resourcesPath(), path + QStringLiteral("/Contents/Resources"));
        // The executable path comes from CFBundleExecutable. Without Info.plist it is an empty
        // string, as the next-but-one test shows.
        QCOMPARE(bundle->executablePath(), path + QStringLiteral("/Contents/MacOS/Tool"));
    }

    void notABundle_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("plain folder") << "bin/Tool";
        QTest::newRow("MacOS outside Contents") << "X.app/MacOS/Tool";
        QTest::newRow("Contents outside .app") << "X/Contents/MacOS/Tool";
        QTest::newRow("deeper") << "X.app/Contents/MacOS/sub/Tool";
    }

    void notABundle()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        // Only the parent folders are created, never the file.
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(relative)).path()));
        QVERIFY(!platform::Bundle::containing(dir.filePath(relative)));
    }

    void bundleWithoutInfoHasNoValues()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Y.app/Contents/MacOS"))));
        const auto bundle =
            platform::Bundle::containing(dir.filePath(QStringLiteral("Y.app/Contents/MacOS/y")));
        QVERIFY(bundle);
        // A bundle without Info.plist still opens, but info is empty, identifier is nullopt and
        // executablePath is empty.
        QVERIFY(bundle->info().isEmpty());
        QCOMPARE(bundle->identifier(), std::nullopt);
        QCOMPARE(bundle->executablePath(), QString());
    }

    void testBinaryRunsOutsideABundle()
    {
        // The test binary does not run inside a .app, so main() finds no bundle and mainInfo() is
        // empty.
        QVERIFY(!platform::Bundle::main());
        QVERIFY(platform::Bundle::mainInfo().isEmpty());
    }

    void builtBundlesCarryTheirIdentity()
    {
        const auto tool = platform::Bundle::open(QStringLiteral(HALVRA_TOOL_BUNDLE));
        QVERIFY(tool);
        // Configuration is derived from the bundle's own info, so these comparisons check that the
        // built Info.plist agrees with itself and with the folder name.
        const auto toolConfig = Configuration::fromInfo(tool->info());
        QCOMPARE(tool->identifier(), toolConfig.authToolBundleId);
        QCOMPARE(tool->stringValue(QStringLiteral("CFBundleName")), toolConfig.managementToolName);
        QCOMPARE(QFileInfo(tool->path()).fileName(), toolConfig.managementToolName + ".app");
        QCOMPARE(tool->stringValue(QStringLiteral("CFBundleShortVersionString")),
                 QStringLiteral(HALVRA_PROJECT_VERSION));
        QVERIFY(QFileInfo(tool->executablePath()).isExecutable());
        // The bundle's own override is the environment's default, so it is accepted as is.
        QCOMPARE(tool->stringValue(QStringLiteral("HalvraServiceBaseURL")),
                 toolConfig.officialClientAuthBaseURL);

        const auto installer = platform::Bundle::open(QStringLiteral(HALVRA_INSTALLER_BUNDLE));
        QVERIFY(installer);
        const auto installerConfig = Configuration::fromInfo(installer->info());
        QCOMPARE(installer->identifier(), installerConfig.installerToolBundleId);
        // The tool and the installer must be built for the same target environment.
        QCOMPARE(installerConfig.managerTargetEnvironment, toolConfig.managerTargetEnvironment);
        QCOMPARE(installer->stringValue(QStringLiteral("HalvraTargetEnvironment")),
                 installerConfig.managerTargetEnvironment);
        QCOMPARE(installer->stringValue(QStringLiteral("HalvraServiceBaseURL")),
                 installerConfig.officialClientAuthBaseURL);
        QVERIFY(QFileInfo(installer->executablePath()).isExecutable());

        // The installer carries the tool in its Resources folder as managementToolName.app. That
        // embedded copy must keep the tool's identifier and a runnable executable.
        const auto embedded = platform::Bundle::open(installer->resourcesPath() + u'/' +
                                                     toolConfig.managementToolName + ".app");
        QVERIFY(embedded);
        QCOMPARE(embedded->identifier(), toolConfig.authToolBundleId);
        QVERIFY(QFileInfo(embedded->executablePath()).isExecutable());
    }
};

HALVRA_TEST_GUILESS_MAIN(BundleTest)
#include "tst_bundle.moc"
