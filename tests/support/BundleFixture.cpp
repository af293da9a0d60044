/*
 * Builds small application bundles and SquashFS images for tests. info() renders an Info.plist as
 * UTF-8 XML, writeInfo() places it under Contents, and makeBundle() adds a Resources folder and,
 * for a non-empty script, an executable shell script "run" that CFBundleExecutable names.
 * packImage() runs mksquashfs on a folder and, on failure, logs the tool's merged output.
 * writeFile() creates no folders, so callers make them first.
 */
#include "BundleFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace BundleFixture {

QByteArray info(const Keys &keys, int nesting)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Keys and values are HTML-escaped, so a value holding "<" or "&" stays text rather than
    // markup.
    for (const auto &[key, value] : keys)
        xml += "<key>" + key.toHtmlEscaped().toUtf8() + "</key><string>" +
               value.toHtmlEscaped().toUtf8() + "</string>\n";
    if (nesting > 1) {
        xml += "<key>Nested</key>";
        // The dict counts as the first level: nesting 3 adds "<array><array></array></array>", two
        // more levels.
        xml += QByteArray("<array>").repeated(nesting - 1);
        xml += QByteArray("</array>").repeated(nesting - 1);
        xml += "\n";
    }
    xml += "</dict>\n</plist>\n";
    return xml;
}

void writeInfo(const QString &bundle, const Keys &keys, int nesting)
{
    const QByteArray xml = info(keys, nesting);
    // writeFile() makes no parent folders, so Contents must exist before the plist is written.
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"), xml);
}

void makeBundle(const QString &bundle, const Keys &keys, const QByteArray &script)
{
    Keys all = keys;
    // Appended after the caller's keys, so a caller who also passes CFBundleExecutable gets two
    // such entries.
    if (!script.isEmpty())
        all.append({QStringLiteral("CFBundleExecutable"), QStringLiteral("run")});
    writeInfo(bundle, all);
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    if (script.isEmpty())
        return;
    const QString executable = bundle + QStringLiteral("/Contents/MacOS/run");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    writeFile(executable, "#!/bin/sh\n" + script + "\n");
    // Owner execute is added to the existing permissions so the script can run directly through
    // its shebang line.
    QFile::setPermissions(executable, QFile::permissions(executable) | QFile::ExeOwner);
}

bool packImage(const QString &folder, const QString &imagePath)
{
    // The old image goes first, so a failed run cannot leave an earlier image behind for the test
    // to find.
    QFile::remove(imagePath);
    QProcess process;
    // Standard input from the null device keeps mksquashfs from waiting on input; merged channels
    // put all its output in the warning.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/mksquashfs"),
                  {folder, imagePath, QStringLiteral("-noappend"), QStringLiteral("-quiet"),
                   QStringLiteral("-no-progress")});
    // waitForFinished(-1) waits without a limit; a process that never started also fails here.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        qWarning("mksquashfs: %s", process.readAll().constData());
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace BundleFixture
