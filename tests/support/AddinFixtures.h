#pragma once

#include "addins/PluginInstaller.h"
#include "core/AuthToolError.h"
#include "core/FileLayout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// Files of WPS's add-in folder for the installer tests, all under the temporary $HOME.
namespace AddinFixtures {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString publishXml()
{
    return addonDir() + QStringLiteral("/publish.xml");
}

inline QString authAddinJson()
{
    return addonDir() + QStringLiteral("/authaddin.json");
}

// A fresh, empty WPS folder (its parents stay).
inline void clearAddonDir()
{
    QDir(addonDir()).removeRecursively();
}

// The data analysis add-in's record in authaddin.json; empty when there is none.
inline QJsonObject dataAnalysisRecord()
{
    return QJsonDocument::fromJson(readFile(authAddinJson()))
        .object()
        .value(u"et")
        .toObject()
        .value(PluginInstaller::registrationKey())
        .toObject();
}

// The backup copies made beside `path`.
inline QStringList backupsOf(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".bak.*")}, QDir::Files | QDir::Hidden,
                   QDir::Name);
}

// The error text of a call that must throw AuthToolError; empty when it did not.
inline QString authToolErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AuthToolError &error) {
        return error.text();
    }
    return {};
}

inline bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// Folders squatting on the backup names of `path` for the next few seconds, so that no
// backup copy of it can be written meanwhile.
inline bool blockBackups(const QString &path)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -1; second < 10; ++second) {
        const QString name = path + QStringLiteral(".bak.") +
                             now.addSecs(second).toString(QStringLiteral("yyyyMMddHHmmss"));
        if (!QDir().mkpath(name + QStringLiteral("/inside")))
            return false;
    }
    return true;
}

// Puts something unreadable in place of the file at `path`: "folder", "fifo" or "mode 000".
inline bool makeUnreadable(const QString &path, const QString &kind, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (kind == u"folder")
        return QDir().mkpath(path + QStringLiteral("/inside"));
    if (kind == u"fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    return writeFile(path, bytes) && QFile::setPermissions(path, {});
}

// `open` levels of elements (or arrays) opened inside one another, then closed.
inline QByteArray nested(int levels, const QByteArray &open, const QByteArray &close)
{
    return open.repeated(levels) + close.repeated(levels);
}

} // namespace AddinFixtures

namespace AddinFixtures {

// The grouping add-in's stand-in files as the repository carries them.
inline QString groupingResources()
{
    return QStringLiteral(HALVRA_TEST_SOURCE_DIR "/../resources/bundle/wps-grouping-plugin");
}

// A small add-in package: the two required entries and a few files beside them.
inline bool makeSmallPackage(const QString &root)
{
    return writeFile(root + QStringLiteral("/ribbon.xml"), "<customUI/>\n") &&
           writeFile(root + QStringLiteral("/app/index.html"), "<!DOCTYPE html>\n") &&
           writeFile(root + QStringLiteral("/app/js/main.js"), "console.log(1);\n");
}

} // namespace AddinFixtures
