/*
 * Checks PluginRelease::fromData against a table of JSON release records. Each row holds the JSON
 * and either the expected error text or the expected version, file name and download address. The
 * test slot parses the JSON, builds the record and compares its fields with the row; it compares
 * the digest and the minimum manager version with the raw JSON. A null QString in the error,
 * fileName or downloadURL column means no error or an absent field, while an empty one means a
 * present, empty value.
 */
#include "TestHome.h"

#include "addins/PluginRelease.h"
#include "core/AuthToolError.h"

#include <QJsonDocument>

class PluginReleaseTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginRelease_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName");    // null: absent
        QTest::addColumn<QString>("downloadURL"); // null: absent

        const QString noVersion = QStringLiteral("插件发布信息缺少版本号。");
        const QString noDigest = QStringLiteral("插件发布信息缺少 sha256。");
        // The trailing space in "v1.4.0 " must survive, and the unknown key "x" is ignored.
        QTest::newRow("complete")
            << QByteArray("{\"version\":\"v1.4.0 \",\"sha256\":\"AB\",\"fileName\":\"a.zip\","
                          "\"minManagerVersion\":\"1.0\",\"downloadUrl\":\"https://h.example/"
                          "a.zip\",\"x\":1}")
            << QString() << "v1.4.0 "
            << "a.zip"
            << "https://h.example/a.zip";
        // A JSON number is accepted as the version: 2 reads as "2".
        QTest::newRow("numeric version") << QByteArray("{\"version\":2,\"sha256\":\"ab\"}")
                                         << QString() << "2" << QString() << QString();
        QTest::newRow("empty version") << QByteArray("{\"version\":\"\",\"sha256\":\"ab\"}")
                                       << noVersion << "" << QString() << QString();
        // With both version and sha256 missing, the version message is expected, so the version is
        // checked before the digest.
        QTest::newRow("neither") << QByteArray("{}") << noVersion << "" << QString() << QString();
        QTest::newRow("no sha256")
            << QByteArray("{\"version\":\"1\"}") << noDigest << "" << QString() << QString();
        // An empty fileName stays present as "", but an empty downloadUrl leaves downloadURL
        // absent.
        QTest::newRow("empty fileName and url")
            << QByteArray(
                   "{\"version\":\"1\",\"sha256\":\"ab\",\"fileName\":\"\",\"downloadUrl\":\"\"}")
            << QString() << "1"
            << "" << QString();
        // A non-web or relative address is dropped without rejecting the record.
        QTest::newRow("file url is no download")
            << QByteArray(
                   "{\"version\":\"1\",\"sha256\":\"ab\",\"downloadUrl\":\"file:///etc/passwd\"}")
            << QString() << "1" << QString() << QString();
        QTest::newRow("relative url is no download")
            << QByteArray(
                   "{\"version\":\"1\",\"sha256\":\"ab\",\"downloadUrl\":\"/downloads/a.zip\"}")
            << QString() << "1" << QString() << QString();
        QTest::newRow("plain http kept")
            << QByteArray(
                   "{\"version\":\"1\",\"sha256\":\"ab\",\"downloadUrl\":\"http://h.example/a\"}")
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
            const auto release = PluginRelease::fromData(QJsonDocument::fromJson(json).object());
            // Reached only when fromData did not throw, so a row that expects an error fails here.
            QVERIFY2(error.isNull(), "expected a failure");
            QCOMPARE(release.version, version);
            // The digest and the minimum are kept exactly as sent, letter case included.
            const QJsonObject data = QJsonDocument::fromJson(json).object();
            QCOMPARE(release.sha256, data.value(QLatin1String("sha256")).toString());
            QCOMPARE(release.minManagerVersion.has_value(),
                     data.contains(QLatin1String("minManagerVersion")));
            if (release.minManagerVersion)
                QCOMPARE(*release.minManagerVersion,
                         data.value(QLatin1String("minManagerVersion")).toString());
            QCOMPARE(release.fileName.has_value(), !fileName.isNull());
            if (release.fileName)
                QCOMPARE(*release.fileName, fileName);
            QCOMPARE(release.downloadURL.has_value(), !downloadURL.isNull());
            if (release.downloadURL)
                QCOMPARE(release.downloadURL->toString(), downloadURL);
        } catch (const AuthToolError &e) {
            // A success row that throws lands here and fails against its null error, unless the
            // message is empty.
            QCOMPARE(e.text(), error);
        }
    }
};

HALVRA_TEST_GUILESS_MAIN(PluginReleaseTest)
#include "tst_pluginrelease.moc"
