#pragma once

#include <QJsonObject>

// The "data" object of a finished login or of a session query, handed on unchanged.
struct ReadyAuthResult final
{
    QJsonObject data;
};
