#pragma once

#include <QString>
#include <QStringList>

// The system tools that the installers run as child processes, named per platform.
namespace platform::SystemTools {

struct Command final
{
    QString executable;
    QStringList arguments;
};

// Unpacks a zip archive into an existing folder. Symbolic links stay links, so that the
// caller can vet the unpacked tree; a file manager's "__MACOSX" companion folder is left
// out. Exits with a status other than 0 and a diagnostic when the archive cannot be read.
Command zipExtraction(const QString &archive, const QString &folder);

} // namespace platform::SystemTools
