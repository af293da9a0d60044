// Trees of the tool's own whose folders deny their owner access (an archive may bring a
// folder of mode 0000) still go: removal, the end of a failed unpacking and the cache's
// pruning; packages zipped from a read-only tree install, update and go again, and so do
// packages whose folders unpack shut to their owner. Run as root, the test first becomes an
// ordinary user, whom such a folder stops.

#include "AddinFixtures.h"
#include "AwaitTask.h"
#include "FakeService.h"
#include "OfflinePackageFixtures.h"
#include "TestHome.h"
#include "ZipRecords.h"

#include "addins/PluginInstaller.h"
#include "addins/PluginPackages.h"
#include "offline/OfflineAnalysisManager.h"
#include "platform/FileSystem.h"

#include <QDirIterator>
#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    // Delegates to the shared fixture writer; a failure fails the check and returns from this
    // helper only.
    QVERIFY(AddinFixtures::writeFile(path, content));
}

void setMode(const QString &path, mode_t mode)
{
    // chmod follows links; a nonzero result fails the check.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString &path)
{
    struct stat info;
    // A failed lstat gives 0, the same value as an entry whose mode is 0000.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void zip(const QString &folder, const QStringList &arguments)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    // Runs the external zip tool inside `folder`, so names in the archive are relative to it. -1
    // waits with no time limit, and a nonzero exit fails with zip's error output.
    tool.start(QStringLiteral("zip"), arguments);
    QVERIFY(tool.waitForFinished(-1));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
}

QStringList entriesOf(const QString &folder)
{
    // Names only, with hidden and system entries included and . and .. left out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The tree's folders made 0555 and its files 0444, as a read-only checkout holds them.
void lockTree(const QString &root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        // Links are skipped because chmod would change their targets instead. 0555 keeps read and
        // search, so the iterator can still descend into folders it has already changed.
        if (!entry.isSymLink())
            setMode(entry.filePath(), entry.isDir() ? 0555 : 0444);
    }
    // The iterator never yields the root itself, so the root is locked separately and last.
    setMode(root, 0555);
}

// The files (and links, path -> target) zipped from a read-only tree.
QByteArray readOnlyZip(const QMap<QString, QByteArray> &files,
                       const QMap<QString, QString> &links = {})
{
    QTemporaryDir tree;
    OfflinePackageFixtures::writeFixtureFiles(tree, files);
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        // A fixture that cannot be built aborts the whole run.
        if (!QFile::link(it.value(), tree.filePath(it.key())))
            qFatal("cannot make fixture link");
    }
    lockTree(tree.path());
    QTemporaryDir out;
    const QString archive = out.filePath(QStringLiteral("package.zip"));
    OfflinePackageFixtures::zipInto(archive, tree);
    // The locked tree is removed here by the code under test, before the QTemporaryDir's own
    // clean-up runs on it.
    platform::removeEntry(tree.path());
    return AddinFixtures::readFile(archive);
}

// Folder modes below root (root included), relative path -> mode; files' modes likewise.
QMap<QString, mode_t> modesBelow(const QString &root, QDir::Filters kind)
{
    QMap<QString, mode_t> modes;
    // Folder listings add the root under "."; file listings do not.
    if (kind == QDir::Dirs)
        modes[QStringLiteral(".")] = modeOf(root);
    // NoSymLinks keeps links out, so a link to a folder elsewhere adds no modes. Keys are paths
    // relative to root, so two maps compare entry by entry in path order.
    QDirIterator it(root, kind | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        modes[QDir(root).relativeFilePath(path)] = modeOf(path);
    }
    return modes;
}

// Root passes every permission check: the cases below need an ordinary user.
bool becomeOrdinaryUser()
{
    // Already not root, so there is nothing to change.
    if (::geteuid() != 0)
        return true;
    const passwd *nobody = ::getpwnam("nobody");
    // The order matters. Supplementary groups and the group are dropped while still root, since
    // after setuid they could no longer be changed. The final check confirms that root was really
    // left.
    return nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
           ::setuid(nobody->pw_uid) == 0 && ::geteuid() != 0;
}

} // namespace

class LockedFoldersTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    FileLayout m_layout = FileLayout::current();
    QStringList m_log;
    FakeService m_service;

    QString cache() const { return m_layout.pluginPackageCacheDir(); }

    LogSink logSink()
    {
        // Every log line of the code under test is kept for comparison; init clears the list.
        return [this](const QString &line) { m_log.append(line); };
    }

    // The offline package of version 1.0.0 in `archive`, served and installed.
    TaskOutcome<void> installOffline(const QByteArray &archive)
    {
        // Each install serves the archive anew at the same path, with its SHA-256 as the expected
        // digest, and waits up to 60 seconds for the outcome.
        m_service.on("GET", QStringLiteral("/offline.zip"),
                     FakeResponse::raw(200, archive, "application/zip"));
        PluginRelease release;
        release.version = QStringLiteral("1.0.0");
        release.sha256 = OfflinePackageFixtures::hexDigest(archive);
        release.downloadURL = m_service.url(QStringLiteral("/offline.zip"));
        return awaitTask(OfflineAnalysisManager::install(release, logSink()),
                         std::chrono::seconds(60));
    }

    // The add-in's entries in WPS's folder, hidden leftovers of installs and removals included.
    QStringList addinEntries() const
    {
        QStringList entries;
        for (const QString &name : entriesOf(m_layout.addonDir())) {
            // Entries named after the plug-in or starting with a dot; other add-ins in the folder
            // are ignored.
            if (name.startsWith(PluginInstaller::pluginName) || name.startsWith(u'.'))
                entries.append(name);
        }
        return entries;
    }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    // What a failed case left would keep the temporary home from going.
    void cleanupTestCase() { platform::removeEntry(m_layout.home + QStringLiteral("/Library")); }

    void init()
    {
        // Removed before each case as well as after the last, so the locked leftovers of one case
        // never reach the next.
        platform::removeEntry(m_layout.home + QStringLiteral("/Library"));
        m_log.clear();
        m_service.reset();
    }

    void removesLockedTrees_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("locked"); // "folder=mode", deepest first
        QTest::newRow("nested folder 0000")
            << QStringList{"tree/app/index.html", "tree/app/js/main.js"}
            << QStringList{"tree/app=0000"};
        QTest::newRow("top folder 0000") << QStringList{"tree/a/b.txt"} << QStringList{"tree=0000"};
        // 0500 allows listing and passing through but not deleting entries.
        QTest::newRow("read-only folders")
            << QStringList{"tree/a/b/c.txt", "tree/a/d.txt"}
            << QStringList{"tree/a/b=0500", "tree/a=0500"};
        // 0100 lets the owner pass through but neither list nor delete inside.
        QTest::newRow("search only") << QStringList{"tree/a/b.txt"} << QStringList{"tree/a=0100"};
        // The inner 0000 is set while the outer folder is still open. In the other order, the
        // inner chmod could no longer reach its folder.
        QTest::newRow("locked inside locked")
            << QStringList{"tree/a/b/c.txt"} << QStringList{"tree/a/b=0000", "tree/a=0000"};
    }

    void removesLockedTrees()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, locked);
        const QString base = m_work.filePath(QStringLiteral("removal"));
        for (const QString &file : files)
            writeFile(base + u'/' + file, "x");
        // A link to a locked folder elsewhere: removed as a link, its target untouched.
        const QString outside = m_work.filePath(QStringLiteral("outside"));
        writeFile(outside + QStringLiteral("/keep.txt"), "keep");
        // Removal would have to touch this folder only if it followed the link; its mode and its
        // file are checked afterwards.
        setMode(outside, 0500);
        QVERIFY(QFile::link(outside, base + QStringLiteral("/tree/outside")));
        for (const QString &entry : locked) {
            const QStringList parts = entry.split(u'=');
            // Modes are octal text: "0500" parses in base 8 to 320, and "0000" to 0.
            setMode(base + u'/' + parts[0], mode_t(parts[1].toUInt(nullptr, 8)));
        }

        platform::removeEntry(base + QStringLiteral("/tree"));

        QVERIFY(!platform::entryExists(base + QStringLiteral("/tree")));
        QCOMPARE(modeOf(outside), mode_t(0500));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
        // Opened again so the folder outside the tree can be removed.
        setMode(outside, 0700);
        platform::removeEntry(outside);
    }

    // unzip gives the folder its mode 0000 last, even where it fails on another entry: the
    // unpacking folder must still go.
    void failedUnpackingLeavesNothing()
    {
        const QString staging = m_work.filePath(QStringLiteral("package"));
        writeFile(staging + QStringLiteral("/ribbon.xml"), "<ribbon/>");
        writeFile(staging + QStringLiteral("/app/index.html"), "<html/>");
        writeFile(staging + QStringLiteral("/app/js/main.js"), "main");
        const QString archive = m_work.filePath(QStringLiteral("locked.zip"));
        // -r packs the tree, -y stores links as links and -q keeps zip quiet. At this point app is
        // packed with its open mode.
        zip(staging, {QStringLiteral("-qry"), archive, QStringLiteral(".")});
        setMode(staging + QStringLiteral("/app"), 0000);
        // Run again on `app` alone, zip updates only that folder's entry, which now records mode
        // 0000.
        zip(staging, {QStringLiteral("-q"), archive, QStringLiteral("app")});
        // Reopened so the staging folder can be removed later.
        setMode(staging + QStringLiteral("/app"), 0700);
        // The script's packed bytes spoilt: unzip fails on its checksum.
        QByteArray bytes = AddinFixtures::readFile(archive);
        const qsizetype header =
            bytes.lastIndexOf("PK\x03\x04", bytes.indexOf("app/js/main.js"));
        QVERIFY(header >= 0);
        const auto field = [&bytes](qsizetype at) {
            return ZipRecords::field32(bytes, at) & 0xffff;
        };
        // A local header is 30 fixed bytes followed by the name and the extra field, whose lengths
        // sit at offsets 26 and 28. With the 14-byte name "app/js/main.js" and an extra field of e
        // bytes, the data starts at header + 44 + e.
        const qsizetype data = header + 30 + field(header + 26) + field(header + 28);
        // Inverting one packed byte makes the stored checksum mismatch.
        bytes[data] = char(~bytes[data]);
        QVERIFY(AddinFixtures::writeFile(archive, bytes));

        PluginRelease release;
        release.version = QStringLiteral("1.4.0");
        release.sha256 = QStringLiteral("00");
        // Run twice, so that whatever the first failure left can neither stay in the cache nor
        // block a second attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto result = awaitTask(PluginPackages::extractPluginPackage(
                m_layout, archive, release, [this](const QString &line) { m_log.append(line); }));
            QVERIFY(result.finished);
            QCOMPARE(result.errorText(), QStringLiteral("插件包结构不完整，请重新下载。"));
            QCOMPARE(entriesOf(cache()), QStringList());
        }
    }

    // Folders that shut out their owner as unzip leaves them: written the way Python's
    // zipfile writes entries through `ZipInfo` (0600, no type bits, folders included), or a
    // folder listed 0000, then 0755. Such a package installs as it does for root, its folders
    // open to their owner, its files' modes as stored.
    void foldersShutToTheirOwner_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("how");
        QTest::newRow("add-in as zipfile writes it") << false << QStringLiteral("zipinfo");
        QTest::newRow("add-in with a folder 0000, then 0755") << false << QStringLiteral("twice");
        QTest::newRow("offline as zipfile writes it") << true << QStringLiteral("zipinfo");
        QTest::newRow("offline with a folder 0000, then 0755") << true << QStringLiteral("twice");
    }
    void foldersShutToTheirOwner()
    {
        QFETCH(bool, offline);
        QFETCH(QString, how);
        using namespace OfflinePackageFixtures;
        const QString version = QStringLiteral("1.0.0");
        // The folder listed twice, and an empty folder whose name becomes its second entry.
        const QByteArray twice = offline ? "assets/" : "app/";
        const QByteArray stand = offline ? "assetz/" : "apq/";
        Fixture fixture = package(version);
        // The add-in case replaces the offline fixture's files with the three files of an add-in.
        if (!offline)
            fixture.files = {{QStringLiteral("ribbon.xml"), "<customUI/>"},
                             {QStringLiteral("app/index.html"), "<html/>"},
                             {QStringLiteral("app/js/main.js"), "main"}};
        if (how == "twice")
            fixture = patched(withFolder(fixture, QString::fromLatin1(stand.chopped(1))), stand,
                              twice);
        QByteArray archive = zipOf(fixture);
        if (how == "zipinfo")
            archive = ZipRecords::asZipInfoWrites(archive);
        else // the first of the two; the second as zip found the folder
            ZipRecords::setMode(archive, twice, S_IFDIR);

        QString installed;
        if (offline) {
            const auto outcome = installOffline(archive);
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            installed = m_layout.offlineAnalysisInstallDir();
        } else {
            const QString path = m_work.filePath(QStringLiteral("shut.zip"));
            QVERIFY(AddinFixtures::writeFile(path, archive));
            PluginRelease release;
            release.version = version;
            const auto extracted = awaitTask(
                PluginPackages::extractPluginPackage(m_layout, path, release, logSink()));
            QVERIFY2(extracted.succeeded(), qPrintable(extracted.errorText()));
            installed = extracted.value->directory;
        }
        const QMap<QString, mode_t> folders = modesBelow(installed, QDir::Dirs);
        // The doubled folder exists in the installed tree.
        QVERIFY(folders.contains(QString::fromLatin1(twice.chopped(1))));
        for (auto it = folders.cbegin(); it != folders.cend(); ++it)
            QVERIFY2((it.value() & S_IRWXU) == S_IRWXU, qPrintable(it.key()));
        const QMap<QString, mode_t> files = modesBelow(installed, QDir::Files);
        // The offline fixture has four files, the add-in three.
        QCOMPARE(files.size(), offline ? 4 : 3);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // Only the archives written the zipfile way fix the files' mode at 0600; every file
            // must open for reading either way.
            if (how == "zipinfo")
                QCOMPARE(it.value(), mode_t(0600));
            QFile file(installed + u'/' + it.key());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(it.key()));
        }
    }

    // Leftovers of a killed unpacking, locked folders and all, go at the next pruning.
    void pruningRemovesLockedLeftovers()
    {
        const QString leftover =
            cache() + QStringLiteral("/.extract-6F1C2A4E-0B7D-4C55-9E1A-2B3C4D5E6F70");
        writeFile(leftover + QStringLiteral("/app/js/main.js"), "main");
        writeFile(cache() + QStringLiteral("/HalvraAnalysis_1.3.0/app/index.html"), "<html/>");
        setMode(leftover + QStringLiteral("/app"), 0000);
        setMode(cache() + QStringLiteral("/HalvraAnalysis_1.3.0/app"), 0500);
        writeFile(cache() + QStringLiteral("/HalvraAnalysis_1.4.0/ribbon.xml"), "<ribbon/>");

        // The 1.4.0 folder is named as current, so it is the one kept.
        awaitTask(PluginPackages::prunePluginPackageCache(
            m_layout, cache() + QStringLiteral("/HalvraAnalysis_1.4.0"),
            [this](const QString &line) { m_log.append(line); }));

        QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_1.4.0"});
        // The removal order is not fixed, so the log is sorted before the comparison; there is one
        // line per removed entry.
        m_log.sort();
        QCOMPARE(m_log, (QStringList{"已清理旧插件缓存：.extract-6F1C2A4E-0B7D-4C55-9E1A-2B3C4D5E6F70",
                                     "已清理旧插件缓存：HalvraAnalysis_1.3.0"}));
    }

    void readOnlyAddinPackage_data()
    {
        QTest::addColumn<QString>("top");      // the package's folder in the archive, or none
        QTest::addColumn<bool>("outsideLink"); // beside the package, to a folder elsewhere
        QTest::newRow("top folder") << QStringLiteral("HalvraAnalysis") << false;
        QTest::newRow("top level") << QString() << false;
        QTest::newRow("link to an outside folder") << QStringLiteral("HalvraAnalysis") << true;
    }

    // Install, reinstall of the same version, update, removal.
    void readOnlyAddinPackage()
    {
        QFETCH(QString, top);
        QFETCH(bool, outsideLink);
        // Unset so that config.js is rewritten with an empty URL, as checked below.
        qunsetenv("HALVRA_WPS_ANALYSIS_APP_URL");
        const QString outside = m_work.filePath(QStringLiteral("outside"));
        writeFile(outside + QStringLiteral("/keep.txt"), "keep");
        setMode(outside, 0555);
        // The guard reopens and removes `outside` even when a check returns early.
        const auto removeOutside = qScopeGuard([&outside] {
            ::chmod(QFile::encodeName(outside).constData(), 0700);
            platform::removeEntry(outside);
        });
        const QString prefix = top.isEmpty() ? QString() : top + u'/';
        int run = 0;
        // Install, then a reinstall of the same version, then an update. The stamps 1, 2 and 3
        // show which run's files are in place.
        for (const QString &version : QStringList{"1.4.0", "1.4.0", "1.5.0"}) {
            const QByteArray stamp = QByteArray::number(++run);
            const QMap<QString, QByteArray> files{
                {prefix + QStringLiteral("ribbon.xml"), "<customUI/>"},
                {prefix + QStringLiteral("config.js"), "window.stale = 1;"},
                {prefix + QStringLiteral("app/index.html"), "<html/>"},
                {prefix + QStringLiteral("app/js/main.js"), stamp}};
            QMap<QString, QString> links;
            if (outsideLink)
                links[QStringLiteral("outside")] = outside;
            const QString archive = m_work.filePath(QStringLiteral("addin-%1.zip").arg(run));
            QVERIFY(AddinFixtures::writeFile(archive, readOnlyZip(files, links)));
            PluginRelease release;
            release.version = version;

            const auto extracted = awaitTask(
                PluginPackages::extractPluginPackage(m_layout, archive, release, logSink()));
            QVERIFY2(extracted.succeeded(), qPrintable(extracted.errorText()));
            const QString package = extracted.value->directory;
            // Pruning with this package as current leaves only its folder in the cache.
            awaitTask(PluginPackages::prunePluginPackageCache(m_layout, package, logSink()));
            QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_" + version});
            QCOMPARE(AddinFixtures::readFile(package + QStringLiteral("/app/js/main.js")), stamp);
            // The owner may write the folders now; the files stay as the archive had them.
            QCOMPARE(modesBelow(package, QDir::Dirs),
                     (QMap<QString, mode_t>{{".", 0755}, {"app", 0755}, {"app/js", 0755}}));
            for (const mode_t mode : modesBelow(package, QDir::Files))
                QCOMPARE(mode, mode_t(0444));

            // A thrown error fails the case with its localized text instead of aborting the run.
            try {
                PluginInstaller::install(package, version);
            } catch (const std::exception &error) {
                QFAIL(qPrintable(localizedDescription(error)));
            }
            const QString installed =
                m_layout.addonDir() + QStringLiteral("/HalvraAnalysis_") + version;
            // The package's config.js is replaced, so "window.stale = 1;" is gone.
            QCOMPARE(AddinFixtures::readFile(installed + QStringLiteral("/config.js")),
                     QByteArray("window.HALVRA_WPS_ANALYSIS_APP_URL = \"\";\n"));
            QCOMPARE(AddinFixtures::readFile(installed + QStringLiteral("/app/js/main.js")), stamp);
            // Only the current version's folder remains, with no hidden leftovers of earlier runs.
            QCOMPARE(addinEntries(), QStringList{"HalvraAnalysis_" + version});
        }

        try {
            PluginInstaller::uninstall(m_layout.addonDir());
        } catch (const std::exception &error) {
            QFAIL(qPrintable(localizedDescription(error)));
        }
        QCOMPARE(addinEntries(), QStringList());
        // The link's target keeps its mode and its contents after uninstall.
        QCOMPARE(modeOf(outside), mode_t(0555));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
    }

    void readOnlyOfflinePackage_data()
    {
        QTest::addColumn<QString>("top"); // the package's folder in the archive, or none
        QTest::newRow("top folder") << QStringLiteral("HalvraOffline");
        QTest::newRow("top level") << QString();
    }

    // Install, reinstall over it (the swap with a backup), removal.
    void readOnlyOfflinePackage()
    {
        QFETCH(QString, top);
        const QString supportDir = m_layout.offlineAnalysisSupportDir();
        for (int run = 1; run <= 2; ++run) {
            const QByteArray stamp = QByteArray::number(run);
            // Each run installs version 1.0.0 again with a different stamp in assets/run.txt, so
            // the second run exercises the replacement of an existing install.
            const QByteArray archive = readOnlyZip(
                OfflinePackageFixtures::with(OfflinePackageFixtures::package("1.0.0", top),
                                             (top.isEmpty() ? QString() : top + u'/') +
                                                 QStringLiteral("assets/run.txt"),
                                             stamp)
                    .files);
            const auto outcome = installOffline(archive);
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QCOMPARE(OfflineAnalysisManager::installedVersion(), QStringLiteral("1.0.0"));
            QCOMPARE(AddinFixtures::readFile(m_layout.offlineAnalysisInstallDir() +
                                             QStringLiteral("/assets/run.txt")),
                     stamp);
            // Only the install folder and the download folder remain, and the download folder is
            // empty, so no backup or download is left over.
            QCOMPARE(entriesOf(supportDir), (QStringList{"app", "downloads"}));
            QCOMPARE(entriesOf(m_layout.offlineAnalysisDownloadDir()), QStringList());
        }

        try {
            OfflineAnalysisManager::uninstall(logSink());
        } catch (const std::exception &error) {
            QFAIL(qPrintable(localizedDescription(error)));
        }
        QCOMPARE(entriesOf(supportDir), QStringList{"downloads"});
        // m_log is cleared only in init, so this covers both installs and the removal: none of
        // them logged a line.
        QCOMPARE(m_log, QStringList());
    }
};

int main(int argc, char **argv)
{
    // The switch comes before TestHome and the application are made, so whatever they create
    // belongs to the ordinary user.
    if (!becomeOrdinaryUser()) {
        std::fprintf(stderr, "cannot run as an ordinary user\n");
        return 1;
    }
    TestHome home;
    QCoreApplication app(argc, argv);
    // Built after TestHome, so the FileLayout::current() in its member initializer runs with
    // TestHome in place.
    LockedFoldersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lockedfolders.moc"
