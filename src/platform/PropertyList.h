#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace platform {

// A small reader of XML property lists. Values become QVariant: dict -> QVariantMap,
// array -> QVariantList, string -> QString, integer -> qint64, real -> double,
// true/false -> bool, data -> QByteArray, date -> QDateTime (UTC).
// Returns nothing when the document is not a well-formed property list, or when its
// dictionaries and arrays nest more than 256 levels deep.
std::optional<QVariant> parsePropertyList(const QByteArray &xml);

// The value of a key in a dictionary, telling "missing" (nothing) apart from
// "present" (any type; check with stringIn()).
std::optional<QVariant> valueIn(const QVariantMap &dictionary, const QString &key);
// The value of a key when it is present and a string; nothing when it is missing or
// has another type.
std::optional<QString> stringIn(const QVariantMap &dictionary, const QString &key);

} // namespace platform
