/*
 * Exercises the manager session store and its record type: writing a login record to disk, reading
 * and validating it back, reading the raw token, merging a renewal answer, and the atomic file
 * write underneath. Every test shares one state, the manager support directory, which init wipes
 * before each test function and each data row. The helpers plant files directly, bypassing the
 * store, so tests can feed it malformed, expired or world-readable input. They then check both the
 * outcome and whether the file survived, because any failed read is expected to delete the session
 * file while a successful one keeps it.
 */
#include "TestHome.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/FileLayout.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformError.h"
#include "service/ManagerSessionStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// Returns a UTC ISO timestamp shifted by whole days from now; inDays(1) is tomorrow, so it never
// expires during a test run.
QString inDays(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days).toString(Qt::ISODate);
}

// A stored session that read() accepts, as the "valid" row shows; the rows change one field at a
// time from it, so each row isolates a single rule.
QJsonObject validStored()
{
    return {{"version", 1},
            {"baseUrl", officialClientAuthBaseURL()},
            {"grantType", "account_session"},
            {"productCode", "halvra_manager"},
            {"token", "tok"},
            {"expiresAt", inDays(1)},
            {"savedAt", "2024-01-01T00:00:00Z"},
            {"user", QJsonObject{{"name", "张三"}}}};
}

// Writes the bytes verbatim to the session path, creating the support directory first, so tests
// can plant content and permissions the store itself would never produce.
void writeRaw(const QByteArray &bytes)
{
    QDir().mkpath(managerSupportDir());
    QFile file(managerSessionURL());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Works on a copy, so the base object stays intact; an undefined value means "drop the key", which
// lets rows test missing fields, and calls can be nested to change two fields.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Keeps only permission bits including setuid, setgid and sticky; a failed stat yields 0, so a
// missing file can never pass a 0600 comparison.
mode_t modeOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Includes hidden entries so that a leftover temporary file from an atomic write would show up.
QStringList leftovers()
{
    return QDir(managerSupportDir())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class ManagerSessionStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Removing the whole directory, not just the file, lets noFile check that read() does not
    // create the directory.
    void init() { QDir(managerSupportDir()).removeRecursively(); }

    void noFile()
    {
        QVERIFY(!ManagerSessionStore::read());
        QVERIFY(!QFileInfo::exists(managerSupportDir()));
        // remove() must not throw when there is nothing to delete.
        ManagerSessionStore::remove(); // no file is no error
    }

    void roundTripIsPrivateSortedAndCompact()
    {
        // With umask 0 the process default would create a 0666 file, so finding 0600 afterwards
        // proves the store sets the mode itself; the old umask is restored right after so other
        // tests are unaffected.
        const mode_t previous = ::umask(0);
        // Only token, expiry and user come from login data; the write adds version, baseUrl,
        // grantType, productCode and savedAt, as the key list below shows.
        const auto record = ManagerSessionRecord::fromData(
            {{"token", "T-1"}, {"expiresAt", inDays(2)}, {"user", QJsonObject{{"email", "a@b"}}}});
        ManagerSessionStore::write(record);
        ::umask(previous);

        QFile file(managerSessionURL());
        QCOMPARE(modeOf(managerSessionURL()), mode_t(0600));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Compact JSON: no line breaks and no space after colons.
        QVERIFY(!bytes.contains('\n') && !bytes.contains(": "));
        const QStringList keys = QJsonDocument::fromJson(bytes).object().keys();
        // QJsonObject::keys() is always sorted, so this comparison alone cannot show the order of
        // the text; the byte offsets below do.
        QCOMPARE(keys, (QStringList{"baseUrl", "expiresAt", "grantType", "productCode", "savedAt",
                                    "token", "user", "version"}));
        // Sorted in the text itself, not only in the parsed object.
        QVERIFY(bytes.indexOf("\"baseUrl\"") < bytes.indexOf("\"expiresAt\""));
        QVERIFY(bytes.indexOf("\"token\"") < bytes.indexOf("\"user\""));
        const QJsonObject stored = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(stored.value("version"), QJsonValue(1));
        QCOMPARE(stored.value("baseUrl").toString(), officialClientAuthBaseURL());
        // savedAt is UTC with whole seconds and a trailing Z, no fraction or offset.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))
                    .match(stored.value("savedAt").toString())
                    .hasMatch());
        // Only the session file remains, so no temporary file from the write is left behind.
        QCOMPARE(leftovers(), QStringList{"manager-session.json"});

        const auto read = ManagerSessionStore::read();
        QVERIFY(read);
        QCOMPARE(read->token(), QStringLiteral("T-1"));
        QCOMPARE(read->expiresAt(), record.expiresAt());
        QCOMPARE(read->user(), (QJsonObject{{"email", "a@b"}}));

        ManagerSessionStore::remove();
        QVERIFY(!QFileInfo::exists(managerSessionURL()));
    }

    void rewriteReplacesAPublicFileWithAPrivateOne()
    {
        // Plants an existing 0644 file to check that a rewrite replaces the file's mode rather
        // than keeping it.
        writeRaw("{}");
        QFile::setPermissions(managerSessionURL(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ReadOther | QFile::ReadGroup);
        ManagerSessionStore::write(ManagerSessionRecord::fromData({{"token", "t"}}));
        QCOMPARE(modeOf(managerSessionURL()), mode_t(0600));
    }

    void recordWithoutExpiryIsWrittenThenRejected()
    {
        // write() accepts a record without expiry, but read() then rejects the file and deletes
        // it.
        ManagerSessionStore::write(ManagerSessionRecord::fromData({{"token", "t"}}));
        const QJsonObject stored = [] {
            QFile file(managerSessionURL());
            file.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(file.readAll()).object();
        }();
        QVERIFY(!stored.contains("expiresAt"));
        QVERIFY_THROWS_EXCEPTION(AuthToolError, ManagerSessionStore::read());
        QVERIFY(!QFileInfo::exists(managerSessionURL()));
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A null string means read() should succeed; "json" is a marker for a PlatformError in the
        // JSON domain rather than an error text.
        QTest::addColumn<QString>("error"); // null: valid

        const QString invalid = QStringLiteral("管理器登录状态无效，请重新登录。");
        const auto json = [](const QJsonObject &object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
        const QJsonObject base = validStored();
        const QString official = officialClientAuthBaseURL();
        // One second in the past, so the record has already expired by the time read() runs.
        const QString pastSecond =
            QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODate);

        QTest::newRow("valid") << json(base) << QString();
        QTest::newRow("expired") << json(with(base, "expiresAt", pastSecond)) << invalid;
        QTest::newRow("no expiry")
            << json(with(base, "expiresAt", QJsonValue::Undefined)) << invalid;
        // A date without a time is rejected, while a fractional-second form and a zone-offset form
        // are accepted.
        QTest::newRow("bare date") << json(with(base, "expiresAt", "2999-01-01")) << invalid;
        QTest::newRow("fraction of seconds")
            << json(with(base, "expiresAt", "2999-01-01T00:00:00.123Z")) << QString();
        QTest::newRow("zone offset")
            << json(with(base, "expiresAt", "2999-01-01T08:00:00+08:00")) << QString();
        QTest::newRow("other service")
            << json(with(base, "baseUrl", "https://elsewhere.example")) << invalid;
        QTest::newRow("no base url")
            << json(with(base, "baseUrl", QJsonValue::Undefined)) << invalid;
        // Accepted: the base URL is compared after trimming blanks and trailing slashes, and
        // ignoring case.
        QTest::newRow("base url in other case, blanks and slashes")
            << json(with(base, "baseUrl", QStringLiteral(" ") + official.toUpper() + "// "))
            << QString();
        QTest::newRow("other grant") << json(with(base, "grantType", "password")) << invalid;
        QTest::newRow("other product") << json(with(base, "productCode", "x")) << invalid;
        QTest::newRow("empty token") << json(with(base, "token", "")) << invalid;
        // A non-string token is accepted while an empty string is not; version and savedAt are not
        // validated either.
        QTest::newRow("numeric token") << json(with(base, "token", 123)) << QString();
        QTest::newRow("user not an object") << json(with(base, "user", QJsonArray{1})) << QString();
        QTest::newRow("no version nor savedAt")
            << json(with(with(base, "version", QJsonValue::Undefined), "savedAt", 7)) << QString();
        // A non-object document gives the format error, the only AuthToolError here that is not
        // marked as an invalid credential.
        QTest::newRow("json array") << QByteArray("[]") << QStringLiteral("授权服务响应格式异常。");
        QTest::newRow("not json") << QByteArray("token=abc") << QString("json");
    }

    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        writeRaw(bytes);
        try {
            const auto record = ManagerSessionStore::read();
            // Reaching this line with a non-null error means a bad file was accepted.
            QVERIFY2(error.isNull(), "expected a failure");
            QVERIFY(record);
            QVERIFY(QFileInfo::exists(managerSessionURL()));
        } catch (const AuthToolError &e) {
            QCOMPARE(e.text(), error);
            // Every expected AuthToolError except the format error counts as an invalid
            // credential.
            QCOMPARE(e.isCredentialInvalid(), error != QStringLiteral("授权服务响应格式异常。"));
            QVERIFY(!QFileInfo::exists(managerSessionURL()));
        } catch (const PlatformError &e) {
            QCOMPARE(error, QStringLiteral("json"));
            QCOMPARE(e.domain(), jsonErrorDomain);
            QVERIFY(!QFileInfo::exists(managerSessionURL()));
        }
    }

    // storedToken returns the token without checking expiry or service, and yields nothing for an
    // empty token or unparsable bytes; the rows use indented JSON, so pretty-printed files parse
    // too.
    void storedTokenNeitherChecksNorRemoves_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("token"); // null: none
        const auto json = [](const QJsonObject &object) {
            return QJsonDocument(object).toJson();
        };
        QTest::newRow("valid") << json(validStored()) << "tok";
        QTest::newRow("expired") << json(with(validStored(), "expiresAt", "2001-01-01T00:00:00Z"))
                                 << "tok";
        QTest::newRow("other service")
            << json(with(validStored(), "baseUrl", "https://elsewhere.example")) << "tok";
        QTest::newRow("empty token") << json(with(validStored(), "token", "")) << QString();
        QTest::newRow("not json") << QByteArray("token=abc") << QString();
    }

    void storedTokenNeitherChecksNorRemoves()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, token);
        // With the directory freshly wiped there is no file, so nothing is returned.
        QVERIFY(!ManagerSessionStore::storedToken());
        writeRaw(bytes);
        QCOMPARE(ManagerSessionStore::storedToken(),
                 token.isNull() ? std::nullopt : std::optional<QString>(token));
        // Unlike read(), storedToken never deletes the file, even for rejected content.
        QVERIFY(QFileInfo::exists(managerSessionURL()));
    }

    void userFallsBackToEmpty()
    {
        writeRaw(QJsonDocument(with(validStored(), "user", "text")).toJson());
        // A non-object user does not fail the read; it becomes an empty object.
        QCOMPARE(ManagerSessionStore::read()->user(), QJsonObject());
    }

    void loginData()
    {
        const QString missing = QStringLiteral("登录服务未返回管理器 session，请稍后重试。");
        // Both a missing token and an empty token are refused with the "no session" message, which
        // is not an invalid-credential error.
        for (const QJsonObject &data : {QJsonObject{}, QJsonObject{{"token", ""}}}) {
            try {
                ManagerSessionRecord::fromData(data);
                QFAIL("a login answer without token was accepted");
            } catch (const AuthToolError &e) {
                QVERIFY(!e.isCredentialInvalid());
                QCOMPARE(e.text(), missing);
            }
        }
        // The expiry is neither required nor compared with the clock here.
        const auto record = ManagerSessionRecord::fromData(
            {{"token", "t"}, {"expiresAt", "2000-01-01T00:00:00Z"}, {"user", 5}});
        QCOMPARE(record.expiresAt(), QStringLiteral("2000-01-01T00:00:00Z"));
        QCOMPARE(record.user(), QJsonObject());
    }

    void merging()
    {
        const QString stored = inDays(1);
        const QString renewed = inDays(30);
        const auto record = ManagerSessionRecord::fromData(
            {{"token", "keep"}, {"expiresAt", stored}, {"user", QJsonObject{{"name", "旧"}}}});

        // The stored token is always kept, even when the answer carries another one; without a
        // client object, expiry and user stay as stored.
        const auto noClient = record.mergedSessionRecord({{"token", "other"}});
        QCOMPARE(noClient.expiresAt(), stored);
        QCOMPARE(noClient.user(), (QJsonObject{{"name", "旧"}}));
        QCOMPARE(noClient.token(), QStringLiteral("keep"));

        // A client object supplies the new expiry, and a user object replaces the stored user.
        const auto fresh =
            record.mergedSessionRecord({{"user", QJsonObject{{"name", "新"}}},
                                        {"client", QJsonObject{{"expiresAt", renewed}}}});
        QCOMPARE(fresh.expiresAt(), renewed);
        QCOMPARE(fresh.user(), (QJsonObject{{"name", "新"}}));
        QCOMPARE(fresh.token(), QStringLiteral("keep"));

        // A client that is not an object is ignored, keeping the stored expiry.
        const auto clientNotObject = record.mergedSessionRecord({{"client", "x"}});
        QCOMPARE(clientNotObject.expiresAt(), stored);

        // Merging throws when the resulting expiry is already past, or when neither side provides
        // one.
        QVERIFY_THROWS_EXCEPTION(
            AuthToolError, record.mergedSessionRecord(
                               {{"client", QJsonObject{{"expiresAt", "2000-01-01T00:00:00Z"}}}}));
        QVERIFY_THROWS_EXCEPTION(
            AuthToolError,
            ManagerSessionRecord::fromData({{"token", "t"}}).mergedSessionRecord({}));
    }

    void atomicWriteLeavesNothingBehindOnFailure()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("occupied"));
        // A non-empty directory occupies the target path, so the final replace step cannot
        // succeed.
        QDir().mkpath(target + QStringLiteral("/inside"));
        QVERIFY_THROWS_EXCEPTION(PlatformError, platform::writeFileAtomically(target, "x", 0600));
        // Only the occupying directory remains, so the failed write left no temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"occupied"});
    }
};

HALVRA_TEST_GUILESS_MAIN(ManagerSessionStoreTest)
#include "tst_managersessionstore.moc"
