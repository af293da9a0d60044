/*
 * Tests how PluginRelease and ManagerRelease are built from JSON objects through their
 * constructors. Plugin rows give either the expected error text or the expected version, file name
 * and download address. Manager rows give only whether the record is accepted and its parsed
 * fileSize, since every rejected manager record throws one fixed message. A last test reads a full
 * manager record and checks that its texts, including the optional notes and date, come through
 * unchanged.
 */
#include "TestHome.h"

#include "addins/PluginRelease.h"
#include "core/AuthToolError.h"
#include "update/ManagerRelease.h"

#include <QJsonDocument>

namespace {

// Invalid JSON or a non-object document gives an empty object.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class ReleaseRecordsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginRelease_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName"); // null: absent
        QTest::addColumn<QString>("downloadURL"); // null: absent

        const QString noVersion = QStringLiteral("插件发布信息缺少版本号。");
        const QString noDigest = QStringLiteral("插件发布信息缺少 sha256。");
        // "v1.4.0 " keeps its trailing space, and key "x" is ignored.
        QTest::newRow("complete")
            << QByteArray("{\"version\":\"v1.4.0 \",\"sha256\":\"AB\",\"fileName\":\"a.zip\","
                          "\"minManagerVersion\":\"1.0\",\"downloadUrl\":\"https://h.example/a.zip\",\"x\":1}")
            << QString() << "v1.4.0 " << "a.zip" << "https://h.example/a.zip";
        // A numeric version 2 reads as the string "2".
        QTest::newRow("numeric version") << QByteArray("{\"version\":2,\"sha256\":\"ab\"}")
                                         << QString() << "2" << QString() << QString();
        QTest::newRow("empty version") << QByteArray("{\"version\":\"\",\"sha256\":\"ab\"}")
                                       << noVersion << "" << QString() << QString();
        // With no version and no sha256, the version message wins, so the version is checked
        // first.
        QTest::newRow("neither") << QByteArray("{}") << noVersion << "" << QString() << QString();
        QTest::newRow("no sha256") << QByteArray("{\"version\":\"1\"}") << noDigest << ""
                                   << QString() << QString();
        // The empty fileName stays present, while the empty downloadUrl is dropped.
        QTest::newRow("empty fileName and url")
            << QByteArray("{\"version\":\"1\",\"sha256\":\"ab\",\"fileName\":\"\",\"downloadUrl\":\"\"}")
            << QString() << "1" << "" << QString();
        // File and relative addresses give no downloadURL, but the record is still accepted.
        QTest::newRow("file url is no download")
            << QByteArray("{\"version\":\"1\",\"sha256\":\"ab\",\"downloadUrl\":\"file:///etc/passwd\"}")
            << QString() << "1" << QString() << QString();
        QTest::newRow("relative url is no download")
            << QByteArray("{\"version\":\"1\",\"sha256\":\"ab\",\"downloadUrl\":\"/downloads/a.zip\"}")
            << QString() << "1" << QString() << QString();
        QTest::newRow("plain http kept")
            << QByteArray("{\"version\":\"1\",\"sha256\":\"ab\",\"downloadUrl\":\"http://h.example/a\"}")
            << QString() << "1" << QString() << "http://h.example/a";
    }

    void pluginRelease()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QFETCH(QString, version);
        QFETCH(QString, fileName);
        QFETCH(QString, downloadURL);
        try {
            // The constructor throws AuthToolError for a rejected record, so reaching the next
            // line means the record was accepted.
            const PluginRelease release(QJsonDocument::fromJson(json).object());
            QVERIFY2(error.isNull(), "expected a failure");
            QCOMPARE(release.version, version);
            QCOMPARE(release.fileName.has_value(), !fileName.isNull());
            if (release.fileName)
                QCOMPARE(*release.fileName, fileName);
            QCOMPARE(release.downloadURL.has_value(), !downloadURL.isNull());
            if (release.downloadURL)
                QCOMPARE(release.downloadURL->toString(), downloadURL);
        } catch (const AuthToolError &e) {
            QCOMPARE(e.text(), error);
        }
    }

    void managerRelease_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("fileSize");

        // Builds a manager record with a valid version, sha256 and fileName plus the given fields:
        // with("\"fileSize\":1") gives
        // {"version":"2.0.0","sha256":"ab","fileName":"m.dmg","fileSize":1}.
        const auto with = [](const char *fields) {
            return QByteArray("{\"version\":\"2.0.0\",\"sha256\":\"ab\",\"fileName\":\"m.dmg\",") + fields
                   + "}";
        };
        QTest::newRow("complete")
            << with("\"fileSize\":10,\"downloadUrl\":\"https://h.example/d-macOS.dmg\"") << true
            << qint64(10);
        // fileSize may come as decimal text: "123" reads as 123.
        QTest::newRow("size as text") << with("\"fileSize\":\"123\",\"downloadUrl\":\"https://h/x\"")
                                      << true << qint64(123);
        // A fractional size is cut toward zero: 12.9 gives 12, not 13.
        QTest::newRow("size with fraction") << with("\"fileSize\":12.9,\"downloadUrl\":\"https://h/x\"")
                                            << true << qint64(12);
        // Manager records accept a relative downloadUrl, which plugin records drop.
        QTest::newRow("relative address accepted")
            << with("\"fileSize\":1,\"downloadUrl\":\"/downloads/x.dmg\"") << true << qint64(1);
        // The size must be a positive number: 0, -1, "abc" and a missing size all reject, and the
        // size column of rejected rows is never read.
        QTest::newRow("size 0") << with("\"fileSize\":0,\"downloadUrl\":\"https://h/x\"") << false
                                << qint64(0);
        QTest::newRow("size negative") << with("\"fileSize\":-1,\"downloadUrl\":\"https://h/x\"")
                                       << false << qint64(0);
        QTest::newRow("size letters") << with("\"fileSize\":\"abc\",\"downloadUrl\":\"https://h/x\"")
                                      << false << qint64(0);
        QTest::newRow("size missing") << with("\"downloadUrl\":\"https://h/x\"") << false
                                      << qint64(0);
        // An empty downloadUrl rejects a manager record instead of leaving the address absent.
        QTest::newRow("empty address") << with("\"fileSize\":1,\"downloadUrl\":\"\"") << false
                                       << qint64(0);
        // An empty fileName or version also rejects; these rows spell out the whole record because
        // with() fixes both fields.
        QTest::newRow("empty fileName")
            << QByteArray("{\"version\":\"2\",\"sha256\":\"ab\",\"fileName\":\"\",\"fileSize\":1,\"downloadUrl\":\"https://h/x\"}")
            << false << qint64(0);
        QTest::newRow("empty version")
            << QByteArray("{\"version\":\"\",\"sha256\":\"ab\",\"fileName\":\"m\",\"fileSize\":1,\"downloadUrl\":\"https://h/x\"}")
            << false << qint64(0);
    }

    void managerRelease()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QFETCH(qint64, fileSize);
        try {
            const ManagerRelease release(QJsonDocument::fromJson(json).object());
            QVERIFY(accepted);
            QCOMPARE(release.fileSize, fileSize);
            // No row has releaseNotes or publishedAt, so both stay absent.
            QVERIFY(!release.releaseNotes && !release.publishedAt);
        } catch (const AuthToolError &e) {
            QVERIFY(!accepted);
            // Every rejection, whatever field caused it, gives the same text.
            QCOMPARE(e.text(), QStringLiteral("管理工具发布信息不完整，请稍后重试。"));
        }
    }

    void managerReleaseOptionalTexts()
    {
        // The leading space in " 2.0" and the uppercase "AB" must be kept as sent.
        const ManagerRelease release(parse("{\"version\":\" 2.0\",\"sha256\":\"AB\",\"fileName\":\"m\",\"fileSize\":5,"
              "\"downloadUrl\":\"https://h/x\",\"releaseNotes\":\"\",\"publishedAt\":\"2024-01-02\"}"));
        QCOMPARE(release.version, QStringLiteral(" 2.0"));
        QCOMPARE(release.sha256, QStringLiteral("AB"));
        // An empty releaseNotes is present and empty, not absent.
        QCOMPARE(release.releaseNotes, QString(""));
        QCOMPARE(release.publishedAt, QStringLiteral("2024-01-02"));
        QCOMPARE(release.downloadURL, QUrl(QStringLiteral("https://h/x")));
    }
};

HALVRA_TEST_GUILESS_MAIN(ReleaseRecordsTest)
#include "tst_releaserecords.moc"
