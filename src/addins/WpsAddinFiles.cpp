#include "addins/WpsAddinFiles.h"

#include "addins/WpsFilesLock.h"
#include "core/AuthToolError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

#include <QDateTime>
#include <QFile>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace WpsAddinFiles {
namespace {

constexpr mode_t wpsFileMode = 0644;

struct ByteWriter final : pugi::xml_writer
{
    QByteArray bytes;
    void write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
};

QString attributeText(const pugi::xml_node &element, const char *name)
{
    return QString::fromUtf8(element.attribute(name).value());
}

bool isEntryElement(const char *name)
{
    return std::strcmp(name, "jsplugin") == 0 || std::strcmp(name, "jspluginonline") == 0;
}

// A document WPS wrote: one root element, named `jsplugins`.
bool hasJspluginsRoot(const pugi::xml_document &document)
{
    int elements = 0;
    for (const pugi::xml_node &child : document.children())
        elements += child.type() == pugi::node_element ? 1 : 0;
    return elements == 1 && std::strcmp(document.document_element().name(), "jsplugins") == 0;
}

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
    const pugi::xml_node declaration = document.first_child();
    if (declaration.type() != pugi::node_declaration)
        return;
    pugi::xml_attribute encoding = declaration.attribute("encoding");
    if (encoding && QString::fromUtf8(encoding.value()).compare(u"UTF-8", Qt::CaseInsensitive))
        encoding.set_value("UTF-8");
}

// Reads a WPS file that exists; any failure leaves it alone with the user's text.
QByteArray readExisting(const QString &path, const QString &failure)
{
    try {
        return platform::readWholeFile(path);
    } catch (const PlatformError &) {
        throw AuthToolError::message(failure);
    }
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One piece of markup in publish.xml's text.
struct Markup
{
    enum class Kind { start, end, other };
    Kind kind = Kind::other;
    qsizetype begin = 0;
    qsizetype end = 0; // one past the closing ">"
    QByteArray name;
    bool selfClosing = false;
    std::optional<QString> nameAttribute; // double-quoted values only
    QString urlAttribute;
};

class MarkupScanner final
{
public:
    explicit MarkupScanner(const QByteArray &text)
        : m_text(text)
    {}

    qsizetype position() const { return m_at; }
    void moveTo(qsizetype at) { m_at = at; }

    std::optional<Markup> next()
    {
        const qsizetype begin = m_text.indexOf('<', m_at);
        if (begin < 0) {
            m_at = m_text.size();
            return std::nullopt;
        }
        Markup markup;
        markup.begin = begin;
        const QByteArrayView rest = QByteArrayView(m_text).sliced(begin);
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
        const qsizetype at = m_text.indexOf(closing, from);
        return at < 0 ? m_text.size() : at + qsizetype(std::strlen(closing));
    }

    // A doctype may hold an internal subset in brackets and quoted literals.
    qsizetype declarationEnd(qsizetype at) const
    {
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

    char at(qsizetype index) const { return index < m_text.size() ? m_text.at(index) : '\0'; }

    void tag(Markup &markup)
    {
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
        while (isXmlSpace(at(i)))
            ++i;
        if (at(i) != '=')
            return std::max(i, nameStart + 1);
        ++i;
        while (isXmlSpace(at(i)))
            ++i;
        const char quote = at(i);
        if (quote != '"' && quote != '\'')
            return i;
        const qsizetype valueStart = i + 1;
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
        return valueEnd + 1;
    }

    const QByteArray &m_text;
    qsizetype m_at = 0;
};

} // namespace

bool AddinMarkers::matches(const std::optional<QString> &name, const QString &location) const
{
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
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

void backupIfExists(const QString &path)
{
    if (platform::entryExists(path))
        QFile::copy(path, path + QStringLiteral(".bak.") + backupStamp());
}

void removeManagedEntries(const QString &addonDir,
                          const std::function<bool(const QString &name)> &isManaged)
{
    if (!platform::entryExists(addonDir))
        return;
    for (const QString &name : platform::entryNames(addonDir)) {
        if (!isManaged(name))
            continue;
        try {
            platform::removeEntry(addonDir + u'/' + name);
        } catch (const PlatformError &) {
            // What cannot be deleted stays; the copy that follows merges into it.
        }
    }
}

XmlAttributes jspluginEntry(const QString &name, const QString &enable, const QString &version)
{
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

void updatePublishXml(const QString &addonDir, const AddinMarkers &markers,
                      const std::optional<XmlAttributes> &entry)
{
    const QString path = publishXmlPath(addonDir);
    WpsFilesLock lock;
    const bool exists = platform::entryExists(path);
    const QByteArray bytes = exists ? readExisting(path, publishParseFailure) : QByteArray();

    pugi::xml_document document;
    if (bytes.trimmed().isEmpty()) {
        newPublishDocument(document);
    } else {
        const pugi::xml_parse_result parsed = document.load_buffer(
            bytes.constData(), size_t(bytes.size()), pugi::parse_full, pugi::encoding_auto);
        if (!parsed || !hasJspluginsRoot(document))
            throw AuthToolError::message(publishParseFailure);
        declareUtf8(document);
    }

    pugi::xml_node root = document.document_element();
    std::vector<pugi::xml_node> ours;
    for (const pugi::xml_node &child : root.children()) {
        if (child.type() == pugi::node_element && isEntryElement(child.name()) &&
            markers.matches(child.attribute("name")
                                ? std::optional<QString>(attributeText(child, "name"))
                                : std::nullopt,
                            attributeText(child, "url")))
            ours.push_back(child);
    }
    for (const pugi::xml_node &element : ours)
        root.remove_child(element);
    if (entry) {
        pugi::xml_node element = root.append_child("jsplugin");
        for (const auto &[name, value] : *entry)
            element.append_attribute(name.toUtf8().constData())
                .set_value(value.toUtf8().constData());
    }

    ByteWriter writer;
    document.save(writer, "    ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    if (exists)
        backupIfExists(path);
    platform::writeFileAtomically(path, writer.bytes, wpsFileMode);
}

void removeRecords(RawJson &top, const AddinMarkers &markers)
{
    for (RawJsonMember &section : top.members) {
        if (!section.value.isObject())
            continue;
        std::erase_if(section.value.members, [&](const RawJsonMember &member) {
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

void updateAuthAddinJson(const QString &addonDir, const AddinMarkers &markers,
                         const std::optional<AuthRegistration> &registration)
{
    const QString path = authAddinJsonPath(addonDir);
    WpsFilesLock lock;
    const bool exists = platform::entryExists(path);
    RawJson top = RawJson::object();
    if (exists) {
        const QByteArray bytes = readExisting(path, authAddinParseFailure);
        if (!bytes.trimmed().isEmpty()) {
            try {
                top = RawJson::parse(bytes, path);
            } catch (const PlatformError &) {
                throw AuthToolError::message(authAddinParseFailure);
            }
            if (!top.isObject())
                throw AuthToolError::message(authAddinParseFailure);
        }
    }

    removeRecords(top, markers);
    if (registration) {
        RawJson *section = top.member(registration->section);
        if (!section || !section->isObject()) {
            top.setMember(registration->section, RawJson::object());
            section = top.member(registration->section);
        }
        section->setMember(registration->key, registration->record);
    }
    rebuildNameLists(top, NameListMembers::all);

    const QByteArray bytes = top.toIndentedJson();
    if (exists)
        backupIfExists(path);
    platform::writeFileAtomically(path, bytes, wpsFileMode);
}

QByteArray withoutPublishElements(const QByteArray &text, const AddinMarkers &markers)
{
    QByteArray result;
    qsizetype kept = 0; // text before this index is decided
    MarkupScanner scanner(text);
    while (const std::optional<Markup> markup = scanner.next()) {
        if (markup->kind != Markup::Kind::start || !isEntryElement(markup->name.constData()) ||
            !markers.matches(markup->nameAttribute, markup->urlAttribute))
            continue;
        qsizetype end = markup->end;
        if (!markup->selfClosing) {
            int depth = 1;
            std::optional<Markup> inner;
            while (depth > 0 && (inner = scanner.next())) {
                if (inner->kind == Markup::Kind::start && !inner->selfClosing)
                    ++depth;
                else if (inner->kind == Markup::Kind::end)
                    --depth;
            }
            if (depth > 0 || inner->name != markup->name)
                throw AuthToolError::message(publishParseFailure);
            end = inner->end;
        }
        qsizetype begin = markup->begin;
        while (begin > kept && isXmlSpace(text.at(begin - 1)))
            --begin;
        while (end < text.size() && isXmlSpace(text.at(end)))
            ++end;
        result.append(QByteArrayView(text).sliced(kept, begin - kept));
        kept = end;
        scanner.moveTo(end);
    }
    result.append(QByteArrayView(text).sliced(kept));
    return result;
}

} // namespace WpsAddinFiles
