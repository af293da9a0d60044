// Reading an archive's own entry record without the lister, splitting its entries for two
// unpackers, and holding the entries and the unpacked tree against what unzip does.
// Archives are written byte by byte here, so that each field is what the case needs;
// whatever the record reader accepts must be what the lister itself reports.

#include "TestHome.h"
#include "ZipRecords.h"

#include "core/ProcessRunner.h"
#include "platform/ZipListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using platform::ZipListing::Entry;
using ZipRecords::crc32;
using ZipRecords::put16;
using ZipRecords::put32;

namespace {

// Host systems, written in the high byte of "version made by". 3 is Unix, 0 is MS-DOS and 11 is
// NTFS.
constexpr int unixSystem = 3;
constexpr int dosSystem = 0;
constexpr int ntfsSystem = 11;
// Bit 11 of the general-purpose flags: the entry's name is stored in UTF-8.
constexpr quint32 utf8Flag = 0x800;

// One entry as archiveBytes writes it. Rows fill the fields positionally in declaration order, so
// a new field must go at the end. Content is stored uncompressed.
struct RawEntry
{
    QByteArray name;
    // For example, S_IFREG | 0644 is 0x81A4, which is written as 0x81A40000. DOS rows pass 0.
    quint32 mode = S_IFREG | 0644; // high half of the external attributes
    int system = unixSystem;
    // Written in the central directory only.
    QByteArray extra = {};
    QByteArray content = "x";
    // Written into both the local header and the directory record; rows use 1 to mark the entry
    // encrypted.
    quint32 flags = 0;
    int sharesDataOf = -1; // an earlier entry whose local header and data this one takes
    quint32 morePacked = 0; // bytes the directory claims beyond the content
    // Written into the local header only, so the two extra fields can differ.
    QByteArray localExtra = {};
};

// Builds an extra field with id 0x7075 that carries another name for the entry. Its size of 5 plus
// the name covers the version byte, which is 1, and the four-byte checksum.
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
    // The end record counts the comment's length, so the comment still belongs to the archive.
    QByteArray comment = {};
    QByteArray after = {}; // bytes after the end record
    // Unreferenced bytes placed after the directory, for example stray zip64 records.
    QByteArray betweenDirectoryAndEnd = {};
    // Negative values announce fewer entries than are written.
    int extraCount = 0; // added to the end record's entry count
    bool zip64 = false; // the end record leaves its values to a zip64 record
};

// A stored (uncompressed) archive.
QByteArray archiveBytes(const QList<RawEntry> &entries, const Layout &layout = {})
{
    // Writes each local header and its content in order while building the central directory
    // alongside. It then appends the directory, the optional zip64 records, the end record, the
    // comment and any trailing bytes. Offsets count from the start of this array, so bytes
    // prepended by a caller put every offset off by their length.
    QByteArray bytes;
    QByteArray directory;
    QList<quint32> offsets;
    for (const RawEntry &entry : entries) {
        const quint32 crc = crc32(entry.content);
        // An entry that shares data reuses an earlier entry's offset and writes no local header.
        // sharesDataOf must index an earlier entry. For example, {"a/x.js"} followed by an entry
        // with sharesDataOf 0 points both directory records at offset 0.
        offsets.append(entry.sharesDataOf < 0 ? quint32(bytes.size())
                                              : offsets.at(entry.sharesDataOf));
        if (entry.sharesDataOf < 0) {
            // Local header: signature, version needed 10, flags, method 0 (stored), a zero time
            // and date, checksum, both sizes, then the name and extra lengths.
            put32(bytes, 0x04034b50);
            put16(bytes, 10);
            put16(bytes, entry.flags);
            put16(bytes, 0);
            put32(bytes, 0);
            put32(bytes, crc);
            put32(bytes, quint32(entry.content.size()));
            put32(bytes, quint32(entry.content.size()));
            put16(bytes, quint32(entry.name.size()));
            put16(bytes, quint32(entry.localExtra.size()));
            bytes += entry.name + entry.localExtra + entry.content;
        }

        put32(directory, 0x02014b50);
        // "Version made by" puts the system in the high byte and 30 in the low one. For Unix this
        // gives 3 << 8 | 30 = 798.
        put16(directory, quint32(entry.system) << 8 | 30);
        put16(directory, 10);
        put16(directory, entry.flags);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        // morePacked inflates only the directory's compressed size. With content "x" and
        // morePacked 2, the directory claims 3 bytes, two of which reach into the next local
        // header.
        put32(directory, quint32(entry.content.size()) + entry.morePacked);
        put32(directory, quint32(entry.content.size()));
        put16(directory, quint32(entry.name.size()));
        put16(directory, quint32(entry.extra.size()));
        // Comment length, starting disk and internal attributes are all zero.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, entry.mode << 16);
        put32(directory, offsets.last());
        directory += entry.name + entry.extra;
    }
    // Taken before the directory is appended, so it points at the directory's first record.
    const auto directoryOffset = quint32(bytes.size());
    bytes += directory + layout.betweenDirectoryAndEnd;
    const auto count = quint32(entries.size() + layout.extraCount);
    // Writes a zip64 end record holding the entry counts, directory size and offset as eight-byte
    // values, then a locator pointing at that record on a single disk. The classic end record
    // below then carries all-ones sentinels, which send a reader to the zip64 values.
    if (layout.zip64) {
        const auto recordOffset = quint32(bytes.size());
        put32(bytes, 0x06064b50);
        put32(bytes, 44); // the record's size after this field, then its high half
        put32(bytes, 0);
        put16(bytes, 45);
        put16(bytes, 45);
        put32(bytes, 0);
        put32(bytes, 0);
        // The four values are: entries on this disk, total entries, directory size and directory
        // offset. Each is followed by a zero high half.
        for (const quint32 value : {count, count, quint32(directory.size()), directoryOffset}) {
            put32(bytes, value);
            put32(bytes, 0);
        }
        put32(bytes, 0x07064b50);
        put32(bytes, 0);
        put32(bytes, recordOffset);
        put32(bytes, 0);
        // Total number of disks.
        put32(bytes, 1);
    }
    put32(bytes, 0x06054b50);
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, layout.zip64 ? 0xffff : count);
    put16(bytes, layout.zip64 ? 0xffff : count);
    put32(bytes, layout.zip64 ? 0xffffffff : quint32(directory.size()));
    put32(bytes, layout.zip64 ? 0xffffffff : directoryOffset);
    // Only the comment's length is recorded, so `after` lies beyond everything the end record
    // describes.
    put16(bytes, quint32(layout.comment.size()));
    return bytes + layout.comment + layout.after;
}

QList<RawEntry> plainPackage()
{
    // A folder entry, two files (one with a space in its name) and a 0600 file. Rows that insert
    // one entry put it at index 2, after app/index.html.
    return {{"app/", S_IFDIR | 0755},
            {"app/index.html"},
            {"app/assets/a b.js"},
            {"ribbon.xml", S_IFREG | 0600}};
}

QString writeArchive(const QString &folder, const QByteArray &bytes)
{
    // Every call overwrites the same archive.zip in the folder. A failed write aborts the whole
    // run.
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
    // An exit status of 1 is passed to parse as the warning flag. A status above 1, a crash or a
    // failed start gives nothing.
    const auto command = platform::ZipListing::command(archive);
    const ProcessRunner::Result result = ProcessRunner::run(command.executable, command.arguments);
    if (!result.started || result.crashed || result.exitStatus > 1)
        return std::nullopt;
    return platform::ZipListing::parse(result.standardOutput, archive, result.exitStatus == 1);
}

QStringList described(const QList<Entry> &entries)
{
    // One readable line per entry, so a QCOMPARE of two lists points at the first entry that
    // differs. An empty path prints as nothing after "at".
    QStringList lines;
    for (const Entry &entry : entries)
        lines.append(QString::number(int(entry.kind)) + u' ' + QString::fromUtf8(entry.name) +
                     QStringLiteral(" size ") + QString::number(entry.size) +
                     (entry.encrypted ? QStringLiteral(" encrypted") : QString()) +
                     QStringLiteral(" at ") + QString::fromUtf8(entry.path));
    return lines;
}

// Every file below folder with its content, and every folder, sorted.
QStringList tree(const QString &folder)
{
    // Hidden entries are included so dot files count. Each file's line carries its content as hex,
    // so a swapped or shortened file changes the line. Sorting removes the iteration order from
    // comparisons.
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
    // Without patterns, the whole archive is unpacked with plain unzip -q into the folder. With
    // patterns, the lister's own unpack command for that pattern set is used.
    QDir().mkpath(folder);
    const auto command = patterns.isEmpty()
                             ? platform::SystemTools::Command{QStringLiteral("/usr/bin/unzip"),
                                                              {QStringLiteral("-q"), archive,
                                                               QStringLiteral("-d"), folder}}
                             : platform::ZipListing::unpackCommand(archive, patterns, folder);
    return ProcessRunner::run(command.executable, command.arguments).succeeded();
}

// A package as the system's zip makes it: folders at several depths, files at the top,
// a folder entry of an empty folder; other folders without entries of their own when
// `folderEntries` is false.
QString zipPackage(const QString &folder, int files, const QString &extraName = {},
                   bool folderEntries = true)
{
    // The staging tree is removed first so files from an earlier call cannot leak in. For files =
    // 120 this writes 123 files, plus the extra name, spread over app/assets/0 to 6. Each file's
    // content is its own path repeated 40 times, so two files never hold the same bytes.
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
    // An empty folder, which zip can record only through a folder entry.
    QDir().mkpath(staging + QStringLiteral("/app/empty"));
    const QString archive = folder + QStringLiteral("/package.zip");
    // zip updates an existing archive instead of replacing it, so the old one has to go.
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(staging);
    // With -D, zip records no folder entries.
    const QString options = folderEntries ? QStringLiteral("-qr") : QStringLiteral("-qrD");
    zip.start(QStringLiteral("zip"), {options, archive, QStringLiteral(".")});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
        qFatal("zip failed");
    return archive;
}

} // namespace

// Lets the data columns and QFETCH carry the two structs.
Q_DECLARE_METATYPE(RawEntry)
Q_DECLARE_METATYPE(Layout)

class ZipListingTest final : public QObject
{
    Q_OBJECT

private:
    // The shared scratch folder. Cases write archive.zip at its top or use their own subfolder.
    QTemporaryDir m_work;

private Q_SLOTS:
    void recordReader_data()
    {
        // Each row gives archive bytes and whether readPlainEntries must accept them. A false
        // means the record reader returns nothing.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("plain");

        const QList<RawEntry> plain = plainPackage();
        // Inserts one entry at index 2 of the plain package.
        const auto with = [&](const RawEntry &entry) {
            QList<RawEntry> entries = plain;
            entries.insert(2, entry);
            return archiveBytes(entries);
        };
        // A complete 22-byte end record: the signature followed by 18 zero bytes.
        QByteArray endRecord;
        put32(endRecord, 0x06054b50);
        endRecord.append(18, '\0');
        // A zip64 end record (a 4-byte signature and 52 zero bytes) and a locator (a signature and
        // 16 zero bytes). The end record never points at them.
        QByteArray zip64Records;
        put32(zip64Records, 0x06064b50);
        zip64Records.append(52, '\0');
        put32(zip64Records, 0x07064b50);
        zip64Records.append(16, '\0');
        // Declares 40 bytes of data but only 5 follow, so the field runs past the entry's extra
        // area.
        QByteArray overlongExtra;
        put16(overlongExtra, 0x5455);
        put16(overlongExtra, 40);
        overlongExtra.append(5, '\0');
        // A correct time field whose declared 5 bytes are all present.
        QByteArray timeExtra;
        put16(timeExtra, 0x5455);
        put16(timeExtra, 5);
        timeExtra.append(5, '\0');

        QTest::newRow("files and folders") << archiveBytes(plain) << true;
        QTest::newRow("with a comment") << archiveBytes(plain, {"made here"}) << true;
        QTest::newRow("time field") << with({"app/t.js", S_IFREG | 0644, unixSystem, timeExtra})
                                    << true;
        // Encryption alone does not stop the reader, because the entry is only reported as
        // encrypted.
        QTest::newRow("encrypted")
            << with({"app/e.js", S_IFREG | 0644, unixSystem, {}, "sealed", 1}) << true;
        QTest::newRow("version number") << with({"app/v.js;1"}) << true;
        QTest::newRow("dot and empty components") << with({"./app//d.js"}) << true;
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
        // The comment holds something shaped like an end record, so a scan from the back can find
        // two of them.
        QTest::newRow("end record inside the comment")
            << archiveBytes(plain, {"x" + endRecord}) << false;
        QTest::newRow("zip64 records") << archiveBytes(plain, {{}, {}, zip64Records}) << false;
        QTest::newRow("more entries announced than recorded")
            << archiveBytes(plain, {{}, {}, {}, 1}) << false;
        QTest::newRow("fewer entries announced than recorded")
            << archiveBytes(plain, {{}, {}, {}, -1}) << false;
        // Drops the last 5 bytes, which are part of the end record.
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
        // Only archives whose records leave nothing in doubt may be read directly; every other
        // case is left to the lister.
        QCOMPARE(entries.has_value(), plain);
        if (!entries)
            return;
        // Accepted means: the lister reports the very same entries.
        const auto reference = listed(archive);
        // An archive that the record reader accepts must also list cleanly.
        QVERIFY(reference);
        QCOMPARE(described(*entries), described(*reference));
    }

    void recordReaderTakesOnlyRegularFiles()
    {
        const QString folder = m_work.filePath(QStringLiteral("kinds"));
        QDir().mkpath(folder);
        // The same valid archive is also reached through a symbolic link and beside a named pipe.
        // Only the regular file may be read.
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
        // A zip-made package with 120 files, enough for a split.
        const QString archive = zipPackage(folder, 120);
        const auto entries = platform::ZipListing::readPlainEntries(archive);
        QVERIFY(entries);
        const auto split = platform::ZipListing::splitForUnpacking(*entries);
        QVERIFY(split);
        QVERIFY(!split->firstPatterns.isEmpty() && !split->secondPatterns.isEmpty());

        // The whole unpack is the reference; each pattern set is unpacked into its own folder.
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
                // A file line holds the path and the content, so a file written by both halves
                // gives two equal lines.
                QVERIFY2(!bothFiles.contains(line), qPrintable(line)); // no file twice
                bothFiles.append(line);
            }
        }
        bothFiles.sort();
        QStringList wholeFiles = whole;
        // Only files are compared here, because folders appear in both halves as parents of their
        // files.
        wholeFiles.removeIf([](const QString &line) { return line.endsWith(u'/'); });
        QCOMPARE(bothFiles, wholeFiles);
        // The folders made beforehand are every folder of the package, parents first.
        QStringList made;
        for (const QByteArray &path : split->folders) {
            // A folder with no slash sits at the top and has no parent to check. For "app/assets",
            // "app/" must already be listed.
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
        // "few entries" has only 20 files. The other rows add one name containing a character that
        // unzip's patterns or command line could read otherwise (wildcards, brackets, backslash, a
        // leading dash) or that lies outside ASCII.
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
        // 100 entries spread over app/0, app/1 and app/2. The first call shows they split, so the
        // refusal in the second comes from the one added name, not from the count.
        for (int i = 0; i < 100; ++i)
            entries.append({Entry::Kind::file, "app/" + QByteArray::number(i % 3) + "/f", 10});
        entries.append({Entry::Kind::file, name, 10});
        QVERIFY(platform::ZipListing::splitForUnpacking(entries.mid(0, 100)));
        QVERIFY(!platform::ZipListing::splitForUnpacking(entries));
    }

    // Where unzip writes an entry, as both readers tell it: nothing when they cannot tell,
    // and where they can, unzip really writes it there.
    void unpackedPaths_data()
    {
        // A single entry per row, written with archiveBytes.
        QTest::addColumn<RawEntry>("entry");
        QTest::addColumn<bool>("plain"); // read from the archive's own record
        QTest::addColumn<QByteArray>("path"); // empty: cannot be told

        QTest::newRow("plain") << RawEntry{"app/x.js"} << true << QByteArray("app/x.js");
        QTest::newRow("folder") << RawEntry{"app/d/", S_IFDIR | 0755, unixSystem, {}, {}} << true
                                << QByteArray("app/d");
        QTest::newRow("dot and empty components")
            << RawEntry{"./app//./x.js"} << true << QByteArray("app/x.js");
        // unzip drops a trailing ";" followed by digits from the last component, as in ";12", or
        // with no digits. "1a" is kept, as is a number on a folder on the way or on a folder
        // entry.
        QTest::newRow("version number dropped")
            << RawEntry{"app/x.js;12"} << true << QByteArray("app/x.js");
        QTest::newRow("empty version number dropped")
            << RawEntry{"app/x;"} << true << QByteArray("app/x");
        QTest::newRow("not a version number")
            << RawEntry{"app/x;1a"} << true << QByteArray("app/x;1a");
        QTest::newRow("version number of a folder on the way")
            << RawEntry{"app;1/x.js"} << true << QByteArray("app;1/x.js");
        QTest::newRow("folder entry keeps its version number")
            << RawEntry{"app/v;2/", S_IFDIR | 0755, unixSystem, {}, {}} << true
            << QByteArray("app/v;2");
        QTest::newRow("folder's mode without the slash")
            << RawEntry{"app/f", S_IFDIR | 0755} << true << QByteArray("app/f");
        QTest::newRow("backslash from Unix")
            << RawEntry{"app\\x.js"} << true << QByteArray("app\\x.js");
        // From DOS, a backslash becomes a separator only when the name has no slash, as the next
        // rows show. The record reader declines DOS entries, so only the lister tells these paths.
        QTest::newRow("backslash from DOS")
            << RawEntry{"app\\x.js", 0, dosSystem} << false << QByteArray("app/x.js");
        QTest::newRow("backslashes from DOS, empty and dot components")
            << RawEntry{"app\\\\.\\x.js", 0, dosSystem} << false << QByteArray("app/x.js");
        QTest::newRow("backslash from DOS beside a slash")
            << RawEntry{"app/a\\x.js", 0, dosSystem} << false << QByteArray("app/a\\x.js");
        QTest::newRow("backslash ending a name from DOS")
            << RawEntry{"app\\d\\", 0, dosSystem} << false << QByteArray();
        QTest::newRow("backslash from Windows NT")
            << RawEntry{"app\\x.js", 0, ntfsSystem} << false << QByteArray();
        QTest::newRow("caret") << RawEntry{"app/a^b.js"} << true << QByteArray("app/a^b.js");
        // The lister prints a control character as a caret plus the character 64 up: 0x02 prints
        // as "^B". The literal "a^Bb.js" lists the same way, so only the record tells it apart.
        QTest::newRow("caret that reads as a control character")
            << RawEntry{"app/a^Bb.js"} << true << QByteArray("app/a^Bb.js");
        QTest::newRow("caret at the end") << RawEntry{"app/a^"} << true << QByteArray("app/a^");
        // The lister prints a control character as "^" and the character 64 up; the
        // archive's own record tells which it was.
        QTest::newRow("carets from DOS, names in UTF-8")
            << RawEntry{"app/^Readme.txt", 0, dosSystem, {}, "x", utf8Flag} << false
            << QByteArray("app/^Readme.txt");
        QTest::newRow("caret and bracket from DOS")
            << RawEntry{"app/x^[1].txt", 0, dosSystem} << false << QByteArray("app/x^[1].txt");
        QTest::newRow("control character from DOS")
            << RawEntry{"app/a\x02" "b.txt", 0, dosSystem} << false << QByteArray();
        // An alternative name makes the record reader decline, and the lister alone cannot tell
        // this caret from a control character.
        QTest::newRow("caret beside another name unzip may take")
            << RawEntry{"app/a^Bb.js", S_IFREG | 0644, unixSystem, unicodePathField("app/a^Bb.js")}
            << false << QByteArray();
        QTest::newRow("control character") << RawEntry{"app/a\x01b.js"} << false << QByteArray();
        QTest::newRow("delete character") << RawEntry{"app/a\x7f.js"} << false << QByteArray();
        // The unpacking folder's own entry lands on ".".
        QTest::newRow("the unpacking folder itself")
            << RawEntry{"./", S_IFDIR | 0755, unixSystem, {}, {}} << true << QByteArray(".");
        QTest::newRow("Chinese") << RawEntry{"资源/说明.txt"} << true << QByteArray("资源/说明.txt");
    }
    void unpackedPaths()
    {
        QFETCH(RawEntry, entry);
        QFETCH(bool, plain);
        QFETCH(QByteArray, path);
        const QString folder = m_work.filePath(QStringLiteral("paths"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // The folder is emptied first, so earlier rows cannot leave files that satisfy the
        // existence check.
        const QString archive = writeArchive(folder, archiveBytes({entry}));

        const auto recorded = platform::ZipListing::readPlainEntries(archive);
        QCOMPARE(recorded.has_value(), plain);
        if (recorded)
            QCOMPARE(recorded->value(0).path, path);
        const auto reference = listed(archive);
        QVERIFY(reference && reference->size() == 1);
        QCOMPARE(reference->first().path, path);

        const QString out = folder + QStringLiteral("/out");
        // The status is not checked, because rows whose path is untold may make unzip complain.
        // Only a told path is looked for.
        unzip(archive, {}, out);
        if (!path.isEmpty())
            QVERIFY2(QFileInfo(out + u'/' + QString::fromUtf8(path)).exists(), path.constData());
        // So a legitimate package is never refused for where its entries went, and an entry
        // whose place is not known never passes.
        QCOMPARE(platform::ZipListing::isUnpackedAsListed(*reference, out),
                 !reference->first().path.isEmpty());
        // The record reader's own result must also match the unpacked tree.
        if (recorded)
            QVERIFY(platform::ZipListing::isUnpackedAsListed(*recorded, out));
    }

    // Entries that unzip could not unpack as listed, refused before anything is unpacked.
    void unpacksAsListed_data()
    {
        // Each row lists entries and whether unzip would unpack every one of them where the
        // listing says. The record reader must accept every row's archive.
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<bool>("unpacks");

        const quint32 folder = S_IFDIR | 0755;
        // Nine bytes of time data locally against none in the directory. A mismatch in the local
        // extra must not count against the archive.
        QByteArray longerExtra; // zip writes a longer time field locally than in the directory
        put16(longerExtra, 0x5455);
        put16(longerExtra, 9);
        longerExtra.append(9, '\0');
        QTest::newRow("files and folders") << plainPackage() << true;
        QTest::newRow("local extra field longer than the directory's")
            << QList<RawEntry>{
                   {"a.js", S_IFREG | 0644, unixSystem, {}, "x", 0, -1, 0, longerExtra}, {"b.js"}}
            << true;
        QTest::newRow("the unpacking folder named twice")
            << QList<RawEntry>{{"./", folder, unixSystem, {}, {}},
                               {"./", folder, unixSystem, {}, {}},
                               {"./app/a"}}
            << true;
        // One folder made twice is one folder.
        QTest::newRow("one folder named twice")
            << QList<RawEntry>{{"app/", folder, unixSystem, {}, {}},
                               {"app/", folder, unixSystem, {}, {}},
                               {"app/a"}}
            << true;
        QTest::newRow("one folder named twice, once after a dot")
            << QList<RawEntry>{{"app/", folder, unixSystem, {}, {}},
                               {"./app/", folder, unixSystem, {}, {}}}
            << true;
        QTest::newRow("names sharing their beginning")
            << QList<RawEntry>{{"app/a"}, {"app/ab/c"}} << true;
        // These rows put a file where another entry needs a folder, after unzip's rewriting:
        // letter case, a dropped version number, or a folder mode without a slash.
        QTest::newRow("file, then a folder of its name")
            << QList<RawEntry>{{"app/index.html"}, {"app/index.html/x.js"}} << false;
        QTest::newRow("folder, then a file of its name")
            << QList<RawEntry>{{"app/js/main.js/y.txt"}, {"app/js/main.js"}} << false;
        QTest::newRow("folder entry and a file of its name")
            << QList<RawEntry>{{"app/js/", folder, unixSystem, {}, {}}, {"app/js"}} << false;
        QTest::newRow("file on the way in other letter case")
            << QList<RawEntry>{{"app/Index.html"}, {"APP/index.HTML/x.js"}} << false;
        QTest::newRow("file on the way once its version number is dropped")
            << QList<RawEntry>{{"app/x;1"}, {"app/x/y.js"}} << false;
        QTest::newRow("folder's mode without the slash on the way")
            << QList<RawEntry>{{"app/d", folder}, {"app/d/x.js"}} << false;
        QTest::newRow("encrypted")
            << QList<RawEntry>{{"app/a"}, {"app/e", S_IFREG | 0644, unixSystem, {}, "x", 1}}
            << false;
        // The second entry takes the first one's local header and data.
        QTest::newRow("entries sharing their data")
            << QList<RawEntry>{{"a/x.js"}, {"b/x.js", S_IFREG | 0644, unixSystem, {}, "x", 0, 0}}
            << false;
        // Enough entries for two threads to read their local headers.
        QList<RawEntry> many;
        for (int i = 0; i < 600; ++i)
            many.append({"app/" + QByteArray::number(i % 7) + "/f" + QByteArray::number(i)});
        QTest::newRow("many entries") << many << true;
        // The added 601st entry shares offset 0 with the first. It is checked only once the whole
        // run of local headers has been looked at.
        many.append({"app/last", S_IFREG | 0644, unixSystem, {}, "x", 0, 0});
        QTest::newRow("many entries, the last sharing the first one's data") << many << false;
        // morePacked 2 makes the first entry's data claim two bytes of the next local header.
        QTest::newRow("data reaching into the next entry")
            << QList<RawEntry>{{"a/x.js", S_IFREG | 0644, unixSystem, {}, "x", 0, -1, 2},
                               {"b/x.js"}}
            << false;
    }
    void unpacksAsListed()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(bool, unpacks);
        const QString archive = writeArchive(m_work.path(), archiveBytes(entries));
        const auto read = platform::ZipListing::readPlainEntries(archive);
        QVERIFY(read);
        QCOMPARE(platform::ZipListing::unpacksAsListed(*read), unpacks);
    }

    // What stays at a path two entries land on depends on unzip's order, and an entry whose
    // path the listing cannot tell may land on any: refused by either reader.
    void onePathIsOneEntry_data()
    {
        // Each row holds two entries that reach one path once unzip rewrites names (case, version
        // number, empty component, dropped control character, DOS backslash), or one entry whose
        // path cannot be told.
        QTest::addColumn<QList<RawEntry>>("entries");
        const quint32 folder = S_IFDIR | 0755;
        const RawEntry page{"app/index.html", S_IFREG | 0644, unixSystem, {}, "genuine"};
        QTest::newRow("one file twice, one size")
            << QList<RawEntry>{page, {"app/index.html", S_IFREG | 0644, unixSystem, {}, "hostile"}};
        QTest::newRow("one folder twice in other letter case")
            << QList<RawEntry>{{"app/", folder, unixSystem, {}, {}},
                               {"App/", folder, unixSystem, {}, {}}};
        QTest::newRow("once its version number is dropped")
            << QList<RawEntry>{page, {"app/index.html;1", S_IFREG | 0644, unixSystem, {}, "hostile"}};
        QTest::newRow("once an empty component is dropped")
            << QList<RawEntry>{page, {"app//index.html"}};
        QTest::newRow("in other letter case") << QList<RawEntry>{page, {"APP/Index.HTML"}};
        QTest::newRow("a caret name twice")
            << QList<RawEntry>{{"app/index^.html"}, {"app/index^.html", S_IFREG | 0644,
                                                     unixSystem, {}, "longer"}};
        QTest::newRow("a control character unzip drops")
            << QList<RawEntry>{page, {"app/index.html\x01", S_IFREG | 0644, unixSystem, {},
                                      "hostile"}};
        // Another name beside the stored one leaves it to the lister, which cannot tell a
        // caret from a control character.
        QTest::newRow("a caret pair neither can tell")
            << QList<RawEntry>{page,
                               {"app/index.html^A", S_IFREG | 0644, unixSystem,
                                unicodePathField("app/index.html^A")}};
        QTest::newRow("a backslash from DOS, a separator")
            << QList<RawEntry>{page, {"app\\index.html", S_IFREG | 0644, dosSystem}};
        QTest::newRow("a backslash from another system")
            << QList<RawEntry>{page, {"app\\index.html", S_IFREG | 0644, ntfsSystem}};
    }
    void onePathIsOneEntry()
    {
        QFETCH(QList<RawEntry>, entries);
        const QString archive = writeArchive(m_work.path(), archiveBytes(entries));
        // Where the record reader declines, as with an alternative name or a non-Unix system, only
        // the lister's result is checked.
        if (const auto read = platform::ZipListing::readPlainEntries(archive))
            QVERIFY(!platform::ZipListing::unpacksAsListed(*read));
        const auto reference = listed(archive);
        QVERIFY(reference);
        QVERIFY(!platform::ZipListing::unpacksAsListed(*reference));
    }

    // The files a package root must hold, at the top or one folder down: each listed as a
    // file or a link, or behind a link of the package on its way, which only the unpacked
    // tree settles; a folder of the name, or entries below it, do not count.
    void mayHoldFilesNearTop_data()
    {
        // Each row lists entries and whether ribbon.xml and app/index.html may be present as files
        // at the top or one folder down.
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<bool>("holds");
        const quint32 folder = S_IFDIR | 0755;
        const quint32 link = S_IFLNK | 0777;
        QTest::newRow("at the top") << QList<RawEntry>{{"ribbon.xml"}, {"app/index.html"}} << true;
        QTest::newRow("one folder down")
            << QList<RawEntry>{{"pkg/", folder, unixSystem, {}, {}},
                               {"pkg/ribbon.xml"},
                               {"pkg/app/index.html"}}
            << true;
        QTest::newRow("one folder down, after a dot")
            << QList<RawEntry>{{"./pkg/ribbon.xml"}, {"./pkg/app/index.html"}} << true;
        // A link for the page itself counts.
        QTest::newRow("a link for the page")
            << QList<RawEntry>{{"ribbon.xml"}, {"app/real.html"},
                               {"app/index.html", link, unixSystem, {}, "real.html"}}
            << true;
        // A link on the way, app to dist, counts only where the link lies on the path to the page,
        // as the "pages" row shows.
        QTest::newRow("the page's folder a link")
            << QList<RawEntry>{{"ribbon.xml"}, {"dist/index.html"},
                               {"app", link, unixSystem, {}, "dist"}}
            << true;
        QTest::newRow("the page's folder a link, one folder down")
            << QList<RawEntry>{{"pkg/ribbon.xml"}, {"pkg/dist/index.html"},
                               {"pkg/app", link, unixSystem, {}, "dist"}}
            << true;
        QTest::newRow("one folder listed twice")
            << QList<RawEntry>{{"app/", folder, unixSystem, {}, {}},
                               {"app/", folder, unixSystem, {}, {}},
                               {"app/index.html"},
                               {"ribbon.xml"}}
            << true;
        QTest::newRow("split over two folders")
            << QList<RawEntry>{{"a/ribbon.xml"}, {"b/app/index.html"}} << false;
        QTest::newRow("two folders down")
            << QList<RawEntry>{{"a/b/ribbon.xml"}, {"a/b/app/index.html"}} << false;
        QTest::newRow("the page a folder")
            << QList<RawEntry>{{"ribbon.xml"}, {"app/index.html/x.js"}} << false;
        QTest::newRow("the page a folder entry")
            << QList<RawEntry>{{"ribbon.xml"}, {"app/index.html/", folder, unixSystem, {}, {}}}
            << false;
        QTest::newRow("the page a folder, a link beside it")
            << QList<RawEntry>{{"ribbon.xml"}, {"app/index.html/x.js"},
                               {"app/l", link, unixSystem, {}, "../ribbon.xml"}}
            << false;
        QTest::newRow("ribbon.xml a folder")
            << QList<RawEntry>{{"pkg/ribbon.xml/x"}, {"pkg/app/index.html"}} << false;
        QTest::newRow("ribbon.xml a folder deep down")
            << QList<RawEntry>{{"pkg/ribbon.xml/a/b/c/x"}, {"pkg/app/index.html"}} << false;
        QTest::newRow("a link beside the root, not on the way")
            << QList<RawEntry>{{"ribbon.xml"}, {"dist/index.html"},
                               {"pages", link, unixSystem, {}, "dist"}}
            << false;
        // Entries below the folder named in the third argument count for nothing.
        QTest::newRow("only in the skipped folder")
            << QList<RawEntry>{{"skipped/ribbon.xml"}, {"skipped/app/index.html"}} << false;
        QTest::newRow("in other letter case")
            << QList<RawEntry>{{"Ribbon.xml"}, {"app/index.html"}} << false;
    }
    void mayHoldFilesNearTop()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(bool, holds);
        const QString archive = writeArchive(m_work.path(), archiveBytes(entries));
        const auto reference = listed(archive);
        QVERIFY(reference);
        const QList<QByteArray> files{"ribbon.xml", "app/index.html"};
        // "skipped" is the folder whose entries are ignored.
        QCOMPARE(platform::ZipListing::mayHoldFilesNearTop(*reference, files, "skipped"), holds);
        if (const auto read = platform::ZipListing::readPlainEntries(archive))
            QCOMPARE(platform::ZipListing::mayHoldFilesNearTop(*read, files, "skipped"), holds);
    }

    // Names the lister prints with a caret, in archives whose record it alone reads: where
    // the record stores the printed name, the caret is one and unzip writes it so.
    void caretsToldByTheRecord_data()
    {
        // Both layouts make the record reader decline, so the lister's parse has to tell the
        // carets from the archive's record.
        QTest::addColumn<QList<RawEntry>>("entries");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QByteArray>("ahead"); // bytes before the archive
        QTest::addColumn<QList<QByteArray>>("paths"); // empty where the listing cannot tell

        const QList<RawEntry> carets{{"app/^Readme.txt"}, {"app/x^[1].txt"}, {"ribbon.xml"}};
        // With zip64, the record stores these names as they are printed, so every caret is a
        // caret.
        const QList<QByteArray> told{"app/^Readme.txt", "app/x^[1].txt", "ribbon.xml"};
        QTest::newRow("zip64") << carets << Layout{{}, {}, {}, 0, true} << QByteArray() << told;
        // 0x1B prints as "^[" (27 + 64 = 91, "["), so "x\x1b1].txt" lists like the literal
        // "x^[1].txt" and its path stays untold.
        QTest::newRow("zip64, a control character")
            << QList<RawEntry>{{"app/^Readme.txt"}, {"app/x\x1b" "1].txt"}, {"ribbon.xml"}}
            << Layout{{}, {}, {}, 0, true} << QByteArray()
            << QList<QByteArray>{"app/^Readme.txt", {}, "ribbon.xml"};
        // A prepended program shifts every offset, so the record is not matched and only the
        // caret-free name is told.
        QTest::newRow("a program ahead, offsets from the archive's start")
            << carets << Layout{} << QByteArray("#!/bin/sh\nexit 0\n")
            << QList<QByteArray>{{}, {}, "ribbon.xml"};
    }
    void caretsToldByTheRecord()
    {
        QFETCH(QList<RawEntry>, entries);
        QFETCH(Layout, layout);
        QFETCH(QByteArray, ahead);
        QFETCH(QList<QByteArray>, paths);
        const QString folder = m_work.filePath(QStringLiteral("carets"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString archive = writeArchive(folder, ahead + archiveBytes(entries, layout));
        QVERIFY(!platform::ZipListing::readPlainEntries(archive));
        const auto reference = listed(archive);
        QVERIFY(reference);
        QList<QByteArray> told;
        for (const Entry &entry : *reference)
            told.append(entry.path);
        QCOMPARE(told, paths);

        const QString out = folder + QStringLiteral("/out");
        unzip(archive, {}, out);
        for (const QByteArray &path : paths) {
            if (!path.isEmpty())
                QVERIFY2(QFileInfo(out + u'/' + QString::fromUtf8(path)).isFile(), path.constData());
        }
        // The tree is accepted as listed only when every path is told.
        QCOMPARE(platform::ZipListing::isUnpackedAsListed(*reference, out),
                 !paths.contains(QByteArray()));
    }

    // Where the lister may have read another directory than the one the archive's record
    // reader finds, its carets stay untold: after any warning, and where the zip64 record is
    // one it ignores (told apart here without the warning the lister also gives).
    void caretsUntoldWhereTheListerMayReadElsewhere_data()
    {
        // warned is handed to parse in place of the lister's real status, so each cause is checked
        // alone. The first row is a sound archive treated as warned.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("warned");
        QTest::newRow("the lister warned")
            << archiveBytes({{"app/^Readme.txt"}, {"ribbon.xml"}}) << true;
        QTest::newRow("a zip64 locator of two disks")
            << ZipRecords::twoDirectories({{"app/^Readme.txt", "x"}, {"ribbon.xml", "x"}},
                                          "app/^Readme.txt")
            << false;
    }
    void caretsUntoldWhereTheListerMayReadElsewhere()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, warned);
        const QString folder = m_work.filePath(QStringLiteral("elsewhere"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString archive = writeArchive(folder, bytes);
        const auto command = platform::ZipListing::command(archive);
        const auto listing = ProcessRunner::run(command.executable, command.arguments);
        const auto entries =
            platform::ZipListing::parse(listing.standardOutput, archive, warned);
        QVERIFY(entries);
        QList<QByteArray> paths;
        for (const Entry &entry : *entries)
            paths.append(entry.path);
        // The caret name stays untold while ribbon.xml, which has no caret, keeps its path.
        QCOMPARE(paths, (QList<QByteArray>{{}, "ribbon.xml"}));
    }

    // The unpacked tree held against the listing, by either reader.
    void unpackedTree_data()
    {
        // Each row names one change made to the unpacked tree, and whether both readers must still
        // find it matching.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("matches");
        QTest::newRow("as unpacked") << QString() << true;
        QTest::newRow("as unpacked, no folder listed") << QStringLiteral("bare") << true;
        QTest::newRow("skipped folder unpacked all the same") << QStringLiteral("skipped") << false;
        // What unzip's own directory held beside the listing's, or a name it changed.
        QTest::newRow("unlisted folder") << QStringLiteral("extra folder") << false;
        QTest::newRow("unlisted file deep down")
            << QStringLiteral("extra deep file") << false;
        QTest::newRow("unlisted link at the top") << QStringLiteral("extra link") << false;
        QTest::newRow("file missing") << QStringLiteral("remove") << false;
        QTest::newRow("file cut short") << QStringLiteral("truncate") << false;
        QTest::newRow("folder in a file's place") << QStringLiteral("folder") << false;
        QTest::newRow("link in a file's place") << QStringLiteral("link") << false;
        QTest::newRow("file in a folder's place") << QStringLiteral("file") << false;
        QTest::newRow("link on the way to the entries") << QStringLiteral("linked") << false;
    }
    void unpackedTree()
    {
        QFETCH(QString, damage);
        QFETCH(bool, matches);
        const QString folder = m_work.filePath(QStringLiteral("tree"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // A link in place of a folder that has no entry of its own is seen on the way only.
        // Enough entries for two threads to look at them.
        const QString archive = zipPackage(folder, 600, QStringLiteral("skipped/x.txt"),
                                           damage != "linked" && damage != "bare");
        const QString out = folder + QStringLiteral("/out");
        QVERIFY(unzip(archive, {}, out));
        // file-3.bin is in assets/3, because 3 % 7 = 3.
        const QString file = out + QStringLiteral("/app/assets/3/file-3.bin");
        const QString assets = out + QStringLiteral("/app/assets");
        // As the unpacker leaves it out.
        if (damage != "skipped")
            QVERIFY(QDir(out + QStringLiteral("/skipped")).removeRecursively());
        if (damage == "extra folder") {
            QVERIFY(QDir().mkdir(out + QStringLiteral("/app/d")));
        } else if (damage == "extra deep file") {
            QFile extra(out + QStringLiteral("/app/assets/deep/er/x.js"));
            QVERIFY(extra.open(QIODevice::WriteOnly));
        } else if (damage == "extra link") {
            // A relative link named "ribbon" at the top, which no entry lists.
            QVERIFY(QFile::link(QStringLiteral("ribbon.xml"), out + QStringLiteral("/ribbon")));
        } else if (damage == "remove") {
            QVERIFY(QFile::remove(file));
        } else if (damage == "truncate") {
            // The original holds its path repeated 40 times, far more than 3 bytes.
            QVERIFY(QFile::resize(file, 3));
        } else if (damage == "folder") {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
        } else if (damage == "link") {
            QVERIFY(QFile::rename(file, file + QStringLiteral(".real")));
            QVERIFY(QFile::link(QStringLiteral("file-3.bin.real"), file));
        } else if (damage == "file") {
            // app/empty is the empty folder that zip recorded with an entry; it becomes an empty
            // file.
            QVERIFY(QDir(out + QStringLiteral("/app/empty")).removeRecursively());
            QVERIFY(QFile(out + QStringLiteral("/app/empty")).open(QIODevice::WriteOnly));
        } else if (damage == "linked") {
            QVERIFY(QFile::rename(assets, assets + QStringLiteral(".real")));
            // Every file still reads the same through the link, so only a check of each component
            // on the way catches it.
            QVERIFY(QFile::link(QStringLiteral("assets.real"), assets));
        }
        const auto recorded = platform::ZipListing::readPlainEntries(archive);
        const auto reference = listed(archive);
        QVERIFY(recorded && reference);
        // "skipped" is left out of the comparison, so its removal matches, while the "skipped"
        // row, where it stays unpacked, does not.
        QCOMPARE(platform::ZipListing::isUnpackedAsListed(*recorded, out, "skipped"), matches);
        QCOMPARE(platform::ZipListing::isUnpackedAsListed(*reference, out, "skipped"), matches);
    }
};

HALVRA_TEST_GUILESS_MAIN(ZipListingTest)
#include "tst_ziplisting.moc"
