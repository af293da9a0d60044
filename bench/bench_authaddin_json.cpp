// The data analysis add-in's rewrite of an authaddin.json that holds 80,000 records of
// other add-ins (read, one record changed, written with its backup copy), against
// QJsonDocument's parse and indented serialisation of the same file, written out; each
// side in a process of its own, timed end to end, in alternating order. QJsonDocument
// reads numbers as doubles, so it is only the yardstick. Goal: within 2x.
//
//   build/bench/bench_authaddin_json [rounds, default 5] [records, default 80000]

#include "addins/PluginInstaller.h"
#include "core/FileLayout.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Builds the file the benchmark rewrites: an "et" object whose records are keyed by the first 32
// hex digits of the SHA-256 of their index, followed by a namelist joining those keys. Each
// record's size, 12345678901234567890, lies beyond 2^53 and beyond a signed 64-bit integer, so a
// double cannot hold it exactly.
QByteArray registrationFile(int records)
{
    QByteArray json = "{\n    \"et\": {\n";
    QByteArray names;
    for (int i = 0; i < records; ++i) {
        const QByteArray key =
            QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256)
                .toHex()
                .left(32);
        const QByteArray path = "/Users/someone/Library/Containers/com.example.wps/Data/"
                                "Library/Application Support/addons/Addin" +
                                QByteArray::number(i) + "_1.0." + QByteArray::number(i % 97);
        json += "        \"" + key + "\": {\n            \"enable\": true,\n"
                "            \"isload\": " + (i % 3 ? "true" : "false") + ",\n"
                "            \"md5\": \"" +
                QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex() +
                "\",\n            \"mode\": 1,\n            \"name\": \"Addin" +
                QByteArray::number(i) + "\",\n            \"path\": \"" + path +
                "\",\n            \"size\": 12345678901234567890\n        },\n";
        // No separator goes before the first key, so three records give "k0;k1;k2".
        names += (i ? ";" : "") + key;
    }
    json += "        \"namelist\": \"" + names + "\"\n    },\n    \"wpp\": {}\n}\n";
    return json;
}

// Truncates, so a shorter output never keeps bytes of an earlier, longer file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Times a whole child process, start-up and exit included, so both sides pay the same process
// costs; the child's exit code is ignored.
double secondsOf(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QCoreApplication::applicationFilePath(), arguments);
    return double(timer.nsecsElapsed()) / 1e9;
}

// One side, in this process: the installer's rewrite under $HOME.
int runOurs()
{
    // The child inherits the HOME that main() set, so the add-in folder it rewrites is the
    // temporary one.
    PluginInstaller::updateAuthAddinJson(true, addonDir() + QStringLiteral("/HalvraAnalysis_2.0.0"));
    return 0;
}

// The other side: parse, serialise indented, write.
int runYardstick(const QString &input, const QString &output)
{
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return writeFile(output, document.toJson(QJsonDocument::Indented)) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Children run this executable again with --ours or --yardstick and return before any
    // QCoreApplication or setup is created.
    if (argc == 2 && QByteArray(argv[1]) == "--ours")
        return runOurs();
    if (argc == 4 && QByteArray(argv[1]) == "--yardstick")
        return runYardstick(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    // Arguments below 1, or ones that do not parse, become 1.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int records = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 80000;
    QTextStream out(stdout);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/bench-authaddin-XXXXXX"));
    // Set before addonDir() is called below and before any child starts, so both resolve inside
    // the temporary folder.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QByteArray original = registrationFile(records);
    const QString file = addonDir() + QStringLiteral("/authaddin.json");
    const QString copy = home.filePath(QStringLiteral("yardstick.json"));

    std::vector<double> ratios;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < rounds; ++round) {
        // A fresh file and no backups of earlier rounds.
        QDir(addonDir()).removeRecursively();
        if (!writeFile(file, original)) {
            out << "cannot write the file\n";
            return 1;
        }
        const auto mine = [&] { ours.push_back(secondsOf({QStringLiteral("--ours")})); };
        const auto yardstick = [&] {
            theirs.push_back(secondsOf({QStringLiteral("--yardstick"), file, copy}));
        };
        // Even rounds run ours first and odd rounds run the yardstick first, so a warm cache or a
        // busy moment favours neither side.
        if (round % 2 == 0) {
            mine();
            yardstick();
        } else {
            yardstick();
            mine();
        }
        // Each ratio pairs the two runs of the same round, so the ratios are sorted on their own,
        // apart from the lists of times.
        ratios.push_back(ours.back() / theirs.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const auto ms = [](double seconds) { return QString::number(seconds * 1000, 'f', 0); };
    out << "authaddin.json: " << records << " records, " << original.size() / 1000
        << " KB; rounds: " << rounds << "\n";
    // size()/2 is the upper median: index 2 both for 5 rounds and for 4.
    out << "ours (min/median/max):       " << ms(ours.front()) << " / "
        << ms(ours[ours.size() / 2]) << " / " << ms(ours.back()) << " ms\n";
    out << "QJsonDocument (min/med/max): " << ms(theirs.front()) << " / "
        << ms(theirs[theirs.size() / 2]) << " / " << ms(theirs.back()) << " ms\n";
    out << "ratio (min/median/max):      " << QString::number(ratios.front(), 'f', 2) << " / "
        << QString::number(ratios[ratios.size() / 2], 'f', 2) << " / "
        << QString::number(ratios.back(), 'f', 2) << " (goal <= 2.00)\n";
    return 0;
}
