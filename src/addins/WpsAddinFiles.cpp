/*
 * Edits the two files WPS reads to find add-ins in its add-in folder, publish.xml and
 * authaddin.json, and places and removes add-in folders beside them. Each edit is a FileRewrite: a
 * transform from the file's bytes (or nothing) to new bytes. prepare() runs it without the lock,
 * commit() runs it again under WpsFilesLock only if the file changed meanwhile, and the result is
 * written whole, with a timestamped backup when the old bytes could not be understood. publish.xml
 * goes through pugixml with references left raw and is written back without escapes, and
 * authaddin.json goes through RawJson, so entries of other add-ins keep their text. removeAddin
 * hides managed folders under dotted "-removing-" names, commits both files and only then deletes;
 * placeFolder fills a dotted "-installing-" folder and swaps it in, reporting named steps to an
 * optional observer.
 */
#include "addins/WpsAddinFiles.h"

#include "addins/WpsFilesLock.h"
#include "core/AuthToolError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <vector>

namespace WpsAddinFiles {
namespace {

// Permission bits for every file written here: owner read and write, group and others read.
constexpr mode_t wpsFileMode = 0644;

// Collects the serialized document in memory so the bytes can be compared, backed up and handed to
// the platform's file writer rather than a stream.
struct ByteWriter final : pugi::xml_writer
{
    QByteArray bytes;
    void write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
};

// The two element names an entry of publish.xml may have; the comparison is exact and case
// sensitive.
bool isEntryElement(const char *name)
{
    return std::strcmp(name, "jsplugin") == 0 || std::strcmp(name, "jspluginonline") == 0;
}

// A document WPS wrote: one root element, named `jsplugins`.
bool hasJspluginsRoot(const pugi::xml_document &document)
{
    // Only element children of the document count: a declaration, comments or processing
    // instructions before the root don't, while a second top-level element makes the file
    // unusable.
    int elements = 0;
    for (const pugi::xml_node &child : document.children())
        elements += child.type() == pugi::node_element ? 1 : 0;
    return elements == 1 && std::strcmp(document.document_element().name(), "jsplugins") == 0;
}

// Starting document for a missing, blank or unusable publish.xml: a version 1.0, UTF-8 declaration
// followed by an empty jsplugins root.
void newPublishDocument(pugi::xml_document &document)
{
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    document.append_child("jsplugins");
}

// The file is written as UTF-8 whatever it was read as, so its declaration must say so.
void declareUtf8(pugi::xml_document &document)
{
    // Only a declaration standing as the very first node is looked at; a document without one
    // stays without one, and a declaration lacking an encoding attribute keeps lacking it.
    const pugi::xml_node declaration = document.first_child();
    if (declaration.type() != pugi::node_declaration)
        return;
    pugi::xml_attribute encoding = declaration.attribute("encoding");
    // compare gives zero for a case-insensitive match, so "utf-8" is kept as written and only a
    // different encoding name is replaced.
    if (encoding && QString::fromUtf8(encoding.value()).compare(u"UTF-8", Qt::CaseInsensitive))
        encoding.set_value("UTF-8");
}

// publish.xml is read with every reference left as written and written back the same way,
// so another add-in's "&co;" or "&#169;" stays byte for byte; white space in values too.
constexpr unsigned publishParseFlags =
    pugi::parse_full & ~pugi::parse_escapes & ~pugi::parse_wconv_attribute;
// The declaration is already a node of the parsed document, so the writer must not add a second;
// without escaping, stored values go out exactly as read, which is why new values pass through
// escapedValue first.
constexpr unsigned publishFormatFlags =
    pugi::format_indent | pugi::format_no_declaration | pugi::format_no_escapes;

// An attribute value as written, its references resolved: what the value means.
QString decodedValue(const char *raw)
{
    // Text without "&" has nothing to resolve and is returned unchanged.
    const QString text = QString::fromUtf8(raw);
    if (!text.contains(u'&'))
        return text;
    // Hex and decimal character references and the five predefined entities; any other named
    // reference, such as "&co;", does not match and stays in the result as written.
    static const QRegularExpression reference(
        QStringLiteral("&(?:#x([0-9A-Fa-f]{1,6})|#([0-9]{1,7})|(lt|gt|amp|quot|apos));"));
    QString decoded;
    qsizetype at = 0;
    auto match = reference.globalMatch(text);
    while (match.hasNext()) {
        const QRegularExpressionMatch found = match.next();
        // The text between the previous reference and this one is copied unchanged.
        decoded += QStringView(text).sliced(at, found.capturedStart() - at);
        at = found.capturedEnd();
        bool ok = false;
        uint codePoint = 0;
        // At most six hex or seven decimal digits, so every capture fits an unsigned number; the
        // range is checked next.
        if (found.hasCaptured(1))
            codePoint = found.captured(1).toUInt(&ok, 16);
        else if (found.hasCaptured(2))
            codePoint = found.captured(2).toUInt(&ok, 10);
        // A numeric reference to zero or beyond 0x10FFFF adds nothing: "&#0;" simply disappears
        // from the decoded value.
        if (ok) {
            if (codePoint > 0 && codePoint <= 0x10FFFF)
                decoded += QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
            continue;
        }
        // Reached only for the named alternative, since every numeric capture the pattern admits
        // parses and continues above.
        static const QHash<QString, QChar> named{{QStringLiteral("lt"), u'<'},
                                                 {QStringLiteral("gt"), u'>'},
                                                 {QStringLiteral("amp"), u'&'},
                                                 {QStringLiteral("quot"), u'"'},
                                                 {QStringLiteral("apos"), u'\''}};
        decoded += named.value(found.captured(3));
    }
    // Whatever follows the last reference is kept as is.
    decoded += QStringView(text).sliced(at);
    return decoded;
}

// A value of ours as attribute text; the writer adds no escapes of its own.
QByteArray escapedValue(const QString &value)
{
    // Works on UTF-8 bytes: bytes of a multi-byte sequence are never one of these ASCII
    // characters, so non-ASCII text passes through unchanged. Line breaks and tabs become
    // character references because an XML reader turns them into spaces inside attribute values;
    // an apostrophe needs nothing between double quotes.
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        case '\t': escaped += "&#9;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Walks the whole document once: refuses one nested too deep inside its root, and gives a
// value that was single-quoted around a double quote the escape it needs between the
// double quotes the writer uses.
class PublishCheck final : public pugi::xml_tree_walker
{
public:
    // Set when the walk stopped early; loadPublishDocument then refuses the file.
    bool tooDeep = false;

    // Returning false ends the traversal at the first node deeper than maximumPublishDepth. Since
    // references are not decoded on reading, a raw double quote can only come from a single-quoted
    // value, and turning it into "&quot;" leaves the rest of the value as read.
    bool for_each(pugi::xml_node &node) override
    {
        if (depth() > maximumPublishDepth) {
            tooDeep = true;
            return false;
        }
        for (pugi::xml_attribute attribute : node.attributes()) {
            if (std::strchr(attribute.value(), '"')) {
                QByteArray value(attribute.value());
                value.replace('"', "&quot;");
                attribute.set_value(value.constData());
            }
        }
        return true;
    }
};

bool loadPublishDocument(const QByteArray &bytes, pugi::xml_document &document)
{
    // encoding_auto lets pugixml detect the input's encoding; the document is written back as
    // UTF-8 in every case, hence declareUtf8.
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes.constData(), size_t(bytes.size()), publishParseFlags, pugi::encoding_auto);
    // On false the document may be partly filled; callers reset or discard it.
    if (!parsed || !hasJspluginsRoot(document))
        return false;
    PublishCheck check;
    document.traverse(check);
    if (check.tooDeep)
        return false;
    declareUtf8(document);
    return true;
}

std::optional<QString> nameOf(const pugi::xml_node &element)
{
    // An absent name attribute gives nothing, so only location markers can match the element; an
    // empty one gives an empty string.
    const pugi::xml_attribute name = element.attribute("name");
    return name ? std::optional<QString>(decodedValue(name.value())) : std::nullopt;
}

// Atomic so setStepObserver and reachedStep may run on different threads; null means nobody is
// told.
std::atomic<StepObserver> stepObserver{nullptr};

const QRegularExpression &stagingPattern()
{
    // Staging names placeFolder makes: a dot, the add-in's name, "-installing-" and an upper-case
    // UUID, optionally with ".old" appended. Capture 1 is the add-in's name, which isLeftover
    // hands to isManaged.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.(.+)-installing-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
        "(?:\\.old)?$"));
    return pattern;
}

const QRegularExpression &removalPattern()
{
    // Names removeAddin hides folders under: a dot, the possibly shortened name, "-removing-" and
    // an upper-case UUID; capture 1 is the name.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.(.+)-removing-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern;
}

QString uuidText()
{
    // Upper case because both patterns accept only upper-case hex digits; a lower-case UUID would
    // never be recognised as a leftover.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Room for the removal's additions in one name: a managed name cut this far still starts
// with the add-in's own prefix, so the leftover is still known as one.
QString shortenedName(QString name)
{
    // Measured in the file system's encoding; a surrogate pair is chopped whole so the name stays
    // valid. The dot, "-removing-" and the 36-character UUID add 47 bytes, so the hidden name
    // stays within 247.
    while (QFile::encodeName(name).size() > 200)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    return name;
}

bool isXmlSpace(char c)
{
    // The bytes the text scanner treats as white space, between attributes and around cut entries.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One piece of markup in publish.xml's text.
struct Markup
{
    // other covers comments, CDATA sections, processing instructions and declarations, whose
    // contents are never read as tags.
    enum class Kind { start, end, other };
    Kind kind = Kind::other;
    // Offset of the opening "<".
    qsizetype begin = 0;
    qsizetype end = 0; // one past the closing ">"
    QByteArray name;
    bool selfClosing = false;
    // Absent and empty are told apart; the value is the raw text, references unresolved.
    std::optional<QString> nameAttribute; // double-quoted values only
    // Empty when absent or single-quoted.
    QString urlAttribute;
};

// Walks publish.xml's bytes markup by markup without building a tree, so withoutPublishElements
// can cut entries out and leave every other byte as it was. It holds a reference to the text,
// which must outlive it.
class MarkupScanner final
{
public:
    explicit MarkupScanner(const QByteArray &text)
        : m_text(text)
    {}

    // position and moveTo let the caller resume scanning after text it has cut.
    qsizetype position() const { return m_at; }
    void moveTo(qsizetype at) { m_at = at; }

    std::optional<Markup> next()
    {
        // Character data between markup is skipped; each call starts at m_at and leaves it at the
        // markup's end, so a "<" inside a comment or CDATA section is never taken for a tag. Once
        // no "<" remains the scan ends at the text's end.
        const qsizetype begin = m_text.indexOf('<', m_at);
        if (begin < 0) {
            m_at = m_text.size();
            return std::nullopt;
        }
        Markup markup;
        markup.begin = begin;
        const QByteArrayView rest = QByteArrayView(m_text).sliced(begin);
        // The comment and CDATA prefixes are tested before the general "<!", which both would also
        // match.
        if (rest.startsWith("<!--"))
            markup.end = after("-->", begin + 4);
        else if (rest.startsWith("<![CDATA["))
            markup.end = after("]]>", begin + 9);
        else if (rest.startsWith("<?"))
            markup.end = after("?>", begin + 2);
        else if (rest.startsWith("<!"))
            markup.end = declarationEnd(begin + 2);
        else
            tag(markup);
        m_at = markup.end;
        return markup;
    }

private:
    qsizetype after(const char *closing, qsizetype from) const
    {
        // Just past the closing sequence; unterminated markup runs to the end of the text.
        const qsizetype at = m_text.indexOf(closing, from);
        return at < 0 ? m_text.size() : at + qsizetype(std::strlen(closing));
    }

    // A doctype may hold an internal subset in brackets and quoted literals.
    qsizetype declarationEnd(qsizetype at) const
    {
        // depth counts brackets of a doctype's internal subset, so the ">" ending an entity
        // declaration inside it doesn't end the doctype; inside a quoted literal neither brackets
        // nor ">" count.
        int depth = 0;
        char quote = 0;
        for (; at < m_text.size(); ++at) {
            const char c = m_text.at(at);
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                return at + 1;
            }
        }
        return m_text.size();
    }

    // Past the end it yields NUL, so the loops can look ahead without checking the size first.
    char at(qsizetype index) const { return index < m_text.size() ? m_text.at(index) : '\0'; }

    void tag(Markup &markup)
    {
        // For "</x>" the kind is end and the name starts after the slash; the name ends at white
        // space, "/" or ">".
        qsizetype i = markup.begin + 1;
        markup.kind = at(i) == '/' ? Markup::Kind::end : Markup::Kind::start;
        if (markup.kind == Markup::Kind::end)
            ++i;
        const qsizetype nameStart = i;
        while (i < m_text.size() && !isXmlSpace(at(i)) && at(i) != '/' && at(i) != '>')
            ++i;
        markup.name = m_text.mid(nameStart, i - nameStart);
        while (i < m_text.size()) {
            const char c = at(i);
            if (isXmlSpace(c)) {
                ++i;
            } else if (c == '>') {
                markup.end = i + 1;
                return;
            } else if (c == '/') {
                // A slash marks the tag self-closing only when ">" follows at once; any attribute
                // read after it clears the mark again.
                markup.selfClosing = at(i + 1) == '>';
                ++i;
            } else {
                i = attribute(markup, i);
            }
        }
        markup.end = m_text.size();
    }

    // Reads one attribute from `i`, returns the index after it (always past `i`).
    qsizetype attribute(Markup &markup, qsizetype i)
    {
        markup.selfClosing = false;
        const qsizetype nameStart = i;
        while (i < m_text.size() && at(i) != '=' && !isXmlSpace(at(i)) && at(i) != '>' &&
               at(i) != '/')
            ++i;
        const QByteArray name = m_text.mid(nameStart, i - nameStart);
        // White space around "=" is allowed, as in XML.
        while (isXmlSpace(at(i)))
            ++i;
        // An attribute without "=" is skipped; max keeps the scan moving when nothing was
        // consumed.
        if (at(i) != '=')
            return std::max(i, nameStart + 1);
        ++i;
        while (isXmlSpace(at(i)))
            ++i;
        const char quote = at(i);
        // An unquoted value is not read: its first byte is returned and tag() reads it as the next
        // attribute's name.
        if (quote != '"' && quote != '\'')
            return i;
        const qsizetype valueStart = i + 1;
        // An unterminated quote runs to the end of the text.
        qsizetype valueEnd = m_text.indexOf(quote, valueStart);
        if (valueEnd < 0)
            valueEnd = m_text.size();
        if (quote == '"') {
            const QString value = QString::fromUtf8(m_text.mid(valueStart, valueEnd - valueStart));
            if (name == "name")
                markup.nameAttribute = value;
            else if (name == "url")
                markup.urlAttribute = value;
        }
        // Just past the closing quote.
        return valueEnd + 1;
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
};

} // namespace

bool AddinMarkers::matches(const std::optional<QString> &name, const QString &location) const
{
    // A listed name matches exactly; otherwise the location must contain one of the markers, with
    // locationCase deciding whether letter case counts, so an entry without a name can still
    // match.
    if (name && names.contains(*name))
        return true;
    return std::any_of(locationMarkers.begin(), locationMarkers.end(), [&](const QString &marker) {
        return location.contains(marker, locationCase);
    });
}

QString publishXmlPath(const QString &addonDir)
{
    return addonDir + QStringLiteral("/publish.xml");
}

QString authAddinJsonPath(const QString &addonDir)
{
    return addonDir + QStringLiteral("/authaddin.json");
}

QString backupStamp()
{
    // Local time to the second, e.g. in the format yyyyMMddHHmmss; two backups made in the same
    // second share a name, which writeBackup allows for.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString Replacement::logLine() const
{
    // The message names the rebuilt file and the path of its backup.
    return file + QStringLiteral(" 无法解析，已重建；原文件备份在 ") + backup;
}

// failure is the message thrown when the file can't be read or its backup can't be written;
// without it the platform error passes through and no backup is made.
FileRewrite::FileRewrite(QString path, Transform transform, std::optional<QString> failure)
    : m_path(std::move(path))
    , m_transform(std::move(transform))
    , m_failure(std::move(failure))
{}

void FileRewrite::prepare()
{
    // No lock: the file is only ever replaced whole, and commit() looks again under it.
    readAndTransform();
}

void FileRewrite::readAndTransform()
{
    // Cleared first so a second run under the lock starts only from the file as it is now.
    m_before.reset();
    m_backup.reset();
    // A missing file leaves m_before empty and the transform builds the content from nothing.
    if (platform::entryExists(m_path)) {
        try {
            m_before = platform::readWholeFile(m_path);
        } catch (const PlatformError &) {
            // Unreadable (a folder, a FIFO, no permission): the only copy is left alone.
            if (m_failure)
                throw AuthToolError::message(*m_failure);
            throw;
        }
    }
    // The transform sets m_unusable when it had to start over; an empty result means the file is
    // left as it is.
    m_unusable = false;
    m_after = m_transform(m_before, m_unusable);
    m_prepared = true;
    // A file we could not understand is replaced only once a copy holds its bytes, and
    // that copy is made now, before anything else changes.
    if (m_unusable && m_after && m_before && m_failure) {
        // The backup failing aborts here, before the unusable file is touched.
        if (!writeBackup())
            throw AuthToolError::message(*m_failure);
    }
}

bool FileRewrite::writeBackup()
{
    // The file's path plus ".bak." and the stamp.
    const QString backup = m_path + QStringLiteral(".bak.") + backupStamp();
    try {
        // The only copy of a file about to be replaced must be on disk before the new one.
        platform::writeNewFile(backup, *m_before, wpsFileMode,
                               m_unusable ? platform::Sync::yes : platform::Sync::no);
    } catch (const PlatformError &) {
        // A copy of the same second may already hold exactly these bytes.
        try {
            // A symbolic link at the backup's name is never read through, and only a file holding
            // exactly the same bytes counts as the backup.
            if (QFileInfo(backup).isSymLink() || platform::readWholeFile(backup) != *m_before)
                return false;
        } catch (const PlatformError &) {
            return false;
        }
    }
    m_backup = backup;
    return true;
}

std::optional<Replacement> FileRewrite::commit()
{
    WpsFilesLock lock;
    // Someone may have written the file since it was prepared.
    std::optional<QByteArray> now;
    bool readable = true;
    if (platform::entryExists(m_path)) {
        try {
            now = platform::readWholeFile(m_path);
        } catch (const PlatformError &) {
            readable = false;
        }
    }
    // Comparing optionals also catches a file that appeared or vanished: prepared while absent,
    // then present now, means the transform runs again on the new bytes.
    if (!m_prepared || !readable || now != m_before)
        readAndTransform();
    return commitLocked();
}

std::optional<Replacement> FileRewrite::run()
{
    // The whole read, transform and write under one lock, for a single file changed on its own.
    WpsFilesLock lock;
    readAndTransform();
    return commitLocked();
}

std::optional<Replacement> FileRewrite::commitLocked()
{
    // Callers hold WpsFilesLock here.
    if (!m_after)
        return std::nullopt;
    // Any other existing file gets its copy too; one that fails is no reason to stop.
    if (m_before && m_failure && !m_backup)
        writeBackup();
    // The new bytes replace the file as a whole.
    platform::writeFileAtomically(m_path, *m_after, wpsFileMode);
    // Only the replacement of an unusable file is reported, carrying its backup for logLine.
    if (m_unusable && m_backup)
        return Replacement{QFileInfo(m_path).fileName(), *m_backup};
    return std::nullopt;
}

void removeManagedEntries(const QString &addonDir,
                          const std::function<bool(const QString &name)> &isManaged,
                          const QString &keep)
{
    // A missing folder has nothing to remove.
    if (!platform::entryExists(addonDir))
        return;
    for (const QString &name : platform::entryNames(addonDir)) {
        // Everything the predicate accepts is deleted except keep, one entry at a time; a failure
        // on one doesn't stop the rest.
        if (!isManaged(name) || name == keep)
            continue;
        try {
            platform::removeEntry(addonDir + u'/' + name);
        } catch (const PlatformError &) {
            // What cannot be deleted stays; WPS's files no longer name it.
        }
    }
}

bool isStagingFolder(const QString &entry,
                     const std::function<bool(const QString &name)> &isManaged)
{
    const QRegularExpressionMatch match = stagingPattern().match(entry);
    // Only staging folders of add-ins the caller manages count; the add-in's name is taken from
    // inside the staging name.
    return match.hasMatch() && isManaged(match.captured(1));
}

bool isLeftover(const QString &entry, const std::function<bool(const QString &name)> &isManaged)
{
    if (isStagingFolder(entry, isManaged))
        return true;
    const QRegularExpressionMatch match = removalPattern().match(entry);
    return match.hasMatch() && isManaged(match.captured(1));
}

Replacements removeAddin(const QString &addonDir,
                         const std::function<bool(const QString &name)> &isManaged,
                         FileRewrite publish, FileRewrite auth, FailedDeletion failedDeletion)
{
    // Both files are prepared before any folder moves, so an unreadable file or a failed backup
    // throws while nothing has changed yet.
    publish.prepare();
    auth.prepare();
    struct Aside
    {
        QString path;
        bool leftover; // of an earlier run, not of this one
    };
    QList<Aside> aside;
    if (platform::entryExists(addonDir)) {
        for (const QString &name : platform::entryNames(addonDir)) {
            const QString path = addonDir + u'/' + name;
            if (isLeftover(name, isManaged)) {
                // A leftover of an earlier run is deleted below but not moved again.
                aside.append({path, true});
            } else if (isManaged(name)) {
                // Deleted in place, a folder would stay named by publish.xml while it empties.
                reachedStep("movingAside");
                // Until the files are committed, a failure leaves only dotted folders that
                // isLeftover recognises, and a later run deletes them.
                const QString hidden = addonDir + QStringLiteral("/.") + shortenedName(name) +
                                       QStringLiteral("-removing-") + uuidText();
                platform::moveEntry(path, hidden);
                aside.append({hidden, false});
            }
        }
    }
    reachedStep("movedAside");
    Replacements replaced;
    if (const std::optional<Replacement> replacement = publish.commit())
        replaced.append(*replacement);
    reachedStep("published");
    if (const std::optional<Replacement> replacement = auth.commit())
        replaced.append(*replacement);
    reachedStep("registered");
    // Every entry is tried; the first failure of this run's own folders is rethrown afterwards,
    // and only when failedDeletion asks for it; leftovers of earlier runs are never reported.
    std::exception_ptr firstFailure;
    for (const Aside &entry : aside) {
        reachedStep("deleting");
        try {
            platform::removeEntry(entry.path);
        } catch (const PlatformError &) {
            // It stays hidden from WPS under its dotted name; the next run tries again.
            if (failedDeletion == FailedDeletion::reported && !entry.leftover && !firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    return replaced;
}

void placeFolder(const QString &addonDir, const QString &name,
                 const std::function<bool(const QString &name)> &isManaged,
                 const std::function<void(const QString &staging)> &fill)
{
    // Leftovers of earlier installs or removals of managed add-ins are cleared first.
    for (const QString &entry : platform::entryNames(addonDir)) {
        if (!isLeftover(entry, isManaged))
            continue;
        try {
            platform::removeEntry(addonDir + u'/' + entry);
        } catch (const PlatformError &) {
            // It stays hidden from WPS under its dotted name; the next install tries again.
        }
    }
    const QString staging =
        addonDir + QStringLiteral("/.") + name + QStringLiteral("-installing-") + uuidText();
    // A failure while creating, filling or swapping removes the staging folder and passes the
    // error on.
    try {
        platform::createDirectories(staging);
        fill(staging);
        reachedStep("staged");
        platform::replaceEntry(staging, addonDir + u'/' + name);
    } catch (...) {
        try {
            platform::removeEntry(staging);
        } catch (const PlatformError &) {
        }
        throw;
    }
    reachedStep("placed");
    // The folder it replaced, if any, now lies under the staging name.
    try {
        // A folder that can't be deleted keeps its dotted name, which the next install clears.
        platform::removeEntry(staging);
    } catch (const PlatformError &) {
    }
}

void setStepObserver(StepObserver observer)
{
    // Null turns reporting off.
    stepObserver = observer;
}

void reachedStep(const char *step)
{
    // Loaded once, so the pointer tested is the one called.
    if (const StepObserver observer = stepObserver.load())
        observer(step);
}

XmlAttributes jspluginEntry(const QString &name, const QString &enable, const QString &version)
{
    // Only name, enable and version vary; the other attributes of a new entry are fixed values.
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), QStringLiteral("et")},
        {QStringLiteral("url"), QStringLiteral("file://")},
        {QStringLiteral("enable"), enable},
        {QStringLiteral("install"), QStringLiteral("null")},
        {QStringLiteral("customDomain"), QString()},
        {QStringLiteral("version"), version},
    };
}

FileRewrite publishXmlRewrite(const QString &addonDir, const AddinMarkers &markers,
                              const std::optional<XmlAttributes> &entry)
{
    const bool addEntry = entry.has_value();
    // Copied into the transform, which owns them and may run again at commit time.
    const XmlAttributes attributes = entry.value_or(XmlAttributes());
    auto transform = [markers, addEntry, attributes](const std::optional<QByteArray> &bytes,
                                                     bool &unusable) {
        pugi::xml_document document;
        // A missing or blank file isn't unusable: it is started fresh without a backup.
        if (bytes && !bytes->trimmed().isEmpty() && !loadPublishDocument(*bytes, document)) {
            unusable = true;
            // Discards whatever a failed parse left behind.
            document.reset();
        }
        if (!document.document_element())
            newPublishDocument(document);

        pugi::xml_node root = document.document_element();
        // Matches are gathered first and removed afterwards, so the walk over the children doesn't
        // run over removed nodes.
        std::vector<pugi::xml_node> ours;
        for (const pugi::xml_node &child : root.children()) {
            if (child.type() == pugi::node_element && isEntryElement(child.name()) &&
                markers.matches(nameOf(child), decodedValue(child.attribute("url").value())))
                ours.push_back(child);
        }
        for (const pugi::xml_node &element : ours)
            root.remove_child(element);
        if (addEntry) {
            // The new entry goes last, after every entry kept.
            pugi::xml_node element = root.append_child("jsplugin");
            for (const auto &[name, value] : attributes)
                element.append_attribute(name.toUtf8().constData())
                    .set_value(escapedValue(value).constData());
        }

        ByteWriter writer;
        // Four spaces per level; the flags keep the declaration and values as read.
        document.save(writer, "    ", publishFormatFlags, pugi::encoding_utf8);
        return std::optional<QByteArray>(writer.bytes);
    };
    return FileRewrite(publishXmlPath(addonDir), std::move(transform), publishParseFailure);
}

std::optional<Replacement> updatePublishXml(const QString &addonDir, const AddinMarkers &markers,
                                            const std::optional<XmlAttributes> &entry)
{
    return publishXmlRewrite(addonDir, markers, entry).run();
}

std::optional<QStringList> registeredVersions(const QString &addonDir, const QString &name)
{
    // Nothing when the file can't be read or isn't a usable publish.xml; an empty list when no
    // entry has this name.
    QByteArray bytes;
    try {
        bytes = platform::readWholeFile(publishXmlPath(addonDir));
    } catch (const PlatformError &) {
        return std::nullopt;
    }
    pugi::xml_document document;
    if (!loadPublishDocument(bytes, document))
        return std::nullopt;
    QStringList versions;
    // Only jsplugin elements and an exact name count; an entry without a version contributes an
    // empty string.
    for (const pugi::xml_node &child : document.document_element().children("jsplugin")) {
        if (nameOf(child) == name)
            versions.append(decodedValue(child.attribute("version").value()));
    }
    return versions;
}

void removeRecords(RawJson &top, const AddinMarkers &markers)
{
    // Only object sections are searched; other top-level members stay as they are.
    for (RawJsonMember &section : top.members) {
        if (!section.value.isObject())
            continue;
        section.value.removeMembersIf([&](const RawJsonMember &member) {
            // A section's namelist and any non-object member are never removed; records are
            // matched by their "name" and "path" strings, and a value that isn't a string counts
            // as absent.
            if (member.key == u"namelist" || !member.value.isObject())
                return false;
            const RawJson *name = member.value.member(QStringLiteral("name"));
            const RawJson *location = member.value.member(QStringLiteral("path"));
            return markers.matches(name ? name->toString() : std::nullopt,
                                   location ? location->toString().value_or(QString()) : QString());
        });
    }
}

void rebuildNameLists(RawJson &top, NameListMembers listed)
{
    // Each object section gets a namelist of its member keys joined by ";" in code point order, so
    // keys "b" and "A" give "A;b"; a section with no other members gets an empty string.
    for (RawJsonMember &section : top.members) {
        if (!section.value.isObject())
            continue;
        QStringList names;
        for (const RawJsonMember &member : section.value.members) {
            if (member.key != u"namelist" &&
                (listed == NameListMembers::all || member.value.isObject()))
                names.append(member.key);
        }
        std::sort(names.begin(), names.end(), codePointLess);
        section.value.setMember(QStringLiteral("namelist"), RawJson::string(names.join(u';')));
    }
}

FileRewrite authAddinJsonRewrite(const QString &addonDir, const AddinMarkers &markers,
                                 const std::optional<AuthRegistration> &registration)
{
    const QString path = authAddinJsonPath(addonDir);
    auto transform = [path, markers, registration](const std::optional<QByteArray> &bytes,
                                                   bool &unusable) {
        RawJson top = RawJson::object();
        // A missing or blank file starts from an empty object without counting as unusable.
        if (bytes && !bytes->trimmed().isEmpty()) {
            try {
                top = RawJson::parse(*bytes, path);
            } catch (const PlatformError &) {
                unusable = true;
            }
            if (!top.isObject()) {
                // Valid JSON that isn't an object is unusable too, and is replaced by an empty
                // object.
                unusable = true;
                top = RawJson::object();
            }
        }
        removeRecords(top, markers);
        if (registration) {
            RawJson *section = top.member(registration->section);
            // A missing section, or one that isn't an object, is replaced by an empty object
            // before the record goes in.
            if (!section || !section->isObject()) {
                top.setMember(registration->section, RawJson::object());
                section = top.member(registration->section);
            }
            // A record already under the same key is replaced.
            section->setMember(registration->key, registration->record);
        }
        rebuildNameLists(top, NameListMembers::all);
        // Room for the old text plus 4096 bytes, reserved at once.
        return std::optional<QByteArray>(top.toIndentedJson(bytes ? bytes->size() + 4096 : 0));
    };
    return FileRewrite(path, std::move(transform), authAddinParseFailure);
}

std::optional<Replacement> updateAuthAddinJson(const QString &addonDir,
                                               const AddinMarkers &markers,
                                               const std::optional<AuthRegistration> &registration)
{
    return authAddinJsonRewrite(addonDir, markers, registration).run();
}

QByteArray withoutPublishElements(const QByteArray &text, const AddinMarkers &markers)
{
    // Cuts the matching entry elements from publish.xml's text and leaves every other byte as it
    // was; an entry that isn't closed properly throws the parse failure message.
    QByteArray result;
    qsizetype kept = 0; // text before this index is decided
    MarkupScanner scanner(text);
    while (const std::optional<Markup> markup = scanner.next()) {
        if (markup->kind != Markup::Kind::start || !isEntryElement(markup->name.constData()) ||
            !markers.matches(markup->nameAttribute, markup->urlAttribute))
            continue;
        qsizetype end = markup->end;
        if (!markup->selfClosing) {
            // Counts nested start and end tags until the entry's own end tag; self-closing ones
            // don't change the depth.
            int depth = 1;
            std::optional<Markup> inner;
            while (depth > 0 && (inner = scanner.next())) {
                if (inner->kind == Markup::Kind::start && !inner->selfClosing)
                    ++depth;
                else if (inner->kind == Markup::Kind::end)
                    --depth;
            }
            // Text that ran out, or an end tag whose name differs from the entry's, is refused
            // rather than cut.
            if (depth > 0 || inner->name != markup->name)
                throw AuthToolError::message(publishParseFailure);
            end = inner->end;
        }
        qsizetype begin = markup->begin;
        // White space on both sides of the entry goes with it, never before what is already
        // decided: "<a>\n  <jsplugin/>\n</a>" becomes "<a></a>".
        while (begin > kept && isXmlSpace(text.at(begin - 1)))
            --begin;
        while (end < text.size() && isXmlSpace(text.at(end)))
            ++end;
        result.append(QByteArrayView(text).sliced(kept, begin - kept));
        kept = end;
        // Scanning resumes after the cut, so the removed white space isn't read again.
        scanner.moveTo(end);
    }
    result.append(QByteArrayView(text).sliced(kept));
    return result;
}

} // namespace WpsAddinFiles
