#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Offline analysis packages as zip archives, made by the tests themselves.
namespace OfflinePackageFixtures {

// A package's files as the test lays them out before zipping: paths relative to the
// archive's top level, symbolic links (path -> target), files added after those in a
// second pass (so their folder may be a link of the archive), empty folders, and
// same-length byte patches of the finished archive for entry names that no file system
// would hand to the zip tool; with `zip64`, zip64 records throughout.
struct Fixture
{
    QMap<QString, QByteArray> files;
    QMap<QString, QString> links;
    QMap<QString, QByteArray> appended;
    QList<QPair<QByteArray, QByteArray>> patches;
    QStringList folders = {};
    bool zip64 = false;
};

inline QByteArray versionJson(const QString &productCode, const QString &version)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("productCode"), productCode},
                                     {QStringLiteral("version"), version}})
        .toJson();
}

inline QByteArray indexFor(const QString &version)
{
    return "<!doctype html><h1>offline " + version.toUtf8() + "</h1>\n";
}

// A complete package of `version`, at the top level or below `folder`.
inline Fixture package(const QString &version, const QString &folder = {})
{
    const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
    Fixture fixture;
    fixture.files[prefix + QStringLiteral("index.html")] = indexFor(version);
    fixture.files[prefix + QStringLiteral("encrypted.js")] = "var sealed = 1;\n";
    fixture.files[prefix + QStringLiteral("version.json")] =
        versionJson(QStringLiteral("drg_dip_offline_analysis"), version);
    fixture.files[prefix + QStringLiteral("assets/app-") + version + QStringLiteral(".css")] =
        "body{}\n";
    return fixture;
}

inline Fixture with(Fixture fixture, const QString &path, const QByteArray &content)
{
    fixture.files[path] = content;
    return fixture;
}

inline Fixture without(Fixture fixture, const QString &path)
{
    fixture.files.remove(path);
    return fixture;
}

inline Fixture withLink(Fixture fixture, const QString &path, const QString &target)
{
    fixture.links[path] = target;
    return fixture;
}

// A file entry added after the links, as a hostile archive may order them.
inline Fixture withAppended(Fixture fixture, const QString &path, const QByteArray &content)
{
    fixture.appended[path] = content;
    return fixture;
}

inline Fixture withFolder(Fixture fixture, const QString &path)
{
    fixture.folders.append(path);
    return fixture;
}

inline Fixture inZip64(Fixture fixture)
{
    fixture.zip64 = true;
    return fixture;
}

inline Fixture patched(Fixture fixture, const QByteArray &from, const QByteArray &to)
{
    Q_ASSERT(from.size() == to.size());
    fixture.patches.append({from, to});
    return fixture;
}

inline void writeFixtureFiles(const QTemporaryDir &tree, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = tree.filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            qFatal("cannot write fixture file");
    }
}

// Adds the tree's content to the archive (links stored as links).
inline void zipInto(const QString &archive, const QTemporaryDir &tree, bool zip64 = false)
{
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"),
                          archive, QStringLiteral(".")};
    if (zip64)
        arguments.append(QStringLiteral("-fz"));
    zip.start(QStringLiteral("/usr/bin/zip"), arguments);
    if (!zip.waitForFinished(60000) || zip.exitCode() != 0)
        qFatal("zip failed: %s", zip.readAllStandardError().constData());
}

// The archive made by the system's zip tool (links stored as links).
inline QByteArray zipOf(const Fixture &fixture)
{
    QTemporaryDir tree;
    writeFixtureFiles(tree, fixture.files);
    for (auto it = fixture.links.cbegin(); it != fixture.links.cend(); ++it) {
        const QString path = tree.filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        if (!QFile::link(it.value(), path))
            qFatal("cannot make fixture link");
    }
    for (const QString &folder : fixture.folders)
        QDir().mkpath(tree.filePath(folder));
    QTemporaryDir out;
    const QString archive = out.filePath(QStringLiteral("package.zip"));
    zipInto(archive, tree, fixture.zip64);
    if (!fixture.appended.isEmpty()) {
        QTemporaryDir second;
        writeFixtureFiles(second, fixture.appended);
        zipInto(archive, second, fixture.zip64);
    }
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no archive");
    QByteArray bytes = file.readAll();
    for (const auto &[from, to] : fixture.patches) {
        if (!bytes.contains(from))
            qFatal("patch target missing");
        bytes.replace(from, to);
    }
    return bytes;
}

inline QString hexDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace OfflinePackageFixtures
