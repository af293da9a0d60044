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
};

// Lists the archive in the long form, one entry a line, without header or totals.
SystemTools::Command command(const QString &archive);

// Whether an entry name, as the archive stores it, may be unpacked: valid UTF-8, not absolute
// and without a ".." component once backslashes are read as "/".
bool isSafeEntryName(const QByteArray &name);

// The entries of that listing, in the archive's order; nothing when a line has another
// form.
std::optional<QList<Entry>> parse(const QByteArray &listing);

} // namespace platform::ZipListing
