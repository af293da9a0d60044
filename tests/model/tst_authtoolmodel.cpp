// The central model: its published fields, their notification and the network monitor.

#include "TestHome.h"
#include "TestModel.h"

#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <type_traits>

namespace {

// These overloads render each field type as text, so that fields of different types can share one
// QString column and comparison.
QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
QString text(const QString &value)
{
    return u'"' + value + u'"';
}
QString text(OperationTone value)
{
    return QString::number(int(value));
}
QString text(PluginInstallState value)
{
    return QString::number(int(value));
}
QString text(const ManagerRelease &value)
{
    return value.version;
}
QString text(const WebAuthSession &value)
{
    return value.id.toString();
}
// An empty optional renders as "<absent>", the marker used by the initial values in the table.
template <typename T> QString text(const std::optional<T> &value)
{
    return value ? text(*value) : QStringLiteral("<absent>");
}

ManagerRelease release(const QString &version)
{
    ManagerRelease record;
    record.version = version;
    return record;
}

// One published field: how to read it, and a value to assign that differs from the initial.
struct Field
{
    // Reads the field through the model's getter and renders it with text().
    std::function<QString(const AuthToolModel &)> read;
    // Assigns a value chosen to differ from the field's initial value, through the model's set().
    std::function<void(AuthToolModel &)> assignOther;
};

// Only the model writes a published field, through set(), which notifies first.
static_assert(!std::is_assignable_v<Published<bool> &, bool>);
// These checks fail to compile if Published fields ever become assignable from outside, which
// would bypass the notification.
static_assert(!std::is_copy_assignable_v<Published<QString>>);

} // namespace

// Lets whole Field records travel through a test table column.
Q_DECLARE_METATYPE(Field)

class TestAuthToolModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishedField_data();
    void publishedField();
    void reportsDriveIsOnlineOnTheMainThread();
    void reportAfterTheModelIsGoneDoesNothing();
    void networkLabelFollowsTheMonitor();
    void systemMonitorReportsAtStart();
};

// clang-format off
#define FIELD(name, other)                                                          \
    Field{[](const AuthToolModel &m) { return text(m.name()); },                           \
          [=](AuthToolModel &m) { m.set(m.name, other); }}
// clang-format on

void TestAuthToolModel::publishedField_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("initial");

    // Initial values are written as text() would render them, so strings carry their quotes and
    // enums their numbers.
    const auto absent = QStringLiteral("<absent>");
    const auto session = WebAuthSession(QUrl(QStringLiteral("https://halvra.example/login")));
    QTest::newRow("accountText") << FIELD(accountText, QStringLiteral("张三"))
                                 << QStringLiteral("\"未登录\"");
    QTest::newRow("hasManagerSession") << FIELD(hasManagerSession, true) << QStringLiteral("false");
    QTest::newRow("managerSessionExpiresText")
        << FIELD(managerSessionExpiresText, QStringLiteral("x")) << QStringLiteral("\"-\"");
    QTest::newRow("isAuthorizing") << FIELD(isAuthorizing, true) << QStringLiteral("false");
    QTest::newRow("isClearingCredentials")
        << FIELD(isClearingCredentials, true) << QStringLiteral("false");
    QTest::newRow("isInstalling") << FIELD(isInstalling, true) << QStringLiteral("false");
    QTest::newRow("isOnline") << FIELD(isOnline, false) << QStringLiteral("true");
    QTest::newRow("isRefreshing") << FIELD(isRefreshing, true) << QStringLiteral("false");
    QTest::newRow("isUninstalling") << FIELD(isUninstalling, true) << QStringLiteral("false");
    QTest::newRow("groupingPluginVersionPublished")
        << FIELD(groupingPluginVersionPublished, QStringLiteral("1.2.2")) << absent;
    QTest::newRow("isGroupingPluginBusy")
        << FIELD(isGroupingPluginBusy, true) << QStringLiteral("false");
    QTest::newRow("operationMessage")
        << FIELD(operationMessage, QStringLiteral("m")) << QStringLiteral("\"\"");
    QTest::newRow("operationTone")
        << FIELD(operationTone, OperationTone::error) << text(OperationTone::info);
    QTest::newRow("installedPluginVersionPublished")
        << FIELD(installedPluginVersionPublished, QStringLiteral("1.0")) << absent;
    QTest::newRow("latestPluginVersion")
        << FIELD(latestPluginVersion, QStringLiteral("2.0")) << absent;
    QTest::newRow("pluginInstallState") << FIELD(pluginInstallState, PluginInstallState::upToDate)
                                        << text(PluginInstallState::unknown);
    QTest::newRow("latestManagerRelease")
        << FIELD(latestManagerRelease, release(QStringLiteral("3.0"))) << absent;
    QTest::newRow("isManagerUpdating") << FIELD(isManagerUpdating, true) << QStringLiteral("false");
    QTest::newRow("offlineAnalysisInstalledVersion")
        << FIELD(offlineAnalysisInstalledVersion, QStringLiteral("1")) << absent;
    QTest::newRow("offlineAnalysisLatestVersion")
        << FIELD(offlineAnalysisLatestVersion, QStringLiteral("2")) << absent;
    QTest::newRow("offlineAnalysisInstallState")
        << FIELD(offlineAnalysisInstallState, PluginInstallState::notInstalled)
        << text(PluginInstallState::unknown);
    QTest::newRow("isOfflineAnalysisBusy")
        << FIELD(isOfflineAnalysisBusy, true) << QStringLiteral("false");
    QTest::newRow("webAuthSession") << FIELD(webAuthSession, session) << absent;
}

#undef FIELD

void TestAuthToolModel::publishedField()
{
    QFETCH(Field, field);
    QFETCH(QString, initial);

    TestModel t;
    AuthToolModel &model = *t.model;
    // A fresh model must start with the value listed in the table.
    QCOMPARE(field.read(model), initial);

    // Observers are told before the value changes, once per assignment.
    QStringList seenAtNotification;
    // The handler reads the field during the signal, so it records the value the field held at
    // that moment.
    connect(&model, &AuthToolModel::willChange, this,
            [&] { seenAtNotification.append(field.read(model)); });
    field.assignOther(model);
    const QString changed = field.read(model);
    // Guards against an other value equal to the initial one, which would let the notification
    // check pass trivially.
    QVERIFY(changed != initial);
    // The only value seen is the initial one, so the signal fired once and before the new value
    // was stored.
    QCOMPARE(seenAtNotification, QStringList{initial});

    // The same value again still notifies.
    field.assignOther(model);
    // Assigning the value the field already holds notifies again; set() does not skip unchanged
    // values.
    QCOMPARE(seenAtNotification.size(), 2);
    QCOMPARE(seenAtNotification.last(), changed);
}

void TestAuthToolModel::reportsDriveIsOnlineOnTheMainThread()
{
    TestModel t;
    QVERIFY(t.network->started());
    QVERIFY(t.model->isOnline());

    QList<QThread *> notifiedOn;
    // A direct connection records the thread that emits the signal, not the thread of the
    // receiver.
    connect(
        t.model.get(), &AuthToolModel::willChange, this,
        [&] { notifiedOn.append(QThread::currentThread()); }, Qt::DirectConnection);

    // Reports come from the monitor's own thread and are applied later on the main thread.
    QThread *reporter = QThread::create([&] {
        t.network->report(false);
        t.network->report(false);
    });
    reporter->start();
    // The wait is bounded at five seconds so a stuck reporter fails the test instead of hanging.
    QVERIFY(reporter->wait(5000));
    delete reporter;
    // The reporter has finished, yet the model is still online because its reports have not been
    // processed on the main thread.
    QVERIFY(t.model->isOnline());
    // QTRY_COMPARE runs the event loop until both queued reports are applied; two identical
    // reports give two notifications.
    QTRY_COMPARE(notifiedOn.size(), 2);
    // thread() is the test object's thread, the main thread, so both notifications were emitted
    // there.
    QCOMPARE(notifiedOn, (QList<QThread *>{thread(), thread()}));
    QVERIFY(!t.model->isOnline());

    // Reported from the main thread, the change is still applied through the event loop, hence the
    // QTRY wait.
    t.network->report(true);
    QTRY_VERIFY(t.model->isOnline());
    QCOMPARE(notifiedOn.size(), 3);
}

void TestAuthToolModel::reportAfterTheModelIsGoneDoesNothing()
{
    TestModel t;
    int notifications = 0;
    connect(t.model.get(), &AuthToolModel::willChange, this, [&] { ++notifications; });
    // Queued before the model goes, delivered after.
    t.network->report(false);
    // Destroying the model before events are processed leaves the queued report with no model to
    // update.
    t.model.reset();
    QCoreApplication::processEvents();
    // Lets the event loop deliver the pending report, which must produce no notification.
    QTest::qWait(50);
    QCOMPARE(notifications, 0);
}

void TestAuthToolModel::networkLabelFollowsTheMonitor()
{
    TestModel t;
    QCOMPARE(t.model->networkLabel(), QStringLiteral("服务可访问"));
    t.network->report(false);
    // The label updates only after the queued report is applied, so it is polled rather than read
    // at once.
    QTRY_COMPARE(t.model->networkLabel(), QStringLiteral("本机可用"));
}

void TestAuthToolModel::systemMonitorReportsAtStart()
{
    // Built without TestModel, so it uses the real network monitor and default settings.
    AuthToolModel model;
    QCOMPARE(model.apiClient().baseURL(), QUrl(QStringLiteral("https://halvra.example")));
    // The spy records willChange, the signal the first network report triggers.
    QSignalSpy notified(&model, &AuthToolModel::willChange);
    // The first report comes without any change of the network.
    QVERIFY(notified.wait(10000));
}

HALVRA_TEST_GUILESS_MAIN(TestAuthToolModel)
#include "tst_authtoolmodel.moc"
