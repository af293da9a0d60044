#pragma once

#include "platform/SystemTools.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What a zip archive holds, as the system's zip lister reports it before anything is
// unpacked: each entry's kind and its stored name.
namespace platform::ZipListing {

struct Entry final
{
    // `other` is any kind the listing cannot show as a file, folder or link: devices,
    // pipes, and modes written in another system's notation, which unzip may still unpack
    // as a link.
    enum class Kind { file, folder, link, other };

    Kind kind = Kind::other;
    QByteArray name; // as the lister prints it
    qint64 packedSize = 0; // only where the archive's own record was read
    qint64 size = 0; // unpacked
    bool encrypted = false;
    // Where unzip writes the entry below its folder, without a trailing "/" ("." for the
    // folder itself); empty when the listing cannot tell: a name the lister prints in another
    // form (a control character, or what may be one), or with a backslash that unzip may
    // take for a separator.
    QByteArray path = {};
    // The bytes the entry's local header and packed data take in the archive; only where
    // the archive's own record was read.
    qint64 dataStart = -1;
    qint64 dataEnd = -1;
};

// The entries split for unpacking by two runs of the system's unpacker side by side: each
// run's entry patterns, and the folders to make before either starts, so that the two
// never race to make one. The patterns take their entries whole and apart from each other
// when the unpacker matches with "-W" ("*" stops at "/").
struct UnpackSplit final
{
    QStringList firstPatterns;
    QStringList secondPatterns;
    QList<QByteArray> folders; // parents before children
};

// Lists the archive in the long form, one entry a line, without header or totals.
SystemTools::Command command(const QString &archive);

// The entries as the archive's own central directory records them, read without starting
// the lister, when that record leaves nothing to interpret: one directory ending exactly
// at the end of the file, every entry a file or folder in a Unix system's mode, under a
// safe name with no alternative name beside it, its sizes and place in the record itself
// and a local header where the record says, its data ending before the directory. Nothing
// when anything else is found, and then the lister's word counts. A package holds
// thousands of entries: the lister takes a tenth of a second to print them.
std::optional<QList<Entry>> readPlainEntries(const QString &archive);

// Whether unzip can unpack every entry as listed, asking nothing: each one's path known,
// none encrypted (unzip would ask for its password), no two sharing their packed data (two
// runs side by side would each take one and not notice), no two on one path but for one
// folder named twice (what stays there would depend on unzip's order), and no file or link
// on the way to another entry (unzip writes the first and cannot write the second). Paths
// compare as `foldedPath` makes them.
bool unpacksAsListed(const QList<Entry> &entries);

// Whether the unpacking folder itself or a folder right in it may hold each of `files`
// (paths below it) as a file once unpacked: listed there as a file or a link, or reached
// through a link of the archive on its way, which only the unpacked tree can settle. A
// folder entry at its path, or entries below it, rule that folder out. Entries below
// `skippedFolder` (left out of the unpacking) are not looked at.
bool mayHoldFilesNearTop(const QList<Entry> &entries, const QList<QByteArray> &files,
                         const QByteArray &skippedFolder = {});

// Whether what unzip wrote into `folder` is what the entries announce: every file a regular
// file of its listed size, every folder a folder, every link a link, and every folder on
// the way a folder, so that no link was followed; and nothing else, but the folders on the
// way to an entry. Entries below `skippedFolder` (left out of the unpacking) are not looked
// at; an entry whose path the listing cannot tell fails, and so does a folder that cannot
// be listed.
bool isUnpackedAsListed(const QList<Entry> &entries, const QString &folder,
                        const QByteArray &skippedFolder = {});

// An entry name's path folded so that names a case-insensitive file system takes for one
// compare equal: Unicode composed and case-folded, either slash a separator, empty and "."
// components left out.
QByteArray foldedPath(const QByteArray &name);

// The split of entries read by `readPlainEntries`: nothing when the archive is too small to
// gain from it or a name could be read as something else by the unpacker: outside ASCII
// (it may convert names before it matches them), holding a wildcard character or a
// backslash, an empty or "." component, or starting with "-".
std::optional<UnpackSplit> splitForUnpacking(const QList<Entry> &entries);

// The unpacker for some of an archive's entries, chosen by `splitForUnpacking`'s patterns.
SystemTools::Command unpackCommand(const QString &archive, const QStringList &patterns,
                                   const QString &folder);

// Whether an entry name, as the archive stores it, may be unpacked: valid UTF-8, not absolute
// and without a ".." component once backslashes are read as "/".
bool isSafeEntryName(const QByteArray &name);

// The entries of that listing of `archive`, in the archive's order; nothing when a line has
// another form. A name the lister printed with "^" and a letter, which may stand for a
// control character, is told by the archive's own record: where that stores the very name
// printed, with no control character in it, the caret is one. Not where the lister warned
// of the archive (`listerWarned`, its exit status 1): it may have read another directory.
std::optional<QList<Entry>> parse(const QByteArray &listing, const QString &archive,
                                  bool listerWarned);

} // namespace platform::ZipListing
