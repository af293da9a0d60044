/*
 * Builds a ditto command: -x extracts and -k reads the archive as zip into the folder.
 */
#include "platform/SystemTools.h"

namespace platform::SystemTools {

Command zipExtraction(const QString &archive, const QString &folder)
{
    return {QStringLiteral("/usr/bin/ditto"),
            {QStringLiteral("-x"), QStringLiteral("-k"), archive, folder}};
}

} // namespace platform::SystemTools
