// The management tool's release record, read from the service's release JSON.

#include "TestHome.h"

#include "core/AuthToolError.h"
#include "update/ManagerRelease.h"


namespace {

// Every refused row must throw an AuthToolError of kind `message` with exactly this text, whatever
// the flaw.
const QString incomplete = QStringLiteral("管理工具发布信息不完整，请稍后重试。");

// A complete answer with one key replaced (or removed when `value` is undefined).
QJsonObject with(const QString &key, const QJsonValue &value)
{
    // A complete record plus an unknown "extra" key. Since `accepted` parses it, unknown keys do
    // not cause a refusal.
    QJsonObject data{{QStringLiteral("version"), QStringLiteral("2.1.0")},
                     {QStringLiteral("sha256"), QStringLiteral("ABCdef")},
                     {QStringLiteral("fileName"), QStringLiteral("m.dmg")},
                     {QStringLiteral("fileSize"), 1024},
                     {QStringLiteral("downloadUrl"), QStringLiteral("https://halvra.example/m.dmg")},
                     {QStringLiteral("extra"), true}};
    // Passing QJsonValue::Undefined drops the key: `with("version", missing)` gives a record with
    // no version at all.
    if (value.isUndefined())
        data.remove(key);
    else
        data.insert(key, value);
    return data;
}

} // namespace

class TestManagerRelease final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accepted();
    void refused_data();
    void refused();
    void readsLooseValues_data();
    void readsLooseValues();
};

void TestManagerRelease::accepted()
{
    QJsonObject data = with(QStringLiteral("releaseNotes"), QStringLiteral("修复"));
    // An empty "publishedAt" string is kept as an optional holding an empty string, not as no
    // value.
    data.insert(QStringLiteral("publishedAt"), QStringLiteral(""));
    const ManagerRelease release = ManagerRelease::fromData(data);
    QCOMPARE(release.version, QStringLiteral("2.1.0"));
    QCOMPARE(release.sha256, QStringLiteral("ABCdef"));
    QCOMPARE(release.fileName, QStringLiteral("m.dmg"));
    QCOMPARE(release.fileSize, 1024);
    QCOMPARE(release.downloadURL, QUrl(QStringLiteral("https://halvra.example/m.dmg")));
    QCOMPARE(release.releaseNotes, std::optional<QString>(QStringLiteral("修复")));
    QCOMPARE(release.publishedAt, std::optional<QString>(QString()));

    // A default QJsonValue is Null, not Undefined, so this inserts "x": null. The result has
    // neither "releaseNotes" nor "publishedAt", so both optionals are empty.
    const ManagerRelease bare = ManagerRelease::fromData(with(QStringLiteral("x"), {}));
    QVERIFY(!bare.releaseNotes);
    QVERIFY(!bare.publishedAt);
}

void TestManagerRelease::refused_data()
{
    // Each row changes one key of an otherwise complete record, except "empty object".
    QTest::addColumn<QJsonObject>("data");
    const QJsonValue missing(QJsonValue::Undefined);
    QTest::newRow("no version") << with(QStringLiteral("version"), missing);
    QTest::newRow("empty version") << with(QStringLiteral("version"), QString());
    QTest::newRow("empty sha256") << with(QStringLiteral("sha256"), QString());
    QTest::newRow("empty fileName") << with(QStringLiteral("fileName"), QString());
    QTest::newRow("no fileSize") << with(QStringLiteral("fileSize"), missing);
    QTest::newRow("zero fileSize") << with(QStringLiteral("fileSize"), 0);
    QTest::newRow("negative fileSize") << with(QStringLiteral("fileSize"), -5);
    // Letters are refused, while decimal text such as "2048" is accepted in `readsLooseValues`.
    QTest::newRow("letters as fileSize") << with(QStringLiteral("fileSize"), QStringLiteral("abc"));
    QTest::newRow("empty downloadUrl") << with(QStringLiteral("downloadUrl"), QString());
    QTest::newRow("unparsable downloadUrl")
        << with(QStringLiteral("downloadUrl"), QStringLiteral("https://exa mple/%zz"));
    QTest::newRow("empty object") << QJsonObject();
}

void TestManagerRelease::refused()
{
    QFETCH(QJsonObject, data);
    try {
        ManagerRelease::fromData(data);
        QFAIL("accepted");
    } catch (const AuthToolError &error) {
        QCOMPARE(error.kind(), AuthToolError::Kind::message);
        QCOMPARE(error.text(), incomplete);
    }
}

// Values of other types are converted rather than refused: 7.9 becomes 7, the number 3 becomes
// "3", a leading blank stays, and a relative address parses.
void TestManagerRelease::readsLooseValues_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<QUrl>("downloadURL");
    const QUrl url(QStringLiteral("https://halvra.example/m.dmg"));
    QTest::newRow("size as decimal text")
        << with(QStringLiteral("fileSize"), QStringLiteral("2048")) << "2.1.0" << qint64(2048) << url;
    QTest::newRow("size with a fraction") << with(QStringLiteral("fileSize"), 7.9) << "2.1.0"
                                          << qint64(7) << url;
    QTest::newRow("version as a number") << with(QStringLiteral("version"), 3) << "3"
                                         << qint64(1024) << url;
    QTest::newRow("version with a blank kept")
        << with(QStringLiteral("version"), QStringLiteral(" 2.2")) << " 2.2" << qint64(1024) << url;
    QTest::newRow("relative address accepted")
        << with(QStringLiteral("downloadUrl"), QStringLiteral("/files/m.dmg")) << "2.1.0"
        << qint64(1024) << QUrl(QStringLiteral("/files/m.dmg"));
}

void TestManagerRelease::readsLooseValues()
{
    QFETCH(QJsonObject, data);
    QFETCH(QString, version);
    QFETCH(qint64, fileSize);
    QFETCH(QUrl, downloadURL);
    // Each row's expected version, size and address come from its own data, compared after
    // parsing.
    const ManagerRelease release = ManagerRelease::fromData(data);
    QCOMPARE(release.version, version);
    QCOMPARE(release.fileSize, fileSize);
    QCOMPARE(release.downloadURL, downloadURL);
}

HALVRA_TEST_GUILESS_MAIN(TestManagerRelease)
#include "tst_managerrelease.moc"
