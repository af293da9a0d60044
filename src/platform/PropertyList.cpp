/*
 * Parses an XML property list into QVariant values with a recursive-descent Reader over
 * QXmlStreamReader: document() checks the plist root and its single value, value() picks a
 * conversion by element name, and dictionary() and array() call value() for each child. A Level
 * guard counts nesting in the shared m_depth, so deep documents fail rather than recurse without
 * bound. Any failure returns nullopt up the chain, rejecting the whole document.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace platform {
namespace {

// Nesting deeper than this makes the document unreadable: the reader recurses once per level.
constexpr int maximumDepth = 256;

class Reader
{
public:
    explicit Reader(const QByteArray &xml)
        : m_xml(xml)
    {}

    std::optional<QVariant> document()
    {
        // The root must be <plist>, and its first child element is the value; an empty <plist/>
        // ends the level and yields nothing.
        if (!nextElement() || m_xml.name() != u"plist")
            return std::nullopt;
        if (!nextElement())
            return std::nullopt;
        auto root = value();
        if (!root)
            return std::nullopt;
        // Only the closing </plist> may follow.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return std::nullopt;
        }
        // Reader errors such as an unclosed tag surface only once the input is drained, hence this
        // check after the loop.
        if (m_xml.hasError())
            return std::nullopt;
        return root;
    }

private:
    // Counts one level of nesting for as long as it lives.
    class Level final
    {
    public:
        explicit Level(int &depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~Level() { --m_depth; }
        Q_DISABLE_COPY_MOVE(Level)

    private:
        int &m_depth;
    };

    // Moves to the next start element of the current level; false at the level's end.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement())
                return false;
            // Stray text, as in <array>x</array>, returns false like an end tag; callers then fail
            // because the reader is not on an end element.
            if (m_xml.isCharacters() && !m_xml.isWhitespace())
                return false;
        }
        return false;
    }

    // Reads the value whose start element is current; leaves the reader on its end.
    std::optional<QVariant> value()
    {
        const QStringView name = m_xml.name();
        if (name == u"dict")
            return dictionary();
        if (name == u"array")
            return array();
        if (name == u"true" || name == u"false") {
            const bool flag = name == u"true";
            // A child element inside <true/> or <false/> fails the value.
            if (nextElement())
                return std::nullopt;
            return QVariant(flag);
        }
        // Consumes through the end tag; a child element inside a scalar sets an error.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            return std::nullopt;
        if (name == u"string")
            return QVariant(text);
        if (name == u"integer") {
            bool ok = false;
            // Base 10 only, so "0x1A" fails, as does a number outside qint64.
            const qint64 number = text.trimmed().toLongLong(&ok, 10);
            return ok ? std::optional<QVariant>(QVariant(number)) : std::nullopt;
        }
        if (name == u"real") {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(number)) : std::nullopt;
        }
        if (name == u"data")
            return QVariant(QByteArray::fromBase64(text.toLatin1()));
        if (name == u"date") {
            // An offset is honoured in the conversion: a time of 12:00 with offset +02:00 becomes
            // 10:00 UTC.
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (!date.isValid())
                return std::nullopt;
            return QVariant(date.toUTC());
        }
        return std::nullopt;
    }

    std::optional<QVariant> dictionary()
    {
        // The guard is built before the check, so its destructor undoes the increment on every
        // return; the 257th nested container fails.
        const Level level(m_depth);
        if (m_depth > maximumDepth)
            return std::nullopt;
        QVariantMap map;
        while (nextElement()) {
            // Members come as a <key> then one value; a value without a key, or a trailing key,
            // fails.
            if (m_xml.name() != u"key")
                return std::nullopt;
            const QString key = m_xml.readElementText();
            if (m_xml.hasError() || !nextElement())
                return std::nullopt;
            auto item = value();
            if (!item)
                return std::nullopt;
            // A repeated key keeps its last value.
            map.insert(key, *item);
        }
        if (m_xml.hasError() || !m_xml.isEndElement())
            return std::nullopt;
        return QVariant(map);
    }

    std::optional<QVariant> array()
    {
        const Level level(m_depth);
        if (m_depth > maximumDepth)
            return std::nullopt;
        QVariantList list;
        while (nextElement()) {
            auto item = value();
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        if (m_xml.hasError() || !m_xml.isEndElement())
            return std::nullopt;
        return QVariant(list);
    }

    QXmlStreamReader m_xml;
    int m_depth = 0;
};

} // namespace

std::optional<QVariant> parsePropertyList(const QByteArray &xml)
{
    return Reader(xml).document();
}

std::optional<QVariant> valueIn(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> stringIn(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    // Only a stored QString qualifies; an integer 5 is not turned into "5".
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace platform
