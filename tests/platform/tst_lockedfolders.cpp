// Trees of the tool's own whose folders deny their owner access (an archive may bring a
// folder of mode 0000) still go: removal, the end of a failed unpacking and the cache's
// pruning. Run as root, the test first becomes an ordinary user, whom such a folder stops.

#include "AddinFixtures.h"
#include "AwaitTask.h"
#include "TestHome.h"

#include "addins/PluginPackages.h"
#include "platform/FileSystem.h"

#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(AddinFixtures::writeFile(path, content));
}

void setMode(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void zip(const QString &folder, const QStringList &arguments)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.start(QStringLiteral("zip"), arguments);
    QVERIFY(tool.waitForFinished(-1));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Root passes every permission check: the cases below need an ordinary user.
bool becomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    const passwd *nobody = ::getpwnam("nobody");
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

    QString cache() const { return m_layout.pluginPackageCacheDir(); }

private Q_SLOTS:
    void init()
    {
        platform::removeEntry(m_layout.home + QStringLiteral("/Library"));
        m_log.clear();
    }

    void removesLockedTrees_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("locked"); // "folder=mode", deepest first
        QTest::newRow("nested folder 0000")
            << QStringList{"tree/app/index.html", "tree/app/js/main.js"}
            << QStringList{"tree/app=0000"};
        QTest::newRow("top folder 0000") << QStringList{"tree/a/b.txt"} << QStringList{"tree=0000"};
        QTest::newRow("read-only folders")
            << QStringList{"tree/a/b/c.txt", "tree/a/d.txt"}
            << QStringList{"tree/a/b=0500", "tree/a=0500"};
        QTest::newRow("search only") << QStringList{"tree/a/b.txt"} << QStringList{"tree/a=0100"};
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
        setMode(outside, 0500);
        QVERIFY(QFile::link(outside, base + QStringLiteral("/tree/outside")));
        for (const QString &entry : locked) {
            const QStringList parts = entry.split(u'=');
            setMode(base + u'/' + parts[0], mode_t(parts[1].toUInt(nullptr, 8)));
        }

        platform::removeEntry(base + QStringLiteral("/tree"));

        QVERIFY(!platform::entryExists(base + QStringLiteral("/tree")));
        QCOMPARE(modeOf(outside), mode_t(0500));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
        setMode(outside, 0700);
        platform::removeEntry(outside);
    }

    // unzip gives the folder its mode 0000 last; the package cannot be read, and the
    // unpacking folder must still go.
    void failedUnpackingLeavesNothing()
    {
        const QString staging = m_work.filePath(QStringLiteral("package"));
        writeFile(staging + QStringLiteral("/ribbon.xml"), "<ribbon/>");
        writeFile(staging + QStringLiteral("/app/index.html"), "<html/>");
        writeFile(staging + QStringLiteral("/app/js/main.js"), "main");
        const QString archive = m_work.filePath(QStringLiteral("locked.zip"));
        zip(staging, {QStringLiteral("-qry"), archive, QStringLiteral(".")});
        setMode(staging + QStringLiteral("/app"), 0000);
        zip(staging, {QStringLiteral("-q"), archive, QStringLiteral("app")});
        setMode(staging + QStringLiteral("/app"), 0700);

        PluginRelease release;
        release.version = QStringLiteral("1.4.0");
        release.sha256 = QStringLiteral("00");
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto result = awaitTask(PluginPackages::extractPluginPackage(
                m_layout, archive, release, [this](const QString &line) { m_log.append(line); }));
            QVERIFY(result.finished);
            QCOMPARE(result.errorText(), QStringLiteral("插件包结构不完整，请重新下载。"));
            QCOMPARE(entriesOf(cache()), QStringList());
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

        awaitTask(PluginPackages::prunePluginPackageCache(
            m_layout, cache() + QStringLiteral("/HalvraAnalysis_1.4.0"),
            [this](const QString &line) { m_log.append(line); }));

        QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_1.4.0"});
        m_log.sort();
        QCOMPARE(m_log, (QStringList{"已清理旧插件缓存：.extract-6F1C2A4E-0B7D-4C55-9E1A-2B3C4D5E6F70",
                                     "已清理旧插件缓存：HalvraAnalysis_1.3.0"}));
    }
};

int main(int argc, char **argv)
{
    if (!becomeOrdinaryUser()) {
        std::fprintf(stderr, "cannot run as an ordinary user\n");
        return 1;
    }
    TestHome home;
    QCoreApplication app(argc, argv);
    LockedFoldersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lockedfolders.moc"
