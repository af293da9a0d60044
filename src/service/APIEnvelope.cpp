/*
 * Builds an APIEnvelope from an answer object by reading its "code", "message" and "data" with the
 * shared JSON value readers.
 */
#include "service/APIEnvelope.h"

#include "core/JsonValues.h"

APIEnvelope APIEnvelope::fromObject(const QJsonObject &object)
{
    return {intValue(object.value(QLatin1String("code"))),
            stringValue(object.value(QLatin1String("message"))),
            dictionaryValue(object.value(QLatin1String("data")))};
}
