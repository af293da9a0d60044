// Operation banners with their timer, and the log file.

#include "TestHome.h"
#include "TestModel.h"

#include "core/FileLayout.h"
#include "core/LogFile.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

// Short enough to keep the tests quick, long enough to tell the timers apart under load.
constexpr auto delay = 400ms;

// Reads the whole log as UTF-8. A log that is absent or cannot be opened gives an empty string, so
// a test expecting content fails on its comparison rather than on an I/O error.
QString readLog()
{
    QFile file(LogFile::path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Each table-driven slot has a _data companion that QtTest runs first to fill the columns. The
// test slot then reads those columns back with QFETCH, once per row.
class TestOperationFeedback final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void bannerOfEachTone_data();
    void bannerOfEachTone();
    void newerBannerIsNotClearedByAnOlderTimer_data();
    void newerBannerIsNotClearedByAnOlderTimer();
    void theToolWaitsFourSeconds();

    void logLineForm_data();
    void logLineForm();
    void logCreatesItsFolderAndAppends();
    void logWriteFailureIsIgnored();
};

// Runs before every test function. Removing Library under the test home means each test starts
// without a log folder, which logCreatesItsFolderAndAppends checks before its first append.
void TestOperationFeedback::init()
{
    QDir(homeDir() + QStringLiteral("/Library")).removeRecursively();
}

// Pairs each tone with whether its banner clears itself. Success and info vanish after the delay;
// error and warning stay until something replaces them.
void TestOperationFeedback::bannerOfEachTone_data()
{
    QTest::addColumn<OperationTone>("tone");
    QTest::addColumn<bool>("clears");
    QTest::newRow("success") << OperationTone::success << true;
    QTest::newRow("info") << OperationTone::info << true;
    QTest::newRow("error") << OperationTone::error << false;
    QTest::newRow("warning") << OperationTone::warning << false;
}

void TestOperationFeedback::bannerOfEachTone()
{
    QFETCH(OperationTone, tone);
    QFETCH(bool, clears);

    TestModel t;
    t.model->setBannerClearDelay(delay);
    // Started just before showOperation, so the lower bound checked after the clear proves the
    // timer did not fire early. QTRY polls for up to 10 s to allow for a loaded machine.
    QElapsedTimer elapsed;
    elapsed.start();
    t.model->showOperation(QStringLiteral("完成"), tone);
    QCOMPARE(t.model->operationMessage(), QStringLiteral("完成"));
    QCOMPARE(t.model->operationTone(), tone);

    if (clears) {
        QTRY_VERIFY_WITH_TIMEOUT(t.model->operationMessage().isEmpty(), 10000);
        QVERIFY(elapsed.elapsed() >= delay.count());
    } else {
        // Waits three delays, 1200 ms with the 400 ms delay. That is well past when a clearing
        // timer would have fired, so the message still being there shows none was started.
        QTest::qWait(3 * delay.count());
        QCOMPARE(t.model->operationMessage(), QStringLiteral("完成"));
    }
    // The tone outlives the message.
    QCOMPARE(t.model->operationTone(), tone);
}

// Both rows first show a success banner, whose clearing timer is then already running when the
// newer banner arrives.
void TestOperationFeedback::newerBannerIsNotClearedByAnOlderTimer_data()
{
    QTest::addColumn<OperationTone>("newer");
    QTest::addColumn<bool>("newerClears");
    QTest::newRow("error after success") << OperationTone::error << false;
    QTest::newRow("info after success") << OperationTone::info << true;
}

void TestOperationFeedback::newerBannerIsNotClearedByAnOlderTimer()
{
    QFETCH(OperationTone, newer);
    QFETCH(bool, newerClears);

    TestModel t;
    t.model->setBannerClearDelay(delay);
    t.model->showOperation(QStringLiteral("旧"), OperationTone::success);
    // The newer banner comes 300 ms in (3/4 of 400 ms), so the older timer fires 100 ms later. If
    // that timer cleared whatever was current, the error row would lose its message and the info
    // row would clear less than a full delay after its own call.
    QTest::qWait(delay.count() * 3 / 4);
    QElapsedTimer sinceNewer;
    sinceNewer.start();
    t.model->showOperation(QStringLiteral("新"), newer);

    if (newerClears) {
        // Cleared by its own timer, a full delay after its own call.
        QTRY_VERIFY_WITH_TIMEOUT(t.model->operationMessage().isEmpty(), 10000);
        QVERIFY(sinceNewer.elapsed() >= delay.count());
    } else {
        // Two delays after the newer call reach past the older timer's moment (100 ms later) and
        // past any timer the newer banner could have started.
        QTest::qWait(2 * delay.count());
        QCOMPARE(t.model->operationMessage(), QStringLiteral("新"));
        QCOMPARE(t.model->operationTone(), OperationTone::error);
    }
}

// Without setBannerClearDelay the model keeps its own default, pinned here at 4000 ms.
void TestOperationFeedback::theToolWaitsFourSeconds()
{
    TestModel t;
    QCOMPARE(t.model->bannerClearDelay(), 4000ms);
}

void TestOperationFeedback::logLineForm_data()
{
    // LogFile::line writes the moment as bracketed, zero-padded hh:mm:ss and drops the date and
    // milliseconds. For example, 23:59:59.999 becomes [23:59:59].
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    QTest::newRow("padded time, no date")
        << QDateTime(QDate(2024, 1, 2), QTime(9, 5, 7)) << QStringLiteral("开始安装或更新 WPS 插件")
        << QStringLiteral("[09:05:07] 开始安装或更新 WPS 插件");
    QTest::newRow("another day, same form")
        << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)) << QStringLiteral("a")
        << QStringLiteral("[23:59:59] a");
    // Leading and trailing blanks of the message survive, which gives two spaces after the closing
    // bracket.
    QTest::newRow("blanks kept") << QDateTime(QDate(2024, 1, 2), QTime(0, 0))
                                 << QStringLiteral(" x y ") << QStringLiteral("[00:00:00]  x y ");
    // Outside text (a service's message, a tool's output) must never pass for a line of
    // its own, nor put a terminal sequence into the file.
    const QDateTime noon(QDate(2024, 1, 2), QTime(12, 0));
    QTest::newRow("forged line")
        << noon << QStringLiteral("失败\n[09:00:00] WPS 插件安装完成（6.6.6）")
        << QStringLiteral("[12:00:00] 失败\\n[09:00:00] WPS 插件安装完成（6.6.6）");
    QTest::newRow("carriage return and tab")
        << noon << QStringLiteral("a\r\nb\tc") << QStringLiteral("[12:00:00] a\\r\\nb\\tc");
    // Each control character, ESC (0x1b) included, becomes a lowercase \xNN escape, while the
    // printable characters between them are kept.
    QTest::newRow("escape sequence and other controls")
        << noon << QStringLiteral("\x1b[31mred\x1b[0m\x01\x7f")
        << QStringLiteral("[12:00:00] \\x1b[31mred\\x1b[0m\\x01\\x7f");
    QTest::newRow("unicode line breaks")
        << noon << QString::fromUtf16(u"a\u0085b\u2028c\u2029d")
        << QStringLiteral("[12:00:00] a\\u0085b\\u2028c\\u2029d");
    // A bidirectional override would make the line read "完成 exe.txt" while it holds
    // "完成 txt.exe".
    QTest::newRow("bidirectional overrides and isolates")
        << noon << QString::fromUtf16(u"完成 \u202Etxt.exe\u202C \u2066a\u2069 \u200Fb")
        << QStringLiteral("[12:00:00] 完成 \\u202etxt.exe\\u202c \\u2066a\\u2069 \\u200fb");
    QTest::newRow("zero-width and byte order marks")
        << noon << QString::fromUtf16(u"a\uFEFFb\u200Bc\u200Dd\u00ADe")
        << QStringLiteral("[12:00:00] a\\ufeffb\\u200bc\\u200dd\\u00ade");
    // A format character above U+FFFF takes the eight-digit \U form, while the emoji beside it,
    // which is not a format character, is written as is.
    QTest::newRow("format character outside the basic plane, emoji kept")
        << noon << QString::fromUtf16(u"a\U000E0041b\U0001F600")
        << QString::fromUtf16(u"[12:00:00] a\\U000e0041b\U0001F600");
    // A backslash in the message is not doubled, and non-ASCII text passes through unchanged.
    QTest::newRow("backslash and chinese kept")
        << noon << QStringLiteral("路径 C:\\x（完成）")
        << QStringLiteral("[12:00:00] 路径 C:\\x（完成）");
}

void TestOperationFeedback::logLineForm()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, message);
    QFETCH(QString, line);
    QCOMPARE(LogFile::line(message, moment), line);
}

void TestOperationFeedback::logCreatesItsFolderAndAppends()
{
    TestModel t;
    // The log folder does not exist yet, so the first append must create the whole folder chain
    // before writing.
    QVERIFY(!QFileInfo::exists(logDir()));
    QCOMPARE(logDir(), homeDir() + QStringLiteral("/Library/Logs/HalvraWpsAnalysis"));

    t.model->appendLog(QStringLiteral("第一行"));
    t.model->appendLog(QStringLiteral("两行\n第二行"));
    const QString log = readLog();
    // The second message's newline is stored as the two characters \n, so the file holds exactly
    // two lines, each ending in a real newline. In the pattern, \\\\n matches one literal
    // backslash followed by n.
    static const QRegularExpression form(QStringLiteral(
        "^\\[\\d\\d:\\d\\d:\\d\\d\\] 第一行\\n\\[\\d\\d:\\d\\d:\\d\\d\\] 两行\\\\n第二行\\n$"));
    QVERIFY2(form.match(log).hasMatch(), qPrintable(log));
    // The banner is not touched by logging.
    QCOMPARE(t.model->operationMessage(), QString());
}

void TestOperationFeedback::logWriteFailureIsIgnored()
{
    // The log folder's place is taken by an ordinary file.
    QVERIFY(QDir().mkpath(QFileInfo(logDir()).path()));
    // A one-byte regular file now sits where the log folder should be, so the folder can be
    // neither created nor written into.
    QFile blocker(logDir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();

    TestModel t;
    // Must return without aborting the test, and must leave the blocking file untouched: still a
    // file, still one byte.
    t.model->appendLog(QStringLiteral("无处可写"));
    QVERIFY(QFileInfo(logDir()).isFile());
    QCOMPARE(QFileInfo(logDir()).size(), 1);
}

HALVRA_TEST_GUILESS_MAIN(TestOperationFeedback)
#include "tst_operationfeedback.moc"
