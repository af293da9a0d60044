#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Reading and rewriting fields of a finished zip archive's records, for tests that need an
// archive whose record says something its data does not.
namespace ZipRecords {

// Field offsets in a central directory record, and in a local header.
inline constexpr qsizetype systemField = 5;
inline constexpr qsizetype flagsField = 8;
inline constexpr qsizetype uncompressedSizeField = 24;
inline constexpr qsizetype localFlagsField = 6;
// The flag of names in UTF-8, in the high byte of the flags.
inline constexpr char utf8NameFlagHigh = 0x08;
// The external attributes, whose high half is the entry's Unix mode.
inline constexpr qsizetype externalAttributesField = 38;
inline constexpr qsizetype localHeaderOffsetField = 42;

inline quint32 field32(const QByteArray &bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 |
           quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
}

inline void setField32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Where the central directory records the entry of that name.
inline qsizetype centralRecord(const QByteArray &bytes, const QByteArray &name)
{
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0;
         at = bytes.indexOf("PK\x01\x02", at + 1)) {
        const auto nameSize = qsizetype(field32(bytes, at + 28) & 0xffff);
        if (bytes.mid(at + 46, nameSize) == name)
            return at;
    }
    qFatal("no entry %s", name.constData());
}

// The entry's central record claims one byte more than its data holds.
inline void misstateSize(QByteArray &bytes, const QByteArray &name)
{
    const qsizetype record = centralRecord(bytes, name) + uncompressedSizeField;
    setField32(bytes, record, field32(bytes, record) + 1);
}

// The entry's central record points at the local header of `owner`, so both read the
// same data.
inline void shareData(QByteArray &bytes, const QByteArray &name, const QByteArray &owner)
{
    setField32(bytes, centralRecord(bytes, name) + localHeaderOffsetField,
               field32(bytes, centralRecord(bytes, owner) + localHeaderOffsetField));
}

// The archive as made on Windows: every entry recorded by an MS-DOS system, so that only
// the lister reads it, and with `utf8Names` its names flagged as UTF-8.
inline QByteArray madeOnDos(QByteArray bytes, bool utf8Names = false)
{
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0;
         at = bytes.indexOf("PK\x01\x02", at + 1)) {
        bytes[at + systemField] = 0;
        if (utf8Names) {
            bytes[at + flagsField + 1] = char(bytes[at + flagsField + 1] | utf8NameFlagHigh);
            const qsizetype local = field32(bytes, at + localHeaderOffsetField);
            bytes[local + localFlagsField + 1] =
                char(bytes[local + localFlagsField + 1] | utf8NameFlagHigh);
        }
    }
    return bytes;
}

// Every entry's mode as Python's zipfile stores it for `writestr(ZipInfo(name), data)`:
// 0600 without type bits, folders included; recorded by a Unix system.
inline QByteArray asZipInfoWrites(QByteArray bytes)
{
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0;
         at = bytes.indexOf("PK\x01\x02", at + 1)) {
        bytes[at + systemField] = 3;
        setField32(bytes, at + externalAttributesField, 0600u << 16);
    }
    return bytes;
}

// The mode (type bits included) of the first entry of that name.
inline void setMode(QByteArray &bytes, const QByteArray &name, quint32 mode)
{
    setField32(bytes, centralRecord(bytes, name) + externalAttributesField, mode << 16);
}

// An entry for `twoDirectories`: stored, by a Unix system.
struct StoredEntry
{
    QByteArray name;
    QByteArray content = {};
    quint32 mode = 0100644;
};

// Little-endian fields and the checksum, for archives written byte by byte.
inline void put16(QByteArray &into, quint32 value)
{
    into.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

inline void put32(QByteArray &into, quint32 value)
{
    put16(into, value & 0xffff);
    put16(into, value >> 16);
}

inline void put64(QByteArray &into, quint32 value)
{
    put32(into, value);
    put32(into, 0);
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffff;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

namespace detail {

inline QByteArray recordOf(const StoredEntry &entry, quint32 offset,
                           const QByteArray &comment = {})
{
    QByteArray record;
    put32(record, 0x02014b50);
    put16(record, 3 << 8 | 30);
    put16(record, 20);
    put32(record, 0); // flags, method
    put32(record, 0); // time, date
    put32(record, crc32(entry.content));
    put32(record, quint32(entry.content.size()));
    put32(record, quint32(entry.content.size()));
    put16(record, quint32(entry.name.size()));
    put16(record, 0);
    put16(record, quint32(comment.size()));
    put16(record, 0);
    put16(record, 0);
    put32(record, entry.mode << 16);
    put32(record, offset);
    return record + entry.name + comment;
}

} // namespace detail

// An archive whose directory reads one way to unzip and another to a reader that follows its
// zip64 record. The zip64 locator counts two disks: unzip then takes the plain end record's
// values alone, finds the directory 76 bytes after where they say (the zip64 records lie
// between), and reads it there, with a warning. The reader's directory starts 76 bytes
// earlier with a record named `readersFirst` whose comment holds unzip's first record, that
// of `entries`' first; the records after it are the same for both.
inline QByteArray twoDirectories(const QList<StoredEntry> &entries, const QByteArray &readersFirst)
{
    constexpr qsizetype shift = 76; // the zip64 end record and its locator
    // unzip adds the shift to every local header's offset as well.
    QByteArray bytes(shift, '\0');
    QList<QByteArray> records;
    for (const StoredEntry &entry : entries) {
        const auto offset = quint32(bytes.size() - shift);
        put32(bytes, 0x04034b50);
        put16(bytes, 20);
        put32(bytes, 0); // flags, method
        put32(bytes, 0); // time, date
        put32(bytes, crc32(entry.content));
        put32(bytes, quint32(entry.content.size()));
        put32(bytes, quint32(entry.content.size()));
        put16(bytes, quint32(entry.name.size()));
        put16(bytes, 0);
        bytes += entry.name + entry.content;
        records.append(detail::recordOf(entry, offset));
    }
    const qsizetype padding = shift - 46 - readersFirst.size();
    Q_ASSERT(padding >= 0);
    QByteArray directory = detail::recordOf({readersFirst, {}, entries.first().mode}, 0,
                                            QByteArray(padding, '\0') + records.first());
    for (qsizetype i = 1; i < records.size(); ++i)
        directory += records[i];
    const auto count = quint32(entries.size());
    const auto offset = quint32(bytes.size());
    bytes += directory;
    const auto zip64End = quint32(bytes.size());
    put32(bytes, 0x06064b50);
    put64(bytes, 44);
    put16(bytes, 3 << 8 | 45);
    put16(bytes, 45);
    put32(bytes, 0);
    put32(bytes, 0);
    for (const quint32 value : {count, count, quint32(directory.size()), offset})
        put64(bytes, value);
    put32(bytes, 0x07064b50);
    put32(bytes, 0);
    put64(bytes, zip64End);
    put32(bytes, 2); // disks in all
    put32(bytes, 0x06054b50);
    put32(bytes, 0); // disk numbers
    put16(bytes, count);
    put16(bytes, count);
    put32(bytes, quint32(directory.size()));
    put32(bytes, offset);
    put16(bytes, 0);
    return bytes;
}

} // namespace ZipRecords
