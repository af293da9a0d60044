#include "platform/ZipListing.h"

#include "platform/SideBySide.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUtf8StringView>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ZipListing {
namespace {

// Mode, version, system, size, text/binary flags, method, date and time stand before the
// name; the name follows the time after exactly one blank, so its own blanks stay.
constexpr int fieldsBeforeName = 7;
// unzip takes no longer name.
constexpr qsizetype maxPathSize = 4096;

// Whether the lister may have printed a control character where a name shows "^" and the
// next character: it writes one as "^" and the character 64 places up ("^A", "^?").
bool mayStandForControl(const QByteArray &name, qsizetype caret)
{
    if (caret + 1 >= name.size())
        return false;
    const char next = name[caret + 1];
    return (next >= '@' && next <= '_') || next == '?';
}

// What a backslash in a name is to unzip: part of the name from a Unix system, and from
// DOS where the name also holds a "/"; a separator in any other name from DOS (unless it
// ends the name, which makes a folder the lister shows as a file); from any other system
// it cannot be told here.
enum class Backslash { inName, separator, unknown };

Backslash backslashIn(const QByteArray &name, const QByteArray &system)
{
    if (system == "unx" || (system == "fat" && name.contains('/')))
        return Backslash::inName;
    if (system == "fat" && !name.endsWith('\\'))
        return Backslash::separator;
    return Backslash::unknown;
}

// The path unzip writes for a name, as its Unix port maps it: empty and "." components
// left out, a last component's ";<digits>" (a version number of another system) dropped;
// "." for the unpacking folder itself. Empty when it cannot be told: unzip drops control
// characters, which the lister prints as "^" and a letter, and it may read a backslash as
// a separator.
QByteArray unpackedPath(const QByteArray &stored, bool listed, Backslash backslash)
{
    const QByteArray name = backslash == Backslash::separator
                                ? QByteArray(stored).replace('\\', '/')
                                : stored;
    if (name.size() >= maxPathSize)
        return {};
    bool asStored = true;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char c = name[at];
        const auto byte = uchar(c);
        if (byte < 0x20 || byte == 0x7f || byte == 0xff ||
            (listed && c == '^' && mayStandForControl(name, at)) ||
            (backslash == Backslash::unknown && c == '\\'))
            return {};
        if (c == ';' || ((at == 0 || name[at - 1] == '/') && (c == '/' || c == '.')))
            asStored = false;
    }
    // Most names: nothing to drop.
    if (asStored)
        return name.endsWith('/') ? name.chopped(1) : name;
    QByteArray path;
    path.reserve(name.size());
    for (qsizetype start = 0; start <= name.size();) {
        qsizetype end = name.indexOf('/', start);
        if (end < 0)
            end = name.size();
        const QByteArrayView component(name.constData() + start, end - start);
        if (component == "..")
            return {};
        if (!component.isEmpty() && component != ".") {
            if (!path.isEmpty())
                path += '/';
            path += component;
        }
        start = end + 1;
    }
    if (!name.endsWith('/')) {
        const qsizetype semicolon = path.lastIndexOf(';');
        if (semicolon > path.lastIndexOf('/') &&
            std::all_of(path.cbegin() + semicolon + 1, path.cend(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            path.truncate(semicolon);
        if (path.isEmpty() || path.endsWith('/'))
            return {};
    }
    if (path.isEmpty())
        return QByteArrayLiteral(".");
    return path == name ? name : path;
}

Entry::Kind kindOf(const QByteArray &mode)
{
    switch (mode.front()) {
    case '-':
    case '?': // a Unix mode without its type bits: unpacked as a file
        return Entry::Kind::file;
    case 'd':
        return Entry::Kind::folder;
    case 'l':
        return Entry::Kind::link;
    default:
        return Entry::Kind::other;
    }
}

// An entry of the listing. `stored` is the archive's own name for it, where known: a name
// printed exactly as stored is the name itself (a control character in it would have been
// printed otherwise, and such a name never has a path).
std::optional<Entry> parseLine(const QByteArray &line, const QByteArray *stored = nullptr)
{
    qsizetype at = 0;
    QByteArray mode;
    QByteArray system;
    QByteArray size;
    QByteArray flags;
    for (int field = 0; field < fieldsBeforeName; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (field == 0)
            mode = line.mid(start, at - start);
        else if (field == 2)
            system = line.mid(start, at - start);
        else if (field == 3)
            size = line.mid(start, at - start);
        else if (field == 4)
            flags = line.mid(start, at - start);
        // A mode in another system's notation has columns of its own: its kind is all
        // that counts.
        if (field == 0 && !mode.isEmpty() && kindOf(mode) == Entry::Kind::other)
            return Entry{Entry::Kind::other, {}};
        if (at == start)
            return std::nullopt;
    }
    if (at >= line.size() - 1 || line[at] != ' ')
        return std::nullopt;
    Entry entry{kindOf(mode), line.mid(at + 1)};
    bool number = false;
    entry.size = size.toLongLong(&number);
    if (!number || entry.size < 0)
        return std::nullopt;
    // "t" or "b" for text or binary, in upper case when the entry is encrypted.
    entry.encrypted = flags.front() >= 'A' && flags.front() <= 'Z';
    const bool literal = stored && *stored == entry.name;
    entry.path = unpackedPath(entry.name, !literal, backslashIn(entry.name, system));
    return entry;
}

// ---- The central directory --------------------------------------------------------------

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 entrySignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;
constexpr qint64 endSize = 22;
constexpr qint64 zip64LocatorSize = 20;
constexpr qint64 zip64EndSize = 56;
constexpr qint64 maxCommentSize = 0xffff;
constexpr qint64 entryHeaderSize = 46;
constexpr qint64 localHeaderSize = 30;
constexpr quint32 zip64Marker = 0xffffffff;
constexpr quint16 encryptedFlag = 0x1;
constexpr qint64 maxDirectorySize = 64 << 20;
constexpr int unixSystem = 3;
constexpr quint16 unicodePathField = 0x7075;

quint16 le16(const char *at)
{
    const auto *bytes = reinterpret_cast<const uchar *>(at);
    return quint16(bytes[0] | bytes[1] << 8);
}

quint32 le32(const char *at)
{
    return quint32(le16(at)) | quint32(le16(at + 2)) << 16;
}

quint64 le64(const char *at)
{
    return quint64(le32(at)) | quint64(le32(at + 4)) << 32;
}

class ReadOnlyFile final
{
public:
    explicit ReadOnlyFile(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(),
                      O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK))
    {}
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(ReadOnlyFile)

    // The size of a regular file, else -1.
    qint64 size() const
    {
        struct stat info;
        return m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size
                                                                                : -1;
    }

    std::optional<QByteArray> read(qint64 offset, qint64 length) const
    {
        QByteArray bytes(length, Qt::Uninitialized);
        if (!readInto(bytes.data(), offset, length))
            return std::nullopt;
        return bytes;
    }

    bool readInto(char *bytes, qint64 offset, qint64 length) const
    {
        for (qint64 done = 0; done < length;) {
            const ssize_t count =
                ::pread(m_fd, bytes + done, size_t(length - done), off_t(offset + done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

private:
    int m_fd;
};

// A name the lister would print as stored, and that is safe to unpack.
bool isPlainName(const QByteArray &name)
{
    for (const char c : name) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            return false;
    }
    return !name.isEmpty() && isSafeEntryName(name);
}

// Whether the extra fields are well formed and hold no alternative name for the entry.
bool hasPlainExtraFields(const char *at, qint64 length)
{
    while (length > 0) {
        if (length < 4)
            return false;
        const quint16 id = le16(at);
        const qint64 size = 4 + le16(at + 2);
        if (id == unicodePathField || size > length)
            return false;
        at += size;
        length -= size;
    }
    return true;
}

// Local headers closer together than this are read in one piece: a read costs as much as
// copying several kilobytes more.
constexpr qint64 maxGapInRead = 4096;
constexpr qint64 maxRead = 256 << 10;

// Where each of the entries, in the order of their local headers, has its data end. Only
// the local header tells where that data starts: its name and extra field may differ in
// length from the directory's. False when a header is not where the directory says, or
// the data runs into the directory.
bool readLocalHeaders(const ReadOnlyFile &file, Entry *const *begin, Entry *const *end,
                      qint64 directoryOffset)
{
    QByteArray buffer;
    qint64 bufferStart = 0;
    for (Entry *const *at = begin; at != end; ++at) {
        Entry &entry = **at;
        if (entry.dataStart + localHeaderSize > bufferStart + buffer.size()) {
            qint64 readEnd = entry.dataStart + localHeaderSize;
            for (Entry *const *next = at + 1; next != end; ++next) {
                const qint64 start = (*next)->dataStart;
                if (start - readEnd > maxGapInRead ||
                    start + localHeaderSize - entry.dataStart > maxRead)
                    break;
                readEnd = std::max(readEnd, start + localHeaderSize);
            }
            bufferStart = entry.dataStart;
            buffer.resize(readEnd - bufferStart);
            if (!file.readInto(buffer.data(), bufferStart, buffer.size()))
                return false;
        }
        const char *header = buffer.constData() + (entry.dataStart - bufferStart);
        if (le32(header) != localSignature)
            return false;
        entry.dataEnd = entry.dataStart + localHeaderSize + le16(header + 26) +
                        le16(header + 28) + entry.packedSize;
        if (entry.dataEnd > directoryOffset)
            return false;
    }
    return true;
}

// The same for all entries, each header read once however many entries name it.
bool placeData(const ReadOnlyFile &file, QList<Entry> &entries, qint64 directoryOffset)
{
    std::vector<Entry *> order;
    order.reserve(size_t(entries.size()));
    for (Entry &entry : entries) {
        if (entry.dataStart + localHeaderSize > directoryOffset)
            return false;
        order.push_back(&entry);
    }
    std::sort(order.begin(), order.end(),
              [](const Entry *a, const Entry *b) { return a->dataStart < b->dataStart; });
    Entry *const *const begin = order.data();
    Entry *const *const end = begin + order.size();
    if (entries.size() < minCallsToShare)
        return readLocalHeaders(file, begin, end, directoryOffset);
    // A read each is a system call that costs more than the work around it.
    Entry *const *const middle = begin + order.size() / 2;
    bool firstRead = false;
    bool secondRead = false;
    runSideBySide([&] { firstRead = readLocalHeaders(file, begin, middle, directoryOffset); },
                  [&] { secondRead = readLocalHeaders(file, middle, end, directoryOffset); });
    return firstRead && secondRead;
}

// The central directory, where it lies and how many entries it records, as the end record
// found last in the file gives it, or its zip64 form where `zip64` allows that. Nothing
// unless the directory ends exactly where those records start and the zip64 record, if
// any, is one the lister also follows, so that the lister cannot find another directory.
struct Directory
{
    qint64 offset = 0;
    qint64 count = 0;
    QByteArray records;
};

std::optional<Directory> readDirectory(const ReadOnlyFile &file, bool zip64)
{
    const qint64 fileSize = file.size();
    if (fileSize < endSize)
        return std::nullopt;
    const qint64 tailStart = std::max<qint64>(0, fileSize - endSize - maxCommentSize);
    const std::optional<QByteArray> tail = file.read(tailStart, fileSize - tailStart);
    if (!tail)
        return std::nullopt;
    // The lister takes the record found last: a comment must not hold another.
    qint64 end = tail->size() - endSize;
    while (end >= 0 && le32(tail->constData() + end) != endSignature)
        --end;
    if (end < 0)
        return std::nullopt;
    const char *record = tail->constData() + end;
    const qint64 endAt = tailStart + end;
    if (end + endSize + le16(record + 20) != tail->size())
        return std::nullopt;
    // Disk numbers, entries here and in all, directory size and offset; a field at its
    // highest value leaves the value to the zip64 record.
    const std::array<quint64, 6> fields{le16(record + 4),  le16(record + 6),  le16(record + 8),
                                        le16(record + 10), le32(record + 12), le32(record + 16)};
    const std::array<quint64, 6> markers{0xffff, 0xffff, 0xffff, 0xffff, zip64Marker, zip64Marker};
    std::array<quint64, 6> values = fields;
    qint64 directoryEnd = endAt;
    const std::optional<QByteArray> locator =
        endAt >= zip64LocatorSize ? file.read(endAt - zip64LocatorSize, zip64LocatorSize)
                                  : QByteArray();
    if (!locator)
        return std::nullopt;
    if (!locator->isEmpty() && le32(locator->constData()) == zip64LocatorSignature) {
        const quint64 recordAt = le64(locator->constData() + 8);
        // unzip follows the zip64 record only on a single disk: with any other number of
        // disks it takes the plain record's values and reads another directory.
        if (!zip64 || le32(locator->constData() + 4) != 0 || le32(locator->constData() + 16) != 1 ||
            recordAt > quint64(endAt - zip64LocatorSize) ||
            quint64(endAt - zip64LocatorSize) - recordAt < zip64EndSize)
            return std::nullopt;
        const std::optional<QByteArray> zip64End = file.read(qint64(recordAt), zip64EndSize);
        if (!zip64End || le32(zip64End->constData()) != zip64EndSignature ||
            le64(zip64End->constData() + 4) != quint64(endAt - zip64LocatorSize) - recordAt - 12)
            return std::nullopt;
        const char *at = zip64End->constData();
        const std::array<quint64, 6> wide{le32(at + 16), le32(at + 20), le64(at + 24),
                                          le64(at + 32), le64(at + 40), le64(at + 48)};
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] != markers[i] && fields[i] != wide[i])
                return std::nullopt;
        }
        values = wide;
        directoryEnd = qint64(recordAt);
    } else {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == markers[i])
                return std::nullopt;
        }
    }
    const auto [disk, directoryDisk, entriesHere, count, size, offset] = values;
    if (disk != 0 || directoryDisk != 0 || entriesHere != count ||
        size > quint64(maxDirectorySize) || offset > quint64(directoryEnd) ||
        offset + size != quint64(directoryEnd) || count > size / entryHeaderSize)
        return std::nullopt;
    std::optional<QByteArray> records = file.read(qint64(offset), qint64(size));
    if (!records)
        return std::nullopt;
    return Directory{qint64(offset), qint64(count), std::move(*records)};
}

// Hands each of the directory's `count` records (its fixed part, and the sizes of its name
// and extra field) to `take`, in order. False when a record is none, the records do not
// fill the directory exactly, or `take` refuses one.
template <typename Take>
bool forEachRecord(const QByteArray &directory, qint64 count, Take take)
{
    const char *const begin = directory.constData();
    const qint64 size = directory.size();
    qint64 at = 0;
    for (qint64 index = 0; index < count; ++index) {
        if (size - at < entryHeaderSize || le32(begin + at) != entrySignature)
            return false;
        const char *header = begin + at;
        const qint64 nameSize = le16(header + 28);
        const qint64 extraSize = le16(header + 30);
        const qint64 entrySize = entryHeaderSize + nameSize + extraSize + le16(header + 32);
        if (size - at < entrySize || !take(header, nameSize, extraSize))
            return false;
        at += entrySize;
    }
    return at == size;
}

std::optional<QList<Entry>> plainEntries(const QByteArray &directory, qint64 count)
{
    QList<Entry> entries;
    entries.reserve(count);
    const auto take = [&entries](const char *header, qint64 nameSize, qint64 extraSize) {
        const quint32 mode = le32(header + 38) >> 16;
        if (uchar(header[5]) != unixSystem)
            return false;
        Entry entry;
        switch (mode & S_IFMT) {
        case S_IFREG:
            entry.kind = Entry::Kind::file;
            break;
        case S_IFDIR:
            entry.kind = Entry::Kind::folder;
            break;
        default:
            return false;
        }
        entry.name = QByteArray(header + entryHeaderSize, nameSize);
        entry.packedSize = le32(header + 20);
        entry.size = le32(header + 24);
        entry.dataStart = le32(header + 42);
        entry.encrypted = le16(header + 8) & encryptedFlag;
        // Values kept in a zip64 field are the lister's to read.
        if (entry.packedSize == zip64Marker || entry.size == zip64Marker ||
            entry.dataStart == zip64Marker || !isPlainName(entry.name) ||
            !hasPlainExtraFields(header + entryHeaderSize + nameSize, extraSize))
            return false;
        entry.path = unpackedPath(entry.name, false, Backslash::inName);
        entries.append(std::move(entry));
        return true;
    };
    if (!forEachRecord(directory, count, take))
        return std::nullopt;
    return entries;
}

// The names the archive's central directory stores, in its order, byte for byte; an empty
// one where the entry's extra fields are not plain, as where they hold a Unicode name that
// unzip may take in the stored one's place.
std::optional<QList<QByteArray>> storedNames(const QString &archive)
{
    const std::optional<Directory> directory = readDirectory(ReadOnlyFile(archive), true);
    if (!directory)
        return std::nullopt;
    QList<QByteArray> names;
    names.reserve(directory->count);
    const auto take = [&names](const char *header, qint64 nameSize, qint64 extraSize) {
        const char *name = header + entryHeaderSize;
        names.append(hasPlainExtraFields(name + nameSize, extraSize) ? QByteArray(name, nameSize)
                                                                     : QByteArray());
        return true;
    };
    if (!forEachRecord(directory->records, directory->count, take))
        return std::nullopt;
    return names;
}

// ---- Unpacking in two runs ---------------------------------------------------------------

// Below this, starting a second unpacker costs more than it saves.
constexpr qsizetype minEntriesToSplit = 64;
// What unpacking one entry costs beyond its bytes, in bytes.
constexpr qint64 costPerEntry = 8192;

bool isSplittableName(const QByteArray &name)
{
    if (name.startsWith('-'))
        return false;
    for (const char c : name) {
        if (uchar(c) >= 0x80 || c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            return false;
    }
    const QByteArray path = name.endsWith('/') ? name.chopped(1) : name;
    for (const QByteArray &component : path.split('/')) {
        if (component.isEmpty() || component == ".")
            return false;
    }
    return true;
}

// The folder whose direct entries share an entry's pattern: a folder entry goes with its
// own contents, which its pattern also matches.
QByteArray groupFolder(const QByteArray &name)
{
    if (name.endsWith('/'))
        return name.chopped(1);
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray() : name.left(slash);
}

// ---- Whether the entries can be unpacked as listed ----------------------------------------

bool hasOverlappingData(const QList<Entry> &entries)
{
    QList<const Entry *> placed;
    placed.reserve(entries.size());
    for (const Entry &entry : entries) {
        if (entry.dataStart >= 0)
            placed.append(&entry);
    }
    std::sort(placed.begin(), placed.end(),
              [](const Entry *a, const Entry *b) { return a->dataStart < b->dataStart; });
    // Of any two that overlap, the first overlaps its next one.
    for (qsizetype i = 1; i < placed.size(); ++i) {
        if (placed[i]->dataStart < placed[i - 1]->dataEnd)
            return true;
    }
    return false;
}

// Two entries on one path (which one unzip leaves there depends on its order), a path
// both a file and a folder, or a file on the way to another entry. One folder named twice
// makes one folder, and may be; not where the names differ once folded, as in letter case.
bool hasPathConflict(const QList<Entry> &entries)
{
    QHash<QByteArray, const Entry *> byPath; // by folded path
    QSet<QByteArray> parents;
    for (const Entry &entry : entries) {
        const QByteArray path = foldedPath(entry.path);
        // The unpacking folder itself, which any number of entries may name.
        if (path.isEmpty())
            continue;
        const bool folder = entry.name.endsWith('/');
        if (const auto known = byPath.constFind(path); known != byPath.cend()) {
            if (folder && (*known)->name.endsWith('/') && (*known)->path == entry.path)
                continue;
            return true;
        }
        byPath.insert(path, &entry);
        if (const qsizetype slash = path.lastIndexOf('/'); slash > 0)
            parents.insert(path.left(slash));
    }
    for (const QByteArray &parent : std::as_const(parents)) {
        for (qsizetype end = parent.size(); end > 0; end = parent.lastIndexOf('/', end - 1)) {
            const auto known = byPath.constFind(parent.left(end));
            if (known != byPath.cend() && !(*known)->name.endsWith('/'))
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<UnpackSplit> splitForUnpacking(const QList<Entry> &entries)
{
    if (entries.size() < minEntriesToSplit)
        return std::nullopt;
    // Groups by folder, in the archive's order.
    QList<QByteArray> order;
    QHash<QByteArray, qint64> costs;
    for (const Entry &entry : entries) {
        if (!isSplittableName(entry.name))
            return std::nullopt;
        const QByteArray folder = groupFolder(entry.name);
        auto cost = costs.find(folder);
        if (cost == costs.end()) {
            cost = costs.insert(folder, 0);
            order.append(folder);
        }
        *cost += entry.packedSize + costPerEntry;
    }
    if (order.size() < 2)
        return std::nullopt;
    // The costliest groups first, each to the lighter run.
    QList<QByteArray> byCost = order;
    std::stable_sort(byCost.begin(), byCost.end(), [&](const QByteArray &a, const QByteArray &b) {
        return costs.value(a) > costs.value(b);
    });
    UnpackSplit split;
    qint64 first = 0;
    qint64 second = 0;
    for (const QByteArray &folder : byCost) {
        const QString pattern =
            folder.isEmpty() ? QStringLiteral("*") : QString::fromLatin1(folder + "/*");
        if (first <= second) {
            split.firstPatterns.append(pattern);
            first += costs.value(folder);
        } else {
            split.secondPatterns.append(pattern);
            second += costs.value(folder);
        }
    }
    // Every folder on the way to an entry, parents first.
    QSet<QByteArray> seen;
    for (const QByteArray &folder : std::as_const(order)) {
        for (qsizetype from = 0; !folder.isEmpty();) {
            const qsizetype slash = folder.indexOf('/', from);
            const QByteArray path = slash < 0 ? folder : folder.left(slash);
            if (!seen.contains(path)) {
                seen.insert(path);
                split.folders.append(path);
            }
            if (slash < 0)
                break;
            from = slash + 1;
        }
    }
    return split;
}

SystemTools::Command unpackCommand(const QString &archive, const QStringList &patterns,
                                   const QString &folder)
{
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-W"), archive};
    arguments << patterns << QStringLiteral("-d") << folder;
    return {QStringLiteral("/usr/bin/unzip"), arguments};
}

std::optional<QList<Entry>> readPlainEntries(const QString &archive)
{
    const ReadOnlyFile file(archive);
    const std::optional<Directory> directory = readDirectory(file, false);
    if (!directory)
        return std::nullopt;
    std::optional<QList<Entry>> entries = plainEntries(directory->records, directory->count);
    if (!entries || !placeData(file, *entries, directory->offset))
        return std::nullopt;
    return entries;
}

bool unpacksAsListed(const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        if (entry.encrypted || entry.path.isEmpty())
            return false;
    }
    return !hasOverlappingData(entries) && !hasPathConflict(entries);
}

bool mayHoldFilesNearTop(const QList<Entry> &entries, const QList<QByteArray> &files,
                         const QByteArray &skippedFolder)
{
    // Only paths as deep as a file below a root can stand in one's place.
    qsizetype depth = 0;
    for (const QByteArray &file : files)
        depth = std::max(depth, file.count('/') + 2);
    QSet<QByteArray> filesAndLinks;
    QSet<QByteArray> links;
    // Folder entries, and the folders on the way to any entry.
    QSet<QByteArray> folders;
    QSet<QByteArray> roots{QByteArray()}; // "" for the unpacking folder, else "<folder>/"
    for (const Entry &entry : entries) {
        const qsizetype slash = entry.path.indexOf('/');
        const bool folder = entry.name.endsWith('/');
        const QByteArray top =
            slash < 0 ? (folder ? entry.path : QByteArray()) : entry.path.left(slash);
        if (!skippedFolder.isEmpty() && top == skippedFolder)
            continue;
        if (folder)
            folders.insert(entry.path);
        else
            filesAndLinks.insert(entry.path);
        if (entry.kind == Entry::Kind::link)
            links.insert(entry.path);
        qsizetype end = slash;
        for (qsizetype level = 1; end > 0 && level <= depth; ++level) {
            folders.insert(entry.path.left(end));
            end = entry.path.indexOf('/', end + 1);
        }
        if (!top.isEmpty() && top != ".")
            roots.insert(top + '/');
    }
    const auto mayHold = [&](const QByteArray &root, const QByteArray &file) {
        const QByteArray path = root + file;
        if (folders.contains(path))
            return false;
        if (filesAndLinks.contains(path))
            return true;
        // A link of the package on the way, which the check after unpacking follows.
        for (qsizetype end = path.indexOf('/', root.size()); end > 0;
             end = path.indexOf('/', end + 1)) {
            if (links.contains(path.left(end)))
                return true;
        }
        return false;
    };
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QByteArray &root) {
        return std::all_of(files.cbegin(), files.cend(),
                           [&](const QByteArray &file) { return mayHold(root, file); });
    });
}

QByteArray foldedPath(const QByteArray &name)
{
    bool ascii = true;
    bool folded = true;
    for (qsizetype at = 0; at < name.size() && ascii; ++at) {
        const char c = name[at];
        ascii = uchar(c) < 0x80;
        if ((c >= 'A' && c <= 'Z') || c == '\\' ||
            ((at == 0 || name[at - 1] == '/') && (c == '/' || c == '.')))
            folded = false;
    }
    // Most names: already folded.
    if (ascii && folded)
        return name.endsWith('/') ? name.chopped(1) : name;
    const QByteArray text = ascii ? name.toLower()
                                  : QString::fromUtf8(name)
                                        .normalized(QString::NormalizationForm_C)
                                        .toCaseFolded()
                                        .toUtf8();
    QByteArray path;
    path.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != '/' && text[at] != '\\')
            continue;
        const QByteArrayView component(text.constData() + start, at - start);
        if (!component.isEmpty() && component != ".") {
            if (!path.isEmpty())
                path += '/';
            path += component;
        }
        start = at + 1;
    }
    return path;
}

SystemTools::Command command(const QString &archive)
{
    // "-T" writes the date and time as one field; "--h" and "--t" leave out the header and
    // the totals.
    return {QStringLiteral("/usr/bin/unzip"),
            {QStringLiteral("-Z"), QStringLiteral("-s"), QStringLiteral("-T"),
             QStringLiteral("--h"), QStringLiteral("--t"), archive}};
}

std::optional<QList<Entry>> parse(const QByteArray &listing, const QString &archive,
                                  bool listerWarned)
{
    QList<QByteArray> lines = listing.split('\n');
    lines.removeAll(QByteArray());
    QList<Entry> entries;
    entries.reserve(lines.size());
    bool caretUntold = false;
    for (const QByteArray &line : std::as_const(lines)) {
        const std::optional<Entry> entry = parseLine(line);
        if (!entry)
            return std::nullopt;
        caretUntold = caretUntold || (entry->path.isEmpty() && entry->name.contains('^'));
        entries.append(*entry);
    }
    // The lister prints a control character as "^" and a letter: the archive's own names,
    // one a line in its order, tell a caret from one. A lister that warned may have read
    // another directory than that record.
    if (!caretUntold || listerWarned)
        return entries;
    const std::optional<QList<QByteArray>> stored = storedNames(archive);
    if (!stored || stored->size() != entries.size())
        return entries;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].path.isEmpty() && entries[i].name == stored->at(i))
            entries[i] = *parseLine(lines[i], &stored->at(i));
    }
    return entries;
}

// Judged on the bytes: a package holds thousands of names.
bool isSafeEntryName(const QByteArray &raw)
{
    if (!QUtf8StringView(raw).isValidUtf8() || raw.startsWith('/') || raw.startsWith('\\'))
        return false;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= raw.size(); ++at) {
        if (at < raw.size() && raw[at] != '/' && raw[at] != '\\')
            continue;
        if (at - start == 2 && raw[start] == '.' && raw[start + 1] == '.')
            return false;
        start = at + 1;
    }
    return true;
}

} // namespace platform::ZipListing
