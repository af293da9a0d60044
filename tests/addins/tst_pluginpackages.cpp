// Unpacking add-in archives into the package cache, the cache's pruning and the scans of a
// folder of packages. Archives are made here with the system's zip.

#include "AwaitTask.h"
#include "CanaryFolder.h"
#include "TestHome.h"
#include "ZipRecords.h"

#include "addins/PluginPackages.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/ZipListing.h"

#include <QProcess>
#include <QTimer>

#include <filesystem>
#include <utime.h>

using namespace PluginPackages;
namespace fs = std::filesystem;

namespace {

// Error text the rows expect for archives refused as malformed: a required file missing, misplaced
// or a folder, two entries landing on one path, or damaged, misstated or encrypted data.
const QString structureText = QStringLiteral("插件包结构不完整，请重新下载。");
// Error text the rows expect when an entry or link would reach outside the package, and for names
// that are not UTF-8.
const QString unsafeText = QStringLiteral("插件包中含有不安全的文件路径，已拒绝使用。");

// What goes into a test archive. Files are "path" or "path=content"; links "path>target";
// hostile names are raw entry names the file system or zip would not take as given (or a
// second entry of a folder, ending in "/"): they are stored under a placeholder of the same
// length, then written into the archive's bytes. Appended files are zipped after all the
// others, so their folder may be a link of the archive.
struct ArchiveSpec
{
    // A file without "=" gets the one-byte content "x"; otherwise the text after the first "=" is
    // its content, so it may hold further "=" signs.
    QStringList files;
    // The target is stored as written, so a relative one is read from the link's own folder, as in
    // "app/ribbon-copy.xml>../ribbon.xml".
    QStringList links;
    QList<QByteArray> hostileNames;
    // Zipped by a second run into the same archive, so these entries follow every file, link and
    // hostile name above.
    QStringList appended = {};
    QString password = {}; // every entry encrypted with it
    bool zip64 = false; // zip64 records throughout, which only the lister reads
    bool madeOnWindows = false; // by an MS-DOS system with UTF-8 names: only the lister reads it
    QByteArray bytes = {}; // where not empty, the archive itself, and the rest unused
};

// Missing parent folders are made first; a failed check is recorded against the running test and
// returns from this helper alone.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Maps a hostile name to one of equal length that zip and the file system take, so swapping the
// bytes back later moves no offset or size. Each '.' and each byte from 0x80 up becomes 'Z', and a
// '/' at the start or right after another '/' becomes 'Y': "../x" becomes "ZZ/x" and "/tmp/a"
// becomes "Ytmp/a".
QByteArray placeholderFor(const QByteArray &name)
{
    QByteArray placeholder = name;
    // A folder name also loses its first letter, so "app/" becomes "Ypp/", a second folder beside
    // the real one whose record later takes the real name.
    if (name.endsWith('/'))
        placeholder[0] = 'Y';
    for (qsizetype i = 0; i < placeholder.size(); ++i) {
        const char c = placeholder[i];
        if (c == '.' || uchar(c) >= 0x80)
            placeholder[i] = 'Z';
        else if (c == '/' && (i == 0 || placeholder[i - 1] == '/'))
            placeholder[i] = 'Y';
    }
    return placeholder;
}

// Zips the folder's content (links stored as links) into archive, adding to what it holds;
// returns its path.
QString zipFolder(const QString &folder, const QString &archive, const QString &password = {},
                  bool zip64 = false)
{
    // -q quiets zip, -r recurses and -y stores links as links rather than their targets; zip adds
    // to an existing archive, which the appended run relies on.
    QProcess zip;
    // Running inside the folder and zipping "." makes every entry name relative to it.
    zip.setWorkingDirectory(folder);
    QStringList arguments{QStringLiteral("-qry"), archive, QStringLiteral(".")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-P") << password;
    if (zip64)
        arguments << QStringLiteral("-fz");
    zip.start(QStringLiteral("zip"), arguments);
    // Waits without a time limit; a failed run aborts the whole test program, not just the row.
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
        qFatal("zip failed: %s", zip.readAllStandardError().constData());
    return archive;
}

// Writes "path" or "path=content" files below folder.
void writeFiles(const QString &folder, const QStringList &files)
{
    for (const QString &file : files) {
        // Only the first "=" splits, so "app/index.html=a=b" writes "a=b".
        const qsizetype equals = file.indexOf(u'=');
        const QString path = equals < 0 ? file : file.left(equals);
        writeFile(folder + u'/' + path,
                  equals < 0 ? QByteArrayLiteral("x") : file.mid(equals + 1).toUtf8());
    }
}

// Rewrites the archive's bytes in place.
void patchArchive(const QString &archive, const std::function<void(QByteArray &)> &patch)
{
    // Reads the whole archive, lets the patch rewrite the bytes and writes them back from the
    // start; the file is not truncated, so only bytes up to the patched length are replaced.
    QFile file(archive);
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot patch the archive");
    QByteArray bytes = file.readAll();
    patch(bytes);
    file.seek(0);
    file.write(bytes);
}

// Builds the archive from a staging folder and returns its path.
QString makeArchive(const QString &folder, const ArchiveSpec &shape)
{
    // Raw bytes skip staging and zip altogether and become package.zip as they are.
    if (!shape.bytes.isEmpty()) {
        const QString archive = folder + QStringLiteral("/package.zip");
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(shape.bytes) != shape.bytes.size())
            qFatal("cannot write the archive");
        return archive;
    }
    const QString staging = folder + QStringLiteral("/staging");
    // Staging is emptied each time, so files from an earlier row never reach this archive.
    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    writeFiles(staging, shape.files);
    for (const QString &link : shape.links) {
        // parts[0] is where the link goes below staging, parts[1] its target as written.
        const QStringList parts = link.split(u'>');
        const fs::path at = QFile::encodeName(staging + u'/' + parts[0]).toStdString();
        fs::create_directories(at.parent_path());
        fs::create_symlink(QFile::encodeName(parts[1]).toStdString(), at);
    }
    // Hostile names are staged under their placeholders: folder names as empty folders, others as
    // files holding "hostile".
    for (const QByteArray &name : shape.hostileNames) {
        const QString placeholder = staging + u'/' + QString::fromLatin1(placeholderFor(name));
        if (name.endsWith('/'))
            QDir().mkpath(placeholder);
        else
            writeFile(placeholder, "hostile");
    }

    // zip adds to an existing archive, so the previous row's package.zip is removed first.
    QFile::remove(folder + QStringLiteral("/package.zip"));
    const QString archive =
        zipFolder(staging, folder + QStringLiteral("/package.zip"), shape.password, shape.zip64);
    // The second run gets neither password nor zip64 and works from its own folder, so its names
    // may pass through a link the first run stored.
    if (!shape.appended.isEmpty()) {
        const QString second = folder + QStringLiteral("/appended");
        QDir(second).removeRecursively();
        writeFiles(second, shape.appended);
        zipFolder(second, archive);
    }

    // Only after both runs are placeholders turned back into hostile names; replace changes every
    // occurrence, so a name stored both in an entry's header and in the directory is restored in
    // both.
    patchArchive(archive, [&shape](QByteArray &bytes) {
        for (const QByteArray &name : shape.hostileNames)
            bytes.replace(placeholderFor(name), name);
        if (shape.madeOnWindows)
            bytes = ZipRecords::madeOnDos(bytes, true);
    });
    return archive;
}

// Every entry below folder, sorted: folders end in "/", links show their target.
QStringList tree(const QString &folder)
{
    // The iterator does not descend into linked folders, so a link appears once with its target,
    // as in "app -> dist", and nothing behind it is listed.
    QStringList entries;
    const fs::path base = QFile::encodeName(folder).toStdString();
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
        // Names are relative to folder, such as "app/index.html".
        QString name = QString::fromStdString(it->path().lexically_relative(base).string());
        // is_symlink comes first because is_directory follows the link and would report a linked
        // folder as a plain folder.
        if (it->is_symlink())
            name += QStringLiteral(" -> ") + QString::fromStdString(fs::read_symlink(*it).string());
        else if (it->is_directory())
            name += u'/';
        entries.append(name);
    }
    // Sorting makes the result independent of the file system's listing order; the expected lists
    // are sorted before comparing.
    entries.sort();
    return entries;
}

// Top-level names only, hidden ones included, so leftovers such as ".extract-" and ".download-"
// entries show up.
QStringList entriesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Every release asks for manager version 1.0.0, which a successful extraction reports back as the
// package's minimum.
PluginRelease release(const QString &version, std::optional<QString> fileName = std::nullopt)
{
    PluginRelease result;
    result.version = version;
    result.fileName = fileName;
    result.minManagerVersion = QStringLiteral("1.0.0");
    result.sha256 = QStringLiteral("00");
    return result;
}

void setModificationDate(const QString &path, qint64 secondsSinceEpoch)
{
    // Access and modification times both get the same second count; utime returns 0 on success.
    const utimbuf times{secondsSinceEpoch, secondsSinceEpoch};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Writes the two files every accepted package holds; a null versionJson writes no version.json,
// while an empty but non-null one writes an empty file.
void makePackageFolder(const QString &folder, const QByteArray &versionJson = {})
{
    writeFile(folder + QStringLiteral("/ribbon.xml"), "<ribbon/>");
    writeFile(folder + QStringLiteral("/app/index.html"), "<html/>");
    if (!versionJson.isNull())
        writeFile(folder + QStringLiteral("/version.json"), versionJson);
}

} // namespace

// Needed so ArchiveSpec can be a QTest data column.
Q_DECLARE_METATYPE(ArchiveSpec)

class PluginPackagesTest final : public QObject
{
    Q_OBJECT

private:
    // The folder that hostile entries and links aim at; cleanup checks after every test that
    // nothing reached it.
    CanaryFolder m_canary;
    QTemporaryDir m_work;
    // Built from m_work, which is declared earlier and so is constructed first.
    QString m_elsewhere = m_work.filePath(QStringLiteral("elsewhere"));
    FileLayout m_layout = FileLayout::current();
    // Every line the code under test logs through logSink, cleared before each test.
    QStringList m_log;

    // Each sink appends to m_log; the tests read the log only after awaitTask returns.
    LogSink logSink()
    {
        return [this](const QString &line) {
            m_log.append(line);
        };
    }
    QString cache() const { return m_layout.pluginPackageCacheDir(); }
    QString downloads() const { return m_layout.pluginPackageDownloadDir(); }

private Q_SLOTS:
    // A complete package outside any archive, for the row whose top folder links to it.
    void initTestCase() { makePackageFolder(m_elsewhere); }
    void init()
    {
        // Removes the Library folder below the test home before each test; the tests expect to
        // start with no cache, downloads or support folder present.
        platform::removeEntry(m_layout.home + QStringLiteral("/Library"));
        m_log.clear();
    }
    void cleanup() { QVERIFY(m_canary.untouched()); }

    void extraction_data()
    {
        QTest::addColumn<ArchiveSpec>("shape");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("package"); // the cached package's tree on success

        const QStringList required{QStringLiteral("ribbon.xml"), QStringLiteral("app/index.html")};
        // tree lists folders too, hence "app/".
        const QStringList requiredTree{"app/", "app/index.html", "ribbon.xml"};
        // Enough steps up to leave any folder, then down into the canary.
        const QString outside = QStringLiteral("../").repeated(12) + m_canary.path().mid(1);
        // An entry name that climbs seven levels and then names the canary's folder; zip would not
        // store it as given, so it goes in as a hostile name.
        const QByteArray upToCanary =
            QByteArrayLiteral("../").repeated(7) + m_canary.name().toUtf8() + "/evil.txt";

        // version.json says 9.9, yet the folder name and reported version follow the release's
        // 1.4.0.
        QTest::newRow("package at the top")
            << ArchiveSpec{required + QStringList{"version.json={\"version\":\"9.9\"}"}, {}, {}}
            << QString() << requiredTree + QStringList{"version.json"};
        // A single top folder is lifted to the package's top, and the __MACOSX leftovers are not
        // kept.
        QTest::newRow("package in a sub-folder beside leftovers")
            << ArchiveSpec{{"pkg/ribbon.xml", "pkg/app/index.html", "pkg/app/main.js",
                            "__MACOSX/pkg/._ribbon.xml"},
                           {},
                           {}}
            << QString() << requiredTree + QStringList{"app/main.js"};
        // Links whose targets stay inside the package are unpacked as links, not as copies.
        QTest::newRow("link inside the package kept as a link")
            << ArchiveSpec{required, {"app/ribbon-copy.xml>../ribbon.xml", "assets>app"}, {}}
            << QString()
            << requiredTree + QStringList{"app/ribbon-copy.xml -> ../ribbon.xml", "assets -> app"};
        QTest::newRow("Chinese names")
            << ArchiveSpec{required + QStringList{"app/说明.txt"}, {}, {}} << QString()
            << requiredTree + QStringList{"app/说明.txt"};

        // Enough entries in enough folders for two unzips side by side.
        QStringList many = required;
        // The tree starts with the shared parent folder; each of the six numbered folders is added
        // the first time a file uses it.
        QStringList manyTree = requiredTree + QStringList{"app/assets/"};
        // File i goes into folder i % 6, so f7.js lands in app/assets/1/ and each folder holds 15
        // of the 90 files.
        for (int i = 0; i < 90; ++i) {
            const QString folder = QStringLiteral("app/assets/%1/").arg(i % 6);
            many.append(folder + QStringLiteral("f%1.js").arg(i));
            manyTree.append(many.last());
            if (i < 6)
                manyTree.append(folder);
        }
        QTest::newRow("many files in many folders")
            << ArchiveSpec{many, {}, {}} << QString() << manyTree;
        QTest::newRow("many files and a Chinese name")
            << ArchiveSpec{many + QStringList{"说明.txt"}, {}, {}} << QString()
            << manyTree + QStringList{"说明.txt"};
        // A link out of the package is still refused among enough entries for two unzip runs side
        // by side.
        QTest::newRow("many files and a link leading outside")
            << ArchiveSpec{many, {"app/data>" + outside}, {}} << unsafeText << QStringList();
        QTest::newRow("many files and a parent step")
            << ArchiveSpec{many, {}, {upToCanary}} << unsafeText << QStringList();

        // One path both a file and a folder: whichever comes second cannot be unpacked, and
        // unzip only warns of it.
        const QStringList fileThenFolder{"app/index.html/x.js"};
        // Appended after the row's own "app/js/main.js/y.txt", which has already made main.js a
        // folder.
        const QStringList folderThenFile{"app/js/main.js"};
        // app/index.html is a file from the first run, then the appended entry needs it as a
        // folder.
        QTest::newRow("many files, a file, then a folder of its name")
            << ArchiveSpec{many, {}, {}, fileThenFolder} << structureText << QStringList();
        QTest::newRow("a folder, then a file of its name")
            << ArchiveSpec{required + QStringList{"app/js/main.js/y.txt"}, {}, {}, folderThenFile}
            << structureText << QStringList();
        QTest::newRow("many files, a folder, then a file of its name")
            << ArchiveSpec{many + QStringList{"app/js/main.js/y.txt"}, {}, {}, folderThenFile}
            << structureText << QStringList();
        // Names differing only in letter case are taken as one path, so the appended folder
        // collides with the page.
        QTest::newRow("folder named like a file in other letter case")
            << ArchiveSpec{required, {}, {}, {"App/Index.html/x.js"}} << structureText
            << QStringList();

        // A page that is a link is accepted when it leads to a file inside the package.
        QTest::newRow("page given by a link to a file of the package")
            << ArchiveSpec{{"ribbon.xml", "app/real.html"}, {"app/index.html>real.html"}, {}}
            << QString()
            << QStringList{"app/", "app/index.html -> real.html", "app/real.html", "ribbon.xml"};

        // A package's required entries are files: a folder of the name is not the page.
        QTest::newRow("page is a folder")
            << ArchiveSpec{{"ribbon.xml", "app/index.html/x.js"}, {}, {}} << structureText
            << QStringList();
        // ribbon.xml is checked the same way when the package sits in a top sub-folder.
        QTest::newRow("ribbon.xml is a folder")
            << ArchiveSpec{{"pkg/ribbon.xml/x", "pkg/app/index.html"}, {}, {}} << structureText
            << QStringList();
        // A link in the archive sends the listing to unzip, as the encrypted rows below note, and
        // a folder page is refused on that path too.
        QTest::newRow("listed by unzip, page is a folder")
            << ArchiveSpec{{"ribbon.xml", "app/index.html/x.js"}, {"app/l>../ribbon.xml"}, {}}
            << structureText << QStringList();
        // A link standing for the page counts only when it resolves to a file.
        QTest::newRow("page is a link to a folder of the package")
            << ArchiveSpec{{"ribbon.xml", "app/pages/x.js"}, {"app/index.html>pages"}, {}}
            << structureText << QStringList();

        // Two entries landing on one path: what stays there would depend on unzip's order.
        const QStringList genuine{"ribbon.xml", "app/index.html=genuine"};
        // The genuine page among 90 more files, so the duplicate is looked for across two
        // side-by-side runs as well.
        QStringList manyGenuine = genuine;
        for (int i = 0; i < 90; ++i)
            manyGenuine.append(QStringLiteral("app/assets/%1/f%2.js").arg(i % 6).arg(i));
        const QList<QByteArray> samePage{"app/index.html"}; // "hostile", as long as "genuine"
        // The second page entry holds "hostile", so its size alone cannot tell the two apart.
        QTest::newRow("page twice, one size")
            << ArchiveSpec{genuine, {}, samePage} << structureText << QStringList();
        QTest::newRow("many files, page twice, one size")
            << ArchiveSpec{manyGenuine, {}, samePage} << structureText << QStringList();
        QTest::newRow("listed by unzip, page twice, one size")
            << ArchiveSpec{genuine, {"app/l>../ribbon.xml"}, samePage} << structureText
            << QStringList();
        // A control character after the name still counts as the same page.
        QTest::newRow("page again under a name with a control character")
            << ArchiveSpec{genuine, {}, {"app/index.html\x01"}} << structureText << QStringList();
        // A ";1" suffix likewise counts as the page again.
        QTest::newRow("page again with a version number")
            << ArchiveSpec{genuine, {}, {"app/index.html;1"}} << structureText << QStringList();
        // Two entries under one caret name collide through unzip's listing like any duplicate.
        QTest::newRow("listed by unzip, a caret name twice")
            << ArchiveSpec{required + QStringList{"app/index^.html=a"}, {"app/l>../ribbon.xml"},
                           {"app/index^.html"}}
            << structureText << QStringList();
        // One caret name alone is accepted, so the refusal above comes from the duplicate.
        QTest::newRow("listed by unzip, a caret name")
            << ArchiveSpec{required + QStringList{"app/index^.html"}, {"app/l>../ribbon.xml"}, {}}
            << QString()
            << requiredTree + QStringList{"app/index^.html", "app/l -> ../ribbon.xml"};
        // The lister prints a control character as a caret and a letter; the archive's own
        // record tells a caret from one.
        const QStringList carets{"app/^Readme.txt", "app/x^[1].txt"};
        // Names like "^R" and "^[" look like the lister's printed form of a control character but
        // are plain carets, and must be unpacked as named.
        QTest::newRow("carets that read as control characters")
            << ArchiveSpec{required + carets, {}, {}} << QString() << requiredTree + carets;
        // zip64 records send the listing through unzip, per ArchiveSpec.
        QTest::newRow("listed by unzip, zip64, carets that read as control characters")
            << ArchiveSpec{required + carets, {}, {}, {}, {}, true} << QString()
            << requiredTree + carets;
        QTest::newRow("listed by unzip, made on Windows, carets that read as control characters")
            << ArchiveSpec{required + carets, {}, {}, {}, {}, false, true} << QString()
            << requiredTree + carets;
        QTest::newRow("listed by unzip, zip64, page again under a name with a control character")
            << ArchiveSpec{genuine, {}, {"app/index.html\x01"}, {}, {}, true} << structureText
            << QStringList();
        // A real control character in a name is refused, here with the listing read through unzip
        // on an archive marked as made on MS-DOS.
        QTest::newRow("listed by unzip, made on Windows, a control character")
            << ArchiveSpec{required, {}, {"app/Readme\x12.txt"}, {}, {}, false, true}
            << structureText << QStringList();

        // The page's folder a link to another folder of the package: only the unpacked tree
        // shows the page behind it.
        QTest::newRow("the page's folder a link to another folder")
            << ArchiveSpec{{"ribbon.xml", "dist/index.html"}, {"app>dist"}, {}} << QString()
            << QStringList{"app -> dist", "dist/", "dist/index.html", "ribbon.xml"};
        // app is a link to a file named dist, so there is no page behind it.
        QTest::newRow("the page's folder a link to a file")
            << ArchiveSpec{{"ribbon.xml", "dist"}, {"app>dist"}, {}} << structureText
            << QStringList();
        QTest::newRow("the page's folder a link to a folder without the page")
            << ArchiveSpec{{"ribbon.xml", "dist/main.js"}, {"app>dist"}, {}} << structureText
            << QStringList();

        // unzip reads its directory elsewhere than the archive's zip64 record says, and
        // prints a control character there as the caret the record stores.
        const QByteArray shifted = ZipRecords::twoDirectories({{"app/d\x01/", {}, 040755},
                                                               {"ribbon.xml", "<ribbon/>"},
                                                               {"app/", {}, 040755},
                                                               {"app/index.html", "<html/>"},
                                                               {"app/d^A/", {}, 040755}},
                                                              "app/d^A/");
        // 040755 is the Unix mode of a folder with permissions 755; the row expects refusal
        // although every required entry is present.
        QTest::newRow("listed by unzip, its directory shifted past the zip64 records")
            << ArchiveSpec{{}, {}, {}, {}, {}, false, false, shifted} << structureText
            << QStringList();

        // Links are judged from their own place in the package, which moves under another
        // name: climbing through the top folder's name leads out of it there.
        QTest::newRow("page a link climbing through the top folder's own name")
            << ArchiveSpec{{"HalvraAnalysis/ribbon.xml", "HalvraAnalysis/dist/index.html"},
                           {"HalvraAnalysis/app/index.html>../../HalvraAnalysis/dist/index.html"},
                           {}}
            << unsafeText << QStringList();
        // The link "app" points at the package's top, so app/index.html reaches the top-level
        // index.html.
        QTest::newRow("the page's folder a link to the package itself")
            << ArchiveSpec{{"ribbon.xml", "index.html"}, {"app>."}, {}} << QString()
            << QStringList{"app -> .", "index.html", "ribbon.xml"};
        // ribbon.xml may be a link whose target is another file of the package.
        QTest::newRow("ribbon.xml a link into the page's folder")
            << ArchiveSpec{{"HalvraAnalysis/app/ribbon.xml", "HalvraAnalysis/app/index.html"},
                           {"HalvraAnalysis/ribbon.xml>app/ribbon.xml"},
                           {}}
            << QString()
            << QStringList{"app/", "app/index.html", "app/ribbon.xml",
                           "ribbon.xml -> app/ribbon.xml"};
        // The target steps out of app into lib, out again and back into lib, ending inside, so it
        // is kept.
        QTest::newRow("a link out of its folder and back")
            << ArchiveSpec{required + QStringList{"lib/a.js"}, {"app/a.js>../lib/../lib/a.js"}, {}}
            << QString()
            << requiredTree + QStringList{"app/a.js -> ../lib/../lib/a.js", "lib/", "lib/a.js"};

        // One folder listed twice makes one folder.
        QTest::newRow("the page's folder listed twice")
            << ArchiveSpec{required, {}, {"app/"}} << QString() << requiredTree;
        // A folder listed twice stays harmless with many entries as well.
        QTest::newRow("many files, a folder listed twice")
            << ArchiveSpec{many, {}, {"app/"}} << QString() << manyTree;
        QTest::newRow("listed by unzip, the page's folder listed twice")
            << ArchiveSpec{required, {"app/l>../ribbon.xml"}, {"app/"}} << QString()
            << requiredTree + QStringList{"app/l -> ../ribbon.xml"};

        QTest::newRow("missing ribbon.xml")
            << ArchiveSpec{{"app/index.html"}, {}, {}} << structureText << QStringList();
        // index.html at the top is not the page; it must sit in app/.
        QTest::newRow("missing app/index.html")
            << ArchiveSpec{{"ribbon.xml", "index.html"}, {}, {}} << structureText << QStringList();
        // Only one level of sub-folder is searched: "pkg/" works, "a/b/" does not.
        QTest::newRow("package two levels down")
            << ArchiveSpec{{"a/b/ribbon.xml", "a/b/app/index.html"}, {}, {}} << structureText
            << QStringList();
        // A top folder linking to a complete package elsewhere does not count as the package.
        QTest::newRow("top folder is a link to a package elsewhere")
            << ArchiveSpec{{"readme.txt"}, {"pkg>" + m_elsewhere}, {}} << structureText
            << QStringList();

        QTest::newRow("../ entry")
            << ArchiveSpec{required, {}, {upToCanary}} << unsafeText << QStringList();
        // A backslash is taken as a separator, so "..\\" is a parent step too.
        QTest::newRow("..\\ entry")
            << ArchiveSpec{required, {}, {QByteArrayLiteral("app/..\\..\\x.txt")}} << unsafeText
            << QStringList();
        // An absolute entry name pointing into the canary.
        QTest::newRow("absolute entry")
            << ArchiveSpec{required, {}, {m_canary.path().toUtf8() + "/evil.txt"}} << unsafeText
            << QStringList();
        // The byte 0xff never occurs in UTF-8, so the name is refused as unsafe.
        QTest::newRow("name that is not UTF-8")
            << ArchiveSpec{required, {}, {QByteArrayLiteral("app/bad\xff.txt")}} << unsafeText
            << QStringList();
        QTest::newRow("link leading outside")
            << ArchiveSpec{required, {"app/data>" + outside}, {}} << unsafeText << QStringList();
        // An absolute link target is refused, here one naming the canary itself.
        QTest::newRow("absolute link") << ArchiveSpec{required, {"app/data>" + m_canary.path()}, {}}
                                       << unsafeText << QStringList();
        // Read literally, app/escape's target "a/b/up/../.." ends at app/a; following up, which
        // resolves to app/a/b/../.. = app, it goes from app to the package's top and then one step
        // beyond.
        QTest::newRow("link leaving through another link")
            << ArchiveSpec{required, {"app/a/b/up>../..", "app/escape>a/b/up/../.."}, {}}
            << unsafeText << QStringList();
        // Two links naming each other never resolve to anything and are refused.
        QTest::newRow("link loop")
            << ArchiveSpec{required, {"app/x>y", "app/y>x"}, {}} << unsafeText << QStringList();
        // The appended run stores app/data/evil.txt after the link app/data to the canary, so
        // unpacking in order would write into the canary.
        QTest::newRow("file written through a link to a folder outside")
            << ArchiveSpec{required, {"app/data>" + m_canary.path()}, {}, {"app/data/evil.txt"}}
            << unsafeText << QStringList();
        // Writing through a link is refused even when the link stays inside the package.
        QTest::newRow("file written through a link inside the package")
            << ArchiveSpec{required + QStringList{"lib/a.js"}, {"app/js>../lib"}, {},
                           {"app/js/main.js"}}
            << unsafeText << QStringList();
        // app/data/b.js passes through app/Data once letter case is ignored, so it is caught like
        // a write through a link.
        QTest::newRow("file written through a link named in other letter case")
            << ArchiveSpec{required + QStringList{"lib/a.js", "app/data/b.js"},
                           {"app/Data>../lib"}, {}}
            << unsafeText << QStringList();
        // The version inside version.json is validated too, with its own error, even though the
        // folder is named after the release.
        QTest::newRow("version.json names a path")
            << ArchiveSpec{required + QStringList{"version.json={\"version\":\"../../x\"}"}, {}, {}}
            << QStringLiteral("插件包中的版本号无效。") << QStringList();
    }

    void extraction()
    {
        QFETCH(ArchiveSpec, shape);
        QFETCH(QString, error);
        QFETCH(QStringList, package);
        // Each row overwrites package.zip in the work folder.
        const QString archive = makeArchive(m_work.path(), shape);

        const auto result = awaitTask(
            extractPluginPackage(m_layout, archive, release(QStringLiteral("1.4.0")), logSink()));
        // The task must have finished before either outcome is read.
        QVERIFY(result.finished);
        if (error.isEmpty()) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            // The folder is named by the release's version, not by version.json's.
            const QString folder = cache() + QStringLiteral("/HalvraAnalysis_1.4.0");
            // Version and minimum manager version come from the release.
            QCOMPARE(*result.value, (CachedPluginPackage{folder, QStringLiteral("1.4.0"),
                                                         QStringLiteral("1.0.0")}));
            // Only the package itself: no temporary folder is left beside it.
            QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_1.4.0"});
            package.sort();
            QCOMPARE(tree(folder), package);
        } else {
            QCOMPARE(result.errorText(), error);
            QCOMPARE(entriesOf(cache()), QStringList()); // temporary folder gone, nothing cached
        }
    }

    void damagedArchives_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("logged");
        // Cutting the archive in half loses its end record; the log must mention the missing
        // end-of-central-directory record.
        QTest::newRow("truncated") << QByteArray("truncate") << "End-of-central-directory";
        QTest::newRow("not a zip file") << QByteArray("text") << "End-of-central-directory";
        // With only the data spoiled, nothing particular is required of the log.
        QTest::newRow("damaged data") << QByteArray("data") << "";
    }

    void damagedArchives()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, logged);
        // An earlier package of the same version stays when the new one is refused.
        makePackageFolder(cache() + QStringLiteral("/HalvraAnalysis_1.4.0"));
        const QString archive = makeArchive(
            m_work.path(), {{"ribbon.xml", "app/index.html=" + QString(20000, u'h')}, {}, {}});
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Half the file goes, taking the central directory at its end with it.
        if (damage == "truncate") {
            QVERIFY(file.resize(file.size() / 2));
        } else if (damage == "text") {
            QVERIFY(file.resize(0));
            file.write("this is not an archive\n");
        } else {
            // Spoil the page's compressed bytes; the directory stays intact.
            QByteArray bytes = file.readAll();
            // The last local header signature before the first "app/index.html" is the page's own
            // header, since local headers precede the central directory.
            const qsizetype header =
                bytes.lastIndexOf("PK\x03\x04", bytes.indexOf("app/index.html"));
            const auto field = [&](qsizetype at) {
                // Reads a two-byte little-endian field at an offset.
                return qsizetype(uchar(bytes[at])) | qsizetype(uchar(bytes[at + 1])) << 8;
            };
            // A local header is 30 fixed bytes, then the name, whose length is at offset 26, then
            // the extra field, whose length is at 28; with the 14-byte name and, say, a 28-byte
            // extra field, the data starts 72 bytes after the header.
            const qsizetype data = header + 30 + field(header + 26) + field(header + 28);
            // Inverting the first eight data bytes leaves sizes and the directory intact but
            // spoils what they decompress to.
            for (qsizetype i = data; i < data + 8; ++i)
                bytes[i] = char(~bytes[i]);
            file.seek(0);
            file.write(bytes);
        }
        file.close();

        const auto result = awaitTask(
            extractPluginPackage(m_layout, archive, release(QStringLiteral("1.4.0")), logSink()));
        // Every kind of damage is reported as an incomplete package, and the earlier package of
        // the version stays whole.
        QCOMPARE(result.errorText(), structureText);
        QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_1.4.0"});
        QCOMPARE(tree(cache() + QStringLiteral("/HalvraAnalysis_1.4.0")),
                 (QStringList{"app/", "app/index.html", "ribbon.xml"}));
        if (!logged.isEmpty())
            QVERIFY2(m_log.join(u'\n').contains(logged), qPrintable(m_log.join(u'\n')));
    }

    // unzip would ask for the password on the terminal: refused before it is started, so
    // none of its output reaches the log.
    void encryptedEntriesAreRefusedUnopened_data()
    {
        QTest::addColumn<ArchiveSpec>("shape");
        const QStringList required{"ribbon.xml", "app/index.html"};
        QTest::newRow("read from the archive's record")
            << ArchiveSpec{required, {}, {}, {}, QStringLiteral("secret")};
        QTest::newRow("listed by unzip") // a link leaves the record to unzip's listing
            << ArchiveSpec{required, {"app/same.html>index.html"}, {}, {},
                           QStringLiteral("secret")};
    }
    void encryptedEntriesAreRefusedUnopened()
    {
        QFETCH(ArchiveSpec, shape);
        const QString archive = makeArchive(m_work.path(), shape);
        const auto result = awaitTask(
            extractPluginPackage(m_layout, archive, release(QStringLiteral("1.4.0")), logSink()));
        // An empty log shows unzip never ran, and nothing reached the cache.
        QCOMPARE(result.errorText(), structureText);
        QCOMPARE(m_log, QStringList());
        QCOMPARE(entriesOf(cache()), QStringList());
    }

    // Archives whose record says one thing and whose data another: what was unpacked is
    // held against the listing, and entries sharing their data are refused.
    void unpackedTreeMustMatchTheListing_data()
    {
        QTest::addColumn<ArchiveSpec>("shape");
        QTest::addColumn<QByteArray>("damage");

        const QStringList required{"ribbon.xml", "app/index.html=<html/>"};
        QStringList many = required;
        for (int i = 0; i < 90; ++i)
            many.append(QStringLiteral("app/assets/%1/f%2.js").arg(i % 6).arg(i));
        QTest::newRow("a size that is not the listed one")
            << ArchiveSpec{required, {}, {}} << QByteArray("size");
        QTest::newRow("many files, a size that is not the listed one")
            << ArchiveSpec{many, {}, {}} << QByteArray("size");
        QTest::newRow("listed by unzip, a size that is not the listed one")
            << ArchiveSpec{required, {"app/same.html>index.html"}, {}} << QByteArray("size");
        // The runs side by side each see one of the entries, so neither notices.
        QTest::newRow("many files, entries sharing their data")
            << ArchiveSpec{many, {}, {}} << QByteArray("overlap");
    }
    void unpackedTreeMustMatchTheListing()
    {
        QFETCH(ArchiveSpec, shape);
        QFETCH(QByteArray, damage);
        const QString archive = makeArchive(m_work.path(), shape);
        // For the overlap: an entry of the other run than app/assets/0/f0.js (one run alone
        // would see the overlap).
        QByteArray other;
        if (damage == "overlap") {
            const auto split = platform::ZipListing::splitForUnpacking(
                platform::ZipListing::readPlainEntries(archive).value());
            QVERIFY(split);
            const bool zeroFirst = split->firstPatterns.contains("app/assets/0/*");
            // Takes the first folder from 1 to 5 that went to the other run than folder 0; file fi
            // lies in folder i for i under 6, so with folder 1 on the other run the choice is
            // app/assets/1/f1.js.
            for (int i = 1; i < 6 && other.isEmpty(); ++i) {
                const QString pattern = QStringLiteral("app/assets/%1/*").arg(i);
                if (zeroFirst != split->firstPatterns.contains(pattern))
                    other = QStringLiteral("app/assets/%1/f%1.js").arg(i).toLatin1();
            }
            // Fails if every asset folder went to one run, since one run alone would see the
            // overlap.
            QVERIFY(!other.isEmpty());
        }
        patchArchive(archive, [&damage, &other](QByteArray &bytes) {
            if (damage == "size")
                ZipRecords::misstateSize(bytes, "app/index.html");
            else // both hold the same bytes
                ZipRecords::shareData(bytes, other, "app/assets/0/f0.js");
        });
        const auto result = awaitTask(
            extractPluginPackage(m_layout, archive, release(QStringLiteral("1.4.0")), logSink()));
        // Both kinds of mismatch are refused as an incomplete package, and nothing is cached.
        QCOMPARE(result.errorText(), structureText);
        QCOMPARE(entriesOf(cache()), QStringList());
    }

    void samePackageVersionIsReplacedWhole()
    {
        const QString folder = cache() + QStringLiteral("/HalvraAnalysis_1.4.0");
        makePackageFolder(folder);
        // A file only the old copy of the version holds.
        writeFile(folder + QStringLiteral("/stale.js"), "old");
        const QString archive =
            makeArchive(m_work.path(), {{"ribbon.xml", "app/index.html=new"}, {}, {}});
        const auto result = awaitTask(
            extractPluginPackage(m_layout, archive, release(QStringLiteral("1.4.0")), logSink()));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        // stale.js is gone: the old folder is replaced, not merged into.
        QCOMPARE(tree(folder), (QStringList{"app/", "app/index.html", "ribbon.xml"}));
        QFile page(folder + QStringLiteral("/app/index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(page.readAll(), QByteArray("new"));
    }

    void hostileReleaseVersionWritesNothing_data()
    {
        QTest::addColumn<QString>("version");
        // Each version would make HalvraAnalysis_ followed by it something other than one plain
        // folder name in the cache.
        QTest::newRow("parent steps") << "../../../" + m_canary.name();
        QTest::newRow("slash") << "1.4/evil";
        QTest::newRow("backslash") << "1.4\\evil";
        QTest::newRow("line feed") << "1.4\nevil";
        QTest::newRow("NUL") << QStringLiteral("1.4") + QChar(0) + QStringLiteral("x");
        // The installer would refuse it, so the cache never takes it either.
        QTest::newRow("dot dot") << "..";
    }

    void hostileReleaseVersionWritesNothing()
    {
        QFETCH(QString, version);
        const QString archive =
            makeArchive(m_work.path(), {{"ribbon.xml", "app/index.html"}, {}, {}});
        const auto result =
            awaitTask(extractPluginPackage(m_layout, archive, release(version), logSink()));
        // A release version error of its own, distinct from the one for version.json.
        QCOMPARE(result.errorText(), QStringLiteral("插件发布信息中的版本号无效。"));
        // Checked before anything is made: not even the support folder appears.
        QVERIFY(!platform::entryExists(m_layout.supportDir()));
    }

    void emptyVersionNamesThePrefixAlone()
    {
        const QString archive =
            makeArchive(m_work.path(), {{"ribbon.xml", "app/index.html"}, {}, {}});
        const auto result =
            awaitTask(extractPluginPackage(m_layout, archive, release(QString()), logSink()));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        // An empty version leaves just the prefix with its underscore.
        QCOMPARE(result.value->directory, cache() + QStringLiteral("/HalvraAnalysis_"));
    }

    void unpackingLeavesTheEventLoopRunning()
    {
        // Incompressible content, so that unpacking takes a noticeable while.
        const QString staging = m_work.path() + QStringLiteral("/noise");
        makePackageFolder(staging);
        // 32 MiB of random bytes; seed 3 keeps the content the same on every run.
        QByteArray noise(32 * 1024 * 1024, Qt::Uninitialized);
        // Filled as 32-bit words, size / 4 of them.
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        writeFile(staging + QStringLiteral("/app/blob.bin"), noise);
        const QString archive = zipFolder(staging, m_work.path() + QStringLiteral("/noise.zip"));

        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        // Ticks are counted only when the event loop runs during the wait, so more than five shows
        // unpacking did not hold it up.
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        const auto result = awaitTask(
            extractPluginPackage(m_layout, archive, release(QStringLiteral("2.0")), logSink()));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QVERIFY2(ticks > 5, qPrintable(QString::number(ticks)));
    }

    void metadata_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no version.json
        QTest::addColumn<bool>("hasObject");
        QTest::addColumn<std::optional<QString>>("version");
        const std::optional<QString> none;
        // Keys other than version are ignored.
        QTest::newRow("text") << QByteArray(R"({"version":"1.5.0","x":1})") << true
                              << std::optional<QString>("1.5.0");
        // A numeric version is turned into its text, "3".
        QTest::newRow("number") << QByteArray(R"({"version":3})") << true
                                << std::optional<QString>("3");
        // An empty string still counts as a version, unlike a missing key.
        QTest::newRow("empty text counts")
            << QByteArray(R"({"version":""})") << true << std::optional<QString>("");
        QTest::newRow("no version key")
            << QByteArray(R"({"minManagerVersion":"1"})") << true << none;
        // Valid JSON that is not an object gives no metadata.
        QTest::newRow("array") << QByteArray(R"(["1.5.0"])") << false << none;
        QTest::newRow("not JSON") << QByteArray("version=1.5.0") << false << none;
        QTest::newRow("missing file") << QByteArray() << false << none;
    }

    void metadata()
    {
        QFETCH(QByteArray, content);
        const QString folder = m_work.path() + QStringLiteral("/meta");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // A null array means no file; an empty one would write an empty version.json.
        if (!content.isNull())
            writeFile(folder + QStringLiteral("/version.json"), content);
        QTEST(readPackageMetadata(folder).has_value(), "hasObject");
        QTEST(readPackageVersion(folder), "version");
    }

    void pruningThePackageCache()
    {
        // Two packages, an unrelated folder and a leftover ".extract-" folder, all of them
        // complete packages.
        for (const char *name : {"HalvraAnalysis_1.3.0", "HalvraAnalysis_1.4.0", "other",
                                 ".extract-1F0E2A4C-0000-4000-8000-000000000000"})
            makePackageFolder(cache() + u'/' + QLatin1String(name));
        // A loose file that pruning must keep.
        writeFile(cache() + QStringLiteral("/notes.txt"), "keep");
        // A link named like a package, leading to a folder outside: the link goes, the folder
        // and its files stay.
        fs::create_symlink(QFile::encodeName(m_canary.path()).toStdString(),
                           QFile::encodeName(cache() + "/HalvraAnalysis_link").toStdString());

        // The kept package is named through "/./", so the comparison must see past it.
        awaitTask(prunePluginPackageCache(
            m_layout, cache() + QStringLiteral("/./HalvraAnalysis_1.4.0"), logSink()));

        // Only the kept package and entries without the package prefix remain; the older version,
        // the link and the leftover go.
        QCOMPARE(entriesOf(cache()), (QStringList{"HalvraAnalysis_1.4.0", "notes.txt", "other"}));
        QCOMPARE(tree(cache() + "/HalvraAnalysis_1.4.0"),
                 (QStringList{"app/", "app/index.html", "ribbon.xml"}));
        // Sorted because the order of removal is not fixed.
        m_log.sort();
        // One log line per removed entry, its name after a fixed prefix.
        QCOMPARE(m_log,
                 (QStringList{"已清理旧插件缓存：.extract-1F0E2A4C-0000-4000-8000-000000000000",
                              "已清理旧插件缓存：HalvraAnalysis_1.3.0",
                              "已清理旧插件缓存：HalvraAnalysis_link"}));
    }

    void pruningTheDownloads()
    {
        for (const char *name : {"HalvraAnalysis_1.3.0.zip", "HalvraAnalysis_1.4.0.zip",
                                 "HalvraAnalysis_notes.txt", ".download-ABC", "other.zip"})
            writeFile(downloads() + u'/' + QLatin1String(name), "z");

        awaitTask(pruneDownloadedPluginArchives(
            m_layout, downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip"), logSink()));

        // Only the older package zip and the ".download-" leftover go; a prefixed name that is no
        // zip and a zip without the prefix stay.
        QCOMPARE(entriesOf(downloads()), (QStringList{"HalvraAnalysis_1.4.0.zip",
                                                      "HalvraAnalysis_notes.txt", "other.zip"}));
        m_log.sort();
        QCOMPARE(m_log, (QStringList{"已清理旧下载包：.download-ABC",
                                     "已清理旧下载包：HalvraAnalysis_1.3.0.zip"}));
    }

    void pruningAMissingFolderDoesNothing()
    {
        awaitTask(prunePluginPackageCache(m_layout, cache() + "/HalvraAnalysis_1", logSink()));
        awaitTask(pruneDownloadedPluginArchives(m_layout, downloads() + "/x.zip", logSink()));
        QVERIFY(m_log.isEmpty());
        // Pruning a missing folder creates nothing, not even the support folder.
        QVERIFY(!platform::entryExists(m_layout.supportDir()));
    }

    void newestPackage()
    {
        // Dates decide, not versions; a folder that is no package never wins.
        makePackageFolder(cache() + "/HalvraAnalysis_2.0.0", R"({"version":"2.0.0"})");
        makePackageFolder(cache() + "/HalvraAnalysis_1.0.0",
                          R"({"version":"1.0.0","minManagerVersion":"1.1"})");
        // 9.0.0 has ribbon.xml but no app/index.html, so its later date does not count.
        QDir().mkpath(cache() + "/HalvraAnalysis_9.0.0");
        writeFile(cache() + "/HalvraAnalysis_9.0.0/ribbon.xml", "<ribbon/>");
        // Another prefix is ignored whatever its date.
        makePackageFolder(cache() + "/Other_5.0.0");
        // A version.json naming a path disqualifies the folder.
        makePackageFolder(cache() + "/HalvraAnalysis_3.0.0", R"({"version":"../evil"})");
        // 1.0.0 gets a date 100 seconds after 2.0.0, so it is the newest though its version is
        // lower.
        setModificationDate(cache() + "/HalvraAnalysis_2.0.0", 1'700'000'000);
        setModificationDate(cache() + "/HalvraAnalysis_1.0.0", 1'700'000'100);
        setModificationDate(cache() + "/HalvraAnalysis_9.0.0", 1'800'000'000);
        setModificationDate(cache() + "/Other_5.0.0", 1'800'000'000);
        setModificationDate(cache() + "/HalvraAnalysis_3.0.0", 1'800'000'000);

        // The version and minimum manager version come from 1.0.0's version.json.
        QCOMPARE(latestCachedPluginPackage(m_layout),
                 (CachedPluginPackage{cache() + "/HalvraAnalysis_1.0.0", "1.0.0", "1.1"}));
        // The first folder counts as newer when its date is later.
        QVERIFY(isNewerPackage(*packageFolder(cache() + "/HalvraAnalysis_1.0.0"),
                               *packageFolder(cache() + "/HalvraAnalysis_2.0.0")));
        QVERIFY(!packageFolder(cache() + "/HalvraAnalysis_9.0.0"));
        QVERIFY(!packageFolder(cache() + "/HalvraAnalysis_3.0.0"));
    }

    void equalDatesKeepTheListingOrder()
    {
        const QStringList names{"HalvraAnalysis_1.0.0", "HalvraAnalysis_2.0.0",
                                "HalvraAnalysis_3.0.0"};
        for (const QString &name : names) {
            makePackageFolder(cache() + u'/' + name);
            setModificationDate(cache() + u'/' + name, 1'700'000'000);
        }
        QString firstListed;
        // The first entry the file system lists, which a tie must pick since all three share one
        // date.
        for (const auto &entry : fs::directory_iterator(QFile::encodeName(cache()).toStdString()))
            if (firstListed.isEmpty())
                firstListed = QString::fromStdString(entry.path().string());
        QCOMPARE(latestCachedPluginPackage(m_layout)->directory, firstListed);
    }

    void versionFallsBackToTheFolderName_data()
    {
        QTest::addColumn<QByteArray>("versionJson");
        QTest::newRow("no version.json") << QByteArray();
        QTest::newRow("no version key") << QByteArray(R"({"minManagerVersion":"1.0"})");
        QTest::newRow("not JSON") << QByteArray("{");
    }

    void versionFallsBackToTheFolderName()
    {
        QFETCH(QByteArray, versionJson);
        makePackageFolder(m_layout.addonDir() + "/HalvraAnalysis_1.7.2", versionJson);
        // Each row leaves only the folder name, whose text after "HalvraAnalysis_" becomes the
        // version.
        QCOMPARE(installedPluginVersionFromDisk(m_layout), std::optional<QString>("1.7.2"));
    }

    void listingFailures()
    {
        // With neither folder present both lookups find nothing.
        QVERIFY(!latestCachedPluginPackage(m_layout));
        QVERIFY(!installedPluginVersionFromDisk(m_layout));
        // Folders that cannot be listed: the cache lookup reports it, the installed version
        // is simply unknown.
        writeFile(cache(), "not a folder");
        writeFile(m_layout.addonDir(), "not a folder");
        // A file where the cache folder should be makes the cache lookup throw.
        QVERIFY_THROWS_EXCEPTION(PlatformError, latestCachedPluginPackage(m_layout));
        QVERIFY(!installedPluginVersionFromDisk(m_layout));
    }
};

HALVRA_TEST_GUILESS_MAIN(PluginPackagesTest)
#include "tst_pluginpackages.moc"
