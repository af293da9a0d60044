#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Readers of one value of a parsed JSON object. They accept the loose types a JSON
// parser yields and treat a missing or mistyped value as absent. An absent value is
// QJsonValue::Undefined (what QJsonObject::value() gives for a missing key), distinct
// from the JSON null.

// The top-level object of a JSON document; throws the parser's error (PlatformError) or
// AuthToolError "授权服务响应格式异常。" for a top level that is not an object.
QJsonObject dictionaryFromJSON(const QByteArray &bytes);

std::optional<QJsonObject> dictionaryValue(const QJsonValue &value);
std::optional<QString> stringValue(const QJsonValue &value);
std::optional<qint64> intValue(const QJsonValue &value);
std::optional<qint64> int64Value(const QJsonValue &value);

std::optional<QString> normalizedBaseURL(const std::optional<QString> &text);
