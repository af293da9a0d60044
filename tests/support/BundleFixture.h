#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Small application bundles and update disk images built by the tests.
namespace BundleFixture {

using Keys = QList<QPair<QString, QString>>;

// An Info.plist: a dictionary of these string keys and, when `nesting` is above 1, one more
// key whose value holds arrays within arrays, so that the document nests `nesting` levels.
QByteArray info(const Keys &keys, int nesting = 1);
// Writes Contents/Info.plist of the bundle at `bundle` with these string keys.
void writeInfo(const QString &bundle, const Keys &keys, int nesting = 1);
// A bundle with an Info.plist and, when `script` is not empty, an executable shell script
// Contents/MacOS/run named by CFBundleExecutable.
void makeBundle(const QString &bundle, const Keys &keys, const QByteArray &script = {});
// Packs a folder into a SquashFS image with mksquashfs; false when that failed.
bool packImage(const QString &folder, const QString &imagePath);
QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace BundleFixture
