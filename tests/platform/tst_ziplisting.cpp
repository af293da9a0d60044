// Reading an archive's own entry record without the lister, and splitting its entries for
// two unpackers. Archives are written byte by byte here, so that each field is what the
// case needs; whatever the record reader accepts must be what the lister itself reports.

#include "TestHome.h"

#include "core/ProcessRunner.h"
#include "platform/ZipListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using platform::ZipListing::Entry;

namespace {

constexpr int unixSystem = 3;
constexpr int dosSystem = 0;

struct RawEntry
{
    QByteArray name;
    quint32 mode = S_IFREG | 0644; // high half of the external attributes
    int system = unixSystem;
    QByteArray extra = {};
    QByteArray content = "x";
};

void put16(QByteArray &into, quint32 value)
{
    into.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

void put32(QByteArray &into, quint32 value)
{
    put16(into, value & 0xffff);
    put16(into, value >> 16);
}

QByteArray unicodePathField(const QByteArray &name)
{
    QByteArray field;
    put16(field, 0x7075);
    put16(field, quint32(5 + name.size()));
    field.append(char(1));
    put32(field, 0); // the checksum of the stored name; the reader only sees the field
    return field + name;
}

// How an archive is laid out around its entries.
struct Layout
{
    QByteArray comment = {};
    QByteArray after = {}; // bytes after the end record
    QByteArray betweenDirectoryAndEnd = {};
    int extraCount = 0; // added to the end record's entry count
};

// A stored (uncompressed) archive.
QByteArray archiveBytes(const QList<RawEntry> &entries, const Layout &layout = {})
{
    QByteArray bytes;
    QByteArray directory;
    for (const RawEntry &entry : entries) {
        const quint32 crc = 0; // the lister does not read it, and these are never unpacked
        const auto offset = quint32(bytes.size());
        put32(bytes, 0x04034b50);
        put16(bytes, 10);
        put16(bytes, 0);
        put16(bytes, 0);
        put32(bytes, 0);
        put32(bytes, crc);
        put32(bytes, quint32(entry.content.size()));
        put32(bytes, quint32(entry.content.size()));
        put16(bytes, quint32(entry.name.size()));
        put16(bytes, 0);
        bytes += entry.name + entry.content;

        put32(directory, 0x02014b50);
        put16(directory, quint32(entry.system) << 8 | 30);
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(entry.content.size()));
        put32(directory, quint32(entry.content.size()));
        put16(directory, quint32(entry.name.size()));
        put16(directory, quint32(entry.extra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, entry.mode << 16);
        put32(directory, offset);
        directory += entry.name + entry.extra;
    }
    const auto directoryOffset = quint32(bytes.size());
    bytes += directory + layout.betweenDirectoryAndEnd;
    put32(bytes, 0x06054b50);
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, quint32(entries.size() + layout.extraCount));
    put16(bytes, quint32(entries.size() + layout.extraCount));
    put32(bytes, quint32(directory.size()));
    put32(bytes, directoryOffset);
    put16(bytes, quint32(layout.comment.size()));
    return bytes + layout.comment + layout.after;
}

QList<RawEntry> plainPackage()
{
    return {{"app/", S_IFDIR | 0755},
            {"app/index.html"},
            {"app/assets/a b.js"},
            {"ribbon.xml", S_IFREG | 0600}};
}

QString writeArchive(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/archive.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size())
        qFatal("cannot write the archive");
    return path;
}

// What the lister says of the archive.
std::optional<QList<Entry>> listed(const QString &archive)
{
    const auto command = platform::ZipListing::command(archive);
    const ProcessRunner::Result result = ProcessRunner::run(command.executable, command.arguments);
    if (!result.started || result.crashed || result.exitStatus > 1)
        return std::nullopt;
    return platform::ZipListing::parse(result.standardOutput);
}

QStringList described(const QList<Entry> &entries)
{
    QStringList lines;
    for (const Entry &entry : entries)
        lines.append(QString::number(int(entry.kind)) + u' ' + QString::fromUtf8(entry.name));
    return lines;
}

// Every file below folder with its content, and every folder, sorted.
QStringList tree(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        lines.append(it.fileInfo().isDir() ? relative + u'/'
                     : file.open(QIODevice::ReadOnly)
                         ? relative + u'=' + QString::fromLatin1(file.readAll().toHex())
                         : relative + QStringLiteral(" unreadable"));
    }
    lines.sort();
    return lines;
}

bool unzip(const QString &archive, const QStringList &patterns, const QString &folder)
{
    QDir().mkpath(folder);
    const auto command = patterns.isEmpty()
                             ? platform::SystemTools::Command{QStringLiteral("/usr/bin/unzip"),
                                                              {QStringLiteral("-q"), archive,
                                                               QStringLiteral("-d"), folder}}
                             : platform::ZipListing::unpackCommand(archive, patterns, folder);
    return ProcessRunner::run(command.executable, command.arguments).succeeded();
}

// A package as the system's zip makes it: folders at several depths, files at the top,
// a folder entry of an empty folder.
QString zipPackage(const QString &folder, int files, const QString &extraName = {})
{
    const QString staging = folder + QStringLiteral("/staging");
    QDir(staging).removeRecursively();
    QStringList paths{QStringLiteral("ribbon.xml"), QStringLiteral("app/index.html"),
                      QStringLiteral("app/assets/deep/er/last.js")};
    for (int i = 0; i < files; ++i)
        paths.append(QStringLiteral("app/assets/%1/file-%2.bin").arg(i % 7).arg(i));
    if (!extraName.isEmpty())
        paths.append(extraName);
    for (const QString &path : std::as_const(paths)) {
        QDir().mkpath(QFileInfo(staging + u'/' + path).path());
        QFile file(staging + u'/' + path);
        if (!file.open(QIODevice::WriteOnly) || file.write(path.toUtf8().repeated(40)) < 0)
            qFatal("cannot write %s", qPrintable(path));
    }
    QDir().mkpath(staging + QStringLiteral("/app/empty"));
    const QString archive = folder + QStringLiteral("/package.zip");
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(staging);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
        qFatal("zip failed");
    return archive;
}

} // namespace

class ZipListingTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;

private Q_SLOTS:
    void recordReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("plain");

        const QList<RawEntry> plain = plainPackage();
        const auto with = [&](const RawEntry &entry) {
            QList<RawEntry> entries = plain;
            entries.insert(2, entry);
            return archiveBytes(entries);
        };
        QByteArray endRecord;
        put32(endRecord, 0x06054b50);
        endRecord.append(18, '\0');
        QByteArray zip64Records;
        put32(zip64Records, 0x06064b50);
        zip64Records.append(52, '\0');
        put32(zip64Records, 0x07064b50);
        zip64Records.append(16, '\0');
        QByteArray overlongExtra;
        put16(overlongExtra, 0x5455);
        put16(overlongExtra, 40);
        overlongExtra.append(5, '\0');
        QByteArray timeExtra;
        put16(timeExtra, 0x5455);
        put16(timeExtra, 5);
        timeExtra.append(5, '\0');

        QTest::newRow("files and folders") << archiveBytes(plain) << true;
        QTest::newRow("with a comment") << archiveBytes(plain, {"made here"}) << true;
        QTest::newRow("time field") << with({"app/t.js", S_IFREG | 0644, unixSystem, timeExtra})
                                    << true;
        QTest::newRow("link") << with({"app/link", S_IFLNK | 0777, unixSystem, {}, "../.."})
                              << false;
        QTest::newRow("pipe") << with({"app/pipe", S_IFIFO | 0644}) << false;
        QTest::newRow("device") << with({"app/dev", S_IFCHR | 0644}) << false;
        QTest::newRow("mode without type") << with({"app/bare", 0644}) << false;
        QTest::newRow("other system's attributes") << with({"app/dos", 0, dosSystem}) << false;
        QTest::newRow("alternative name")
            << with({"app/ok.js", S_IFREG | 0644, unixSystem, unicodePathField("../../evil.js")})
            << false;
        QTest::newRow("extra field running past its entry")
            << with({"app/x.js", S_IFREG | 0644, unixSystem, overlongExtra}) << false;
        QTest::newRow("parent step") << with({"app/../../x.js"}) << false;
        QTest::newRow("backslash parent step") << with({"app\\..\\..\\x.js"}) << false;
        QTest::newRow("absolute") << with({"/tmp/x.js"}) << false;
        QTest::newRow("not UTF-8") << with({"app/bad\xff.js"}) << false;
        QTest::newRow("control character") << with({"app/a\nb.js"}) << false;
        // A self-extractor's program ahead, the offsets counted from the archive's start.
        QTest::newRow("bytes ahead") << "#!/bin/sh\nexit 0\n" + archiveBytes(plain) << false;
        QTest::newRow("bytes after the end") << archiveBytes(plain, {{}, "tail"}) << false;
        QTest::newRow("end record inside the comment")
            << archiveBytes(plain, {"x" + endRecord}) << false;
        QTest::newRow("zip64 records") << archiveBytes(plain, {{}, {}, zip64Records}) << false;
        QTest::newRow("more entries announced than recorded")
            << archiveBytes(plain, {{}, {}, {}, 1}) << false;
        QTest::newRow("fewer entries announced than recorded")
            << archiveBytes(plain, {{}, {}, {}, -1}) << false;
        QTest::newRow("cut short") << archiveBytes(plain).chopped(5) << false;
        QTest::newRow("not an archive") << QByteArray("hello") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void recordReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, plain);
        const QString archive = writeArchive(m_work.path(), bytes);
        const auto entries = platform::ZipListing::readPlainEntries(archive);
        QCOMPARE(entries.has_value(), plain);
        if (!entries)
            return;
        // Accepted means: the lister reports the very same entries.
        const auto reference = listed(archive);
        QVERIFY(reference);
        QCOMPARE(described(*entries), described(*reference));
    }

    void recordReaderTakesOnlyRegularFiles()
    {
        const QString folder = m_work.filePath(QStringLiteral("kinds"));
        QDir().mkpath(folder);
        const QString archive = writeArchive(folder, archiveBytes(plainPackage()));
        const QString link = folder + QStringLiteral("/link.zip");
        QVERIFY(QFile::link(archive, link));
        const QString pipe = folder + QStringLiteral("/pipe.zip");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(platform::ZipListing::readPlainEntries(archive));
        QVERIFY(!platform::ZipListing::readPlainEntries(link));
        QVERIFY(!platform::ZipListing::readPlainEntries(pipe)); // and returns at once
        QVERIFY(!platform::ZipListing::readPlainEntries(folder));
        QVERIFY(!platform::ZipListing::readPlainEntries(folder + QStringLiteral("/missing.zip")));
    }

    void splitUnpacksEveryEntryOnce()
    {
        const QString folder = m_work.filePath(QStringLiteral("split"));
        QDir().mkpath(folder);
        const QString archive = zipPackage(folder, 120);
        const auto entries = platform::ZipListing::readPlainEntries(archive);
        QVERIFY(entries);
        const auto split = platform::ZipListing::splitForUnpacking(*entries);
        QVERIFY(split);
        QVERIFY(!split->firstPatterns.isEmpty() && !split->secondPatterns.isEmpty());

        QVERIFY(unzip(archive, {}, folder + QStringLiteral("/whole")));
        QVERIFY(unzip(archive, split->firstPatterns, folder + QStringLiteral("/first")));
        QVERIFY(unzip(archive, split->secondPatterns, folder + QStringLiteral("/second")));
        const QStringList whole = tree(folder + QStringLiteral("/whole"));
        QStringList firstFiles;
        QStringList bothFiles;
        for (const QString &half : {QStringLiteral("/first"), QStringLiteral("/second")}) {
            for (const QString &line : tree(folder + half)) {
                if (line.endsWith(u'/'))
                    continue;
                QVERIFY2(!bothFiles.contains(line), qPrintable(line)); // no file twice
                bothFiles.append(line);
            }
        }
        bothFiles.sort();
        QStringList wholeFiles = whole;
        wholeFiles.removeIf([](const QString &line) { return line.endsWith(u'/'); });
        QCOMPARE(bothFiles, wholeFiles);
        // The folders made beforehand are every folder of the package, parents first.
        QStringList made;
        for (const QByteArray &path : split->folders) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash > 0)
                QVERIFY2(made.contains(QString::fromLatin1(path.left(slash)) + u'/'),
                         path.constData());
            made.append(QString::fromLatin1(path) + u'/');
        }
        made.sort();
        QStringList wholeFolders = whole;
        wholeFolders.removeIf([](const QString &line) { return !line.endsWith(u'/'); });
        QCOMPARE(made, wholeFolders);
    }

    void splitIsRefused_data()
    {
        QTest::addColumn<QString>("extraName");
        QTest::addColumn<int>("files");
        QTest::newRow("few entries") << QString() << 20;
        QTest::newRow("name outside ASCII") << QStringLiteral("app/说明.txt") << 120;
        QTest::newRow("wildcard star") << QStringLiteral("app/a*b.js") << 120;
        QTest::newRow("wildcard question mark") << QStringLiteral("app/a?b.js") << 120;
        QTest::newRow("bracket") << QStringLiteral("app/[ab].js") << 120;
        QTest::newRow("backslash") << QStringLiteral("app/a\\b.js") << 120;
        QTest::newRow("leading dash") << QStringLiteral("-d/x.js") << 120;
    }
    void splitIsRefused()
    {
        QFETCH(QString, extraName);
        QFETCH(int, files);
        const QString folder = m_work.filePath(QStringLiteral("refused"));
        QDir().mkpath(folder);
        const auto entries =
            platform::ZipListing::readPlainEntries(zipPackage(folder, files, extraName));
        QVERIFY(entries);
        QVERIFY(!platform::ZipListing::splitForUnpacking(*entries));
    }

    void splitIsRefusedForOddPaths_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty component") << QByteArray("app//x.js");
        QTest::newRow("dot component") << QByteArray("./app/x.js");
    }
    void splitIsRefusedForOddPaths()
    {
        QFETCH(QByteArray, name);
        QList<Entry> entries;
        for (int i = 0; i < 100; ++i)
            entries.append({Entry::Kind::file, "app/" + QByteArray::number(i % 3) + "/f", 10});
        entries.append({Entry::Kind::file, name, 10});
        QVERIFY(platform::ZipListing::splitForUnpacking(entries.mid(0, 100)));
        QVERIFY(!platform::ZipListing::splitForUnpacking(entries));
    }
};

HALVRA_TEST_GUILESS_MAIN(ZipListingTest)
#include "tst_ziplisting.moc"
