#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The reading of an accepted service answer: its top-level "code", "message" and "data".
struct APIEnvelope final
{
    std::optional<qint64> code;
    std::optional<QString> message;
    std::optional<QJsonObject> data;

    static APIEnvelope fromObject(const QJsonObject &object);
};
