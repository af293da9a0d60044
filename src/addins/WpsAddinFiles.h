#pragma once

#include "addins/RawJson.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// WPS's two registration files in its JS add-in folder, publish.xml and authaddin.json,
// as both installers and the removal rewrite them. Every read-modify-write here runs
// under WpsFilesLock.
namespace WpsAddinFiles {

inline const QString publishParseFailure = QStringLiteral("publish.xml 解析失败，请联系支持。");
inline const QString authAddinParseFailure =
    QStringLiteral("authaddin.json 解析失败，请联系支持。");

// How an installer knows its own add-in's entries: the entry's name equals one of `names`
// exactly, or its location (publish.xml's `url`, authaddin.json's "path") contains one of
// `locationMarkers`.
struct AddinMarkers
{
    QStringList names;
    QStringList locationMarkers;
    Qt::CaseSensitivity locationCase = Qt::CaseInsensitive;

    bool matches(const std::optional<QString> &name, const QString &location) const;
};

QString publishXmlPath(const QString &addonDir);
QString authAddinJsonPath(const QString &addonDir);

// The current local time as yyyyMMddHHmmss.
QString backupStamp();
// Copies an existing file beside itself as <file>.bak.<stamp>. A failed copy (one of the
// same second already there included) is ignored: the backup never stops a rewrite.
void backupIfExists(const QString &path);

// Deletes each direct entry of addonDir whose name `isManaged` accepts, a link as a link.
// A failed deletion is passed over; a folder that exists and cannot be listed throws.
void removeManagedEntries(const QString &addonDir,
                          const std::function<bool(const QString &name)> &isManaged);

using XmlAttributes = QList<std::pair<QString, QString>>;

// The `jsplugin` element an installer writes, its seven attributes in WPS's order.
XmlAttributes jspluginEntry(const QString &name, const QString &enable, const QString &version);

// Rewrites publish.xml: removes the root's `jsplugin`/`jspluginonline` children that
// `markers` accepts, then appends `entry` as a `jsplugin` element when given. Comments,
// processing instructions, the doctype and attribute order stay; the file is written
// indented and atomically, an existing one backed up first. A missing or empty file
// starts a new document. A file that cannot be read or parsed, or whose root is not
// `jsplugins`, is left alone: AuthToolError publishParseFailure.
void updatePublishXml(const QString &addonDir, const AddinMarkers &markers,
                      const std::optional<XmlAttributes> &entry);

struct AuthRegistration
{
    QString section;
    QString key;
    RawJson record;
};

// Rewrites authaddin.json: removes the records `markers` accepts from every section,
// stores `registration` when given, rebuilds every section's "namelist" from all its
// other members; sorted keys, indented, atomic, an existing file backed up first. Values
// nobody changed keep their JSON text. A missing or empty file starts from an empty
// object; one that cannot be read or parsed, or whose top level is not an object, is
// left alone: AuthToolError authAddinParseFailure.
void updateAuthAddinJson(const QString &addonDir, const AddinMarkers &markers,
                         const std::optional<AuthRegistration> &registration);

// publish.xml's text without the elements whose own start tag carries one of the name
// or url attributes (double-quoted) that `markers` accepts, at any depth, each with the
// white space around it; everything else byte for byte. An element runs to its own
// end tag, or ends with its start tag's "/>". Text inside comments, CDATA and processing
// instructions is never taken for an element. Throws AuthToolError publishParseFailure
// for an element of ours that has no end.
QByteArray withoutPublishElements(const QByteArray &text, const AddinMarkers &markers);

// Removes from every section the object-valued members (never "namelist") whose "name"
// or "path" text `markers` accepts.
void removeRecords(RawJson &top, const AddinMarkers &markers);

// What a section's "namelist" names: every other member, or only those that are objects.
enum class NameListMembers { all, objects };
void rebuildNameLists(RawJson &top, NameListMembers listed);

} // namespace WpsAddinFiles
