/*
 * Builds an unzip command: -q quiet, -x excludes every path under __MACOSX/, -d names the target
 * folder.
 */
#include "platform/SystemTools.h"

namespace platform::SystemTools {

Command zipExtraction(const QString &archive, const QString &folder)
{
    return {QStringLiteral("/usr/bin/unzip"),
            {QStringLiteral("-q"), archive, QStringLiteral("-x"), QStringLiteral("__MACOSX/*"),
             QStringLiteral("-d"), folder}};
}

} // namespace platform::SystemTools
