#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

inline const QString diskImageErrorDomain = QStringLiteral("diskimage");

// Runs a system tool and returns its output; throws when it cannot start or fails.
using ToolRunner = std::function<QByteArray(const QString &program, const QStringList &arguments)>;

// Read-only disk images. On Linux an image is a SquashFS file: "attach" vets its entry list,
// unpacks it into a private folder "<image name>.volume" (0700) beside the image and vets the
// unpacked tree again; "detach" removes that folder.
namespace DiskImage {

// The mount point of the attached image. Failures of the tool come from `run` unchanged; an
// image whose content is refused (an entry other than a folder, file or link, a name leaving
// the image, a link that is absolute or leads outside it) throws PlatformError of
// diskImageErrorDomain, and nothing is left behind.
QString attach(const QString &imagePath, const ToolRunner &run);
// Unmounts what attach() returned. Throws PlatformError.
void detach(const QString &mountPoint, const ToolRunner &run);

} // namespace DiskImage

} // namespace platform
