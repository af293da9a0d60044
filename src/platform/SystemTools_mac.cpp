#include "platform/SystemTools.h"

namespace platform::SystemTools {

Command zipListing(const QString &archive)
{
    return {QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive}};
}

Command zipExtraction(const QString &archive, const QString &folder)
{
    return {QStringLiteral("/usr/bin/ditto"),
            {QStringLiteral("-x"), QStringLiteral("-k"), archive, folder}};
}

} // namespace platform::SystemTools
