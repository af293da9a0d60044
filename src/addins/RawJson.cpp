/*
 * Parses JSON text into a RawJson tree that keeps every scalar exactly as written, and writes such
 * a tree back as indented JSON. Parser walks the bytes once by recursive descent, checking the
 * grammar itself and storing only source slices. Object members keep their first-seen order.
 * Lookups scan the member list until it passes indexThreshold, then use a key-to-position index
 * that setMember, removeMembersIf and reindex keep in step.
 */
#include "addins/RawJson.h"

#include "platform/PlatformError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// value refuses any depth above this before it recurses, which bounds how deep value, object and
// array call one another.
constexpr int maximumDepth = 256;

class Parser final
{
public:
    Parser(const QByteArray &bytes, const QString &path)
        : m_bytes(bytes)
        , m_path(path)
    {}

    RawJson document()
    {
        // The whole buffer is checked as UTF-8 up front, so string slices taken later can be
        // decoded without further checks; a leading byte-order mark is then skipped.
        if (!QByteArrayView(m_bytes).isValidUtf8())
            fail();
        if (m_bytes.startsWith("\xEF\xBB\xBF"))
            m_at = 3;
        RawJson root = value(0);
        // Only whitespace may follow the root: for "01" the number stops after "0", and the
        // leftover "1" fails here.
        skipSpace();
        if (m_at != m_bytes.size())
            fail();
        return root;
    }

private:
    [[noreturn]] void fail() const
    {
        throw PlatformError(jsonErrorDomain, m_at,
                            QStringLiteral("%1: JSON 解析失败（位置 %2）").arg(m_path).arg(m_at));
    }

    // Past the end it yields NUL, which matches no token, so running out of input ends in a
    // failure.
    char peek() const { return m_at < m_bytes.size() ? m_bytes.at(m_at) : '\0'; }

    void skipSpace()
    {
        while (m_at < m_bytes.size()) {
            const char c = m_bytes.at(m_at);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_at;
        }
    }

    void expect(char c)
    {
        if (peek() != c)
            fail();
        ++m_at;
    }

    RawJson value(int depth)
    {
        if (depth > maximumDepth)
            fail();
        skipSpace();
        switch (peek()) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return scalar(&Parser::skipString);
        case 't':
            return keyword("true");
        case 'f':
            return keyword("false");
        case 'n':
            return keyword("null");
        default:
            return scalar(&Parser::skipNumber);
        }
    }

    RawJson object(int depth)
    {
        RawJson result = RawJson::object();
        expect('{');
        skipSpace();
        if (peek() == '}') {
            ++m_at;
            return result;
        }
        for (;;) {
            skipSpace();
            const QString key = memberKey();
            skipSpace();
            expect(':');
            // A repeated key replaces the earlier value but keeps its position, so
            // {"a":1,"b":2,"a":3} reads as a:3, b:2.
            result.setMember(key, value(depth + 1));
            skipSpace();
            if (peek() == '}') {
                ++m_at;
                return result;
            }
            expect(',');
        }
    }

    RawJson array(int depth)
    {
        RawJson result;
        result.kind = RawJson::Kind::array;
        expect('[');
        skipSpace();
        if (peek() == ']') {
            ++m_at;
            return result;
        }
        for (;;) {
            result.elements.push_back(value(depth + 1));
            skipSpace();
            if (peek() == ']') {
                ++m_at;
                return result;
            }
            expect(',');
        }
    }

    QString memberKey()
    {
        const qsizetype start = m_at;
        skipString();
        const QByteArrayView text = QByteArrayView(m_bytes).sliced(start, m_at - start);
        if (!text.contains('\\'))
            return QString::fromUtf8(text.sliced(1, text.size() - 2));
        return *RawJson::literal(text.toByteArray()).toString();
    }

    // Keeps the exact source bytes the skip function passed over, so 1.50 stays 1.50 rather than
    // being rewritten as a double.
    RawJson scalar(void (Parser::*skip)())
    {
        const qsizetype start = m_at;
        (this->*skip)();
        return RawJson::literal(m_bytes.mid(start, m_at - start));
    }

    RawJson keyword(const char *word)
    {
        const QByteArray expected(word);
        // Only the prefix is checked: in "nullx" the leftover x fails at the caller's next expect
        // or at the trailing check.
        if (m_bytes.mid(m_at, expected.size()) != expected)
            fail();
        m_at += expected.size();
        return RawJson::literal(expected);
    }

    void skipString()
    {
        expect('"');
        for (;;) {
            if (m_at >= m_bytes.size())
                fail();
            const unsigned char c = uchar(m_bytes.at(m_at++));
            if (c == '"')
                return;
            // Raw control bytes must be escaped; bytes from 0x80 up pass, because the buffer is
            // already known to be UTF-8.
            if (c < 0x20)
                fail();
            if (c != '\\')
                continue;
            const char escape = peek();
            ++m_at;
            if (escape == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (!std::isxdigit(uchar(peek())))
                        fail();
                    ++m_at;
                }
            } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
                fail();
            }
        }
    }

    bool skipDigits()
    {
        const qsizetype start = m_at;
        while (std::isdigit(uchar(peek())))
            ++m_at;
        return m_at > start;
    }

    // Follows JSON's number grammar: a lone leading zero, then an optional fraction and exponent
    // that each need at least one digit; -0.5e+3 passes, while 1. and .5 fail.
    void skipNumber()
    {
        if (peek() == '-')
            ++m_at;
        if (peek() == '0')
            ++m_at;
        else if (!skipDigits())
            fail();
        if (peek() == '.') {
            ++m_at;
            if (!skipDigits())
                fail();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!skipDigits())
                fail();
        }
    }

    const QByteArray &m_bytes;
    const QString &m_path;
    qsizetype m_at = 0;
};

// A JSON string literal of the text: quotes, backslashes and control characters escaped,
// everything else as UTF-8.
void appendStringLiteral(QByteArray &out, const QString &value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (uchar(c) < 0x20) {
                out.append("\\u00");
                out.append(hex[uchar(c) >> 4]);
                out.append(hex[uchar(c) & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void writeIndent(QByteArray &out, int depth)
{
    out.append('\n');
    out.append(QByteArray(depth * 4, ' '));
}

// Scalars are written as stored text; a non-empty container puts each item on its own line,
// indented one level deeper, so {"b":1,"a":[]} becomes four lines.
void write(const RawJson &value, QByteArray &out, int depth)
{
    switch (value.kind) {
    case RawJson::Kind::scalar:
        out.append(value.text);
        return;
    case RawJson::Kind::array:
        if (value.elements.empty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        for (size_t i = 0; i < value.elements.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeIndent(out, depth + 1);
            write(value.elements[i], out, depth + 1);
        }
        writeIndent(out, depth);
        out.append(']');
        return;
    case RawJson::Kind::object: {
        if (value.members.empty()) {
            out.append("{}");
            return;
        }
        std::vector<const RawJsonMember *> sorted;
        for (const RawJsonMember &member : value.members)
            sorted.push_back(&member);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto *a, const auto *b) { return codePointLess(a->key, b->key); });
        out.append('{');
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeIndent(out, depth + 1);
            appendStringLiteral(out, sorted[i]->key);
            out.append(": ");
            write(sorted[i]->value, out, depth + 1);
        }
        writeIndent(out, depth);
        out.append('}');
        return;
    }
    }
}

} // namespace

bool codePointLess(const QString &a, const QString &b)
{
    // UTF-16 units compare in code point order once the surrogates (which stand for code
    // points above U+FFFF) are moved above U+E000..U+FFFF.
    const auto rank = [](char16_t unit) {
        // U+FFFD ranks 0xF7FD and the high surrogate of U+1F600 (0xD83D) ranks 0xF83D, so the
        // emoji sorts after it, as by code point.
        return unit >= 0xD800 ? char16_t(unit >= 0xE000 ? unit - 0x800 : unit + 0x2000) : unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

RawJson RawJson::parse(const QByteArray &bytes, const QString &path)
{
    return Parser(bytes, path).document();
}

RawJson RawJson::object()
{
    RawJson result;
    result.kind = Kind::object;
    return result;
}

RawJson RawJson::string(const QString &value)
{
    RawJson result;
    appendStringLiteral(result.text, value);
    return result;
}

RawJson RawJson::literal(const QByteArray &jsonText)
{
    RawJson result;
    result.text = jsonText;
    return result;
}

std::optional<QString> RawJson::toString() const
{
    if (kind != Kind::scalar || !text.startsWith('"'))
        return std::nullopt;
    if (!text.contains('\\'))
        return QString::fromUtf8(QByteArrayView(text).sliced(1, text.size() - 2));
    // Escaped text is decoded by parsing it inside a one-element array with QJsonDocument and
    // taking that element.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + text + ']');
    return wrapped.array().at(0).toString();
}

RawJson *RawJson::member(const QString &key)
{
    // Small objects are scanned in order; above indexThreshold the key-to-position index answers
    // instead, so it must have been kept current by reindex or setMember.
    if (members.size() <= indexThreshold) {
        for (RawJsonMember &member : members) {
            if (member.key == key)
                return &member.value;
        }
        return nullptr;
    }
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &members[*found].value;
}

const RawJson *RawJson::member(const QString &key) const
{
    return const_cast<RawJson *>(this)->member(key);
}

void RawJson::setMember(const QString &key, RawJson value)
{
    if (RawJson *existing = member(key)) {
        *existing = std::move(value);
        return;
    }
    members.push_back({key, std::move(value)});
    // An existing key is overwritten in place, and a new one is appended; the index is built whole
    // at the first member past the threshold, then extended one entry at a time.
    if (members.size() == indexThreshold + 1)
        reindex();
    else if (members.size() > indexThreshold)
        m_index.insert(key, members.size() - 1);
}

void RawJson::removeMember(const QString &key)
{
    if (member(key))
        removeMembersIf([&](const RawJsonMember &member) { return member.key == key; });
}

void RawJson::removeMembersIf(const std::function<bool(const RawJsonMember &)> &remove)
{
    // Erasing shifts positions, so the index is rebuilt whenever anything was removed; it is
    // cleared when the object drops back to the threshold or below.
    if (std::erase_if(members, remove) > 0)
        reindex();
}

void RawJson::reindex()
{
    m_index.clear();
    if (members.size() <= indexThreshold)
        return;
    m_index.reserve(qsizetype(members.size()));
    for (size_t i = 0; i < members.size(); ++i)
        m_index.insert(members[i].key, i);
}

QByteArray RawJson::toIndentedJson(qsizetype sizeHint) const
{
    QByteArray out;
    out.reserve(sizeHint);
    write(*this, out, 0);
    out.append('\n');
    return out;
}
