// WPS's add-in list as both installers rewrite it and as the removal edits its text.

#include "AddinFixtures.h"
#include "TestHome.h"

#include "addins/GroupingPluginInstaller.h"
#include "addins/PluginInstaller.h"
#include "addins/WpsAddinFiles.h"

#include <pugixml.hpp>

using namespace AddinFixtures;

namespace {

const QString parseFailure = QStringLiteral("publish.xml 解析失败，请联系支持。");

// How a test tells the installers' entries apart, written out independently.
bool isDataAnalysisEntry(const pugi::xml_node &node)
{
    const QString name = QString::fromUtf8(node.attribute("name").value());
    const QString url = QString::fromUtf8(node.attribute("url").value());
    return name == u"HalvraAnalysis" || url.contains(u"HalvraAnalysis_", Qt::CaseInsensitive);
}

bool isGroupingEntry(const pugi::xml_node &node)
{
    const QString name = QString::fromUtf8(node.attribute("name").value());
    const QString url = QString::fromUtf8(node.attribute("url").value());
    return name == u"Halvra" || name == u"wps-halvra-plugin" ||
           url.contains(u"/wps-plugin", Qt::CaseInsensitive) ||
           url.contains(u"Halvra_", Qt::CaseInsensitive) ||
           url.contains(u"localhost:3893", Qt::CaseInsensitive);
}

// parent.parent() == root holds only when the parent is the document element, so a jsplugin inside
// <group> is never a root entry; it is never skipped by nodes() and never counted by entriesOf().
bool isRootEntry(const pugi::xml_node &node)
{
    const pugi::xml_node parent = node.parent();
    return node.type() == pugi::node_element && parent.parent() == node.root() &&
           parent.type() == pugi::node_element &&
           (QByteArray(node.name()) == "jsplugin" || QByteArray(node.name()) == "jspluginonline");
}

// Gives the numeric pugixml node type (element is 2), the name, each attribute in document order
// with its decoded value, and the trimmed value. An element's value is empty, so a line ends in a
// space, as the expected entry constants do.
QString describe(const pugi::xml_node &node)
{
    QString text = QString::number(int(node.type())) + u' ' + QString::fromUtf8(node.name());
    for (const pugi::xml_attribute &attribute : node.attributes())
        text += QStringLiteral(" %1=\"%2\"")
                    .arg(QString::fromUtf8(attribute.name()), QString::fromUtf8(attribute.value()));
    return text + u' ' + QString::fromUtf8(node.value()).trimmed();
}

// Every node of the document in order, with its attributes in order, leaving out the
// root's entries that `skip` accepts.
QStringList nodes(const QByteArray &xml, const std::function<bool(const pugi::xml_node &)> &skip)
{
    pugi::xml_document document;
    // parse_full keeps the declaration, doctype, comments and processing instructions so that they
    // take part in comparisons. Any parse failure gives the same one-line list, so two broken
    // files compare equal.
    if (!document.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_full))
        return {QStringLiteral("unparsable")};
    QStringList list;
    // Recursive so that children are listed too. Each line begins with its depth: the document
    // element sits at 0 and its entries at 1, giving lines such as "1 2 jsplugin ...".
    std::function<void(const pugi::xml_node &, int)> walk = [&](const pugi::xml_node &node,
                                                                int depth) {
        for (const pugi::xml_node &child : node.children()) {
            // A skipped entry is dropped together with its whole subtree, so the options inside
            // one of our entries never show up among the others.
            if (isRootEntry(child) && skip(child))
                continue;
            list.append(QString::number(depth) + u' ' + describe(child));
            walk(child, depth + 1);
        }
    };
    walk(document, 0);
    return list;
}

QStringList othersOf(const QByteArray &xml)
{
    // The baseline that every test checks: all nodes except the root entries of either installer.
    // Every install and removal must leave this list unchanged.
    return nodes(xml, [](const pugi::xml_node &node) {
        return isDataAnalysisEntry(node) || isGroupingEntry(node);
    });
}

// The root's entries that `rule` accepts, described.
QStringList entriesOf(const QByteArray &xml, bool (*rule)(const pugi::xml_node &))
{
    // Drops the root entries that the rule rejects, then keeps only lines beginning "1 2
    // jsplugin". The prefix also matches jspluginonline, and it excludes the entries' children,
    // which sit at depth 2.
    return nodes(xml, [rule](const pugi::xml_node &node) { return !rule(node); })
        .filter(QRegularExpression(QStringLiteral("^1 2 jsplugin")));
}

QString lastEntryOf(const QByteArray &xml)
{
    pugi::xml_document document;
    // The load result is not checked. Whitespace-only text is not kept under parse_full, so the
    // last child is the last element, comment or instruction, ignoring layout.
    document.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_full);
    return describe(document.document_element().last_child());
}

// The exact entry the data-analysis installer must write for version "2.1.0". Attribute order
// matters because describe lists attributes in order. Tests prefix "1 " to compare it with
// entriesOf output.
const QString dataAnalysisEntry = QStringLiteral(
    "2 jsplugin name=\"HalvraAnalysis\" type=\"et\" url=\"file://\" enable=\"enable_dev\" "
    "install=\"null\" customDomain=\"\" version=\"2.1.0\" ");
// The grouping installer's entry; its version is fixed by that installer, not passed in by the
// test.
const QString groupingEntry = QStringLiteral(
    "2 jsplugin name=\"Halvra\" type=\"et\" url=\"file://\" enable=\"enable\" install=\"null\" "
    "customDomain=\"\" version=\"1.2.2\" ");

} // namespace

// QtTest calls init before each test function and each data row. Every test works on the
// publish.xml path and backups that the fixtures place under addonDir.
class PublishXmlTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installAndUninstallKeepEverythingElse_data();
    void installAndUninstallKeepEverythingElse();
    void nestedEntriesAreNeverTouchedByTheInstallers();
    void unusableFilesAreReplacedAfterTheirBackup_data();
    void unusableFilesAreReplacedAfterTheirBackup();
    void filesThatCannotBeBackedUpAreLeftAlone_data();
    void filesThatCannotBeBackedUpAreLeftAlone();
    void referencesStayAsWritten();
    void backupBeforeEachChange();
    void removalCutsOnlyOurElements_data();
    void removalCutsOnlyOurElements();
    void removalRefusesWhatItCannotDelimit_data();
    void removalRefusesWhatItCannotDelimit();
    void removalWithoutTheFileDoesNothing();
};

void PublishXmlTest::init()
{
    // Each run starts without earlier files or backups, so that backup counts and directory
    // listings reflect only the calls under test.
    clearAddonDir();
}

void PublishXmlTest::installAndUninstallKeepEverythingElse_data()
{
    // The optional separates a missing file (absent) from one that exists but is empty or blank.
    QTest::addColumn<std::optional<QByteArray>>("fixture");
    QTest::newRow("absent") << std::optional<QByteArray>();
    QTest::newRow("empty") << std::optional<QByteArray>("");
    QTest::newRow("blank") << std::optional<QByteArray>("\n  \n");
    QTest::newRow("other add-ins")
        << std::optional<QByteArray>(R"(<?xml version="1.0" encoding="UTF-8"?>
<jsplugins>
<jsplugin url="https://addins.example/sum/" name="SumTool" type="et" enable="enable" install="null" version="3.1"/>
<jsplugin name="Charts" type="wps" url="file://" enable="enable_dev" customDomain="" version="0.9">
    <option key="theme">dark &amp; light</option>
</jsplugin>
<settings mode="compact"/>
</jsplugins>
)");
    // Checks that a doctype, comments and processing instructions at both levels, as well as CDATA
    // content, survive both installers unchanged.
    QTest::newRow("comments and processing instructions")
        << std::optional<QByteArray>(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- kept by WPS -->
<?wps-sync stamp="1702569600"?>
<!DOCTYPE jsplugins>
<jsplugins>
<!-- first add-in -->
<jsplugin name="SumTool" type="et" url="file://" enable="enable" install="null" version="3.1"/>
<?cache slot="2"?>
<jsplugin name="Notes" type="et" url="file://"><![CDATA[a < b && c]]></jsplugin>
<!-- last -->
</jsplugins>
)");
    // Stale entries of ours: an exact name, and a jspluginonline matched by url ignoring case. The
    // lowercase name with an unrelated url is not ours and must survive.
    QTest::newRow("earlier entries of ours")
        << std::optional<QByteArray>(R"(<?xml version="1.0" encoding="UTF-8"?>
<jsplugins>
<jsplugin name="HalvraAnalysis" type="et" url="file://" enable="enable_dev" install="null" customDomain="" version="1.0.0"/>
<jsplugin name="SumTool" type="et" url="file://" version="3.1"/>
<jspluginonline name="Mirror" url="https://cdn.example/halvraanalysis_0.9/"/>
<jsplugin name="halvraanalysis" type="et" url="https://other.example/"/>
<jsplugin name="Charts" type="et" url="file://" version="0.9"/>
</jsplugins>
)");
    // An online entry that matches ours must be replaced by the installer's own jsplugin entry,
    // while the other online add-in stays.
    QTest::newRow("beside an online add-in")
        << std::optional<QByteArray>(R"(<?xml version="1.0" encoding="UTF-8"?>
<jsplugins>
<jspluginonline name="OnlineMaps" type="et" url="https://maps.example/addin/" enable="enable"/>
<jspluginonline name="HalvraAnalysis" type="et" url="https://cdn.example/HalvraAnalysis_2.0.0/" enable="enable"></jspluginonline>
<jsplugin name="SumTool" type="et" url="file://" version="3.1"/>
</jsplugins>
)");
    // All four variants count as grouping entries: the data-analysis install must leave them as
    // they were, and the grouping install must collapse them into one.
    QTest::newRow("grouping entries, old and new")
        << std::optional<QByteArray>(R"(<?xml version="1.0" encoding="UTF-8"?>
<jsplugins>
<jsplugin name="wps-halvra-plugin" type="et" url="http://localhost:3893/" enable="enable"/>
<jsplugin name="SumTool" type="et" url="file://" version="3.1"/>
<jsplugin name="Grouper" type="et" url="https://halvra.example/WPS-PLUGIN/"/>
<jsplugin name="Halvra" type="et" url="file://" enable="enable" install="null" customDomain="" version="1.2.1"/>
</jsplugins>
)");
}

// Each installer keeps one entry of its own, last, exactly as it writes it; the other
// add-ins' elements, comments and instructions stay in order with their attributes.
void PublishXmlTest::installAndUninstallKeepEverythingElse()
{
    QFETCH(std::optional<QByteArray>, fixture);
    if (fixture)
        QVERIFY(writeFile(publishXml(), *fixture));
    // A missing or empty file starts as a bare declaration and root.
    const bool fresh = !fixture || fixture->trimmed().isEmpty();
    const QByteArray original =
        fresh ? QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><jsplugins/>)") : *fixture;
    // Captured from the input before any call, so that each later step is compared with the
    // original and not with the previous step's output.
    const QStringList others = othersOf(original);
    const QStringList groupingBefore = entriesOf(original, isGroupingEntry);

    // The data-analysis install drops every earlier entry of its own, appends exactly one, and
    // must not touch the grouping entries.
    PluginInstaller::updatePublishXml(true, QStringLiteral("2.1.0"));
    QByteArray xml = readFile(publishXml());
    if (fresh)
        QVERIFY2(xml.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"), xml);
    QCOMPARE(othersOf(xml), others);
    QCOMPARE(entriesOf(xml, isDataAnalysisEntry),
             QStringList{QStringLiteral("1 ") + dataAnalysisEntry});
    QCOMPARE(lastEntryOf(xml), dataAnalysisEntry);
    QCOMPARE(entriesOf(xml, isGroupingEntry), groupingBefore);

    // The grouping install then becomes the last entry, and the data-analysis entry must stay as
    // written.
    GroupingPluginInstaller::updatePublishXml(true);
    xml = readFile(publishXml());
    QCOMPARE(othersOf(xml), others);
    QCOMPARE(entriesOf(xml, isGroupingEntry), QStringList{QStringLiteral("1 ") + groupingEntry});
    QCOMPARE(lastEntryOf(xml), groupingEntry);
    QCOMPARE(entriesOf(xml, isDataAnalysisEntry),
             QStringList{QStringLiteral("1 ") + dataAnalysisEntry});

    // false uninstalls: only grouping entries go, and the data-analysis entry stays.
    GroupingPluginInstaller::updatePublishXml(false);
    xml = readFile(publishXml());
    QCOMPARE(othersOf(xml), others);
    QCOMPARE(entriesOf(xml, isGroupingEntry), QStringList());
    QCOMPARE(entriesOf(xml, isDataAnalysisEntry),
             QStringList{QStringLiteral("1 ") + dataAnalysisEntry});

    // The removal path works on addonDir rather than through the installers' update, yet it must
    // leave the same others.
    PluginInstaller::removePublishEntries(addonDir());
    xml = readFile(publishXml());
    QCOMPARE(othersOf(xml), others);
    QCOMPARE(entriesOf(xml, isDataAnalysisEntry), QStringList());
}

// Entries that are not direct children of the root belong to someone else.
void PublishXmlTest::nestedEntriesAreNeverTouchedByTheInstallers()
{
    const QByteArray fixture =
        R"(<jsplugins><group><jsplugin name="HalvraAnalysis" url="file://"/><jsplugin name="Halvra"/></group></jsplugins>)";
    QVERIFY(writeFile(publishXml(), fixture));
    // Both installers are called with false. The nested entries match both rules by name but are
    // not root entries, so the file must compare node for node with the fixture.
    PluginInstaller::updatePublishXml(false, QString());
    GroupingPluginInstaller::updatePublishXml(false);
    // A skip that always refuses compares every node, nested entries included.
    QCOMPARE(nodes(readFile(publishXml()), [](const auto &) { return false; }),
             nodes(fixture, [](const auto &) { return false; }));
}

void PublishXmlTest::unusableFilesAreReplacedAfterTheirBackup_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("cut off") << QByteArray(R"(<?xml version="1.0"?>
<jsplugins>
<jsplugin name="SumTool" url="file://")")
                             << true;
    QTest::newRow("not xml") << QByteArray(R"({"jsplugins": []})") << true;
    // The root name is matched with case, so this file counts as unusable.
    QTest::newRow("root in other letter case")
        << QByteArray(R"(<JSPlugins><jsplugin name="SumTool"/></JSPlugins>)") << true;
    QTest::newRow("another root") << QByteArray("<addins/>") << true;
    QTest::newRow("8,000 levels inside the root")
        << QByteArray("<jsplugins>" + nested(8000, "<a>", "</a>") + "</jsplugins>") << true;
    // Together with the next row this fixes the boundary: 257 levels inside the root make the file
    // unusable, while 256 are still accepted.
    QTest::newRow("257 levels inside the root")
        << QByteArray("<jsplugins>" + nested(257, "<a>", "</a>") + "</jsplugins>") << true;
    QTest::newRow("256 levels inside the root")
        << QByteArray("<jsplugins>" + nested(256, "<a>", "</a>") + "</jsplugins>") << false;
}

// A file that cannot be understood is replaced by what the install makes of an empty one,
// but only once a backup copy holds its bytes; the installer says which and where.
void PublishXmlTest::unusableFilesAreReplacedAfterTheirBackup()
{
    QFETCH(QByteArray, fixture);
    QFETCH(bool, replaced);
    // Each installer call is run against a fresh copy of the fixture, so each one must produce
    // exactly one backup of its own.
    const auto check = [&](const std::function<std::optional<WpsAddinFiles::Replacement>()> &run,
                           const QStringList &entries) {
        clearAddonDir();
        QVERIFY(writeFile(publishXml(), fixture));
        const std::optional<WpsAddinFiles::Replacement> replacement = run();
        const QByteArray xml = readFile(publishXml());
        // Whatever the row, the written file must stay below a million bytes.
        QVERIFY2(xml.size() < 1'000'000, QByteArray::number(xml.size()));
        const QStringList backups = backupsOf(publishXml());
        // A backup is made even when the file is kept, since the call still rewrites an existing
        // file.
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readFile(addonDir() + u'/' + backups.first()), fixture);
        // A kept file gives no Replacement, and its deep content must still be there.
        if (!replaced) {
            QVERIFY(!replacement);
            QVERIFY(xml.contains("<a>"));
            return;
        }
        QVERIFY(replacement);
        QCOMPARE(replacement->file, QStringLiteral("publish.xml"));
        QCOMPARE(replacement->backup, addonDir() + u'/' + backups.first());
        // The log line names the backup path verbatim, so the user can find the original bytes.
        QCOMPARE(replacement->logLine(),
                 QStringLiteral("publish.xml 无法解析，已重建；原文件备份在 ") + replacement->backup);
        QVERIFY2(xml.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"), xml);
        // A replaced file must match a fresh file built from a bare declaration and root, plus
        // whatever entry the call adds.
        QCOMPARE(othersOf(xml), othersOf(R"(<?xml version="1.0" encoding="UTF-8"?><jsplugins/>)"));
        QCOMPARE(entriesOf(xml, isDataAnalysisEntry) + entriesOf(xml, isGroupingEntry), entries);
    };
    check([] { return PluginInstaller::updatePublishXml(true, QStringLiteral("2.1.0")); },
          {QStringLiteral("1 ") + dataAnalysisEntry});
    check([] { return GroupingPluginInstaller::updatePublishXml(true); },
          {QStringLiteral("1 ") + groupingEntry});
    // Uninstalling over an unusable file still rebuilds it, with no entries of ours.
    check([] { return GroupingPluginInstaller::updatePublishXml(false); }, {});
}

void PublishXmlTest::filesThatCannotBeBackedUpAreLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("unreadable") << QStringLiteral("mode 000");
    QTest::newRow("folder in its place") << QStringLiteral("folder");
    QTest::newRow("FIFO in its place") << QStringLiteral("fifo");
    QTest::newRow("backup copy cannot be written") << QStringLiteral("backup blocked");
}

// Where replacing would lose the only copy, nothing is written and the user is told.
void PublishXmlTest::filesThatCannotBeBackedUpAreLeftAlone()
{
    QFETCH(QString, kind);
    const QByteArray fixture = "<jsplugins><jsplugin name=\"SumTool\"";
    // Root can read a mode 000 file, so that row would not test an unreadable file.
    if (kind == u"mode 000" && runsAsRoot())
        QSKIP("running as root, which reads a mode 000 file anyway; the folder and FIFO rows "
              "cover a file that cannot be read");
    // Here the file itself is readable, and only the backup copy fails to be written.
    if (kind == u"backup blocked")
        QVERIFY(writeFile(publishXml(), fixture) && blockBackups(publishXml()));
    else
        QVERIFY(makeUnreadable(publishXml(), kind, fixture));
    // Hidden and system entries are listed too, so a stray backup or temporary file would show up.
    const QStringList before = QDir(addonDir()).entryList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot);

    // Each of the three calls must report parseFailure instead of writing anything.
    QCOMPARE(authToolErrorOf([] { PluginInstaller::updatePublishXml(true, "2.1.0"); }),
             parseFailure);
    QCOMPARE(authToolErrorOf([] { GroupingPluginInstaller::updatePublishXml(true); }),
             parseFailure);
    QCOMPARE(authToolErrorOf([] { GroupingPluginInstaller::updatePublishXml(false); }),
             parseFailure);
    QCOMPARE(QDir(addonDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot),
             before);
    // Restores the owner's permissions so that the file can be read back and the folder cleared.
    if (kind == u"mode 000")
        QVERIFY(QFile::setPermissions(publishXml(), QFile::ReadOwner | QFile::WriteOwner));
    // A FIFO is not read back, since opening it for reading would wait for a writer.
    if (kind == u"folder")
        QVERIFY(QFileInfo::exists(publishXml() + QStringLiteral("/inside")));
    else if (kind != u"fifo")
        QCOMPARE(readFile(publishXml()), fixture);
}

// Entity and character references of other add-ins stay exactly as written; values of
// ours are escaped; a single-quoted value holding a double quote stays well-formed.
void PublishXmlTest::referencesStayAsWritten()
{
    // Covers an internal DTD entity, character references, a single-quoted value holding double
    // quotes, and an entry whose name becomes the data-analysis name only once its character
    // reference is decoded.
    const QByteArray fixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE jsplugins [<!ENTITY co "Example Co.">]>
<jsplugins>
<jsplugin name="Sum&co;" title="&#169; 2026 &amp; &lt;x&gt; &#x4E2D;" type="et"/>
<jsplugin name='Say "hi"' note="line&#10;break">&co; &amp; more</jsplugin>
<jsplugin name="Halvra&#65;nalysis" url="file://"/>
</jsplugins>
)";
    QVERIFY(writeFile(publishXml(), fixture));
    // The version holds &, < and " to show that the installer escapes values it writes itself.
    PluginInstaller::updatePublishXml(true, QStringLiteral("2.1&<\"x"));
    const QByteArray xml = readFile(publishXml());
    // The other add-ins' references must come back byte for byte. The single-quoted name may come
    // back double-quoted, with its quotes escaped.
    for (const QByteArray &kept :
         {QByteArray(R"(name="Sum&co;")"), QByteArray(R"(title="&#169; 2026 &amp; &lt;x&gt; &#x4E2D;")"),
          QByteArray(R"(note="line&#10;break")"), QByteArray("&co; &amp; more"),
          QByteArray(R"(<!ENTITY co "Example Co.">)"), QByteArray(R"(name="Say &quot;hi&quot;")"),
          QByteArray(R"(version="2.1&amp;&lt;&quot;x")")})
        QVERIFY2(xml.contains(kept), kept.constData());
    // Once its reference is decoded, the entry named with &#65; counts as ours, so it is removed.
    QVERIFY2(!xml.contains("Halvra&#65;nalysis"), xml.constData());
    pugi::xml_document document;
    QVERIFY(document.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_full));
    // Parsing the file again must give back the raw version string, which shows the escaping can
    // be reversed.
    QCOMPARE(QByteArray(document.document_element().last_child().attribute("version").value()),
             QByteArray("2.1&<\"x"));
}

// One backup per rewrite of an existing file, holding the bytes from before; none for
// a file that did not exist.
void PublishXmlTest::backupBeforeEachChange()
{
    // No file exists yet, so this first write makes no backup.
    PluginInstaller::updatePublishXml(true, QStringLiteral("1.0.0"));
    QCOMPARE(backupsOf(publishXml()), QStringList());
    const QByteArray before = readFile(publishXml());
    // Taken one second early, and truncated below to whole seconds, because the backup stamp has
    // no milliseconds.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    GroupingPluginInstaller::updatePublishXml(true);
    const QStringList backups = backupsOf(publishXml());
    QCOMPARE(backups.size(), 1);
    // The backup name must be "publish.xml.bak." plus a 14-digit local time in yyyyMMddHHmmss
    // form.
    const QString stamp = backups.first().mid(QStringLiteral("publish.xml.bak.").size());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}$")).match(stamp).hasMatch(),
             qPrintable(stamp));
    const QDateTime stamped = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY(stamped >= started.addMSecs(-started.time().msec()) &&
            stamped <= QDateTime::currentDateTime());
    // The backup must hold the bytes from before the grouping install changed the file.
    QCOMPARE(readFile(addonDir() + u'/' + backups.first()), before);
}

void PublishXmlTest::removalCutsOnlyOurElements_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins>\n";
    const QByteArray tail = "</jsplugins>\n";
    const QByteArray a = "    <jsplugin name=\"A\" type=\"et\" url=\"file://\"/>";
    const QByteArray b = "    <jsplugin name=\"B\" type=\"et\" url=\"file://\"/>";
    QTest::newRow("empty element between two others")
        << head + a + "\n    <jsplugin name=\"HalvraAnalysis\" type=\"et\" url=\"file://\"/>\n" +
               b + "\n" + tail
        << head + a + b.trimmed() + "\n" + tail;
    QTest::newRow("with children")
        << head + a +
               "\n    <jsplugin name=\"HalvraAnalysis\" url=\"file://\">\n        "
               "<option key=\"x\">1</option>\n    </jsplugin>\n" +
               b + "\n" + tail
        << head + a + b.trimmed() + "\n" + tail;
    // When ours is first, the newline after <jsplugins> is cut as well.
    QTest::newRow("with a self-closing child")
        << head +
               "    <jsplugin name=\"HalvraAnalysis\" url=\"file://\"><option key=\"x\"/>"
               "<option key=\"y\"></option></jsplugin>\n" +
               b + "\n" + tail
        << head.trimmed() + b.trimmed() + "\n" + tail;
    // When ours is last, its leading "\n    " and the newline after it are both cut, so B runs
    // straight into </jsplugins>.
    QTest::newRow("first and last")
        << head + "    <jsplugin name=\"HalvraAnalysis\" url=\"file://\"/>\n" + a + "\n" + b +
               "\n    <jsplugin url=\"file:///x/HalvraAnalysis_1.0.0\"></jsplugin>\n" + tail
        << head.trimmed() + a.trimmed() + "\n" + b + tail;
    // A jspluginonline matched by its url is removed together with the jsplugin inside it.
    QTest::newRow("online add-in")
        << head + a +
               "\n    <jspluginonline name=\"X\" url=\"https://cdn.example/HalvraAnalysis_2.0.0/\">"
               "<jsplugin name=\"inner\"/></jspluginonline>\n" +
               b + "\n" + tail
        << head + a + b.trimmed() + "\n" + tail;
    // A > inside a quoted value must not end the start tag before the name is found.
    QTest::newRow("a > inside a value before ours")
        << head + "    <jsplugin title=\"a > b\" name=\"HalvraAnalysis\"/>\n" + b + "\n" + tail
        << head.trimmed() + b.trimmed() + "\n" + tail;
    // Unlike the installers, the text removal also cuts an entry nested inside another element.
    QTest::newRow("nested in another element")
        << head + "    <group><jsplugin name=\"HalvraAnalysis\"/></group>\n" + tail
        << head + "    <group></group>\n" + tail;
    // None of these may be cut. The text removal matches a double-quoted, exact-case name or url
    // only, which is narrower than isDataAnalysisEntry: the lowercase url here would count as ours
    // in that rule.
    const QByteArray untouched = head + a + "\n" +
                                 "    <jsplugin name='HalvraAnalysis' url='file://'/>\n"
                                 "    <jsplugin name=\"halvraanalysis\" url=\"file://\"/>\n"
                                 "    <jsplugin name=\"Halvra\" url=\"file:///x/Halvra_1.2.2\"/>\n"
                                 "    <jsplugin url=\"file:///x/halvraanalysis_1.0\"/>\n"
                                 "    <jsplugin xname=\"HalvraAnalysis\"/>\n"
                                 "    <!-- <jsplugin name=\"HalvraAnalysis\"/> -->\n"
                                 "    <jspluginx name=\"HalvraAnalysis\"/>\n" +
                                 b + "\n" + tail;
    QTest::newRow("nothing of ours") << untouched << untouched;
    // With no white space around it, only the element itself is cut.
    QTest::newRow("no layout at all")
        << QByteArray("<jsplugins><jsplugin name=\"HalvraAnalysis\"/></jsplugins>")
        << QByteArray("<jsplugins></jsplugins>");
}

// The removal edits the text: our elements go with the white space around them, every
// other byte stays.
void PublishXmlTest::removalCutsOnlyOurElements()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(writeFile(publishXml(), before));
    PluginInstaller::removePublishEntries(addonDir());
    QCOMPARE(readFile(publishXml()), after);
    // The removal edits the file in place and leaves no backup.
    QCOMPARE(backupsOf(publishXml()), QStringList());
}

void PublishXmlTest::removalRefusesWhatItCannotDelimit_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("our element never ends")
        << QByteArray("<jsplugins>\n<jsplugin name=\"HalvraAnalysis\">\n<option/>\n");
    QTest::newRow("our element ends with another tag")
        << QByteArray("<jsplugins><jsplugin name=\"HalvraAnalysis\"></jsplugins>");
    QTest::newRow("not UTF-8") << QByteArray("<jsplugins name=\"\xff\"/>");
}

void PublishXmlTest::removalRefusesWhatItCannotDelimit()
{
    QFETCH(QByteArray, before);
    QVERIFY(writeFile(publishXml(), before));
    // The removal must throw and leave every byte of the file as it was.
    QVERIFY_THROWS_EXCEPTION(std::exception, PluginInstaller::removePublishEntries(addonDir()));
    QCOMPARE(readFile(publishXml()), before);
}

void PublishXmlTest::removalWithoutTheFileDoesNothing()
{
    PluginInstaller::removePublishEntries(addonDir());
    // With no file in place, the removal must do nothing and leave no add-in folder behind.
    QVERIFY(!QFileInfo::exists(addonDir()));
}

HALVRA_TEST_GUILESS_MAIN(PublishXmlTest)
#include "tst_publishxml.moc"
