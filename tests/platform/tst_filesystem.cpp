/*
 * Checks the platform file-system helpers against real entries built in temporary folders:
 * validation of single path components, removal and existence checks that treat a symbolic link as
 * an entry of its own, folder creation, copying of single entries and whole trees, and reading and
 * listing. Each case builds its fixture with Qt file classes or with the POSIX calls wrapped in
 * the anonymous-namespace helpers. It then calls one platform function and inspects the result
 * with lstat, read_symlink or Qt, so the checks see links themselves rather than their targets.
 * Failures of the code under test are expected as a thrown PlatformError. Cases share no state;
 * each owns a QTemporaryDir that goes when the case returns.
 */
#include "TestHome.h"

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates or truncates `path` and writes the bytes to it. A failed open or a short write fails the
// check, which returns from this helper only; the calling case is still marked failed and carries
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty array, so a comparison with the expected
    // content fails instead of the case stopping here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setMode(const QString &path, mode_t mode)
{
    // chmod follows links, so callers pass only real files and folders; a nonzero result fails the
    // check.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void makeLink(const QString &target, const QString &link)
{
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
             0);
}

// What the link at `path` says; empty when no link is there.
QString linkText(const QString &path)
{
    std::error_code error;
    // The error_code overload reports a missing entry or one that is not a link through `error`
    // instead of throwing, and that gives the empty result.
    const auto target = std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error);
    return error ? QString() : QFile::decodeName(target.c_str());
}

// All permission bits of the entry itself, setuid, setgid and sticky included.
mode_t modeOf(const QString &path)
{
    struct stat info;
    // lstat rather than stat, so a link reports its own mode and a dangling link does not count as
    // a failure.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

} // namespace

class FileSystemTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainPathComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("version") << QStringLiteral("1.4.0") << true;
        // Non-ASCII letters and a space are accepted.
        QTest::newRow("chinese") << QStringLiteral("插件 1.0") << true;
        // Leading dots alone do not make a name special; only the exact names "." and ".." are
        // refused.
        QTest::newRow("leading dots") << QStringLiteral("..1") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        // The forward slash and the backslash are both refused, so a name stays one component
        // under either separator.
        QTest::newRow("slash") << QStringLiteral("../x") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        // The NUL is appended as a QChar because a string literal would end at it. From here on
        // the rows cover a C0 control, DEL (0x7f) and a C1 control (0x85).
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
        // The link inside the tree points at a folder outside it that holds `keep`; a removal that
        // descended through the link would delete `keep`.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/link")));
        const QString lone = dir.filePath(QStringLiteral("lone"));
        QVERIFY(QFile::link(outside, lone));

        QVERIFY(platform::isRealDirectory(tree));
        // A link to a folder is not a real directory, even though following it reaches one.
        QVERIFY(!platform::isRealDirectory(lone));
        platform::removeEntry(lone);
        platform::removeEntry(tree);
        QVERIFY(!platform::entryExists(lone));
        QVERIFY(!platform::entryExists(tree));
        // That `keep` survives shows that neither removal went through a link.
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep")));
        // Removing an absent path is accepted, so callers need not check for existence first.
        platform::removeEntry(tree); // nothing there: no error
    }

    void danglingLinkExists()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("dangling"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), link));
        // The link counts as existing although its target does not, so the check looks at the
        // entry itself rather than following it.
        QVERIFY(platform::entryExists(link));
        QVERIFY(!platform::entryExists(dir.filePath(QStringLiteral("missing"))));
    }

    void createDirectoriesReportsAFileInTheWay()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Every missing level (a, b and c) is created in one call.
        platform::createDirectories(dir.filePath(QStringLiteral("a/b/c")));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
        // A second call on folders that already exist succeeds.
        platform::createDirectories(dir.filePath(QStringLiteral("a/b/c")));
        // A regular file sits where a folder must go; that is reported by throwing PlatformError.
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
        // `trap` is a link lying at the copy's destination and pointing at `victim`.
        QVERIFY(QFile::link(victim, trap));
        // An existing destination, here a link, makes the copy throw. Reading `victim` afterwards
        // proves that nothing was written through the link.
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::copyItem(source, trap));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("keep"));

        const QString copiedLink = dir.filePath(QStringLiteral("copied-link"));
        // Copying the link itself gives a new link with the same target, not a copy of `victim`'s
        // bytes.
        platform::copyItem(trap, copiedLink);
        QCOMPARE(QFileInfo(copiedLink).symLinkTarget(), victim);
        QVERIFY(QFileInfo(copiedLink).isSymLink());
    }

    // Every entry is copied as itself: folders and files with their permission bits, a sparse
    // file with its holes, links as links; setuid, setgid and sticky bits never travel.
    void copyTreeCopiesEachEntryAsItself()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(from + QStringLiteral("/sub/empty")));
        QVERIFY(QDir().mkpath(outside));
        writeFile(outside + QStringLiteral("/keep"), "outside");
        writeFile(from + QStringLiteral("/plain.txt"), "text");
        writeFile(from + QStringLiteral("/sub/tool"), "#!/bin/sh\n");
        // 10 << 30 bytes is 10 GiB (10737418240). That is large enough that a copy which filled
        // the holes would land far above the 1 MiB limit checked below.
        constexpr qint64 sparseSize = 10LL << 30;
        QFile sparse(from + QStringLiteral("/sub/sparse.bin"));
        // Seeking past the end and writing 3 bytes at offset 10737418237 leaves everything before
        // them a hole and makes the file exactly sparseSize bytes long.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.seek(sparseSize - 3) &&
                sparse.write("end") == 3);
        sparse.close();
        // A relative link inside the tree and an absolute link that leaves it; both must be copied
        // as their stored text, not resolved.
        makeLink(QStringLiteral("../plain.txt"), from + QStringLiteral("/sub/inside"));
        makeLink(outside, from + QStringLiteral("/outside"));
        setMode(from + QStringLiteral("/plain.txt"), 0640);
        // Modes are set after the contents are written. The owner's rwx in sub's 0750 still lets
        // the later chmod reach sub/empty.
        setMode(from + QStringLiteral("/sub/tool"), 0755 | S_ISUID | S_ISGID);
        setMode(from + QStringLiteral("/sub"), 0750 | S_ISGID);
        setMode(from + QStringLiteral("/sub/empty"), 0755 | S_ISVTX);

        const QString to = dir.filePath(QStringLiteral("to"));
        platform::copyTree(from, to);

        QCOMPARE(readFile(to + QStringLiteral("/plain.txt")), QByteArray("text"));
        // Special bits are dropped while the rwx bits stay. So 0755 with setuid and setgid comes
        // out as 0755, sub's 0750 with setgid as 0750, and 0755 with sticky as 0755.
        QCOMPARE(modeOf(to + QStringLiteral("/plain.txt")), mode_t(0640));
        QCOMPARE(modeOf(to + QStringLiteral("/sub/tool")), mode_t(0755));
        QCOMPARE(modeOf(to + QStringLiteral("/sub")), mode_t(0750));
        QCOMPARE(modeOf(to + QStringLiteral("/sub/empty")), mode_t(0755));
        struct stat info;
        QCOMPARE(
            ::lstat(QFile::encodeName(to + QStringLiteral("/sub/sparse.bin")).constData(), &info),
            0);
        QCOMPARE(qint64(info.st_size), sparseSize);
        // st_blocks counts 512-byte units, so fewer than 2048 blocks means less than 1 MiB of the
        // 10 GiB is actually stored; the message shows the measured bytes.
        QVERIFY2(qint64(info.st_blocks) * 512 < (1 << 20),
                 qPrintable(QStringLiteral("%1 bytes on disk").arg(qint64(info.st_blocks) * 512)));
        QFile copied(to + QStringLiteral("/sub/sparse.bin"));
        QVERIFY(copied.open(QIODevice::ReadOnly) && copied.seek(sparseSize - 4));
        // Reading from four bytes before the end gives the last hole byte as zero followed by
        // "end", so the tail landed at the same offset.
        QCOMPARE(copied.readAll(), QByteArray("\0end", 4));
        QCOMPARE(linkText(to + QStringLiteral("/sub/inside")), QStringLiteral("../plain.txt"));
        // The absolute link keeps the absolute path it was given.
        QCOMPARE(linkText(to + QStringLiteral("/outside")), outside);
        // `outside` still holds only `keep`, so copying the link wrote nothing into its target.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList(QStringLiteral("keep")));

        // The target must not exist; a link given as the source is copied as the link.
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::copyTree(from, to));
        // With a link as the source, copyTree makes a link rather than copying the folder it
        // points at.
        platform::copyTree(from + QStringLiteral("/outside"), dir.filePath(QStringLiteral("link")));
        QCOMPARE(linkText(dir.filePath(QStringLiteral("link"))), outside);
        // What is neither folder, file nor link fails the copy, without waiting on it.
        QCOMPARE(::mkfifo(QFile::encodeName(from + QStringLiteral("/pipe")).constData(), 0600), 0);
        // `again` does not exist yet, so the FIFO is the only cause left for the throw.
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 platform::copyTree(from, dir.filePath(QStringLiteral("again"))));
    }

    void readAndListReportFailures()
    {
        QTemporaryDir dir;
        // A folder cannot be read as a whole file.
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
        // Hidden names are listed and . and .. are not, and the FIFO made above counts as an
        // entry. The order is not fixed, hence the sort.
        QStringList names = platform::entryNames(dir.path());
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral(".hidden"), QStringLiteral("pipe")}));
        // Listing a regular file throws rather than returning an empty list.
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::entryNames(file.fileName()));
    }
};

HALVRA_TEST_GUILESS_MAIN(FileSystemTest)
#include "tst_filesystem.moc"
