// Files under the home folder that other programs may have replaced by a FIFO: every read
// and the log's append go on at once, with the outcome of a file that cannot be read.

#include "BundleFixture.h"
#include "TestHome.h"

#include "addins/PluginPackages.h"
#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "offline/OfflineAnalysisPackage.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "service/ManagerSessionStore.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct FifoCase
{
    // The folder around the file, made before the FIFO takes the file's place.
    std::function<void()> prepare;
    // The path where the test creates the FIFO. prepare must leave this entry absent, because
    // mkfifo fails on an existing entry; this is why the package helpers write every file except
    // version.json.
    QString fifo;
    // The read under test, and what it made of the file.
    std::function<QString()> read;
    QString expected;
};

// Writes each named file with the content "x", making its parent folders first. A failing QVERIFY
// here records the failure and returns only from this helper.
void writeFiles(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        QVERIFY(QDir().mkpath(QFileInfo(folder + u'/' + name).path()));
        QVERIFY(BundleFixture::writeFile(folder + u'/' + name, "x"));
    }
}

// An add-in package folder whose version.json is left for the FIFO.
std::function<void()> addinPackageIn(const QString &folder)
{
    return [folder] {
        writeFiles(folder, {QStringLiteral("ribbon.xml"), QStringLiteral("app/index.html")});
    };
}

// Turns a call that may throw into a comparable string: "error" for any std::exception, otherwise
// the given text. Exceptions not derived from std::exception are not caught here.
template <typename Call> QString errorOr(Call call, const QString &otherwise)
{
    try {
        call();
    } catch (const std::exception &) {
        return QStringLiteral("error");
    }
    return otherwise;
}

} // namespace

// Lets FifoCase be stored in a QVariant, which QTest needs in order to use it as a column type.
Q_DECLARE_METATYPE(FifoCase)

class HomeFileReadsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fifoInPlaceOfAFile_data();
    void fifoInPlaceOfAFile();
};

void HomeFileReadsTest::fifoInPlaceOfAFile_data()
{
    QTest::addColumn<FifoCase>("row");
    // Taken for the current home and captured by value in the read lambdas below.
    const FileLayout layout = FileLayout::current();

    // LogFile::append returns nothing, so this row proves only that the append comes back; the
    // fixed "dropped" is returned only once it has.
    QTest::newRow("log file") << FifoCase{[] { QVERIFY(QDir().mkpath(logDir())); }, LogFile::path(),
                                          [] {
                                              LogFile::append(QStringLiteral("一行"));
                                              return QStringLiteral("dropped");
                                          },
                                          QStringLiteral("dropped")};

    const QString installed = layout.addonDir() + QStringLiteral("/HalvraAnalysis_1.2.3");
    QTest::newRow("installed add-in's version.json")
        << FifoCase{addinPackageIn(installed), installed + QStringLiteral("/version.json"),
                    [layout] {
                        // value_or("none") tells "no add-in found" apart from a version; the
                        // expected "1.2.3" can only come from the folder name's suffix.
                        return PluginPackages::installedPluginVersionFromDisk(layout).value_or(
                            QStringLiteral("none"));
                    },
                    // Named by its folder, as without a version.json.
                    QStringLiteral("1.2.3")};

    const QString cached = layout.pluginPackageCacheDir() + QStringLiteral("/HalvraAnalysis_1.2.4");
    QTest::newRow("cached package's version.json")
        << FifoCase{addinPackageIn(cached), cached + QStringLiteral("/version.json"),
                    [layout] {
                        // The expected "1.2.4" is again the folder name's suffix, so the cached
                        // package is still listed when its version.json cannot be read.
                        const auto package = PluginPackages::latestCachedPluginPackage(layout);
                        return package ? package->version : QStringLiteral("none");
                    },
                    QStringLiteral("1.2.4")};

    QTest::newRow("session file") << FifoCase{
        [] { QVERIFY(QDir().mkpath(managerSupportDir())); }, managerSessionURL(),
        [] {
            // Three outcomes joined by commas: the stored token, whether read() throws, and
            // whether the session entry still exists afterwards. The expected text means there is
            // no token, read() throws, and the FIFO is gone.
            const QString token =
                ManagerSessionStore::storedToken().value_or(QStringLiteral("no token"));
            // The read drops what is no session file.
            const QString read =
                errorOr([] { ManagerSessionStore::read(); }, QStringLiteral("read"));
            return token + u',' + read + u',' +
                   (platform::entryExists(managerSessionURL()) ? QStringLiteral("kept")
                                                               : QStringLiteral("removed"));
        },
        QStringLiteral("no token,error,removed")};

    const QString bundle = QDir::homePath() + QStringLiteral("/Applications/Some.app");
    QTest::newRow("bundle's Info.plist") << FifoCase{
        [bundle] { QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"))); },
        bundle + QStringLiteral("/Contents/Info.plist"),
        [bundle] {
            const auto opened = platform::Bundle::open(bundle);
            // Tells three outcomes apart: no bundle, a bundle whose info is unreadable, or a
            // bundle read normally. "unreadable" means the bundle still opens when its Info.plist
            // is a FIFO.
            return !opened                    ? QStringLiteral("none")
                   : opened->infoUnreadable() ? QStringLiteral("unreadable")
                                              : QStringLiteral("read");
        },
        QStringLiteral("unreadable")};

    const QString offline = layout.offlineAnalysisSupportDir() + QStringLiteral("/app.staging-X");
    QTest::newRow("offline package's version.json") << FifoCase{
        [offline] {
            writeFiles(offline, {QStringLiteral("index.html"), QStringLiteral("encrypted.js")});
        },
        offline + QStringLiteral("/version.json"),
        [offline] {
            // validatePackage is expected to throw when version.json is a FIFO, rather than accept
            // the package.
            return errorOr(
                [offline] {
                    OfflineAnalysisPackage::validatePackage(offline, QStringLiteral("1.0.0"));
                },
                QStringLiteral("valid"));
        },
        QStringLiteral("error")};
}

void HomeFileReadsTest::fifoInPlaceOfAFile()
{
    QFETCH(FifoCase, row);
    // The folder must exist before mkfifo. Mode 0600 is owner read and write, and comparing the
    // result with 0 fails the row if the entry already exists.
    row.prepare();
    const QByteArray fifo = QFile::encodeName(row.fifo);
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

    // The read runs on its own thread so that a blocking open or read can be timed. The future
    // that std::async returns waits for that thread when it is destroyed, so the loop below must
    // free the thread before this function can end.
    auto outcome = std::async(std::launch::async, row.read);
    // A hang is only recorded here; failing at once would leave the thread blocked while the
    // future is destroyed.
    const bool hung = outcome.wait_for(20s) != std::future_status::ready;
    // A reader or writer stuck in open() or read() is let go: the FIFO gets a peer of both
    // kinds for a moment, then none.
    while (outcome.wait_for(10ms) != std::future_status::ready) {
        // Opening read-write and non-blocking gives the FIFO a reader and a writer at once, which
        // frees an open() blocked on either side. Closing after 10 ms leaves no peer, so a blocked
        // read() sees end-of-file. This repeats until the read returns.
        const int peer = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(10ms);
        if (peer >= 0)
            ::close(peer);
    }
    // Checked only after the thread has been freed, so reporting the hang cannot block on the
    // future.
    QVERIFY2(!hung, "waited on the FIFO");
    QCOMPARE(outcome.get(), row.expected);
    ::unlink(fifo.constData());
}

HALVRA_TEST_GUILESS_MAIN(HomeFileReadsTest)
#include "tst_homefilereads.moc"
