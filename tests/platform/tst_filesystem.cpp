#include "TestHome.h"

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

class FileSystemTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainPathComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("version") << QStringLiteral("1.4.0") << true;
        QTest::newRow("chinese") << QStringLiteral("插件 1.0") << true;
        QTest::newRow("leading dots") << QStringLiteral("..1") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("slash") << QStringLiteral("../x") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("line feed") << QStringLiteral("a\nb") << false;
        QTest::newRow("delete") << QStringLiteral("a\x7f") << false;
        QTest::newRow("c1 control") << QString(QChar(0x85)) << false;
    }
    void plainPathComponent()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(platform::isPlainPathComponent(name), plain);
    }

    // A link inside the removed tree, and a link removed by itself, leave their targets.
    void removalNeverFollowsLinks()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/keep")));
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/link")));
        const QString lone = dir.filePath(QStringLiteral("lone"));
        QVERIFY(QFile::link(outside, lone));

        QVERIFY(platform::isRealDirectory(tree));
        QVERIFY(!platform::isRealDirectory(lone));
        platform::removeEntry(lone);
        platform::removeEntry(tree);
        QVERIFY(!platform::entryExists(lone));
        QVERIFY(!platform::entryExists(tree));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep")));
        platform::removeEntry(tree); // nothing there: no error
    }

    void danglingLinkExists()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("dangling"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), link));
        QVERIFY(platform::entryExists(link));
        QVERIFY(!platform::entryExists(dir.filePath(QStringLiteral("missing"))));
    }

    void createDirectoriesReportsAFileInTheWay()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        platform::createDirectories(dir.filePath(QStringLiteral("a/b/c")));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
        platform::createDirectories(dir.filePath(QStringLiteral("a/b/c")));
        QVERIFY_THROWS_EXCEPTION(
            PlatformError, platform::createDirectories(file.fileName() + QStringLiteral("/x")));
    }

    // The copy never writes through a link that sits where the copy should go, and copies
    // a link as the link itself.
    void copyItemCreatesItsTargetAfresh()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("new") == 3);
        file.close();
        QFile other(victim);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("keep") == 4);
        other.close();
        const QString trap = dir.filePath(QStringLiteral("trap"));
        QVERIFY(QFile::link(victim, trap));
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::copyItem(source, trap));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("keep"));

        const QString copiedLink = dir.filePath(QStringLiteral("copied-link"));
        platform::copyItem(trap, copiedLink);
        QCOMPARE(QFileInfo(copiedLink).symLinkTarget(), victim);
        QVERIFY(QFileInfo(copiedLink).isSymLink());
    }

    void readAndListReportFailures()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::readWholeFile(dir.path()));
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::readWholeFile(pipe));
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 platform::readWholeFile(dir.filePath(QStringLiteral("missing"))));
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 platform::entryNames(dir.filePath(QStringLiteral("missing"))));
        QFile file(dir.filePath(QStringLiteral(".hidden")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QStringList names = platform::entryNames(dir.path());
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral(".hidden"), QStringLiteral("pipe")}));
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::entryNames(file.fileName()));
    }
};

HALVRA_TEST_GUILESS_MAIN(FileSystemTest)
#include "tst_filesystem.moc"
