/*
 * Keeps the one manager session on disk at managerSessionURL(), with no state held between calls.
 * read() parses and validates the file through ManagerSessionRecord::fromStored and deletes the
 * file when that fails. storedToken() only pulls out the token and turns every failure into
 * nothing. write() creates the support folder, then replaces the file atomically with mode 0600,
 * and remove() unlinks it.
 */
#include "service/ManagerSessionStore.h"

#include "core/FileLayout.h"
#include "core/JsonValues.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace ManagerSessionStore {

std::optional<ManagerSessionRecord> read()
{
    const QString path = managerSessionURL();
    // A dangling symlink counts as a file here, so the read below fails and the link is removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return std::nullopt;
    try {
        return ManagerSessionRecord::fromStored(dictionaryFromJSON(platform::readWholeFile(path)));
    } catch (...) {
        // The bad file is deleted before rethrowing, so the next read() finds no file and returns
        // nothing instead of failing again.
        QFile::remove(path);
        throw;
    }
}

std::optional<QString> storedToken()
{
    try {
        const QJsonObject stored = dictionaryFromJSON(platform::readWholeFile(managerSessionURL()));
        const auto token = stringValue(stored.value(QLatin1String("token")));
        if (!token || token->isEmpty())
            return std::nullopt;
        return token;
    } catch (...) {
        return std::nullopt;
    }
}

void write(const ManagerSessionRecord &record)
{
    const QString folder = managerSupportDir();
    // When mkpath leaves errno at zero, EIO is thrown instead, so the error never carries code 0.
    if (!QDir().mkpath(folder))
        throw PlatformError::fromErrno(errno ? errno : EIO, folder);
    const QByteArray bytes = QJsonDocument(record.dictionary()).toJson(QJsonDocument::Compact);
    platform::writeFileAtomically(managerSessionURL(), bytes, 0600);
}

void remove()
{
    const QByteArray path = QFile::encodeName(managerSessionURL());
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw PlatformError::fromErrno(errno, managerSessionURL());
}

} // namespace ManagerSessionStore
