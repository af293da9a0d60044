// The data analysis add-in's install as the user waits for it, against the same by hand.
// Tool: from the press of the install button (the model's installOrRepairPlugin: release
// query, download, SHA-256, unpacking into the package cache, copy into WPS's add-in
// folder, registration, second release query) to the success banner, in a process of its
// own that hosts only the model. By hand: curl for the release query and for the archive,
// `openssl dgst -sha256`, `unzip` straight into the destination, one process after another.
// The service is the tests' fake service (HTTPS, its throw-away certificate trusted by
// both sides) in a third process. Packages of 5,000 files of random bytes.
// Prints every round's times and ratio, the min/median/max ratio per size and the main
// thread's longest stall (a timer-lateness probe). Goal: ratio <= 1.2, stall < 50 ms.
// HALVRA_STALL_STACKS=<ms> prints the main thread's stacks in every stall longer than that.
//
//   build/bench/bench_plugin_install_end_to_end [rounds, default 3] [sizes in MB, default 10 50 200]

#include "StallProbe.h"

#include "FakeService.h"
#include "ServicePaths.h"

#include "core/FileLayout.h"
#include "core/OperationTone.h"
#include "model/AuthToolModel.h"
#include "platform/FileSystem.h"
#include "platform/PathMonitor.h"
#include "platform/Sha256.h"
#include "service/NetworkSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int fileCount = 5000;
constexpr int filesPerFolder = 100;
const QString version = QStringLiteral("9.9.9");
const QString archivePath = QStringLiteral("/files/HalvraAnalysis_9.9.9.zip");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
}

// Flushes what earlier rounds left dirty, so that no run pays for another's writes.
void settle(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        ::syncfs(descriptor);
        ::close(descriptor);
    }
}

// A package of `megabytes` MB in 5,000 files of random bytes, zipped.
QString makeArchive(const QString &folder, qint64 megabytes)
{
    const QString staging = folder + QStringLiteral("/staging");
    writeFile(staging + QStringLiteral("/ribbon.xml"), "<customUI/>\n");
    writeFile(staging + QStringLiteral("/app/index.html"), "<!DOCTYPE html>\n");
    writeFile(staging + QStringLiteral("/version.json"), R"({"version":"9.9.9"})");
    QByteArray block(int(megabytes * 1000 * 1000 / fileCount) & ~3, Qt::Uninitialized);
    QRandomGenerator generator(9);
    for (int i = 0; i < fileCount - 3; ++i) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        writeFile(staging +
                      QStringLiteral("/app/assets/%1/file-%2.bin").arg(i / filesPerFolder).arg(i),
                  block);
    }
    const QString archive = folder + QStringLiteral("/HalvraAnalysis_9.9.9.zip");
    run(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")}, staging);
    QDir(staging).removeRecursively();
    return archive;
}

// ---- The service's process -----------------------------------------------------------------

// Serves the release query and the archive until its standard input ends; prints
// "ready <port>" once it listens, after writing its certificate to the file argv[4].
int serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    const QString archive = QString::fromLocal8Bit(argv[2]);
    const QString digest = QString::fromLatin1(argv[3]);
    FakeService service;
    writeFile(QString::fromLocal8Bit(argv[4]), TestCertificate::shared().certificate.toPem());
    const QJsonObject release{{"version", version},
                              {"sha256", digest},
                              {"fileName", QStringLiteral("HalvraAnalysis_9.9.9.zip")},
                              {"downloadUrl", service.url(archivePath).toString()}};
    service.on("GET", servicePaths::pluginRelease, FakeResponse::envelope(release));
    service.on("GET", archivePath, FakeResponse::raw(200, readFile(archive), "application/zip"));
    QTextStream(stdout) << "ready " << service.baseURL().port() << Qt::endl;
    return app.exec();
}

// ---- The tool's process --------------------------------------------------------------------

class SteadyNetwork final : public platform::PathMonitor
{
public:
    void start() override {}
};

// One press of the install button in a fresh model; prints
// "result <seconds> <longest stall ms> <success 0|1>" and the banner.
int flow(int argc, char **argv)
{
    qputenv("HOME", argv[4]);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[3])));
    NetworkSession::shared().setSslConfiguration(trust);
    AuthToolModel model(QUrl(QString::fromLocal8Bit(argv[2])), std::make_unique<SteadyNetwork>());

    bench::StallProbe probe;
    QEventLoop loop;
    bool done = false;
    QElapsedTimer timer;
    probe.start();
    timer.start();
    auto task = [](AuthToolModel *model, bool *done, QEventLoop *loop) -> QCoro::Task<> {
        co_await model->installOrRepairPlugin();
        *done = true;
        loop->quit();
    }(&model, &done, &loop);
    if (!done)
        loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    probe.stop();
    const bool success = model.operationTone() == OperationTone::success;
    out << "result " << seconds << ' ' << probe.longestStallMs() << ' ' << int(success) << '\n'
        << model.operationMessage() << '\n';
    return success ? 0 : 1;
}

// ---- The driver ----------------------------------------------------------------------------

struct Round
{
    double tool = 0;
    double byHand = 0;
    double stallMs = 0;
};

double byHand(const QString &base, const QString &certificate, const QString &folder,
              const QString &digest)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/downloads"));
    const QString archive = folder + QStringLiteral("/downloads/HalvraAnalysis_9.9.9.zip");
    const QString destination = folder + QStringLiteral("/addins/HalvraAnalysis_9.9.9");
    QDir().mkpath(folder + QStringLiteral("/addins"));
    settle(folder);
    QElapsedTimer timer;
    timer.start();
    run(QStringLiteral("curl"),
        {QStringLiteral("-sf"), QStringLiteral("--cacert"), certificate, QStringLiteral("-o"),
         folder + QStringLiteral("/release.json"),
         base + servicePaths::pluginRelease + QStringLiteral("?platform=macos&channel=stable")});
    run(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("--cacert"), certificate,
                                 QStringLiteral("-o"), archive, base + archivePath});
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), archive});
    openssl.waitForFinished(-1);
    if (openssl.readAllStandardOutput().left(64) != digest.toLatin1())
        qFatal("the by-hand download does not match its digest");
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), destination});
    return double(timer.nsecsElapsed()) / 1e9;
}

Round tool(const QString &base, const QString &certificate, const QString &home)
{
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    settle(home);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--flow"), base, certificate, home});
    process.waitForFinished(-1);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    const QList<QByteArray> fields = lines.value(0).split(' ');
    if (process.exitCode() != 0 || fields.size() != 4 || fields[0] != "result")
        qFatal("the tool's install failed: %s", lines.value(1).constData());
    return Round{fields[1].toDouble(), 0, fields[2].toDouble()};
}

QString figures(std::vector<double> values, int precision)
{
    std::sort(values.begin(), values.end());
    return QString::number(values.front(), 'f', precision) + u'/' +
           QString::number(values[values.size() / 2], 'f', precision) + u'/' +
           QString::number(values.back(), 'f', precision);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);
    if (argc >= 5 && qstrcmp(argv[1], "--flow") == 0)
        return flow(argc, argv);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    std::vector<qint64> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toLongLong());
    if (sizes.empty())
        sizes = {10, 50, 200};

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-install-e2e-XXXXXX"));
    const QString certificate = work.filePath(QStringLiteral("service.pem"));
    out << "5,000 files of random bytes per package; " << rounds
        << " rounds per size, alternating which side goes first\n";
    for (const qint64 megabytes : sizes) {
        const QString archive = makeArchive(work.path(), megabytes);
        const QString digest = platform::sha256File(archive);
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--serve"), archive, digest, certificate});
        if (!server.waitForReadyRead(60000))
            qFatal("the service did not start");
        const QByteArray ready = server.readLine().trimmed();
        const QString base = QStringLiteral("https://127.0.0.1:") +
                             QString::fromLatin1(ready.mid(qstrlen("ready ")));
        // The service's first large answer is slower than the later ones: not measured.
        run(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("--cacert"),
                                     certificate, QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                     base + archivePath});

        std::vector<double> ratios;
        std::vector<double> tools;
        std::vector<double> hands;
        double worstStall = 0;
        for (int round = 0; round < rounds; ++round) {
            Round result;
            const auto measureByHand = [&] {
                result.byHand = byHand(base, certificate, work.filePath(QStringLiteral("hand")),
                                       digest);
            };
            const auto measureTool = [&] {
                const double byHandSeconds = result.byHand;
                result = tool(base, certificate, work.filePath(QStringLiteral("home")));
                result.byHand = byHandSeconds;
            };
            if (round % 2 == 0) {
                measureByHand();
                measureTool();
            } else {
                measureTool();
                measureByHand();
            }
            ratios.push_back(result.tool / result.byHand);
            tools.push_back(result.tool);
            hands.push_back(result.byHand);
            worstStall = std::max(worstStall, result.stallMs);
            out << megabytes << " MB round " << round + 1 << ": tool "
                << QString::number(result.tool, 'f', 3) << " s, by hand "
                << QString::number(result.byHand, 'f', 3) << " s, ratio "
                << QString::number(result.tool / result.byHand, 'f', 2) << ", longest stall "
                << QString::number(result.stallMs, 'f', 1) << " ms" << Qt::endl;
        }
        out << megabytes << " MB (archive " << QString::number(double(QFileInfo(archive).size()) / 1e6, 'f', 1)
            << " MB), min/median/max: tool " << figures(tools, 3) << " s, by hand "
            << figures(hands, 3) << " s, ratio " << figures(ratios, 2)
            << " (goal <= 1.20); worst stall " << QString::number(worstStall, 'f', 1)
            << " ms (goal < 50)" << Qt::endl;
        server.closeWriteChannel();
        server.waitForFinished(5000);
        QFile::remove(archive);
    }
    return 0;
}
