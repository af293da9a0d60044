// The data analysis add-in's installer end to end into a temporary home, and the removals
// of both add-ins.

#include "AddinFixtures.h"
#include "OrdinaryUser.h"
#include "TestHome.h"

#include "addins/GroupingPluginInstaller.h"
#include "addins/PluginInstaller.h"
#include "addins/WpsAddinFiles.h"
#include "core/Digest.h"
#include "platform/PlatformError.h"

#include <QDirIterator>
#include <QProcess>
#include <QUuid>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace AddinFixtures;

namespace {

// Expected user-facing messages, compared verbatim with what authToolErrorOf returns.
// structureFailure is the message for a package missing a required file. versionFailure is the
// message for a version refused as part of a folder name.
const QString structureFailure = QStringLiteral("插件包结构不完整，请重新下载。");
const QString versionFailure = QStringLiteral("插件包中的版本号无效。");
// writeConfigJs reads this environment variable and writes its value into config.js. init and
// cleanup unset it so that one test's value never reaches the next.
const char *appUrlVariable = "HALVRA_WPS_ANALYSIS_APP_URL";

// The link's own text, as stored.
QString linkTarget(const QString &path)
{
    // read_symlink reports failure through error instead of throwing. A path that is not a link,
    // or that is missing, yields an empty QString, so a comparison against a real target fails.
    std::error_code error;
    // encodeName gives the bytes the filesystem stores, so names outside ASCII survive the round
    // trip through std::filesystem and back through decodeName.
    const auto target = std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error);
    return error ? QString() : QFile::decodeName(target.c_str());
}

// Every entry below root as "relative path: kind, content or link text, permissions",
// links never followed.
QStringList treeOf(const QString &root, const QStringList &skip = {})
{
    QStringList entries;
    // Hidden adds dot-entries such as staging folders and .hidden. System adds FIFOs and broken
    // links, which QDirIterator would otherwise leave out. Without FollowSymlinks the iterator
    // does not descend through a link to a folder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // skip holds whole relative paths, so "config.js" drops only the top-level file and never
        // a nested file of that name.
        if (skip.contains(relative))
            continue;
        struct stat info;
        // lstat, not stat, so a link is described as itself and a dangling link still yields an
        // entry. An entry that cannot be examined is listed as unreadable instead of aborting the
        // walk.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            entries.append(relative + QStringLiteral(": unreadable"));
            continue;
        }
        QString description;
        // Regular files are described by their SHA-256 digest, so equal descriptions mean equal
        // contents. Anything that is not a link, folder or file, such as a FIFO, is listed only as
        // special.
        if (S_ISLNK(info.st_mode))
            description = QStringLiteral("link to ") + linkTarget(path);
        else if (S_ISDIR(info.st_mode))
            description = QStringLiteral("folder");
        else if (S_ISREG(info.st_mode))
            description = QStringLiteral("file ") + sha256File(path);
        else
            description = QStringLiteral("special");
        // Links carry no mode. The mask 07777 keeps the permission, setuid, setgid and sticky
        // bits, printed in octal. For example, run.sh set to 0750 becomes "mode 750".
        if (!S_ISLNK(info.st_mode))
            description += QStringLiteral(" mode %1").arg(info.st_mode & 07777, 0, 8);
        entries.append(relative + QStringLiteral(": ") + description);
    }
    // Sorting removes the dependence on the iteration order, so two trees with the same entries
    // compare equal.
    entries.sort();
    return entries;
}

// Keeps the package root and an "outside" folder as siblings in one temporary directory, both
// deleted when the Package is destroyed. The root is named like the folder an install of version
// 1.1.0 creates.
struct Package
{
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("HalvraAnalysis_1.1.0")); }
    QString outside() const { return dir.filePath(QStringLiteral("outside")); }
};

// A package with hidden entries, nested and empty folders, an executable, its own
// config.js and links: relative, absolute to a folder outside, dangling.
bool makePackage(Package &package)
{
    // Builds on the fixture's small package. Each && stops at the first failed step, so one false
    // result covers any failed write or mkpath. Both secret.txt and the empty nested folders must
    // survive copying untouched.
    const QString root = package.root();
    bool ok = makeSmallPackage(root) && writeFile(root + QStringLiteral("/.hidden"), "h") &&
              writeFile(root + QStringLiteral("/app/.settings/prefs.json"), "{}") &&
              writeFile(root + QStringLiteral("/bin/run.sh"), "#!/bin/sh\n") &&
              writeFile(root + QStringLiteral("/config.js"), "window.PACKAGE = 1;\n") &&
              writeFile(package.outside() + QStringLiteral("/secret.txt"), "outside") &&
              QDir().mkpath(root + QStringLiteral("/empty/deeper"));
    // 0750 differs from the modes new files get by default, so treeOf comparisons prove that the
    // copy keeps each file's mode.
    ok = ok && QFile::setPermissions(root + QStringLiteral("/bin/run.sh"),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup);
    // A relative link that resolves inside the package. The copy must keep its text rather than
    // copy the file it names.
    ok = ok && QFile::link(QStringLiteral("app/index.html"), root + QStringLiteral("/latest.html"));
    // An absolute link leading out of the package. Following it would copy or expose secret.txt,
    // so the installed copy must hold the same link text and nothing from outside.
    ok = ok && QFile::link(package.outside(), root + QStringLiteral("/app/outside"));
    // This link points at nothing. Copying it must not fail or create the missing target.
    ok = ok && QFile::link(QStringLiteral("missing/file"), root + QStringLiteral("/dangling"));
    return ok;
}

// The installer's folder name for a version. An empty version gives "HalvraAnalysis_" with nothing
// after the underscore.
QString pluginDir(const QString &version)
{
    return addonDir() + QStringLiteral("/HalvraAnalysis_") + version;
}

// Names only, one level deep and sorted by name. Hidden staging folders, removal leftovers and
// backups are included, so stray names show up in comparisons.
QStringList addonEntries()
{
    return QDir(addonDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot,
                                      QDir::Name);
}

// The version of publish.xml's entry of the add-in; empty when there is none.
QString publishedVersion()
{
    // Captures the version attribute of the first HalvraAnalysis entry. [^>]* keeps the match
    // inside one element. The name must come before the version, as written here. When nothing
    // matches, captured(1) is an empty string.
    const QRegularExpression entry(
        QStringLiteral("<jsplugin name=\"HalvraAnalysis\"[^>]* version=\"([^\"]*)\""));
    return entry.match(QString::fromUtf8(readFile(publishXml()))).captured(1);
}

// Runs as a child process of the test: installs or removes, and is killed at `step`.
const char *stopAt = nullptr;
// Number of times the observer has seen the step named by stopAt. It is used only in the child
// process, where stopAt is set once before any step is reported.
int stepsSeen = 0;

// Steps reached once per item stop amid the items: a few are done, the others are not.
int occurrenceToStopAt(const char *step)
{
    // "copying" is reported per item, so killing at its third report leaves a partly copied
    // staging folder. With two items copied, some items are done and the rest are not.
    if (std::strcmp(step, "copying") == 0)
        return 3;
    // "movingAside" and "deleting" are likewise reported per item. Their second report stops a
    // removal with one item handled and the rest untouched.
    if (std::strcmp(step, "movingAside") == 0 || std::strcmp(step, "deleting") == 0)
        return 2;
    return 1;
}

void killAtStep(const char *step)
{
    // Steps other than stopAt pass through without counting. For "deleting", the first report
    // raises stepsSeen to 1 and returns; the second reaches 2 and kills. A step that is never
    // reported, such as "none", never kills, so the operation finishes.
    if (std::strcmp(step, stopAt) != 0 || ++stepsSeen < occurrenceToStopAt(step))
        return;
    // SIGKILL cannot be caught, so no destructor, catch block or cleanup runs. The installer's
    // on-disk state is left exactly as it stood at that step, and the parent sees a crash exit.
    std::raise(SIGKILL);
}

bool setModified(const QString &path, const QDateTime &when)
{
    // Whole seconds with zero nanoseconds. The same value goes to the access time and the
    // modification time. Flag 0 follows links, though the test only passes folders.
    const timespec time{when.toSecsSinceEpoch(), 0};
    const timespec times[2] = {time, time};
    // installedVersionIsTheOneWpsLoads uses this to make the 1.0.0 folder a day older, so "the
    // newest folder" unambiguously means 2.0.0.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Child-process entry point. The observer installed here is called at each installer step until
// killAtStep raises SIGKILL. Returning 0 means the install ran to completion without reaching the
// step.
int installAndStopAt(const char *step, const QString &package, const QString &version)
{
    // stopAt must be set before the observer is registered, because killAtStep passes it to strcmp
    // and a null pointer there is undefined.
    stopAt = step;
    WpsAddinFiles::setStepObserver(killAtStep);
    PluginInstaller::install(package, version);
    return 0;
}

// What the removal tests need of either add-in.
struct Addin
{
    // For example, "HalvraAnalysis", which also appears in hidden names such as
    // ".HalvraAnalysis_1.0.0-removing-<UUID>".
    QString name;    // its publish.xml entry and the start of its folders' names
    // Fixed per add-in by addinNamed: the grouping add-in's own version, or "1.0.0" for the data
    // analysis add-in.
    QString version; // of the folder an install places
    std::function<void()> install;
    std::function<void()> uninstall;
    // Returns nullopt when the add-in counts as not installed, so the tests can compare it with
    // std::nullopt directly.
    std::function<std::optional<QString>()> installedVersion;

    // For example, "HalvraAnalysis" and "1.0.0" give "HalvraAnalysis_1.0.0", the name pluginDir
    // builds for that version.
    QString folder() const { return name + u'_' + version; }
};

// Bundles each add-in's install, removal and version query behind one interface, so the removal
// tests run unchanged for both add-ins.
Addin addinNamed(const QString &name, const QString &package)
{
    // The grouping add-in installs from the fixture's groupingResources and ignores package.
    if (name == groupingPluginName)
        return {name, groupingPluginVersion,
                [] { GroupingPluginInstaller::installOrRepair(groupingResources()); },
                [] { GroupingPluginInstaller::uninstall(); },
                [] { return GroupingPluginInstaller::installedVersion(); }};
    // The data analysis add-in is always installed as 1.0.0 from package. The lambda captures
    // package by value, so the Addin stays usable after the caller's string is gone.
    return {name, QStringLiteral("1.0.0"),
            [package] { PluginInstaller::install(package, QStringLiteral("1.0.0")); },
            [] { PluginInstaller::uninstall(addonDir()); },
            [] { return PluginInstaller::installedVersion(FileLayout::current()); }};
}

QString otherAddin(const QString &name)
{
    // Any name other than the grouping add-in's maps to the grouping add-in, so the pair is
    // symmetric only for the two real names.
    return name == groupingPluginName ? PluginInstaller::pluginName : groupingPluginName;
}

QString upperUuid()
{
    // 36 uppercase characters without braces, the form the installer's hidden names use. A
    // lowercase UUID is one of the look-alike names that must be kept.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Child-process counterpart of installAndStopAt for removals. The package is empty because neither
// uninstall lambda uses it.
int removeAndStopAt(const char *step, const QString &name)
{
    stopAt = step;
    WpsAddinFiles::setStepObserver(killAtStep);
    addinNamed(name, QString()).uninstall();
    return 0;
}

QStringList addonEntriesButBackups()
{
    QStringList entries = addonEntries();
    // Backups of the two WPS files carry ".bak." and a varying suffix, so they are dropped before
    // comparing names.
    entries.removeIf([](const QString &name) { return name.contains(QLatin1String(".bak.")); });
    return entries;
}

// Installs or removes the add-in, after which WPS's folder holds `kept`, the two files
// and, after an install, the add-in's new folder: nothing else of the add-in.
void installOrRemove(const Addin &addin, bool install, QStringList kept)
{
    // kept arrives by value, so appending the two WPS files and the new folder leaves the caller's
    // list unchanged.
    if (install)
        addin.install();
    else
        addin.uninstall();
    kept.append({QStringLiteral("authaddin.json"), QStringLiteral("publish.xml")});
    if (install)
        kept.append(addin.folder());
    kept.sort();
    // An exact comparison: any leftover, any extra copy of this add-in or any lost entry of
    // another add-in fails here.
    QCOMPARE(addonEntriesButBackups(), kept);
    // After an install the reported version must be the installed one. After a removal the add-in
    // must report none.
    QCOMPARE(addin.installedVersion(), install ? std::optional(addin.version) : std::nullopt);
}

} // namespace

// Most tests run the installer in-process against the temporary home. The killed-process tests
// re-run this binary through main's child modes.
class PluginInstallerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void installsIntoAFreshFolder();
    void reinstallWritesTheFolderAgain();
    void emptyVersionInstallsUnderTheBareName();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void copyNeverFollowsALinkInTheDestination();
    void copyReportsWhatItCannotCopy();
    void configJs_data();
    void configJs();
    void unusableFilesStopNothingButUnreadableOnesStopAll_data();
    void unusableFilesStopNothingButUnreadableOnesStopAll();
    void killedInstallLeavesWpsAWholeFolder_data();
    void killedInstallLeavesWpsAWholeFolder();
    void installedVersionIsTheOneWpsLoads_data();
    void installedVersionIsTheOneWpsLoads();
    void killedRemovalLeavesWpsAWholeAddinOrNone_data();
    void killedRemovalLeavesWpsAWholeAddinOrNone();
    void leftoversGoAtTheNextInstallAndRemoval_data();
    void leftoversGoAtTheNextInstallAndRemoval();
    void undeletableFoldersStayHidden_data();
    void undeletableFoldersStayHidden();
};

// Each test starts from an empty WPS add-in folder and an unset app URL, so results never depend
// on an earlier test's files.
void PluginInstallerTest::init()
{
    clearAddonDir();
    qunsetenv(appUrlVariable);
}

// Unset again on exit, because some tests set the variable and a failure can end a test early.
void PluginInstallerTest::cleanup()
{
    qunsetenv(appUrlVariable);
}

// Earlier copies go (a link among them as a link), everything else in WPS's folder stays;
// the package arrives whole with its links as links; config.js is ours; both files list it.
void PluginInstallerTest::installsIntoAFreshFolder()
{
    // Taken before installing, so the final comparison proves the install only read the package.
    Package package;
    QVERIFY(makePackage(package));
    const QStringList packageBefore = treeOf(package.root());
    const QString addons = addonDir();
    // "HalvraAnalysis", "HalvraAnalysis_1.0.0", "HalvraAnalysis_notes.txt" and the link below must
    // go. The look-alike names "HalvraAnalysisOld" and "Halvra_1.2.2" and another add-in's folder
    // must stay, as the entry list checked after the install shows.
    QVERIFY(writeFile(addons + QStringLiteral("/HalvraAnalysis/ribbon.xml"), "old"));
    QVERIFY(writeFile(addons + QStringLiteral("/HalvraAnalysis_1.0.0/ribbon.xml"), "old"));
    QVERIFY(writeFile(addons + QStringLiteral("/HalvraAnalysis_notes.txt"), "old"));
    QVERIFY(writeFile(addons + QStringLiteral("/HalvraAnalysisOld/ribbon.xml"), "keep"));
    QVERIFY(writeFile(addons + QStringLiteral("/Halvra_1.2.2/ribbon.xml"), "keep"));
    QVERIFY(writeFile(addons + QStringLiteral("/OtherAddin/ribbon.xml"), "keep"));
    // A link named like an earlier copy, pointing at the folder outside. It must be removed as a
    // link: secret.txt behind it is checked to be intact.
    QVERIFY(QFile::link(package.outside(), addons + QStringLiteral("/HalvraAnalysis_link")));
    // Holds a quote, a line break, a closing script tag and U+2028, each of which would end or
    // break a JavaScript string literal if written unescaped into config.js.
    const QByteArray hostile = "http://127.0.0.1:9/\";alert(1);//\n</script>\u2028";
    qputenv(appUrlVariable, hostile);

    PluginInstaller::install(package.root(), QStringLiteral("1.1.0"));

    QCOMPARE(
        QDir(addons).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({QStringLiteral("HalvraAnalysisOld"), QStringLiteral("HalvraAnalysis_1.1.0"),
                     QStringLiteral("Halvra_1.2.2"), QStringLiteral("OtherAddin"),
                     QStringLiteral("authaddin.json"), QStringLiteral("publish.xml")}));
    QCOMPARE(readFile(package.outside() + QStringLiteral("/secret.txt")), QByteArray("outside"));

    const QString installed = pluginDir(QStringLiteral("1.1.0"));
    const QStringList skipConfig{QStringLiteral("config.js")};
    // config.js is skipped because the installer writes its own, while every other entry, mode and
    // link text must match the package.
    QCOMPARE(treeOf(installed, skipConfig), treeOf(package.root(), skipConfig));
    QCOMPARE(linkTarget(installed + QStringLiteral("/app/outside")), package.outside());
    // The copy keeps modification times, not only contents and modes.
    QCOMPARE(QFileInfo(installed + QStringLiteral("/bin/run.sh")).lastModified(),
             QFileInfo(package.root() + QStringLiteral("/bin/run.sh")).lastModified());
    QCOMPARE(readFile(installed + QStringLiteral("/config.js")),
             QByteArray("window.HALVRA_WPS_ANALYSIS_APP_URL = "
                        "\"http://127.0.0.1:9/\\\";alert(1);//\\n\\u003c/script>\\u2028\";\n"));
    QCOMPARE(treeOf(package.root()), packageBefore);

    QVERIFY(readFile(publishXml()).contains(R"(name="HalvraAnalysis")"));
    QVERIFY(readFile(publishXml()).contains(R"(version="1.1.0")"));
    const QJsonObject record = dataAnalysisRecord();
    QCOMPARE(record.value(u"path").toString(), installed);
    // The md5 field is expected to hold the SHA-256 digest of "et:HalvraAnalysis:" followed by the
    // installed path.
    QCOMPARE(record.value(u"md5").toString(),
             sha256(QStringLiteral("et:HalvraAnalysis:") + installed));
}

void PluginInstallerTest::reinstallWritesTheFolderAgain()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    PluginInstaller::install(package, QStringLiteral("1.1.0"));
    QVERIFY(writeFile(pluginDir(QStringLiteral("1.1.0")) + QStringLiteral("/stray.txt"), "x"));
    PluginInstaller::install(package, QStringLiteral("1.1.0"));
    QVERIFY(!QFileInfo::exists(pluginDir(QStringLiteral("1.1.0")) + QStringLiteral("/stray.txt")));
    QVERIFY(
        QFileInfo::exists(pluginDir(QStringLiteral("1.1.0")) + QStringLiteral("/app/js/main.js")));
    QCOMPARE(readFile(publishXml()).count("<jsplugin "), 1);
}

// A package without a version still has a folder of its own, as the cache names it.
void PluginInstallerTest::emptyVersionInstallsUnderTheBareName()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    // The bare name is pluginDir(QString()), which is "HalvraAnalysis_" with an empty version.
    PluginInstaller::install(package, QString());
    QVERIFY(QFileInfo(pluginDir(QString()) + QStringLiteral("/ribbon.xml")).isFile());
    QVERIFY(readFile(publishXml()).contains(R"(version="")"));
}

void PluginInstallerTest::refusalsChangeNothing_data()
{
    // Each row names a required file to delete, or none, and a version. The refusal message must
    // match the row's message.
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("error");
    QTest::newRow("no app/index.html") << "app/index.html"
                                       << "1.1.0" << structureFailure;
    QTest::newRow("no ribbon.xml") << "ribbon.xml"
                                   << "1.1.0" << structureFailure;
    // Versions that would climb out of the add-in folder, contain separators, name the folder
    // itself or its parent, or break a line in publish.xml.
    QTest::newRow("version leaves the folder") << QString() << "../../evil" << versionFailure;
    QTest::newRow("version with a slash") << QString() << "1.0/x" << versionFailure;
    QTest::newRow("version with a backslash") << QString() << "1.0\\x" << versionFailure;
    QTest::newRow("dot") << QString() << "." << versionFailure;
    QTest::newRow("dot dot") << QString() << ".." << versionFailure;
    QTest::newRow("line break") << QString() << "1.0\n" << versionFailure;
}

// A package or version that cannot be installed is refused before an earlier copy is
// deleted; nothing appears anywhere.
void PluginInstallerTest::refusalsChangeNothing()
{
    QFETCH(QString, missing);
    QFETCH(QString, version);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    if (!missing.isEmpty())
        QVERIFY(QFile::remove(package + u'/' + missing));
    // An earlier copy that a refused install must leave in place.
    QVERIFY(writeFile(pluginDir(QStringLiteral("1.0.0")) + QStringLiteral("/ribbon.xml"), "old"));
    // The whole home is snapshotted, so a file created or removed anywhere makes the final
    // comparison fail.
    const QStringList homeBefore = treeOf(QDir::homePath());

    QCOMPARE(authToolErrorOf([&] { PluginInstaller::install(package, version); }), error);
    QCOMPARE(treeOf(QDir::homePath()), homeBefore);
}

// A folder of the same name that could not be deleted may hold links; the copy replaces
// them instead of writing through them.
void PluginInstallerTest::copyNeverFollowsALinkInTheDestination()
{
    // The target stands for a leftover folder whose entries are links leading out of it.
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(makeSmallPackage(package));
    QVERIFY(writeFile(outside + QStringLiteral("/index.html"), "precious"));
    QVERIFY(QDir().mkpath(target));
    // app and ribbon.xml are links out of target. A copy that opened them to write would overwrite
    // outside/index.html.
    QVERIFY(QFile::link(outside, target + QStringLiteral("/app")));
    QVERIFY(QFile::link(outside + QStringLiteral("/index.html"),
                        target + QStringLiteral("/ribbon.xml")));

    // Called directly to test the copy step on its own, without the rest of the install.
    PluginInstaller::copyDirectory(package, target);
    QCOMPARE(treeOf(target), treeOf(package));
    QCOMPARE(readFile(outside + QStringLiteral("/index.html")), QByteArray("precious"));
    // outside still holds only index.html: nothing was written into it through the replaced links.
    QCOMPARE(treeOf(outside).size(), 1);

    const QString linkedTarget = dir.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(outside, linkedTarget));
    // When the destination itself is a link, the copy must throw instead of writing into the
    // folder the link points to.
    QVERIFY_THROWS_EXCEPTION(PlatformError, PluginInstaller::copyDirectory(package, linkedTarget));
    QCOMPARE(treeOf(outside).size(), 1);
}

// An item the copy cannot reproduce ends the install with an error, before WPS's files.
void PluginInstallerTest::copyReportsWhatItCannotCopy()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    // A FIFO is neither a file, a folder nor a link, so the copy cannot reproduce it.
    QVERIFY(::mkfifo(QFile::encodeName(package + QStringLiteral("/app/pipe")).constData(), 0600) ==
            0);
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             PluginInstaller::install(package, QStringLiteral("1.1.0")));
    // Neither WPS file exists afterwards, which shows the copy failed before publish.xml or
    // authaddin.json was written.
    QVERIFY(!QFileInfo::exists(publishXml()));
    QVERIFY(!QFileInfo::exists(authAddinJson()));
}

void PluginInstallerTest::configJs_data()
{
    // The expected literal must be valid JSON as well as JavaScript, since configJs parses it back
    // through QJsonDocument.
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<QByteArray>("literal");
    using V = std::optional<QString>;
    // An unset variable and an empty one both produce an empty string literal.
    QTest::newRow("not set") << V() << QByteArray(R"("")");
    QTest::newRow("set but empty") << V(u""_qs) << QByteArray(R"("")");
    QTest::newRow("plain address") << V(u"http://127.0.0.1:8080/app/?a=1&b=2"_qs)
                                   << QByteArray(R"("http://127.0.0.1:8080/app/?a=1&b=2")");
    QTest::newRow("backslash and quote") << V(u"a\\\"b'c"_qs) << QByteArray(R"("a\\\"b'c")");
    QTest::newRow("line breaks and tab") << V(u"a\nb\r\tc"_qs) << QByteArray(R"("a\nb\r\tc")");
    QTest::newRow("line separators")
        << V(u"a\u2028b\u2029c"_qs) << QByteArray(R"("a\u2028b\u2029c")");
    QTest::newRow("closing script tag")
        << V(u"</script><!--"_qs) << QByteArray(R"("\u003c/script>\u003c!--")");
    QTest::newRow("control characters")
        << V(QStringLiteral("a\x01\x1f\x7f")) << QByteArray(R"("a\u0001\u001f\u007f")");
    // Non-ASCII text passes through as UTF-8 without escaping.
    QTest::newRow("chinese") << V(u"分析"_qs) << QByteArray("\"分析\"");
}

// config.js is one line whose string literal no value can end early, and which reads
// back as the value.
void PluginInstallerTest::configJs()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(QByteArray, literal);
    // The "not set" row leaves the variable unset, as init made it.
    if (value)
        qputenv(appUrlVariable, value->toUtf8());
    QTemporaryDir dir;
    PluginInstaller::writeConfigJs(dir.path());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("config.js"))),
             "window.HALVRA_WPS_ANALYSIS_APP_URL = " + literal + ";\n");
    // Wrapping the literal in brackets makes a JSON array, so a malformed literal decodes to an
    // empty array. at(0) then yields an empty string, which mismatches any non-empty expected
    // value.
    const QJsonArray decoded = QJsonDocument::fromJson('[' + literal + ']').array();
    QCOMPARE(decoded.at(0).toString(), value.value_or(QString()));
}

void PluginInstallerTest::unusableFilesStopNothingButUnreadableOnesStopAll_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    // The expected messages when publish.xml or authaddin.json cannot be read or backed up.
    const QString publishFailure = QStringLiteral("publish.xml 解析失败，请联系支持。");
    const QString authFailure = QStringLiteral("authaddin.json 解析失败，请联系支持。");
    // An empty expected message means the install succeeds: a file that can be read but not parsed
    // is backed up and replaced.
    QTest::newRow("publish.xml cut off") << "publish.xml" << "cut off" << QString();
    QTest::newRow("authaddin.json cut off") << "authaddin.json" << "cut off" << QString();
    QTest::newRow("publish.xml a folder") << "publish.xml" << "folder" << publishFailure;
    QTest::newRow("authaddin.json a FIFO") << "authaddin.json" << "fifo" << authFailure;
    QTest::newRow("publish.xml cannot be backed up")
        << "publish.xml" << "backup blocked" << publishFailure;
    QTest::newRow("authaddin.json cannot be backed up")
        << "authaddin.json" << "backup blocked" << authFailure;
}

// A file that cannot be parsed is replaced once it is backed up; one that cannot be read
// or backed up stops the install before the installed add-in changes at all.
void PluginInstallerTest::unusableFilesStopNothingButUnreadableOnesStopAll()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    // Version 1.0.0 is installed first, so the failing rows can show it is left untouched.
    PluginInstaller::install(package, QStringLiteral("1.0.0"));
    const QString path = addonDir() + u'/' + file;
    // Truncated content for each format, which can be read but not parsed.
    const QByteArray garbage = file == u"publish.xml" ? "<jsplugins><jsplugin name=\"X\""
                                                      : "{\"et\": {\"k\": {\"na";
    // The real file is removed before the row's variant takes its place: garbage text, garbage
    // with backups blocked, or an unreadable object.
    QVERIFY(QFile::remove(path));
    if (kind == u"cut off")
        QVERIFY(writeFile(path, garbage));
    else if (kind == u"backup blocked")
        QVERIFY(writeFile(path, garbage) && blockBackups(path));
    else
        QVERIFY(makeUnreadable(path, kind, garbage));
    // Snapshot after breaking the file, so a refused install must leave even the broken file as it
    // is.
    const QStringList homeBefore = treeOf(QDir::homePath());

    WpsAddinFiles::Replacements replaced;
    QCOMPARE(authToolErrorOf([&] {
                 replaced = PluginInstaller::install(package, QStringLiteral("2.0.0"));
             }),
             error);
    // On refusal the whole home is unchanged, including the 1.0.0 folder and both WPS files.
    if (!error.isEmpty()) {
        QCOMPARE(treeOf(QDir::homePath()), homeBefore);
        return;
    }
    // Exactly one file was replaced. Its backup holds the garbage, version 2.0.0 is published and
    // registered, and the 1.0.0 folder is gone.
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(replaced.first().file, file);
    QCOMPARE(readFile(replaced.first().backup), garbage);
    QCOMPARE(publishedVersion(), QStringLiteral("2.0.0"));
    QCOMPARE(dataAnalysisRecord().value(u"path").toString(), pluginDir(QStringLiteral("2.0.0")));
    QVERIFY(!QFileInfo::exists(pluginDir(QStringLiteral("1.0.0"))));
}

void PluginInstallerTest::killedInstallLeavesWpsAWholeFolder_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<bool>("newTree"); // what the loaded folder holds
    // In the order the installer is expected to report them. "none" matches no step, so the child
    // finishes normally.
    const QStringList steps{"copying", "staged", "placed", "published", "registered", "none"};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QByteArray step = steps[i].toUtf8();
        // For an update, WPS loads 2.0.0 from "published" onwards. At index 2 ("placed"),
        // published is false, so the row expects 1.0.0 with the old tree.
        const bool published = i >= steps.indexOf(u"published");
        QTest::addRow("update, killed when %s", step.constData())
            << steps[i] << "2.0.0" << (published ? "2.0.0" : "1.0.0") << published;
        // A reinstall keeps the name 1.0.0 throughout, but the folder holds the new tree from
        // "placed" onwards, so newTree switches at index 2.
        QTest::addRow("reinstall, killed when %s", step.constData())
            << steps[i] << "1.0.0" << "1.0.0" << (i >= steps.indexOf(u"placed"));
    }
}

// Wherever the install is killed, publish.xml and authaddin.json name a complete folder,
// the installed version is the one WPS loads, and the next install clears what was left.
void PluginInstallerTest::killedInstallLeavesWpsAWholeFolder()
{
    QFETCH(QString, step);
    QFETCH(QString, version);
    QFETCH(QString, loaded);
    QFETCH(bool, newTree);
    QTemporaryDir dir;
    const QString oldPackage = dir.filePath(QStringLiteral("old"));
    const QString newPackage = dir.filePath(QStringLiteral("new"));
    QVERIFY(makeSmallPackage(oldPackage));
    QVERIFY(makeSmallPackage(newPackage));
    // Twenty extra files give copying enough items for the third report to fall mid-copy, and they
    // make the new tree differ from the old one.
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeFile(newPackage + QStringLiteral("/app/part-%1.js").arg(i), "new"));
    PluginInstaller::install(oldPackage, QStringLiteral("1.0.0"));
    // Left by an install of the grouping add-in: never ours to remove.
    const QString othersStaging = QStringLiteral(".Halvra_1.2.2-installing-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QVERIFY(QDir().mkpath(addonDir() + u'/' + othersStaging));

    QProcess child;
    // Re-runs this binary. main recognises the arguments and installs without QTest, so SIGKILL
    // ends only the child.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--install-and-stop-at"), step, newPackage, version});
    QVERIFY(child.waitForFinished(60000));
    // Every step except "none" kills the child, and only "none" lets it exit normally.
    QCOMPARE(child.exitStatus() == QProcess::CrashExit, step != u"none");

    QCOMPARE(publishedVersion(), loaded);
    const QStringList config{QStringLiteral("config.js")};
    // The folder publish.xml names must be complete: all of the old package or all of the new one,
    // never a mix.
    QCOMPARE(treeOf(pluginDir(loaded), config), treeOf(newTree ? newPackage : oldPackage, config));
    QVERIFY(QFileInfo::exists(pluginDir(loaded) + QStringLiteral("/config.js")));
    // authaddin.json follows publish.xml last; it too names a whole folder meanwhile.
    const QString registered = dataAnalysisRecord().value(u"path").toString();
    // authaddin.json may still name the previous folder, but that folder must be complete too.
    QVERIFY2(treeOf(registered, config) == treeOf(newPackage, config) ||
                 treeOf(registered, config) == treeOf(oldPackage, config),
             qPrintable(registered));
    QCOMPARE(PluginInstaller::installedVersion(FileLayout::current()), std::optional(loaded));

    // A normal install after the kill must clear staging folders and the superseded folder,
    // leaving only its own folder, the other add-in's staging folder and the two WPS files.
    PluginInstaller::install(newPackage, version);
    QStringList expected{QStringLiteral("HalvraAnalysis_") + version, othersStaging,
                         QStringLiteral("authaddin.json"), QStringLiteral("publish.xml")};
    expected.sort();
    QStringList after = addonEntries();
    after.removeIf([](const QString &name) { return name.contains(QLatin1String(".bak.")); });
    QCOMPARE(after, expected);
    QCOMPARE(treeOf(pluginDir(version), config), treeOf(newPackage, config));
}

void PluginInstallerTest::installedVersionIsTheOneWpsLoads_data()
{
    // "-" means no publish.xml is written. Otherwise the bytes are written verbatim.
    QTest::addColumn<QByteArray>("publish"); // "-" for none
    QTest::addColumn<std::optional<QString>>("installed");
    using V = std::optional<QString>;
    const QByteArray head = "<jsplugins><jsplugin name=\"Other\" version=\"9.0.0\"/>";
    // A newer 2.0.0 folder on disk does not count when publish.xml names 1.0.0.
    QTest::newRow("named, beside a newer folder it does not name")
        << head + "<jsplugin name=\"HalvraAnalysis\" version=\"1.0.0\"/></jsplugins>" << V("1.0.0");
    QTest::newRow("named twice: the newer folder")
        << head + "<jsplugin name=\"HalvraAnalysis\" version=\"1.0.0\"/>"
                  "<jsplugin name=\"HalvraAnalysis\" version=\"2.0.0\"/></jsplugins>"
        << V("2.0.0");
    // A named version whose folder is missing counts as not installed, and there is no fallback to
    // another folder.
    QTest::newRow("names a folder that is not there")
        << head + "<jsplugin name=\"HalvraAnalysis\" version=\"3.0.0\"/></jsplugins>" << V();
    QTest::newRow("does not name the add-in") << head + "</jsplugins>" << V();
    // Without a usable publish.xml, the newest folder by modification time decides, which
    // setModified makes 2.0.0.
    QTest::newRow("no publish.xml: the newest folder") << QByteArray("-") << V("2.0.0");
    QTest::newRow("unusable publish.xml: the newest folder") << QByteArray("<jsplu") << V("2.0.0");
}

void PluginInstallerTest::installedVersionIsTheOneWpsLoads()
{
    QFETCH(QByteArray, publish);
    QFETCH(std::optional<QString>, installed);
    QVERIFY(makeSmallPackage(pluginDir(QStringLiteral("1.0.0"))));
    QVERIFY(makeSmallPackage(pluginDir(QStringLiteral("2.0.0"))));
    // One day older, so the newest folder is 2.0.0 no matter which folder was written last.
    QVERIFY(setModified(pluginDir(QStringLiteral("1.0.0")),
                        QDateTime::currentDateTime().addDays(-1)));
    if (publish != "-")
        QVERIFY(writeFile(publishXml(), publish));
    QCOMPARE(PluginInstaller::installedVersion(FileLayout::current()), installed);
}

void PluginInstallerTest::killedRemovalLeavesWpsAWholeAddinOrNone_data()
{
    QTest::addColumn<QString>("addin");
    QTest::addColumn<QString>("step");
    // True only for the steps before "published", when publish.xml has not yet dropped the add-in.
    QTest::addColumn<bool>("named"); // whether publish.xml still names the add-in
    const QStringList steps{"movingAside", "movedAside", "published", "registered", "deleting",
                            "none"};
    for (const QString &addin : {PluginInstaller::pluginName, groupingPluginName}) {
        for (const QString &step : steps) {
            QTest::addRow("%s, killed when %s", qPrintable(addin), qPrintable(step))
                << addin << step << (steps.indexOf(step) < steps.indexOf(u"published"));
        }
    }
}

// Wherever a removal is killed, WPS meets the whole add-in named by publish.xml or none of
// it, never a part; the next removal finishes the work and clears what was left, and the
// other add-ins and their leftovers stay.
void PluginInstallerTest::killedRemovalLeavesWpsAWholeAddinOrNone()
{
    QFETCH(QString, addin);
    QFETCH(QString, step);
    QFETCH(bool, named);
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    // Enough files for the second "movingAside" or "deleting" report to fall with work remaining.
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeFile(package + QStringLiteral("/app/part-%1.js").arg(i), "part"));
    const Addin removed = addinNamed(addin, package);
    const Addin other = addinNamed(otherAddin(addin), package);
    // The other add-in is installed first, so the removal must leave both its folder and its
    // registration.
    other.install();
    removed.install();
    const QString addons = addonDir();
    const QString folder = addons + u'/' + removed.folder();
    // Snapshot of the complete folder that every later check compares against.
    const QStringList whole = treeOf(folder);
    // Another copy of ours, and what killed installs and removals of ours left.
    QVERIFY(writeFile(addons + u'/' + addin + QStringLiteral("/ribbon.xml"), "stale"));
    QVERIFY(writeFile(addons + QStringLiteral("/.") + addin +
                          QStringLiteral("_2.0.0-installing-") + upperUuid() +
                          QStringLiteral("/ribbon.xml"),
                      "staged"));
    QVERIFY(writeFile(addons + QStringLiteral("/.") + addin + QStringLiteral("_0.9.0-removing-") +
                          upperUuid() + QStringLiteral("/ribbon.xml"),
                      "aside"));
    // The same of the other add-in, and an add-in of someone else's.
    QStringList kept{other.folder(), QStringLiteral("OtherAddin"),
                     QStringLiteral(".") + other.folder() + QStringLiteral("-installing-") +
                         upperUuid(),
                     QStringLiteral(".") + other.folder() + QStringLiteral("-removing-") +
                         upperUuid()};
    for (const QString &name : kept.mid(1))
        QVERIFY(writeFile(addons + u'/' + name + QStringLiteral("/ribbon.xml"), "keep"));
    const QStringList otherWhole = treeOf(addons + u'/' + other.folder());

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--remove-and-stop-at"), step, addin});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus() == QProcess::CrashExit, step != u"none");

    // registeredVersions returns nullopt when publish.xml cannot be read, which counts as no
    // entries here.
    const QStringList registered =
        WpsAddinFiles::registeredVersions(addons, addin).value_or(QStringList());
    QCOMPARE(registered, named ? QStringList{removed.version} : QStringList());
    // If the folder still sits under its own name, it must be complete, never partly deleted.
    const bool present = QFileInfo::exists(folder);
    if (present)
        QCOMPARE(treeOf(folder), whole);
    QCOMPARE(removed.installedVersion(),
             present && named ? std::optional(removed.version) : std::nullopt);
    // The data analysis add-in's registration names a whole folder or none.
    const QString path = dataAnalysisRecord().value(u"path").toString();
    // Where authaddin.json names an existing folder, that folder must be complete: the removed one
    // when the data analysis add-in is removed, otherwise the other add-in's folder.
    if (!path.isEmpty() && QFileInfo::exists(path))
        QCOMPARE(treeOf(path), addin == PluginInstaller::pluginName ? whole : otherWhole);

    // A second, uninterrupted removal must finish the work: afterwards only kept and the two WPS
    // files remain.
    removed.uninstall();
    kept.append({QStringLiteral("authaddin.json"), QStringLiteral("publish.xml")});
    kept.sort();
    QCOMPARE(addonEntriesButBackups(), kept);
    QCOMPARE(removed.installedVersion(), std::nullopt);
    QCOMPARE(WpsAddinFiles::registeredVersions(addons, addin), std::optional(QStringList()));
    QCOMPARE(treeOf(addons + u'/' + other.folder()), otherWhole);
    // The other add-in is still whole and still reported at its own version.
    QCOMPARE(other.installedVersion(), std::optional(other.version));
}

void PluginInstallerTest::leftoversGoAtTheNextInstallAndRemoval_data()
{
    QTest::addColumn<QString>("addin");
    QTest::addColumn<bool>("install"); // or remove
    for (const QString &addin : {PluginInstaller::pluginName, groupingPluginName}) {
        QTest::addRow("%s, install", qPrintable(addin)) << addin << true;
        QTest::addRow("%s, removal", qPrintable(addin)) << addin << false;
    }
}

// What killed installs and removals left of an add-in goes with its next install or
// removal, however many there are; the other add-in's and look-alike names stay.
void PluginInstallerTest::leftoversGoAtTheNextInstallAndRemoval()
{
    QFETCH(QString, addin);
    QFETCH(bool, install);
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    const Addin addinUnderTest = addinNamed(addin, package);
    if (!install)
        addinUnderTest.install();
    const QString uuid = upperUuid();
    const QString dot = QStringLiteral(".") + addin;
    const QString other = QStringLiteral(".") + otherAddin(addin) + QStringLiteral("_1.2.2");
    // All names of this add-in's leftovers: a staging folder, the same with .old, removal
    // leftovers with either UUID or without a version, and a bare copy of ours.
    const QStringList gone{
        dot + QStringLiteral("_2.0.0-installing-") + uuid,
        dot + QStringLiteral("_2.0.0-installing-") + uuid + QStringLiteral(".old"),
        dot + QStringLiteral("_1.0.0-removing-") + uuid,
        dot + QStringLiteral("_1.0.0-removing-") + upperUuid(),
        dot + QStringLiteral("-removing-") + uuid,
        // A name near the system's limit is still set aside.
        addin + u'_' + QString(230, u'x'),
    };
    // Look-alikes that must stay: the other add-in's leftovers, a different name, a lowercase or
    // suffixed UUID, no UUID, no leading dot, and an unrelated add-in.
    const QStringList kept{
        other + QStringLiteral("-installing-") + uuid,
        other + QStringLiteral("-removing-") + uuid,
        dot + QStringLiteral("Old-removing-") + uuid,
        dot + QStringLiteral("_1.0.0-removing-") + uuid.toLower(),
        dot + QStringLiteral("_1.0.0-removing-") + uuid + QStringLiteral("-copy"),
        dot + QStringLiteral("_1.0.0-removing-"),
        addin + QStringLiteral("-removing-") + uuid,
        QStringLiteral(".OtherAddin-removing-") + uuid,
        QStringLiteral("OtherAddin"),
    };
    const QString addons = addonDir();
    for (const QString &name : gone + kept)
        QVERIFY(writeFile(addons + u'/' + name + QStringLiteral("/ribbon.xml"), "x"));
    // A plain file with a leftover's name. Since installOrRemove allows only kept, it must be gone
    // afterwards as well.
    QVERIFY(writeFile(addons + u'/' + dot + QStringLiteral("-removing-") + upperUuid(), "file"));

    installOrRemove(addinUnderTest, install, kept);
}

void PluginInstallerTest::undeletableFoldersStayHidden_data()
{
    QTest::addColumn<QString>("addin");
    // When true, the stuck folder is already a hidden removal leftover rather than the installed
    // folder.
    QTest::addColumn<bool>("leftover");    // the folder is what an earlier removal left
    QTest::addColumn<bool>("installNext"); // else the next run is a removal
    for (const QString &addin : {PluginInstaller::pluginName, groupingPluginName}) {
        QTest::addRow("%s, then removal", qPrintable(addin)) << addin << false << false;
        QTest::addRow("%s, then install", qPrintable(addin)) << addin << false << true;
        QTest::addRow("%s, an earlier run's", qPrintable(addin)) << addin << true << false;
    }
}

// A folder of the add-in that cannot be deleted (a folder inside it is another user's)
// stays hidden while both files stop naming it and everything else goes; the data analysis
// add-in's removal then throws the first such failure of its own folders, the grouping
// add-in's passes over it. Once it can be deleted, the next install or removal clears it.
void PluginInstallerTest::undeletableFoldersStayHidden()
{
    QFETCH(QString, addin);
    QFETCH(bool, leftover);
    QFETCH(bool, installNext);
    // Acting as another user needs an ordinary user to switch to. Without one, the test is
    // skipped.
    if (!ActingAsOrdinaryUser::user())
        QSKIP("only root can make a folder of another user");
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    const Addin removed = addinNamed(addin, package);
    const Addin other = addinNamed(otherAddin(addin), package);
    other.install();
    removed.install();
    const QString addons = addonDir();
    // Another copy of ours and an earlier removal's leftover, both deletable.
    QVERIFY(writeFile(addons + u'/' + addin + QStringLiteral("/ribbon.xml"), "stale"));
    QVERIFY(writeFile(addons + QStringLiteral("/.") + addin + QStringLiteral("_0.9.0-removing-") +
                          upperUuid() + QStringLiteral("/ribbon.xml"),
                      "aside"));
    // Either an earlier removal's hidden leftover or the add-in's own installed folder.
    const QString stuck =
        leftover ? QStringLiteral(".") + addin + QStringLiteral("_0.8.0-removing-") + upperUuid()
                 : removed.folder();
    QVERIFY(writeFile(addons + u'/' + stuck + QStringLiteral("/ribbon.xml"), "stuck"));
    // The home and the package are handed to the ordinary user, so everything except the folder
    // created next is the user's to delete.
    QVERIFY(ActingAsOrdinaryUser::giveTree(QDir::homePath()));
    QVERIFY(ActingAsOrdinaryUser::giveTree(dir.path()));
    // Made by root in the user's folder: the user can neither empty nor open it up.
    QVERIFY(writeFile(addons + u'/' + stuck + QStringLiteral("/locked/file"), "root's"));
    const QStringList otherWhole = treeOf(addons + u'/' + other.folder());

    QString failure;
    {
        // Acts as the user only inside this block. The scope ends before the checks, which run as
        // before.
        const ActingAsOrdinaryUser user;
        QVERIFY(user.isActive());
        try {
            removed.uninstall();
        } catch (const PlatformError &error) {
            failure = error.description();
        }
    }
    // The hidden name the removal gives a folder it moved aside: a dot, the old name, "-removing-"
    // and an uppercase 36-character UUID.
    const QRegularExpression hiddenName(QStringLiteral("^\\.") + QRegularExpression::escape(stuck) +
                                        QStringLiteral("-removing-[0-9A-F-]{36}$"));
    const QStringList hidden = addonEntries().filter(hiddenName);
    // A leftover is not renamed again, while the installed folder is moved aside exactly once.
    QCOMPARE(hidden.size(), leftover ? 0 : 1);
    const QString stuckNow = leftover ? stuck : hidden.value(0);
    // Only the data analysis add-in's removal of its installed folder reports a failure, EACCES on
    // the hidden name. The grouping add-in and leftovers report none.
    QCOMPARE(failure, addin == PluginInstaller::pluginName && !leftover
                          ? PlatformError::fromErrno(EACCES, addons + u'/' + stuckNow).description()
                          : QString());
    QStringList expected{other.folder(), stuckNow, QStringLiteral("authaddin.json"),
                         QStringLiteral("publish.xml")};
    expected.sort();
    QCOMPARE(addonEntriesButBackups(), expected);
    // publish.xml no longer names the add-in even though a folder of it could not be deleted.
    QCOMPARE(WpsAddinFiles::registeredVersions(addons, addin), std::optional(QStringList()));
    QCOMPARE(removed.installedVersion(), std::nullopt);
    if (addin == PluginInstaller::pluginName)
        QVERIFY(dataAnalysisRecord().isEmpty());
    QCOMPARE(treeOf(addons + u'/' + other.folder()), otherWhole);
    QCOMPARE(other.installedVersion(), std::optional(other.version));

    // Makes the stuck folder the user's, so the next run, again as the user, can delete it.
    QVERIFY(ActingAsOrdinaryUser::giveTree(addons + u'/' + stuckNow));
    const ActingAsOrdinaryUser user;
    QVERIFY(user.isActive());
    installOrRemove(removed, installNext, {other.folder()});
}

int main(int argc, char **argv)
{
    // The child modes return before TestHome, QCoreApplication and QTest are set up. A child works
    // in the environment inherited from the parent, which QProcess passes on by default.
    if (argc == 5 && std::strcmp(argv[1], "--install-and-stop-at") == 0)
        return installAndStopAt(argv[2], QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--remove-and-stop-at") == 0)
        return removeAndStopAt(argv[2], QString::fromUtf8(argv[3]));
    TestHome home;
    QCoreApplication app(argc, argv);
    // Runs every private slot, with init before and cleanup after each test and once per data row.
    PluginInstallerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_plugininstaller.moc"
