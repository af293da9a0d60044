#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct RawJsonMember;

// A JSON value as read: objects and arrays as trees, every scalar (number, string, true,
// false, null) as the exact text it was read from. Rewriting a file through it never
// rounds a number or re-encodes a string that nobody changed, which a double-based
// parser would (an integer beyond 2^53, a long decimal).
struct RawJson final
{
    enum class Kind { object, array, scalar };

    Kind kind = Kind::scalar;
    QByteArray text; // a scalar's JSON text
    // An object's members, keys unique (the last read wins). Changed only through the
    // member functions below, which keep the index of keys in step.
    std::vector<RawJsonMember> members;
    std::vector<RawJson> elements; // an array's elements

    // Strict JSON (a UTF-8 byte order mark is skipped); throws PlatformError of the JSON
    // domain naming `path` and the offset of the fault.
    static RawJson parse(const QByteArray &bytes, const QString &path);

    static RawJson object();
    static RawJson string(const QString &value);
    // A number, true, false or null written as given.
    static RawJson literal(const QByteArray &jsonText);

    bool isObject() const { return kind == Kind::object; }
    // The decoded text of a string scalar; nothing for any other value.
    std::optional<QString> toString() const;

    RawJson *member(const QString &key);
    const RawJson *member(const QString &key) const;
    void setMember(const QString &key, RawJson value);
    void removeMember(const QString &key);
    void removeMembersIf(const std::function<bool(const RawJsonMember &)> &remove);

    // Indented, one member per line, the keys of every object sorted by code point.
    // `sizeHint`: the bytes to make room for at once (the size the text was read from).
    QByteArray toIndentedJson(qsizetype sizeHint = 0) const;

private:
    void reindex();

    // Key -> position in members, kept once an object has more members than a short scan
    // is worth: a lookup takes constant time, so reading a section of many records stays
    // linear.
    static constexpr size_t indexThreshold = 16;
    QHash<QString, size_t> m_index;
};

struct RawJsonMember
{
    QString key;
    RawJson value;
};

// Code point order (UTF-8 byte order), letter case significant, no locale.
bool codePointLess(const QString &a, const QString &b);
