#include "core/ParallelTreeCopy.h"

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct Item
{
    QString source;
    QString target;
    bool inNewFolder = false; // its folder was made by this copy: nothing can be in its place
};

// Items a worker takes at a time: neighbours mostly share a folder, so workers seldom
// wait for the same folder's lock.
constexpr size_t batchSize = 16;
// Enough to overlap the file system's waits; more would only queue on the same folders.
constexpr unsigned maxWorkers = 4;

QString decodedPath(const fs::path &path)
{
    return QFile::decodeName(path.c_str());
}

void copyOne(const Item &item)
{
    if (!item.inNewFolder && platform::entryExists(item.target))
        platform::removeEntry(item.target);
    platform::copyItem(item.source, item.target);
}

// Makes the folders as the walk meets them and returns every other entry to copy.
std::vector<Item> walk(const QString &from, const QString &to)
{
    const fs::path source(QFile::encodeName(from).toStdString());
    const fs::path destination(QFile::encodeName(to).toStdString());
    std::vector<Item> items;
    // Source folders whose targets this walk made, so need no look for what is there.
    std::unordered_set<fs::path::string_type> made;
    std::error_code error;
    fs::recursive_directory_iterator it(source, error); // never descends through a link
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const QString target = decodedPath(destination / it->path().lexically_relative(source));
        const fs::file_status status = it->symlink_status(error);
        if (error)
            throw PlatformError::fromErrno(error.value(), decodedPath(it->path()));
        const bool inNewFolder = made.contains(it->path().parent_path().native());
        if (!fs::is_directory(status)) {
            items.push_back({decodedPath(it->path()), target, inNewFolder});
            continue;
        }
        if (inNewFolder) {
            // Fails on anything that took its place meanwhile, a link included.
            if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0)
                throw PlatformError::fromErrno(errno, target);
            made.insert(it->path().native());
        } else if (!platform::isRealDirectory(target)) {
            platform::removeEntry(target);
            platform::createDirectories(target);
            made.insert(it->path().native());
        }
    }
    if (error)
        throw PlatformError::fromErrno(error.value(), from);
    return items;
}

} // namespace

void copyTreeInParallel(const QString &from, const QString &to,
                        const std::function<void()> &afterItem)
{
    // A link where the destination should be would lead the copy elsewhere.
    if (!platform::isRealDirectory(to))
        throw PlatformError::fromErrno(ENOTDIR, to);
    const std::vector<Item> items = walk(from, to);

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto work = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const size_t begin = next.fetch_add(batchSize);
            if (begin >= items.size())
                return;
            const size_t end = std::min(begin + batchSize, items.size());
            for (size_t i = begin; i < end && !failed.load(std::memory_order_relaxed); ++i) {
                try {
                    copyOne(items[i]);
                    if (afterItem)
                        afterItem();
                } catch (...) {
                    const std::lock_guard lock(mutex);
                    if (!failure)
                        failure = std::current_exception();
                    failed = true;
                }
            }
        }
    };

    const size_t batches = (items.size() + batchSize - 1) / batchSize;
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const auto workers = unsigned(std::min<size_t>(std::min(cores, maxWorkers), batches));
    // Joined on every way out: a helper still running when an error unwinds this frame
    // would end the process.
    std::vector<std::jthread> helpers;
    helpers.reserve(workers);
    for (unsigned i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer helpers only make it slower
        }
    }
    work(); // the calling thread copies too
    for (std::jthread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}
