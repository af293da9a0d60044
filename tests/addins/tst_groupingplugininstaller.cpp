// The grouping add-in's installer end to end into a temporary home.

#include "AddinFixtures.h"
#include "TestHome.h"

#include "addins/GroupingPluginInstaller.h"
#include "platform/Bundle.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace AddinFixtures;

namespace {

// Expected error when the resource folder is absent or manifest.xml is missing; a missing icon has
// its own message naming the icon.
const QString resourcesFailure = QStringLiteral("WPS 分组插件内置资源不完整，请重新安装管理工具。");

QStringList entriesOf(const QString &dir)
{
    // Hidden entries are listed so that dot-prefixed staging folders are seen; QDir::Name sorts
    // case-sensitively, which puts upper-case names before lower-case ones, as the expected list
    // in installOrRepairReplacesOnlyItsFolders assumes.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every file below root with its content, relative paths sorted.
QStringList filesBelow(const QString &root)
{
    // Each entry is "relative/path hex-content", so one list comparison checks names and bytes
    // together; sorting removes any dependence on iteration order.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.append(QDir(root).relativeFilePath(path) + u' ' +
                     QString::fromLatin1(readFile(path).toHex()));
    }
    files.sort();
    return files;
}

// What pluginDir must hold: the four files, and each icon under assets/ and icons/.
QStringList expectedInstall()
{
    // The resource files are expected at the top of the install folder, while each icon is read
    // once from the resources' icons/ folder and expected twice, under assets/ and icons/.
    const QString source = groupingResources();
    QStringList files;
    for (const QString &name : GroupingPluginInstaller::resourceFileNames)
        files.append(name + u' ' + QString::fromLatin1(readFile(source + u'/' + name).toHex()));
    for (const QString &icon : GroupingPluginInstaller::iconNames) {
        const QString bytes = QString::fromLatin1(
            readFile(source + QStringLiteral("/icons/") + icon + QStringLiteral(".png")).toHex());
        files.append(QStringLiteral("assets/") + icon + QStringLiteral(".png ") + bytes);
        files.append(QStringLiteral("icons/") + icon + QStringLiteral(".png ") + bytes);
    }
    files.sort();
    return files;
}

bool copyResourcesTo(const QString &target)
{
    const QString source = groupingResources();
    // Copies every file with its relative path unchanged, stopping with false at the first write
    // that fails.
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!writeFile(target + u'/' + QDir(source).relativeFilePath(path), readFile(path)))
            return false;
    }
    return true;
}

bool makeFolder(const QString &name, bool complete, const QDateTime &modified)
{
    const QString dir = addonDir() + u'/' + name;
    // Writes a placeholder "x" for each resource file, leaving out only manifest.xml when the
    // folder is to be incomplete.
    for (const QString &file : GroupingPluginInstaller::resourceFileNames) {
        if ((complete || file != u"manifest.xml") && !writeFile(dir + u'/' + file, "x"))
            return false;
    }
    // The folder's times are set only after its files are written, since writing them updates its
    // modification time; access and modification times both get `modified` in whole seconds.
    const struct timespec times[2] = {{time_t(modified.toSecsSinceEpoch()), 0},
                                      {time_t(modified.toSecsSinceEpoch()), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), times, 0) == 0;
}

} // namespace

class GroupingPluginInstallerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installOrRepairReplacesOnlyItsFolders();
    void missingResourcesTouchNothing_data();
    void missingResourcesTouchNothing();
    void resourcesComeOnlyFromTheBundle();
    void theBuiltBundleCarriesTheResources();
    void uninstall();
    void installedVersion_data();
    void installedVersion();
};

void GroupingPluginInstallerTest::init()
{
    clearAddonDir();
}

void GroupingPluginInstallerTest::installOrRepairReplacesOnlyItsFolders()
{
    // Seeds the bare name, an older version, a legacy name, the data analysis folder and two
    // leftover staging folders, each holding an old ribbon.xml.
    const QString addons = addonDir();
    // Staging folders a killed install left: ours, and the data analysis add-in's.
    const QString uuid = QStringLiteral("-installing-0F8E2A52-7C1D-4B8E-9A61-3D2C5B7E9F10");
    const QString othersStaging = QStringLiteral(".HalvraAnalysis_2.0.0") + uuid;
    for (const QString &name :
         {QStringLiteral("Halvra"), QStringLiteral("Halvra_1.0.0"),
          QStringLiteral("wps-halvra-plugin"), QStringLiteral("HalvraAnalysis_2.0.0"),
          QStringLiteral(".Halvra_1.2.2") + uuid, othersStaging})
        QVERIFY(writeFile(addons + u'/' + name + QStringLiteral("/ribbon.xml"), "old"));

    GroupingPluginInstaller::installOrRepair(groupingResources());
    // Our bare, older and staging folders are gone, while the legacy-named folder, the data
    // analysis folder and its staging folder remain beside the new install and the two
    // registration files.
    QCOMPARE(entriesOf(addons),
             QStringList({othersStaging, QStringLiteral("HalvraAnalysis_2.0.0"),
                          QStringLiteral("Halvra_1.2.2"), QStringLiteral("authaddin.json"),
                          QStringLiteral("publish.xml"), QStringLiteral("wps-halvra-plugin")}));
    QCOMPARE(GroupingPluginInstaller::pluginDir(), addons + QStringLiteral("/Halvra_1.2.2"));
    QCOMPARE(filesBelow(GroupingPluginInstaller::pluginDir()), expectedInstall());
    QVERIFY(readFile(publishXml()).contains(R"(name="Halvra")"));

    // A repair brings back what went missing.
    QVERIFY(
        QFile::remove(GroupingPluginInstaller::pluginDir() + QStringLiteral("/icons/chat.png")));
    // A second run on an existing install restores the deleted icon, so the files match the full
    // expected set again.
    GroupingPluginInstaller::installOrRepair(groupingResources());
    QCOMPARE(filesBelow(GroupingPluginInstaller::pluginDir()), expectedInstall());
    QCOMPARE(GroupingPluginInstaller::installedVersion(), std::optional<QString>(u"1.2.2"_qs));
}

void GroupingPluginInstallerTest::missingResourcesTouchNothing_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("error");
    QTest::newRow("no resource folder") << QStringList{u"*"_qs} << resourcesFailure;
    QTest::newRow("no manifest") << QStringList{u"manifest.xml"_qs} << resourcesFailure;
    QTest::newRow("no codes icon")
        << QStringList{u"icons/codes.png"_qs} << u"WPS 分组插件图标缺失：codes.png。"_qs;
    QTest::newRow("first missing icon named")
        << QStringList{u"icons/codes.png"_qs, u"icons/chat.png"_qs}
        << u"WPS 分组插件图标缺失：chat.png。"_qs;
}

void GroupingPluginInstallerTest::missingResourcesTouchNothing()
{
    QFETCH(QStringList, missing);
    QFETCH(QString, error);
    QTemporaryDir dir;
    std::optional<QString> resources = dir.filePath(QStringLiteral("wps-grouping-plugin"));
    QVERIFY(copyResourcesTo(*resources));
    for (const QString &file : missing) {
        // "*" passes no resource folder at all instead of deleting a single file.
        if (file == u"*")
            resources.reset();
        else
            QVERIFY(QFile::remove(*resources + u'/' + file));
    }
    // Whatever is missing, the install fails before doing anything: the add-in folder is not even
    // created.
    QCOMPARE(authToolErrorOf([&] { GroupingPluginInstaller::installOrRepair(resources); }), error);
    QVERIFY(!QFileInfo::exists(addonDir()));
}

// A complete folder in the working directory is never taken for the tool's own files.
void GroupingPluginInstallerTest::resourcesComeOnlyFromTheBundle()
{
    // Places a complete resource copy in the current directory to show it is not picked up.
    QTemporaryDir dir;
    QVERIFY(copyResourcesTo(dir.filePath(QStringLiteral("wps-grouping-plugin"))));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto resources = GroupingPluginInstaller::resourceDir();
    const QString error = authToolErrorOf([] { GroupingPluginInstaller::installOrRepair(); });
    // The working directory is restored before the checks, so a failing check cannot leave it
    // changed for later tests.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(resources, std::nullopt);
    QCOMPARE(error, resourcesFailure);
    QVERIFY(!QFileInfo::exists(addonDir()));
}

void GroupingPluginInstallerTest::theBuiltBundleCarriesTheResources()
{
    // HALVRA_TOOL_BUNDLE comes from the build, so this row checks the resources of the bundle that
    // was actually built, with the installer's own structure check.
    const auto bundle = platform::Bundle::open(QStringLiteral(HALVRA_TOOL_BUNDLE));
    QVERIFY(bundle);
    GroupingPluginInstaller::ensureResourceStructure(bundle->resourcesPath() + u'/' +
                                                     groupingPluginResourceDirectoryName);
}

void GroupingPluginInstallerTest::uninstall()
{
    // Without WPS's folder: it is made, and both files are written empty.
    GroupingPluginInstaller::uninstall();
    QCOMPARE(entriesOf(addonDir()),
             QStringList({QStringLiteral("authaddin.json"), QStringLiteral("publish.xml")}));
    QVERIFY(readFile(publishXml()).contains("<jsplugins />"));
    QCOMPARE(readFile(authAddinJson()).trimmed(), QByteArray("{}"));

    GroupingPluginInstaller::installOrRepair(groupingResources());
    // A stray bare-named folder and a "Halvra_notes" file must go along with the install; the
    // legacy-named folder must stay.
    QVERIFY(writeFile(addonDir() + QStringLiteral("/Halvra/ribbon.xml"), "old"));
    QVERIFY(writeFile(addonDir() + QStringLiteral("/Halvra_notes"), "old"));
    QVERIFY(writeFile(addonDir() + QStringLiteral("/wps-halvra-plugin/ribbon.xml"), "keep"));
    GroupingPluginInstaller::uninstall();
    // The filter drops backup files, whose names contain ".bak.", since their count depends on how
    // many changes were made.
    QCOMPARE(entriesOf(addonDir()).filter(QRegularExpression(QStringLiteral("^(?!.*\\.bak\\.)"))),
             QStringList({QStringLiteral("authaddin.json"), QStringLiteral("publish.xml"),
                          QStringLiteral("wps-halvra-plugin")}));
    QVERIFY(!readFile(publishXml()).contains(R"(name="Halvra")"));
    QCOMPARE(GroupingPluginInstaller::installedVersion(), std::nullopt);
}

void GroupingPluginInstallerTest::installedVersion_data()
{
    // Folders in the order of their modification times, oldest first; "!" marks one
    // without manifest.xml.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<std::optional<QString>>("version");
    using V = std::optional<QString>;
    QTest::newRow("no WPS folder") << QStringList() << V();
    QTest::newRow("complete") << QStringList{u"Halvra_1.2.2"_qs} << V(u"1.2.2"_qs);
    QTest::newRow("without a version") << QStringList{u"Halvra"_qs} << V();
    QTest::newRow("incomplete") << QStringList{u"!Halvra_1.2.2"_qs} << V();
    QTest::newRow("empty version") << QStringList{u"Halvra_"_qs} << V(u""_qs);
    QTest::newRow("newest wins over a higher number")
        << QStringList{u"Halvra_1.2.2"_qs, u"Halvra_1.2.1"_qs} << V(u"1.2.1"_qs);
    QTest::newRow("newest complete one")
        << QStringList{u"Halvra_1.0.0"_qs, u"!Halvra_1.2.2"_qs} << V(u"1.0.0"_qs);
    QTest::newRow("others ignored")
        << QStringList{u"wps-halvra-plugin"_qs, u"HalvraAnalysis_2.0.0"_qs} << V();
}

void GroupingPluginInstallerTest::installedVersion()
{
    QFETCH(QStringList, folders);
    QFETCH(std::optional<QString>, version);
    // Folders start a day in the past and are stamped 60 seconds apart, so their order by
    // modification time is unambiguous even at one-second resolution.
    QDateTime modified = QDateTime::currentDateTime().addDays(-1);
    for (QString name : folders) {
        // A leading "!" marks a folder without manifest.xml and is stripped before the folder is
        // made.
        const bool complete = !name.startsWith(u'!');
        if (!complete)
            name.remove(0, 1);
        QVERIFY(makeFolder(name, complete, modified));
        modified = modified.addSecs(60);
    }
    // E.g. "newest wins over a higher number": 1.2.1 is stamped after 1.2.2, so the result is
    // "1.2.1".
    QCOMPARE(GroupingPluginInstaller::installedVersion(), version);
}

HALVRA_TEST_GUILESS_MAIN(GroupingPluginInstallerTest)
#include "tst_groupingplugininstaller.moc"
