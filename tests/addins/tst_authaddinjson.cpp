// WPS's add-in registration file as both installers rewrite it and as the removal edits it.

#include "AddinFixtures.h"
#include "TestHome.h"

#include "addins/GroupingPluginInstaller.h"
#include "addins/PluginInstaller.h"
#include "addins/WpsAddinFiles.h"
#include "core/Digest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AddinFixtures;

namespace {

// Expected error text for a registration file that can be neither read nor backed up;
// filesThatCannotBeBackedUpAreLeftAlone requires both installers to report exactly this.
const QString parseFailure = QStringLiteral("authaddin.json 解析失败，请联系支持。");

using RecordRule = bool (*)(const QJsonValue &);

// Yields an empty string when the record is not an object, the key is missing or its value is not
// text, so a record such as {"name": 42, "path": 7} matches no rule and must survive every step.
QString textOf(const QJsonValue &record, const char *key)
{
    return record.toObject().value(QLatin1String(key)).toString();
}

// Matches the data analysis add-in's records: the name is compared case-sensitively, while the
// path marker is found in any letter case, so the fixture's lower-case name with path "/x/other"
// is kept but "/x/halvraanalysis_0.9" counts as ours.
bool isDataAnalysisRecord(const QJsonValue &record)
{
    return record.isObject() &&
           (textOf(record, "name") == u"HalvraAnalysis" ||
            textOf(record, "path").contains(u"HalvraAnalysis_", Qt::CaseInsensitive));
}

// Matches the grouping add-in's records by either of two exact names or by any of three path
// markers in any letter case; the fixture record whose path ends in an upper-case plugin folder
// matches the first marker this way.
bool isGroupingRecord(const QJsonValue &record)
{
    const QString name = textOf(record, "name");
    const QString path = textOf(record, "path");
    return record.isObject() && (name == u"Halvra" || name == u"wps-halvra-plugin" ||
                                 path.contains(u"/wps-plugin", Qt::CaseInsensitive) ||
                                 path.contains(u"Halvra_", Qt::CaseInsensitive) ||
                                 path.contains(u"localhost:3893", Qt::CaseInsensitive));
}

// Gives an empty object for empty, malformed or non-object input, so the "absent" and "empty" rows
// both start from {}.
QJsonObject parsed(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// The names a section's "namelist" must hold.
QString nameList(const QJsonObject &section, bool objectsOnly)
{
    QStringList names;
    // Takes every key except "namelist" itself; with objectsOnly, keys whose value is text, a
    // number or an array are left out, e.g. the first "et" fixture gives "beef;c0ffee;flags;count"
    // sorted without it and "beef;c0ffee" with it.
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (it.key() != u"namelist" && (!objectsOnly || it.value().isObject()))
            names.append(it.key());
    }
    // Sorts by UTF-8 bytes, so upper-case ASCII keys come before lower-case ones ("Zeta" before
    // "alpha").
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names.join(u';');
}

// Everything of `input` that no rule removes is in `output` with the same value, and
// every section's "namelist" follows the rule.
void compareKept(const QJsonObject &input, const QJsonObject &output,
                 std::initializer_list<RecordRule> removed, bool objectsOnly)
{
    // A member counts as removable when any of the given rules matches it; such members may be
    // missing from the output, all others must keep their value.
    const auto isRemoved = [&](const QJsonValue &value) {
        return std::any_of(removed.begin(), removed.end(),
                           [&](RecordRule rule) { return rule(value); });
    };
    // First pass: every input section must still exist, non-object sections must be equal as a
    // whole, and inside object sections every kept member must compare equal; "namelist" is
    // skipped because it is rebuilt.
    for (auto section = input.begin(); section != input.end(); ++section) {
        QVERIFY2(output.contains(section.key()), qPrintable(section.key()));
        if (!section.value().isObject()) {
            QCOMPARE(output.value(section.key()), section.value());
            continue;
        }
        const QJsonObject before = section.value().toObject();
        const QJsonObject after = output.value(section.key()).toObject();
        for (auto member = before.begin(); member != before.end(); ++member) {
            if (member.key() != u"namelist" && !isRemoved(member.value()))
                QCOMPARE(after.value(member.key()), member.value());
        }
    }
    // Second pass runs over the output, so sections the install created, such as a fresh "et", are
    // checked too.
    for (auto section = output.begin(); section != output.end(); ++section) {
        if (!section.value().isObject())
            continue;
        const QJsonObject members = section.value().toObject();
        // For the "wpp": {} section of the "et not an object" row this demands a "namelist" of "",
        // since a section with no members lists nothing.
        QCOMPARE(members.value(u"namelist").toString(), nameList(members, objectsOnly));
        // The one removable member allowed to stay is the record under the registration key,
        // because the install's own record itself matches isDataAnalysisRecord.
        for (auto member = members.begin(); member != members.end(); ++member)
            QVERIFY2(!isRemoved(member.value()) ||
                         member.key() == PluginInstaller::registrationKey(),
                     qPrintable(member.key()));
    }
}

// JSON texts that a double-based writer would change.
const QList<QByteArray> exactNumbers{"12345678901234567890123",
                                     "0.1000000000000000055511151231257827", "9007199254740993",
                                     "-1.5e+300"};

// Checks raw bytes rather than parsed values: each listed number present in the input text must
// appear digit for digit in the written file, which a comparison of parsed QJsonValues may not
// tell apart.
void compareNumbersKept(const QByteArray &input, const QByteArray &output)
{
    for (const QByteArray &number : exactNumbers) {
        if (input.contains(number))
            QVERIFY2(output.contains(number), number.constData());
    }
}

// The versioned install folder passed to the installer; it also feeds the expected record's path
// and md5, so both follow the test home.
QString pluginDir()
{
    return addonDir() + QStringLiteral("/HalvraAnalysis_2.1.0");
}

// The md5 field holds sha256 of "et:<name>:" followed by the install path, unlike registrationKey,
// which is derived from "et:<name>" alone.
QJsonObject expectedRecord()
{
    return QJsonObject{
        {QStringLiteral("enable"), true},
        {QStringLiteral("isload"), true},
        {QStringLiteral("md5"), sha256(QStringLiteral("et:HalvraAnalysis:") + pluginDir())},
        {QStringLiteral("mode"), 1},
        {QStringLiteral("name"), QStringLiteral("HalvraAnalysis")},
        {QStringLiteral("path"), pluginDir()},
    };
}

} // namespace

// Each test works on the registration file in the test home's add-in folder, calling the
// installers' static functions directly.
class AuthAddinJsonTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installGroupingAndRemovalKeepOtherValues_data();
    void installGroupingAndRemovalKeepOtherValues();
    void registrationKeyAndLayout();
    void unusableFilesAreReplacedAfterTheirBackup_data();
    void unusableFilesAreReplacedAfterTheirBackup();
    void filesThatCannotBeBackedUpAreLeftAlone_data();
    void filesThatCannotBeBackedUpAreLeftAlone();
    void backupBeforeEachChange();
    void removal_data();
    void removal();
    void removalLeavesWhatItCannotUse_data();
    void removalLeavesWhatItCannotUse();
};

void AuthAddinJsonTest::init()
{
    // Runs before every test function and every data row, so no file or backup from an earlier row
    // is left over.
    clearAddonDir();
}

void AuthAddinJsonTest::installGroupingAndRemovalKeepOtherValues_data()
{
    // std::optional tells "no file at all" apart from a file of zero bytes.
    QTest::addColumn<std::optional<QByteArray>>("fixture");
    QTest::newRow("absent") << std::optional<QByteArray>();
    QTest::newRow("empty") << std::optional<QByteArray>("");
    QTest::newRow("other add-ins and exact numbers") << std::optional<QByteArray>(R"({
  "et": {
    "namelist": "zeta;alpha",
    "c0ffee": {"name": "SumTool", "path": "/Users/u/jsaddons/SumTool_3.1", "enable": true,
               "mode": 2, "size": 12345678901234567890123,
               "ratio": 0.1000000000000000055511151231257827,
               "tags": ["a", {"z": 1, "a": 2}], "note": null, "escaped": "\u00e9\/\ud83d\ude00"},
    "beef": {"name": "Charts", "path": "/x/Charts", "id": 9007199254740993},
    "flags": "text member",
    "count": -1.5e+300
  },
  "wpp": {"deadbeef": {"name": "Slides", "path": "/x/Slides"}},
  "version": 12345678901234567890,
  "history": [1, 2, 3]
})");
    // Our earlier record under another key must be replaced by one under the registration key;
    // "numbered" and "lower" match no rule and stay, and "ours" in the "wps" section may go.
    QTest::newRow("earlier records of ours") << std::optional<QByteArray>(R"({
  "et": {
    "namelist": "",
    "2b6c5f6a0e4c4d38a4a4b1c1a0d9e8f7": {"name": "HalvraAnalysis", "path": "/x/HalvraAnalysis_1.0.0", "mode": 1},
    "old": {"name": "Mirror", "path": "/x/halvraanalysis_0.9"},
    "lower": {"name": "halvraanalysis", "path": "/x/other"},
    "numbered": {"name": 42, "path": 7}
  },
  "wps": {"ours": {"name": "HalvraAnalysis", "path": "/y"}, "keep": {"name": "Writer", "path": "/y/w"}}
})");
    // An "et" that is text is replaced by an object section; "wpp" stays and gains an empty
    // "namelist".
    QTest::newRow("et not an object")
        << std::optional<QByteArray>(R"({"et": "broken", "wpp": {}})");
    QTest::newRow("grouping records") << std::optional<QByteArray>(R"({
  "et": {
    "a1": {"name": "wps-halvra-plugin", "path": "/x/legacy"},
    "a2": {"name": "Proxy", "path": "http://localhost:3893/"},
    "a3": {"name": "Halvra", "path": "/x/somewhere"},
    "a4": {"name": "Online", "path": "https://halvra.example/WPS-PLUGIN/"},
    "a5": {"name": "Other", "path": "/x/other"}
  }
})");
}

// The data analysis install replaces its own records with one, the grouping add-in drops
// its records, the removal drops the data analysis record; everything else keeps its
// value (numbers to the last digit) and every "namelist" is rebuilt.
void AuthAddinJsonTest::installGroupingAndRemovalKeepOtherValues()
{
    QFETCH(std::optional<QByteArray>, fixture);
    // The "absent" row writes nothing, so the installer must create the file itself.
    if (fixture)
        QVERIFY(writeFile(authAddinJson(), *fixture));
    QJsonObject input = parsed(fixture.value_or(QByteArray("{}")));
    // The baseline drops a non-object "et", because the install replaces it and compareKept would
    // otherwise require the text to stay.
    if (!input.value(u"et").isObject())
        input.remove(QStringLiteral("et")); // replaced by a new section

    PluginInstaller::updateAuthAddinJson(true, pluginDir());
    QByteArray bytes = readFile(authAddinJson());
    QJsonObject output = parsed(bytes);
    // Installing may only drop data analysis records; objectsOnly is false because the install
    // lists text and number members in "namelist" too.
    compareKept(input, output, {isDataAnalysisRecord}, false);
    // QCOMPARE inside compareKept returns only from that helper, so the failure is checked here to
    // stop before further comparisons.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(output.value(u"et").toObject().value(PluginInstaller::registrationKey()),
             QJsonValue(expectedRecord()));
    // For the "absent" and "empty" rows the input holds no listed numbers, so this check passes
    // trivially.
    compareNumbersKept(fixture.value_or(QByteArray()), bytes);

    GroupingPluginInstaller::updateAuthAddinJson();
    bytes = readFile(authAddinJson());
    output = parsed(bytes);
    // The grouping step also drops grouping records but must leave the data analysis record under
    // the registration key as it was.
    compareKept(input, output, {isDataAnalysisRecord, isGroupingRecord}, false);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(output.value(u"et").toObject().value(PluginInstaller::registrationKey()),
             QJsonValue(expectedRecord()));
    compareNumbersKept(fixture.value_or(QByteArray()), bytes);

    PluginInstaller::removeAuthEntries(addonDir());
    bytes = readFile(authAddinJson());
    output = parsed(bytes);
    // After removal, "namelist" may hold only members that are objects.
    compareKept(input, output, {isDataAnalysisRecord, isGroupingRecord}, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!output.value(u"et").toObject().contains(PluginInstaller::registrationKey()));
    compareNumbersKept(fixture.value_or(QByteArray()), bytes);
}

// A fresh file holds exactly the section "et" with the record and its name list; keys
// are sorted at every depth.
void AuthAddinJsonTest::registrationKeyAndLayout()
{
    // The key is the first 32 characters of sha256 over "et:<name>", independent of the install
    // path.
    QCOMPARE(PluginInstaller::registrationKey(),
             sha256(QStringLiteral("et:HalvraAnalysis")).left(32));
    // Runs with no file present, so the result must be exactly the new section.
    PluginInstaller::updateAuthAddinJson(true, pluginDir());
    const QJsonObject expected{
        {QStringLiteral("et"),
         QJsonObject{{PluginInstaller::registrationKey(), expectedRecord()},
                     {QStringLiteral("namelist"), PluginInstaller::registrationKey()}}}};
    QCOMPARE(parsed(readFile(authAddinJson())), expected);

    // Unsorted keys at three depths, including an object inside an array, with no "namelist"
    // anywhere.
    QVERIFY(writeFile(authAddinJson(), R"({"z": {"y": [{"b": 1, "a": 2}], "x": 1}, "a": 0})"));
    GroupingPluginInstaller::updateAuthAddinJson();
    const QByteArray bytes = readFile(authAddinJson());
    // Expected order: top-level "a" before "z", then inside "z" the added "namelist", "x" and "y",
    // then inside the array's object "a" before "b".
    const QList<QByteArray> inOrder{"\"a\": 0", "\"z\"",    "\"namelist\"", "\"x\": 1",
                                    "\"y\"",    "\"a\": 2", "\"b\": 1"};
    qsizetype at = 0;
    for (const QByteArray &piece : inOrder) {
        // Each search starts at the previous match, so a piece written earlier than the one before
        // it is not found and fails the check.
        const qsizetype found = bytes.indexOf(piece, at);
        QVERIFY2(found >= 0, bytes.constData());
        at = found;
    }
}

void AuthAddinJsonTest::unusableFilesAreReplacedAfterTheirBackup_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::newRow("cut off") << QByteArray(R"({"et": {"a": {"name": "SumTool", "pa)");
    QTest::newRow("not json") << QByteArray("<jsplugins/>");
    QTest::newRow("trailing comma") << QByteArray(R"({"et": {},})");
    QTest::newRow("top level array") << QByteArray(R"([{"et": {}}])");
    QTest::newRow("top level number") << QByteArray("12");
    QTest::newRow("not UTF-8") << QByteArray("{\"et\": {\"a\": \"\xff\"}}");
    // Nests 300 arrays inside "et" so that parsing fails on depth rather than on syntax.
    QTest::newRow("too deep") << QByteArray("{\"et\": " + nested(300, "[", "]") + "}");
}

// A file that cannot be understood is replaced by what the install makes of an empty one,
// once a backup copy holds its bytes; the installer says which and where.
void AuthAddinJsonTest::unusableFilesAreReplacedAfterTheirBackup()
{
    QFETCH(QByteArray, fixture);
    // Runs one installer on the fixture in a freshly emptied folder and requires exactly one
    // backup holding the fixture's bytes, a returned Replacement naming the file and that backup's
    // full path, and new content equal to what the install makes of an empty file.
    const auto check = [&](const std::function<std::optional<WpsAddinFiles::Replacement>()> &run,
                           const QJsonObject &expected) {
        clearAddonDir();
        QVERIFY(writeFile(authAddinJson(), fixture));
        const std::optional<WpsAddinFiles::Replacement> replacement = run();
        const QStringList backups = backupsOf(authAddinJson());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readFile(addonDir() + u'/' + backups.first()), fixture);
        QVERIFY(replacement);
        QCOMPARE(replacement->file, QStringLiteral("authaddin.json"));
        QCOMPARE(replacement->backup, addonDir() + u'/' + backups.first());
        QCOMPARE(parsed(readFile(authAddinJson())), expected);
    };
    check([] { return PluginInstaller::updateAuthAddinJson(true, pluginDir()); },
          {{QStringLiteral("et"),
            QJsonObject{{PluginInstaller::registrationKey(), expectedRecord()},
                        {QStringLiteral("namelist"), PluginInstaller::registrationKey()}}}});
    // On an empty file the grouping installer has nothing to add, so it writes {}.
    check([] { return GroupingPluginInstaller::updateAuthAddinJson(); }, {});
}

void AuthAddinJsonTest::filesThatCannotBeBackedUpAreLeftAlone_data()
{
    // Kinds: a file with no permissions, a folder or a FIFO at the file's path, and a readable
    // file whose backup copy cannot be created.
    QTest::addColumn<QString>("kind");
    QTest::newRow("unreadable") << QStringLiteral("mode 000");
    QTest::newRow("folder in its place") << QStringLiteral("folder");
    QTest::newRow("FIFO in its place") << QStringLiteral("fifo");
    QTest::newRow("backup copy cannot be written") << QStringLiteral("backup blocked");
}

// Where replacing would lose the only copy, nothing is written and the user is told.
void AuthAddinJsonTest::filesThatCannotBeBackedUpAreLeftAlone()
{
    QFETCH(QString, kind);
    const QByteArray fixture = R"({"et": {"a": {"name": "SumTool", "pa)";
    // Permission bits do not stop root from reading, so this row would test nothing there.
    if (kind == u"mode 000" && runsAsRoot())
        QSKIP("running as root, which reads a mode 000 file anyway; the folder and FIFO rows "
              "cover a file that cannot be read");
    if (kind == u"backup blocked")
        QVERIFY(writeFile(authAddinJson(), fixture) && blockBackups(authAddinJson()));
    else
        QVERIFY(makeUnreadable(authAddinJson(), kind, fixture));
    const auto entries = [] {
        // Hidden and system entries are listed too, so a stray backup or temporary file would show
        // up in the comparison.
        return QDir(addonDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();

    QCOMPARE(authToolErrorOf([] { PluginInstaller::updateAuthAddinJson(true, pluginDir()); }),
             parseFailure);
    QCOMPARE(authToolErrorOf([] { GroupingPluginInstaller::updateAuthAddinJson(); }), parseFailure);
    // The folder must be unchanged: no backup, no temporary file, no new file.
    QCOMPARE(entries(), before);
    // Restores permissions so the file's content can be read below and the next init can clear the
    // folder.
    if (kind == u"mode 000")
        QVERIFY(QFile::setPermissions(authAddinJson(), QFile::ReadOwner | QFile::WriteOwner));
    // The FIFO is not read, because opening a FIFO for reading with no writer would block.
    if (kind == u"folder")
        QVERIFY(QFileInfo::exists(authAddinJson() + QStringLiteral("/inside")));
    else if (kind != u"fifo")
        QCOMPARE(readFile(authAddinJson()), fixture);
}

void AuthAddinJsonTest::backupBeforeEachChange()
{
    QVERIFY(QDir().mkpath(addonDir()));
    // The first write creates the file, and with nothing to lose it makes no backup.
    GroupingPluginInstaller::updateAuthAddinJson();
    QCOMPARE(backupsOf(authAddinJson()), QStringList());
    const QByteArray before = readFile(authAddinJson());
    // The second change must first copy the previous bytes to a backup named "authaddin.json.bak."
    // followed by 14 digits.
    PluginInstaller::updateAuthAddinJson(true, pluginDir());
    const QStringList backups = backupsOf(authAddinJson());
    QCOMPARE(backups.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^authaddin\\.json\\.bak\\.\\d{14}$"))
                .match(backups.first())
                .hasMatch());
    QCOMPARE(readFile(addonDir() + u'/' + backups.first()), before);
}

void AuthAddinJsonTest::removal_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("ours beside another") << QByteArray(R"({"et": {
        "namelist": "k1;k2",
        "k1": {"name": "HalvraAnalysis", "path": "/x"},
        "k2": {"name": "SumTool", "path": "/y", "size": 12345678901234567890123}}})")
                                         << QByteArray(R"({"et": {
        "namelist": "k2",
        "k2": {"name": "SumTool", "path": "/y", "size": 12345678901234567890123}}})");
    // Removal matches the path marker case-sensitively, so only the upper-case marker is dropped;
    // a missing "namelist" is created.
    QTest::newRow("path marker, letter case counts") << QByteArray(R"({"et": {
        "k1": {"name": "Mirror", "path": "/x/HalvraAnalysis_1.0"},
        "k2": {"name": "Lower", "path": "/x/halvraanalysis_1.0"}}})")
                                                     << QByteArray(R"({"et": {
        "namelist": "k2",
        "k2": {"name": "Lower", "path": "/x/halvraanalysis_1.0"}}})");
    // Top-level "count" and the text member "flags" keep their values, but "flags" is not listed,
    // so "namelist" becomes empty.
    QTest::newRow("text members stay unlisted") << QByteArray(R"({"et": {
        "flags": "on", "k1": {"name": "HalvraAnalysis"}}, "count": 3})")
                                                << QByteArray(R"({"et": {
        "flags": "on", "namelist": ""}, "count": 3})");
    // A file with none of our records is still rewritten, gaining a sorted "namelist" of its
    // object keys.
    QTest::newRow("nothing of ours")
        << QByteArray(R"({"wpp": {"b": {}, "a": {}}})")
        << QByteArray(R"({"wpp": {"a": {}, "b": {}, "namelist": "a;b"}})");
}

// The removal lists only the object members in "namelist" and keeps other values exact.
void AuthAddinJsonTest::removal()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(writeFile(authAddinJson(), before));
    PluginInstaller::removeAuthEntries(addonDir());
    const QByteArray bytes = readFile(authAddinJson());
    QCOMPARE(parsed(bytes), parsed(after));
    compareNumbersKept(before, bytes);
    // Removal writes no backup, unlike the installers.
    QCOMPARE(backupsOf(authAddinJson()), QStringList());
}

void AuthAddinJsonTest::removalLeavesWhatItCannotUse_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("throws");
    // A top-level array is left alone without an error, while malformed or empty content makes the
    // removal throw.
    QTest::newRow("top level array") << QByteArray(R"([{"name": "HalvraAnalysis"}])") << false;
    QTest::newRow("malformed") << QByteArray(R"({"et": )") << true;
    QTest::newRow("empty") << QByteArray() << true;
}

void AuthAddinJsonTest::removalLeavesWhatItCannotUse()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, throws);
    QVERIFY(writeFile(authAddinJson(), before));
    bool threw = false;
    try {
        PluginInstaller::removeAuthEntries(addonDir());
    } catch (const std::exception &) {
        threw = true;
    }
    QCOMPARE(threw, throws);
    // Whether or not it threw, the file must keep its exact bytes.
    QCOMPARE(readFile(authAddinJson()), before);

    clearAddonDir();
    // With no file at all, removal neither throws nor creates one.
    PluginInstaller::removeAuthEntries(addonDir()); // no file: nothing to do
    QVERIFY(!QFileInfo::exists(authAddinJson()));
}

HALVRA_TEST_GUILESS_MAIN(AuthAddinJsonTest)
#include "tst_authaddinjson.moc"
