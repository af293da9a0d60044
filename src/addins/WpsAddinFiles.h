#pragma once

#include "addins/RawJson.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// WPS's two registration files in its JS add-in folder, publish.xml and authaddin.json,
// as both installers and the removal rewrite them, and the add-in folders beside them.
// Every read-modify-write of the two files runs under WpsFilesLock.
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

// A file that could not be understood and was replaced: its old bytes are in `backup`.
struct Replacement
{
    QString file;
    QString backup;

    // The flows' log line.
    QString logLine() const;
};
using Replacements = QList<Replacement>;

// One rewrite of publish.xml or authaddin.json, worked out in memory (prepare) before
// anything in WPS's folder changes, written later (commit).
class FileRewrite final
{
public:
    // What the rewrite makes of the file's bytes (nothing when there is no file): the new
    // bytes, or nothing to leave the file as it is. Sets `unusable` when the bytes could not
    // be understood and the result was made from an empty file instead.
    using Transform = std::function<std::optional<QByteArray>(
        const std::optional<QByteArray> &bytes, bool &unusable)>;

    // `failure`: the user's text when an existing file cannot be read, or when an unusable
    // one cannot be backed up; without it (no backups) the platform's error is thrown.
    FileRewrite(QString path, Transform transform, std::optional<QString> failure);

    // Reads the file and works out its new bytes, without holding WpsFilesLock (a copy may
    // come between this and commit()). Throws when it cannot be read (or when the
    // transform throws). An unusable file is backed up here, as <file>.bak.<stamp>; when
    // that copy cannot be written: AuthToolError `failure`. Nothing else is written.
    void prepare();
    // Under WpsFilesLock: prepares again when the file changed since, copies any other
    // existing file beside itself (with a failure text; a failed copy is ignored), writes
    // atomically. Returns the replacement, if any.
    std::optional<Replacement> commit();
    // prepare() and commit() at once, under one hold of the lock.
    std::optional<Replacement> run();

private:
    void readAndTransform();
    std::optional<Replacement> commitLocked();
    // Copies the bytes read beside the file; false when no copy holds them.
    bool writeBackup();

    QString m_path;
    Transform m_transform;
    std::optional<QString> m_failure;
    bool m_prepared = false;
    std::optional<QByteArray> m_before;
    std::optional<QByteArray> m_after;
    bool m_unusable = false;
    std::optional<QString> m_backup; // the copy written of m_before

};

// Deletes each direct entry of addonDir whose name `isManaged` accepts, a link as a link,
// except `keep`. A failed deletion is passed over; a folder that exists and cannot be
// listed throws.
void removeManagedEntries(const QString &addonDir,
                          const std::function<bool(const QString &name)> &isManaged,
                          const QString &keep = {});

// Places the folder addonDir/<name> so that WPS sees the old folder or the complete new
// one, never a part or nothing: `fill` writes a fresh staging folder
// ".<name>-installing-<UUID>" beside it, which then takes the place of <name> in one step;
// what was there goes after. What killed installs and removals left for names `isManaged`
// accepts (isLeftover) is removed first. A failing `fill` removes its staging folder.
void placeFolder(const QString &addonDir, const QString &name,
                 const std::function<bool(const QString &name)> &isManaged,
                 const std::function<void(const QString &staging)> &fill);
// Whether `entry` is a staging folder of placeFolder for a name `isManaged` accepts.
bool isStagingFolder(const QString &entry,
                     const std::function<bool(const QString &name)> &isManaged);
// Whether `entry` is what a killed install or removal left for a name `isManaged` accepts:
// a staging folder of placeFolder, or an entry removeAddin set aside.
bool isLeftover(const QString &entry, const std::function<bool(const QString &name)> &isManaged);

// Removes an add-in so that WPS sees it whole or not at all, never a part: prepares both
// rewrites (one that throws stops the removal before anything changes), moves each direct
// entry of addonDir that `isManaged` accepts aside in one step to ".<name>-removing-<UUID>",
// a name neither WPS nor the installed-version probes take, commits the rewrites, then
// deletes what it set aside and the leftovers (isLeftover) of earlier runs. A failed move
// is thrown. An entry that cannot be deleted stays under its hidden name for the next run
// and the other deletions go on; with `reported`, the first such failure among this run's
// entries is then thrown (a leftover's never is). Returns the files that were replaced as
// unusable.
enum class FailedDeletion { passedOver, reported };
Replacements removeAddin(const QString &addonDir,
                         const std::function<bool(const QString &name)> &isManaged,
                         FileRewrite publish, FileRewrite auth, FailedDeletion failedDeletion);

// The install's and the removal's steps after which WPS's folder differs; a test stops a
// child process at one of them. Nothing observes them in the tool.
using StepObserver = void (*)(const char *step);
void setStepObserver(StepObserver observer);
void reachedStep(const char *step);

using XmlAttributes = QList<std::pair<QString, QString>>;

// The `jsplugin` element an installer writes, its seven attributes in WPS's order.
XmlAttributes jspluginEntry(const QString &name, const QString &enable, const QString &version);

// The rewrite of publish.xml: removes the root's `jsplugin`/`jspluginonline` children that
// `markers` accepts, then appends `entry` as a `jsplugin` element when given. Comments,
// processing instructions, the doctype, attribute order and every entity and character
// reference stay as written; the file is written indented. A missing or blank file starts
// a new document. One that cannot be parsed, whose root is not `jsplugins` or that nests
// deeper than maximumPublishDepth inside its root is unusable and replaced by a new one.
FileRewrite publishXmlRewrite(const QString &addonDir, const AddinMarkers &markers,
                              const std::optional<XmlAttributes> &entry);
inline constexpr int maximumPublishDepth = 256;
// Prepares and commits the rewrite at once.
std::optional<Replacement> updatePublishXml(const QString &addonDir, const AddinMarkers &markers,
                                            const std::optional<XmlAttributes> &entry);

// The versions of publish.xml's root `jsplugin` entries named `name`; nothing when there is
// no usable publish.xml to tell.
std::optional<QStringList> registeredVersions(const QString &addonDir, const QString &name);

struct AuthRegistration
{
    QString section;
    QString key;
    RawJson record;
};

// The rewrite of authaddin.json: removes the records `markers` accepts from every section,
// stores `registration` when given, rebuilds every section's "namelist" from all its
// other members; sorted keys, indented. Values nobody changed keep their JSON text. A
// missing or blank file starts from an empty object; one that cannot be parsed or whose
// top level is not an object is unusable and replaced.
FileRewrite authAddinJsonRewrite(const QString &addonDir, const AddinMarkers &markers,
                                 const std::optional<AuthRegistration> &registration);
std::optional<Replacement> updateAuthAddinJson(const QString &addonDir,
                                               const AddinMarkers &markers,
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
