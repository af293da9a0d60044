#pragma once

#include <QByteArray>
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

} // namespace ZipRecords
