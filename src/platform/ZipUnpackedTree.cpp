#include "platform/ZipListing.h"

#include "platform/SideBySide.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What unzip wrote, looked at entry by entry against the vetted listing.
namespace platform::ZipListing {
namespace {

#ifdef O_PATH
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A folder and the folders on the way to it from a root, each opened from the one above
// without following a link, so that a link or a file on the way fails to open.
class FolderChain final
{
public:
    explicit FolderChain(const QString &root)
    {
        const int descriptor = ::open(QFile::encodeName(root).constData(), folderFlags);
        if (descriptor >= 0)
            m_folders.push_back({{}, descriptor});
    }
    ~FolderChain()
    {
        for (const Folder &folder : m_folders)
            ::close(folder.descriptor);
    }
    Q_DISABLE_COPY_MOVE(FolderChain)

    // The folder at `path` below the root (the root itself when empty), opened; -1 when it
    // is no folder reached without a link.
    int open(QByteArrayView path)
    {
        if (m_folders.empty())
            return -1;
        while (m_folders.size() > 1 && !leadsTo(m_folders.back().path, path)) {
            ::close(m_folders.back().descriptor);
            m_folders.pop_back();
        }
        while (m_folders.back().path.size() < path.size()) {
            const QByteArray &above = m_folders.back().path;
            const qsizetype from = above.isEmpty() ? 0 : above.size() + 1;
            qsizetype end = path.indexOf('/', from);
            if (end < 0)
                end = path.size();
            const QByteArray name = path.sliced(from, end - from).toByteArray();
            const int descriptor =
                ::openat(m_folders.back().descriptor, name.constData(), folderFlags | O_NOFOLLOW);
            if (descriptor < 0)
                return -1;
            m_folders.push_back({path.first(end).toByteArray(), descriptor});
        }
        return m_folders.back().descriptor;
    }

private:
    static bool leadsTo(const QByteArray &folder, QByteArrayView path)
    {
        return path.startsWith(folder) &&
               (path.size() == folder.size() || path[folder.size()] == '/');
    }

    struct Folder
    {
        QByteArray path;
        int descriptor;
    };
    std::vector<Folder> m_folders;
};

// An entry to look at, by its folder and its name there.
struct PlacedEntry
{
    QByteArrayView folder; // empty for the top
    const char *name;      // ends the entry's path
    const Entry *entry;
};

// Whether the entries, in the order of their folders, are on disk what they are listed as.
// Each is looked at from its folder, opened once for all of its entries: a walk of the
// whole path for each would cost more than the look itself.
bool matchesListing(const QString &root, const PlacedEntry *begin, const PlacedEntry *end)
{
    FolderChain chain(root);
    for (const PlacedEntry *at = begin; at != end; ++at) {
        const int folder = chain.open(at->folder);
        struct stat info;
        if (folder < 0 || ::fstatat(folder, at->name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        const Entry &entry = *at->entry;
        // A name ending in "/" makes a folder, whatever its mode says.
        const bool matches = entry.name.endsWith('/') ? S_ISDIR(info.st_mode)
                             : entry.kind == Entry::Kind::link
                                 ? S_ISLNK(info.st_mode)
                                 : S_ISREG(info.st_mode) && info.st_size == entry.size;
        if (!matches)
            return false;
    }
    return true;
}

// Whether each of the folders (paths below the root, "" for the root itself, in sorted
// order) holds nothing but what `named` names: unzip writes what its own directory holds,
// and a name it changed (a control character dropped) is no entry of the listing.
bool holdsOnlyNamed(const QString &root, const QByteArray *begin, const QByteArray *end,
                    const QSet<QByteArray> &named)
{
    FolderChain chain(root);
    QByteArray path;
    for (const QByteArray *folder = begin; folder != end; ++folder) {
        const int descriptor = chain.open(*folder);
        const int listing = descriptor < 0
                                ? -1
                                : ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *const dir = listing < 0 ? nullptr : ::fdopendir(listing);
        if (!dir) {
            if (listing >= 0)
                ::close(listing);
            return false;
        }
        const auto closing = qScopeGuard([dir] { ::closedir(dir); });
        path = folder->isEmpty() ? QByteArray() : *folder + '/';
        const qsizetype prefix = path.size();
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            path.truncate(prefix);
            path += name;
            if (!named.contains(path))
                return false;
        }
        if (errno != 0)
            return false;
    }
    return true;
}

} // namespace

bool isUnpackedAsListed(const QList<Entry> &entries, const QString &folder,
                        const QByteArray &skippedFolder)
{
    const QByteArray skipped = skippedFolder.isEmpty() ? QByteArray() : skippedFolder + '/';
    std::vector<PlacedEntry> placed;
    placed.reserve(size_t(entries.size()));
    for (const Entry &entry : entries) {
        if (!skipped.isEmpty() && entry.name.startsWith(skipped))
            continue;
        if (entry.path.isEmpty())
            return false;
        const qsizetype slash = entry.path.lastIndexOf('/');
        placed.push_back({QByteArrayView(entry.path).first(std::max<qsizetype>(slash, 0)),
                          entry.path.constData() + slash + 1, &entry});
    }
    // The entries of one folder together.
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedEntry &a, const PlacedEntry &b) {
        return a.folder < b.folder;
    });
    // What the listing names: its entries and every folder on their way, which many sound
    // archives do not list. Of those, the folders are listed too.
    QSet<QByteArray> named;
    named.reserve(placed.size());
    std::vector<QByteArray> folders{QByteArray()};
    for (const PlacedEntry &at : placed) {
        const QByteArray &path = at.entry->path;
        if (path == ".")
            continue;
        if (at.entry->name.endsWith('/'))
            folders.push_back(path);
        named.insert(path);
        for (qsizetype slash = path.lastIndexOf('/'); slash > 0;
             slash = path.lastIndexOf('/', slash - 1)) {
            const QByteArray above = path.first(slash);
            if (named.contains(above))
                break;
            named.insert(above);
            folders.push_back(above);
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

    const PlacedEntry *const begin = placed.data();
    const PlacedEntry *const end = begin + placed.size();
    const QByteArray *const firstFolder = folders.data();
    const QByteArray *const lastFolder = firstFolder + folders.size();
    if (qsizetype(placed.size()) < minCallsToShare)
        return matchesListing(folder, begin, end) &&
               holdsOnlyNamed(folder, firstFolder, lastFolder, named);
    // A look each is a system call that costs more than the work around it.
    const PlacedEntry *const middle = begin + placed.size() / 2;
    const QByteArray *const middleFolder = firstFolder + folders.size() / 2;
    bool firstMatches = false;
    bool secondMatches = false;
    runSideBySide(
        [&] {
            firstMatches = matchesListing(folder, begin, middle) &&
                           holdsOnlyNamed(folder, firstFolder, middleFolder, named);
        },
        [&] {
            secondMatches = matchesListing(folder, middle, end) &&
                            holdsOnlyNamed(folder, middleFolder, lastFolder, named);
        });
    return firstMatches && secondMatches;
}

} // namespace platform::ZipListing
