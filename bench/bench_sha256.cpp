// Hashes one large file with platform::sha256File and with `openssl dgst -sha256` in the
// same run and prints the ratio. Goal: within 1.1x of openssl.
//
//   build/bench/bench_sha256 [size in MiB, default 512]

#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // A non-numeric argument converts to 0, which leaves an empty payload for both sides to hash.
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("payload.bin"));
    {
        // The scope closes the QFile, writing out its buffered bytes, before either side reads the
        // file.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the payload");
        // Each 1 MiB block is refilled with 262,144 fresh random words, so the payload never
        // repeats itself.
        QByteArray block(1 << 20, Qt::Uninitialized);
        auto *generator = QRandomGenerator::global();
        for (qint64 i = 0; i < mebibytes; ++i) {
            generator->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                 block.size() / int(sizeof(quint32)));
            file.write(block);
        }
    }

    QString ours;
    QString theirs;
    // Starting at 1e9 s lets the first measured time replace these values through std::min.
    double oursBest = 1e9;
    double theirsBest = 1e9;
    // Best of three each, alternating, so both see the same warm page cache.
    for (int round = 0; round < 3; ++round) {
        oursBest = std::min(oursBest, secondsOf([&] { ours = platform::sha256File(path); }));
        theirsBest = std::min(
            theirsBest, secondsOf([&] {
                QProcess openssl;
                openssl.start(QStringLiteral("openssl"),
                              {QStringLiteral("dgst"), QStringLiteral("-sha256"),
                               QStringLiteral("-r"), path});
                openssl.waitForFinished(-1);
                // With -r, openssl prints the hex digest, a space and then the file name, so the
                // text before the first space is the digest.
                theirs = QString::fromLatin1(openssl.readAllStandardOutput()).section(u' ', 0, 0);
            }));
    }

    out << "file: " << mebibytes << " MiB\n";
    out << "platform::sha256File: " << oursBest << " s (" << ours << ")\n";
    out << "openssl dgst -sha256: " << theirsBest << " s (" << theirs << ")\n";
    out << "ratio (ours / openssl): " << oursBest / theirsBest << " (goal <= 1.1)\n";
    // A mismatch makes the timing meaningless, so the process exits with 1 even after printing the
    // ratio.
    if (ours != theirs) {
        out << "DIGESTS DIFFER\n";
        return 1;
    }
    return 0;
}
