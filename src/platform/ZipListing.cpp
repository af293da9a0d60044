#include "platform/ZipListing.h"

#include <QUtf8StringView>

namespace platform::ZipListing {
namespace {

// Mode, version, system, size, text/binary flags, method, date and time stand before the
// name; the name follows the time after exactly one blank, so its own blanks stay.
constexpr int fieldsBeforeName = 7;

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

std::optional<Entry> parseLine(const QByteArray &line)
{
    qsizetype at = 0;
    QByteArray mode;
    for (int field = 0; field < fieldsBeforeName; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (field == 0)
            mode = line.mid(start, at - start);
        // A mode in another system's notation has columns of its own: its kind is all
        // that counts.
        if (field == 0 && !mode.isEmpty() && kindOf(mode) == Entry::Kind::other)
            return Entry{Entry::Kind::other, {}};
        if (at == start)
            return std::nullopt;
    }
    if (at >= line.size() - 1 || line[at] != ' ')
        return std::nullopt;
    return Entry{kindOf(mode), line.mid(at + 1)};
}

} // namespace

SystemTools::Command command(const QString &archive)
{
    // "-T" writes the date and time as one field; "--h" and "--t" leave out the header and
    // the totals.
    return {QStringLiteral("/usr/bin/unzip"),
            {QStringLiteral("-Z"), QStringLiteral("-s"), QStringLiteral("-T"),
             QStringLiteral("--h"), QStringLiteral("--t"), archive}};
}

std::optional<QList<Entry>> parse(const QByteArray &listing)
{
    QList<Entry> entries;
    for (const QByteArray &line : listing.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<Entry> entry = parseLine(line);
        if (!entry)
            return std::nullopt;
        entries.append(*entry);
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
