/*
 * Tests copyTreeInParallel on three points: a large tree arrives complete and unchanged, a merge
 * replaces only what the source contains, and a failure on a worker is thrown to the caller as
 * PlatformError. treeOf flattens a tree into a map from relative path to content, folder marker or
 * link target, so a whole copy is checked with a single map comparison. Each test builds its
 * source and target in a fresh QTemporaryDir.
 */
#include "core/ParallelTreeCopy.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the parent folders, then truncates the file; returns true only if it opened and every byte
// was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Returns an empty array both for an empty file and for one that cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative path -> content (files) or "<dir>" / "-> target" (links), for the whole tree.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and System bring in dot files and special entries, while NoDotAndDotDot leaves out
    // "." and "..". Without FollowSymlinks the iterator does not descend into linked folders, so a
    // link is recorded once, as its target.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            // readlink does not add a terminating null, so the returned length bounds the bytes
            // used; a failure (-1) is clamped to 0 and gives a bare "-> ".
            char target[4096];
            const ssize_t length =
                ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            tree.insert(relative, "-> " + QByteArray(target, int(std::max<ssize_t>(length, 0))));
        } else if (info.isDir()) {
            tree.insert(relative, "<dir>");
        } else {
            tree.insert(relative, readFile(path));
        }
    }
    return tree;
}

} // namespace

class ParallelTreeCopyTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Far more items than one worker's batch, spread over many folders, with hidden files,
    // empty folders, links and a mode of their own: every item arrives, none twice.
    void copiesEveryItemOfALargeTree()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        // i % 37 spreads the 600 files over folders 0 to 36, and each file holds its own number
        // repeated i % 50 + 1 times, so the contents differ.
        for (int i = 0; i < 600; ++i)
            QVERIFY(writeFile(QStringLiteral("%1/app/%2/f-%3.js").arg(source).arg(i % 37).arg(i),
                              QByteArray::number(i).repeated(i % 50 + 1)));
        QVERIFY(writeFile(source + QStringLiteral("/.hidden"), "h"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/empty/deeper")));
        // A relative target, which the copy must reproduce exactly rather than resolve.
        QVERIFY(QFile::link(QStringLiteral("app/3/f-3.js"), source + QStringLiteral("/link")));
        QVERIFY(::chmod(QFile::encodeName(source + QStringLiteral("/.hidden")).constData(),
                        0600) == 0);
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));

        copyTreeInParallel(source, target);

        const auto copied = treeOf(target);
        // 600 files, plus 37 numbered folders, plus 5 more entries (app, .hidden, empty,
        // empty/deeper and link), makes 642.
        QCOMPARE(copied.size(), 600 + 37 + 5);
        QCOMPARE(copied, treeOf(source));
        QCOMPARE(copied.value(QStringLiteral("link")), QByteArray("-> app/3/f-3.js"));
        // lstat reads the entry itself, and only the permission bits are compared with 0600.
        struct stat status{};
        QVERIFY(::lstat(QFile::encodeName(target + QStringLiteral("/.hidden")).constData(),
                        &status) == 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }

    // Merging: an item replaces what is at its place (a link in a folder's place is removed,
    // never followed); entries the source lacks stay.
    void mergesIntoAnExistingFolder()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        QVERIFY(writeFile(source + QStringLiteral("/a.txt"), "new"));
        QVERIFY(writeFile(source + QStringLiteral("/sub/b.txt"), "b"));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(writeFile(target + QStringLiteral("/a.txt"), "old"));
        QVERIFY(writeFile(target + QStringLiteral("/extra.txt"), "stays"));
        // target/sub is a link to a folder outside the target. The copy must replace the link with
        // a real folder, and the outside folder must stay empty.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/sub")));

        copyTreeInParallel(source, target);

        QCOMPARE(readFile(target + QStringLiteral("/a.txt")), QByteArray("new"));
        QCOMPARE(readFile(target + QStringLiteral("/extra.txt")), QByteArray("stays"));
        QVERIFY(!QFileInfo(target + QStringLiteral("/sub")).isSymLink());
        QCOMPARE(readFile(target + QStringLiteral("/sub/b.txt")), QByteArray("b"));
        QVERIFY(QDir(outside).isEmpty());
    }

    // A failure on a worker reaches the caller; the destination must be a real folder.
    void failuresAreThrown()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        for (int i = 0; i < 100; ++i)
            QVERIFY(writeFile(QStringLiteral("%1/f-%2").arg(source).arg(i), "x"));
        // A FIFO among 100 regular files cannot be copied, so the worker that reaches it fails.
        QVERIFY(::mkfifo(QFile::encodeName(source + QStringLiteral("/f-50.fifo")).constData(),
                         0600) == 0);
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY_THROWS_EXCEPTION(PlatformError, copyTreeInParallel(source, target));

        const QString linked = dir.filePath(QStringLiteral("linked"));
        // A destination that is itself a link, even to a real folder, must be refused.
        QVERIFY(QFile::link(target, linked));
        QVERIFY_THROWS_EXCEPTION(PlatformError, copyTreeInParallel(source, linked));
    }
};

QTEST_GUILESS_MAIN(ParallelTreeCopyTest)
#include "tst_paralleltreecopy.moc"
