// The JSON reader and writer that carries untouched values of authaddin.json as read.

#include "TestHome.h"

#include "addins/RawJson.h"
#include "platform/PlatformError.h"

#include <QJsonDocument>

class RawJsonTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAndWritesTheSameValue_data();
    void readsAndWritesTheSameValue();
    void rejectsWhatIsNotJson_data();
    void rejectsWhatIsNotJson();
};

void RawJsonTest::readsAndWritesTheSameValue_data()
{
    // Each row is one input document, covering nesting, string escapes including a surrogate pair,
    // number forms, a leading byte order mark, surrounding white space, non-ASCII text and a
    // repeated key.
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("nested") << QByteArray(R"({"b": [1, {"d": null, "c": false}], "a": {}})");
    QTest::newRow("escapes") << QByteArray(R"({"\u00e9\n": "a\"b\\c\/\ud83d\ude00\t"})");
    QTest::newRow("numbers") << QByteArray(R"([0, -0, 1.5e-7, 2E+30, -12, 0.25])");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\": 1}");
    QTest::newRow("white space") << QByteArray(" \t\r\n{ \"a\" : [ ] } \n");
    QTest::newRow("non-ASCII") << QByteArray("{\"名称\": \"分析\"}");
    QTest::newRow("duplicate key, last wins") << QByteArray(R"({"a": 1, "a": 2})");
}

// What the writer gives is the same JSON value as what was read.
void RawJsonTest::readsAndWritesTheSameValue()
{
    QFETCH(QByteArray, json);
    // parse takes the bytes and a file name; its indented output is what gets checked, and that
    // output must itself parse without error.
    const QByteArray written = RawJson::parse(json, QStringLiteral("t.json")).toIndentedJson();
    QJsonParseError error;
    const QJsonDocument reread = QJsonDocument::fromJson(written, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Equality is between QJsonDocument values, not bytes, so indentation, key order and number
    // spelling may differ; the three-byte byte order mark is cut from the expected input before
    // QJsonDocument reads it.
    QCOMPARE(reread, QJsonDocument::fromJson(json.startsWith("\xEF") ? json.mid(3) : json));
}

void RawJsonTest::rejectsWhatIsNotJson_data()
{
    QTest::addColumn<QByteArray>("json");
    // Every row must make parse throw PlatformError. The rows cover empty input, numbers outside
    // JSON's grammar, cut keywords, raw control characters and bad escapes in strings, unquoted or
    // single-quoted keys, trailing commas and content after the value.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("leading zero") << QByteArray("[01]");
    QTest::newRow("bare point") << QByteArray("[1.]");
    QTest::newRow("point first") << QByteArray("[.5]");
    QTest::newRow("plus sign") << QByteArray("[+1]");
    QTest::newRow("lone minus") << QByteArray("[-]");
    QTest::newRow("bare exponent") << QByteArray("[1e]");
    QTest::newRow("not a number") << QByteArray("[NaN]");
    QTest::newRow("cut keyword") << QByteArray("[tru]");
    QTest::newRow("control character") << QByteArray("[\"a\nb\"]");
    QTest::newRow("unknown escape") << QByteArray(R"(["\x41"])");
    QTest::newRow("short unicode escape") << QByteArray(R"(["\u12G4"])");
    QTest::newRow("open string") << QByteArray(R"(["abc)");
    QTest::newRow("single quotes") << QByteArray("{'a': 1}");
    QTest::newRow("key without quotes") << QByteArray("{a: 1}");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("trailing comma in array") << QByteArray("[1,]");
    QTest::newRow("garbage after") << QByteArray("{} x");
    QTest::newRow("two values") << QByteArray("{}{}");
    QTest::newRow("not UTF-8") << QByteArray("[\"\xc3\x28\"]");
    // Three hundred nested arrays must be refused for depth alone, even though the brackets
    // balance.
    QTest::newRow("deeper than any WPS file") << QByteArray(300, '[') + QByteArray(300, ']');
}

void RawJsonTest::rejectsWhatIsNotJson()
{
    QFETCH(QByteArray, json);
    // Only a PlatformError passes; another exception type or a normal return fails the row.
    QVERIFY_THROWS_EXCEPTION(PlatformError, RawJson::parse(json, QStringLiteral("t.json")));
}

HALVRA_TEST_GUILESS_MAIN(RawJsonTest)
#include "tst_rawjson.moc"
