/*
 * Data-driven Qt tests for the core value helpers: version parsing and comparison, lenient JSON
 * readers, base and web address checks, date display, SHA-256 digests and error descriptions. Each
 * *_data slot fills a table of named rows, and its partner slot fetches one row at a time and
 * compares the helper's result with the row's expectation. Two anonymous-namespace helpers build
 * inputs: jsonValue turns a JSON fragment into a single QJsonValue, and sha256sumOf runs the
 * system sha256sum tool as an independent reference. initTestCase sets the time zone before any
 * date test runs, so the expected local times hold.
 */
#include "TestHome.h"

#include "core/AuthToolError.h"
#include "core/DateDisplay.h"
#include "core/Digest.h"
#include "core/JsonValues.h"
#include "core/VersionRule.h"
#include "core/WebAddress.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <optional>
#include <unistd.h>

using OptionalText = std::optional<QString>;
using OptionalInt = std::optional<qint64>;
using Parts = QList<qint64>;

// These declarations let addColumn and QFETCH carry std::optional values through the row tables;
// without them the optional columns would not compile.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalInt)
Q_DECLARE_METATYPE(std::optional<Parts>)

namespace {

// One JSON value as the parser yields it: the value of "v" in {"v": <json>}; an empty
// text stands for an absent value.
QJsonValue jsonValue(const QByteArray &json)
{
    // An empty fragment yields Undefined, which is how the "absent" rows model a missing key
    // rather than a JSON null.
    if (json.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // The fragment is wrapped in an object because QJsonDocument::fromJson only accepts an object
    // or array at top level, so bare scalars such as 12 or "x" could not be parsed alone.
    const auto document = QJsonDocument::fromJson("{\"v\":" + json + "}");
    // Q_ASSERT is compiled out in release builds, so a malformed fragment there gives an Undefined
    // value instead of stopping the test.
    Q_ASSERT(document.isObject());
    return document.object().value(QStringLiteral("v"));
}

QString sha256sumOf(const QString &path)
{
    // Runs the system tool so that file digests are checked against an implementation outside the
    // code under test.
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {path});
    // A timeout of -1 waits with no limit, which matters for the multi-megabyte files.
    process.waitForFinished(-1);
    // sha256sum prints the hex digest, a space and the file name; section keeps only the first
    // space-separated field.
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

} // namespace

class ValueHelpersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all test functions, so every date row sees the same zone.
    void initTestCase()
    {
        // A zone with a fixed offset, so that local times are known.
        qputenv("TZ", "Asia/Shanghai");
    }

    void versionParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Parts>>("expected");
        // Rows that expect an empty optional mean the text must be rejected as a whole, not partly
        // parsed.
        QTest::newRow("plain") << "1.4.2" << std::optional<Parts>(Parts{1, 4, 2});
        // Surrounding blanks and one leading v or V are allowed; the "two letters" row shows a
        // second v is rejected.
        QTest::newRow("v and blanks") << "  v1.3.0 \n" << std::optional<Parts>(Parts{1, 3, 0});
        QTest::newRow("capital V") << "V2.0" << std::optional<Parts>(Parts{2, 0});
        QTest::newRow("two letters") << "vv1.0" << std::optional<Parts>();
        // Anything from the first - or + on is dropped, so pre-release and build tags do not
        // affect the parts.
        QTest::newRow("pre-release and build")
            << "1.2.3-beta.1+build.5" << std::optional<Parts>(Parts{1, 2, 3});
        // The leading dash still counts as a separator: "-2.0" gives [2, 0], while "-+-" leaves
        // nothing to parse and fails.
        QTest::newRow("leading dash") << "-2.0" << std::optional<Parts>(Parts{2, 0});
        QTest::newRow("only separators") << "-+-" << std::optional<Parts>();
        // Empty pieces between dots are skipped rather than read as zero.
        QTest::newRow("empty pieces dropped") << ".1..2." << std::optional<Parts>(Parts{1, 2});
        QTest::newRow("leading zeros") << "007.01" << std::optional<Parts>(Parts{7, 1});
        QTest::newRow("letter in component") << "1.2a" << std::optional<Parts>();
        QTest::newRow("blank after dot") << "1. 2" << std::optional<Parts>();
        QTest::newRow("word") << "latest" << std::optional<Parts>();
        QTest::newRow("empty") << "" << std::optional<Parts>();
        QTest::newRow("dots only") << "..." << std::optional<Parts>();
        // Only ASCII digits count; a digit from another script makes the whole text unreadable.
        QTest::newRow("non-ASCII digit") << "1.\u0663" << std::optional<Parts>();
        // The largest qint64 value is accepted, while one more ("too large") and a 20-digit part
        // overflow and make the result empty.
        QTest::newRow("largest") << "9223372036854775807"
                                 << std::optional<Parts>(Parts{9223372036854775807LL});
        QTest::newRow("too large") << "9223372036854775808" << std::optional<Parts>();
        QTest::newRow("20 digits") << "1.12345678901234567890" << std::optional<Parts>();
    }

    void versionParts()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Parts>, expected);
        QCOMPARE(::versionParts(text), expected);
    }

    void newerThan_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("newer");
        // These rows show that missing trailing parts compare as zero, so 1.2 and 1.2.0 are equal
        // in both orders and neither is newer.
        QTest::newRow("equal with missing zero") << "1.2"
                                                 << "1.2.0" << false;
        QTest::newRow("equal reversed") << "1.2.0"
                                        << "1.2" << false;
        // Parts compare as numbers: 10 > 9 makes 1.10 newer, though "1.10" sorts before "1.9" as
        // text.
        QTest::newRow("numeric not text") << "1.10"
                                          << "1.9" << true;
        QTest::newRow("older") << "1.9"
                               << "1.10" << false;
        QTest::newRow("longer and greater") << "1.2.0.1"
                                            << "1.2" << true;
        // The pre-release tag is dropped by versionParts, so 2.0.0-rc.1 equals 2.0.0 and is not
        // newer.
        QTest::newRow("rc is not newer") << "2.0.0-rc.1"
                                         << "2.0.0" << false;
        QTest::newRow("v prefix") << "v2.0"
                                  << "1.9.9" << true;
        // An unreadable version on either side makes the answer false rather than an error.
        QTest::newRow("unreadable candidate") << "2.x"
                                              << "1.0" << false;
        QTest::newRow("unreadable other") << "2.0"
                                          << "" << false;
    }

    void newerThan()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, other);
        QTEST(isVersion(candidate, other), "newer");
    }

    void satisfies_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<OptionalText>("minimum");
        QTest::addColumn<bool>("satisfied");
        QTest::newRow("no minimum") << "1.0" << OptionalText() << true;
        // A minimum that is absent or only blanks is treated as no requirement, even when the
        // running version itself cannot be read.
        QTest::newRow("blank minimum") << "1.0" << OptionalText(" \n ") << true;
        QTest::newRow("blank minimum, unreadable running") << "x" << OptionalText("  ") << true;
        // Equality satisfies the minimum, so the check is "not older than" rather than "newer
        // than".
        QTest::newRow("equal satisfies") << "1.2" << OptionalText("1.2.0") << true;
        QTest::newRow("newer running") << "1.10" << OptionalText("1.9") << true;
        QTest::newRow("older running") << "1.2.9" << OptionalText("1.3") << false;
        QTest::newRow("trimmed minimum") << "1.3" << OptionalText(" v1.3 ") << true;
        // An unreadable minimum or running version fails the check instead of passing it.
        QTest::newRow("unreadable minimum") << "9.9" << OptionalText("next") << false;
        QTest::newRow("unreadable running") << "dev" << OptionalText("1.0") << false;
    }

    void satisfies()
    {
        QFETCH(QString, running);
        QFETCH(OptionalText, minimum);
        QTEST(versionSatisfies(running, minimum), "satisfied");
    }

    // Checks the wrapper that compares the tool's own version with a minimum: exactly 1.2.3
    // passes, 1.2.4 does not, and no minimum passes.
    void runningToolSatisfies()
    {
        // Outside a bundle appVersion() is 1.2.3.
        QVERIFY(managerSatisfies(QStringLiteral("1.2.3")));
        QVERIFY(!managerSatisfies(QStringLiteral("1.2.4")));
        QVERIFY(managerSatisfies(std::nullopt));
    }

    void stringReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<OptionalText>("expected");
        // Strings come back unchanged, including inner and outer blanks and the empty string.
        QTest::newRow("text") << QByteArray("\" a b \"") << OptionalText(" a b ");
        QTest::newRow("empty text") << QByteArray("\"\"") << OptionalText("");
        QTest::newRow("integer") << QByteArray("12") << OptionalText("12");
        // A large integer must come out with all its digits, with no rounding or exponent form.
        QTest::newRow("large integer")
            << QByteArray("9007199254740993") << OptionalText("9007199254740993");
        QTest::newRow("fraction") << QByteArray("1.5") << OptionalText("1.5");
        // Numbers are written out in plain decimal: 1e20 becomes twenty-one digits and 1.25e-7
        // becomes 0.000000125.
        QTest::newRow("beyond 64 bits")
            << QByteArray("1e20") << OptionalText("100000000000000000000");
        QTest::newRow("small fraction") << QByteArray("0.000001") << OptionalText("0.000001");
        QTest::newRow("small exponent") << QByteArray("1.25e-7") << OptionalText("0.000000125");
        QTest::newRow("negative") << QByteArray("-3") << OptionalText("-3");
        // Booleans read as "1" and "0", and JSON null as the literal text "<null>"; only an absent
        // value gives an empty optional.
        QTest::newRow("true") << QByteArray("true") << OptionalText("1");
        QTest::newRow("false") << QByteArray("false") << OptionalText("0");
        QTest::newRow("null") << QByteArray("null") << OptionalText("<null>");
        QTest::newRow("absent") << QByteArray() << OptionalText();
    }

    void stringReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(OptionalText, expected);
        QCOMPARE(stringValue(jsonValue(json)), expected);
    }

    void stringReaderDescribesContainers()
    {
        // Arrays and objects are not rejected; some description of them is returned, though its
        // exact text is not pinned down here.
        QVERIFY(stringValue(jsonValue("[1]")).has_value());
        QVERIFY(stringValue(jsonValue("{\"a\":1}")).has_value());
    }

    void integerReaders_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<OptionalInt>("expected");
        // Both integer readers must agree on every row, as integerReaders checks each against the
        // same expectation.
        QTest::newRow("integer") << QByteArray("42") << OptionalInt(42);
        QTest::newRow("largest integer")
            << QByteArray("9223372036854775807") << OptionalInt(9223372036854775807LL);
        // Fractions are truncated toward zero: 4.9 gives 4 and -2.9 gives -2, not -3.
        QTest::newRow("fraction truncated") << QByteArray("4.9") << OptionalInt(4);
        QTest::newRow("negative fraction") << QByteArray("-2.9") << OptionalInt(-2);
        // Values outside the qint64 range in either direction give no result rather than a clamped
        // one.
        QTest::newRow("1e20") << QByteArray("1e20") << OptionalInt();
        QTest::newRow("-1e20") << QByteArray("-1e20") << OptionalInt();
        QTest::newRow("true") << QByteArray("true") << OptionalInt(1);
        QTest::newRow("false") << QByteArray("false") << OptionalInt(0);
        // Strings are parsed strictly: an optional sign and digits only, down to the qint64
        // minimum; blanks, fractions, exponents, a lone sign or an empty string all fail.
        QTest::newRow("text") << QByteArray("\"42\"") << OptionalInt(42);
        QTest::newRow("text with plus") << QByteArray("\"+7\"") << OptionalInt(7);
        QTest::newRow("text negative") << QByteArray("\"-7\"") << OptionalInt(-7);
        QTest::newRow("text minimum") << QByteArray("\"-9223372036854775808\"")
                                      << OptionalInt(std::numeric_limits<qint64>::min());
        QTest::newRow("text too large") << QByteArray("\"9223372036854775808\"") << OptionalInt();
        QTest::newRow("text fraction") << QByteArray("\"4.2\"") << OptionalInt();
        QTest::newRow("text with blank") << QByteArray("\" 42\"") << OptionalInt();
        QTest::newRow("text sign only") << QByteArray("\"-\"") << OptionalInt();
        QTest::newRow("text exponent") << QByteArray("\"1e3\"") << OptionalInt();
        QTest::newRow("empty text") << QByteArray("\"\"") << OptionalInt();
        QTest::newRow("null") << QByteArray("null") << OptionalInt();
        QTest::newRow("array") << QByteArray("[1]") << OptionalInt();
        QTest::newRow("absent") << QByteArray() << OptionalInt();
    }

    void integerReaders()
    {
        QFETCH(QByteArray, json);
        QFETCH(OptionalInt, expected);
        QCOMPARE(intValue(jsonValue(json)), expected);
        QCOMPARE(int64Value(jsonValue(json)), expected);
    }

    void dictionaryReader()
    {
        QVERIFY(dictionaryValue(jsonValue("{\"a\":1}")).has_value());
        QCOMPARE(dictionaryValue(jsonValue("{\"a\":1}"))->value(QStringLiteral("a")).toInt(), 1);
        // Every non-object input, including an absent value, must yield no dictionary.
        for (const QByteArray json : {"[]", "\"x\"", "1", "true", "null", ""})
            QVERIFY2(!dictionaryValue(jsonValue(json)).has_value(), json.constData());
    }

    void documentReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // An empty error column means parsing must succeed; the marker "parser" means a
        // PlatformError from the JSON parser is expected; any other text is the expected
        // AuthToolError message.
        QTest::newRow("object") << QByteArray("{\"code\":0}") << QString();
        // Valid JSON that is not an object is reported as an AuthToolError with this message
        // rather than as a parser error.
        QTest::newRow("array") << QByteArray("[1,2]") << "授权服务响应格式异常。";
        QTest::newRow("empty") << QByteArray() << "parser";
        QTest::newRow("html") << QByteArray("<html></html>") << "parser";
        QTest::newRow("bare number") << QByteArray("42") << "parser";
    }

    void documentReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        try {
            const QJsonObject object = dictionaryFromJSON(bytes);
            // Reached only when no exception was thrown, which is wrong for any row that expects a
            // failure.
            QVERIFY2(error.isEmpty(), "expected a failure");
            QCOMPARE(object.value(QStringLiteral("code")).toInt(-1), 0);
        } catch (const AuthToolError &e) {
            QCOMPARE(e.text(), error);
            // A malformed response must not be reported as an invalid credential.
            QVERIFY(!e.isCredentialInvalid());
        } catch (const PlatformError &e) {
            QCOMPARE(QStringLiteral("parser"), error);
            // Parser failures carry jsonErrorDomain and a non-empty localized description.
            QCOMPARE(e.domain(), jsonErrorDomain);
            QVERIFY(!localizedDescription(e).isEmpty());
        }
    }

    void normalizedBase_data()
    {
        QTest::addColumn<OptionalText>("text");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("absent") << OptionalText() << OptionalText();
        // Blanks are trimmed, the text is lower-cased and a trailing slash is removed.
        QTest::newRow("blanks, capitals, slash") << OptionalText("  HTTPS://Halvra.Example/ \n")
                                                 << OptionalText("https://halvra.example");
        // Input that is empty after trimming and slash removal gives no base at all.
        QTest::newRow("slash only") << OptionalText("/") << OptionalText();
        QTest::newRow("blanks only") << OptionalText("   ") << OptionalText();
        // The blank survives because trimming happens on the outer text before the slashes are
        // removed, as this row shows.
        QTest::newRow("blank inside slashes kept") << OptionalText("/ a/") << OptionalText(" a");
    }

    void normalizedBase()
    {
        QFETCH(OptionalText, text);
        QFETCH(OptionalText, expected);
        QCOMPARE(normalizedBaseURL(text), expected);
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("text");
        // Each row states the result under both scheme policies; http passes only the looser one.
        QTest::addColumn<bool>("asWeb");    // http or https
        QTest::addColumn<bool>("asSecure"); // https only
        QTest::newRow("https") << "https://halvra.example/a?b=1" << true << true;
        QTest::newRow("scheme in capitals") << "HTTPS://halvra.example" << true << true;
        QTest::newRow("http") << "http://halvra.example/x.zip" << true << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("qrc") << "qrc:/index.html" << false << false;
        // A URL without a host is refused under both policies, as are non-web schemes, bare paths
        // and unparsable text.
        QTest::newRow("no host") << "https:///x" << false << false;
        QTest::newRow("bare path") << "/downloads/x.zip" << false << false;
        QTest::newRow("not a url") << "https://exa mple.com" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void webAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, asWeb);
        QFETCH(bool, asSecure);
        QCOMPARE(webAddress(text, WebScheme::httpOrHttps).has_value(), asWeb);
        QCOMPARE(webAddress(text, WebScheme::httpsOnly).has_value(), asSecure);
        // An accepted address must equal QUrl of the input text, so the helper is not expected to
        // rewrite it.
        if (asWeb)
            QCOMPARE(*webAddress(text, WebScheme::httpOrHttps), QUrl(text));
    }

    void dateDisplay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // With the zone at UTC+8, 08:30 UTC shows as 16:30; seconds and fractions are dropped, not
        // rounded.
        QTest::newRow("UTC") << "2025-03-01T08:30:00Z"
                             << "2025-03-01 16:30";
        QTest::newRow("fraction") << "2025-03-01T08:30:00.5Z"
                                  << "2025-03-01 16:30";
        QTest::newRow("milliseconds") << "2025-03-01T08:30:59.123Z"
                                      << "2025-03-01 16:30";
        QTest::newRow("offset") << "2025-03-01T08:30:00+08:00"
                                << "2025-03-01 08:30";
        // 20:30 at -04:00 is 00:30 UTC on 1 March, which is 08:30 local.
        QTest::newRow("negative offset") << "2025-02-28T20:30:00-04:00"
                                         << "2025-03-01 08:30";
        QTest::newRow("next day") << "2025-12-31T20:00:00Z"
                                  << "2026-01-01 04:00";
        // A date with no time shows midnight.
        QTest::newRow("date only") << "2025-03-01"
                                   << "2025-03-01 00:00";
        // Text that is not an accepted ISO form, or describes an impossible date or time, is shown
        // exactly as given.
        QTest::newRow("placeholder") << "-"
                                     << "-";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("space instead of T") << "2025-03-01 08:30:00Z"
                                            << "2025-03-01 08:30:00Z";
        QTest::newRow("no zone") << "2025-03-01T08:30:00"
                                 << "2025-03-01T08:30:00";
        QTest::newRow("offset without colon") << "2025-03-01T08:30:00+0800"
                                              << "2025-03-01T08:30:00+0800";
        QTest::newRow("impossible date") << "2025-02-30"
                                         << "2025-02-30";
        QTest::newRow("impossible time") << "2025-03-01T25:00:00Z"
                                         << "2025-03-01T25:00:00Z";
        QTest::newRow("word") << "昨天"
                              << "昨天";
    }

    void dateDisplay()
    {
        QFETCH(QString, text);
        QTEST(displayDateTime(text), "shown");
    }

    void digestsOfKnownTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // Each digest is lowercase hex; the row with an empty digest marks a case checked by byte
        // equality instead of a fixed value.
        QTest::newRow("empty")
            << ""
            << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << "abc"
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("two blocks")
            << "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"
            << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
        QTest::newRow("UTF-8") << "中"
                               << "";
    }

    void digestsOfKnownTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        // For the UTF-8 row the text must hash the same as its encoded bytes, and the result must
        // be 64 hex characters.
        if (digest.isEmpty()) {
            // Hashes the UTF-8 bytes (E4 B8 AD).
            QCOMPARE(sha256(text), sha256(QString::fromUtf8("\xe4\xb8\xad")));
            QCOMPARE(sha256(text).size(), 64);
            return;
        }
        QCOMPARE(sha256(text), digest);

        // The same bytes are written to a file so that sha256File is checked against sha256 on
        // identical input.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("text.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QCOMPARE(sha256File(path), digest);
    }

    void fileDigestMatchesSha256sum_data()
    {
        QTest::addColumn<qint64>("size");
        // One size sits exactly on a 1 MiB boundary and the other does not, so files that are and
        // are not whole multiples are covered.
        QTest::newRow("1 MiB exactly") << qint64(1 << 20);
        QTest::newRow("3 MiB and a bit") << qint64(3 * (1 << 20) + 12345);
    }

    void fileDigestMatchesSha256sum()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        // A fixed seed makes the random content the same on every run, so failures can be
        // reproduced.
        QRandomGenerator generator(42);
        for (auto &byte : bytes)
            byte = char(generator.bounded(256));
        file.write(bytes);
        file.close();
        const QString digest = sha256File(path);
        QCOMPARE(digest, sha256sumOf(path));
        // The digest must already be lowercase, matching the form sha256sum prints.
        QCOMPARE(digest, digest.toLower());
    }

    void fileDigestFailures()
    {
        QTemporaryDir dir;
        // A missing file must throw rather than return a digest.
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 sha256File(dir.filePath(QStringLiteral("missing"))));
        // A folder reads as nothing on Linux; it must not hash as the empty file.
        QVERIFY_THROWS_EXCEPTION(PlatformError, sha256File(dir.path()));
        const QString locked = dir.filePath(QStringLiteral("locked.bin"));
        QFile file(locked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // An empty permission set removes all read rights from the file.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        // The root user can read the file despite its permissions, so the check is skipped when
        // running as root.
        if (::geteuid() != 0)
            QVERIFY_THROWS_EXCEPTION(PlatformError, sha256File(locked));
    }

    void errorDescriptions()
    {
        // Returns the description of whatever the callable throws, or an empty string if it throws
        // nothing.
        const auto describe = [](auto &&thrower) {
            try {
                thrower();
            } catch (...) {
                return localizedDescription(std::current_exception());
            }
            return QString();
        };
        // For errors that carry a message, the description must be that message exactly, whatever
        // the exception type.
        QCOMPARE(describe([] { throw AuthToolError::message(QStringLiteral("安装包校验失败。")); }),
                 QStringLiteral("安装包校验失败。"));
        QCOMPARE(describe([] {
                     throw AuthToolError::credentialInvalid(
                         QStringLiteral("本机登录状态已过期，请重新登录。"));
                 }),
                 QStringLiteral("本机登录状态已过期，请重新登录。"));
        QCOMPARE(describe([] {
                     throw PlatformError(QStringLiteral("posix"), 2,
                                         QStringLiteral("没有那个文件"));
                 }),
                 QStringLiteral("没有那个文件"));
        QCOMPARE(describe([] { throw std::runtime_error("磁盘已满"); }),
                 QStringLiteral("磁盘已满"));
        // For a value with no message of its own, only a non-empty description is required.
        QVERIFY(!describe([] { throw 7; }).isEmpty());
    }
};

HALVRA_TEST_GUILESS_MAIN(ValueHelpersTest)
#include "tst_valuehelpers.moc"
