/*
 * Reads values out of parsed JSON leniently, converting whatever type arrived into the type wanted
 * or reporting it as absent. dictionaryFromJSON turns a parse failure into a PlatformError
 * carrying the parser's message and offset, and a top level that is not an object into an
 * AuthToolError. The value readers then work on members of that object. stringValue renders every
 * type as text, intValue accepts booleans, numbers and decimal strings, and normalizedBaseURL
 * reduces an address to a comparable form.
 */
#include "core/JsonValues.h"

#include "core/AuthToolError.h"
#include "core/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

QJsonObject dictionaryFromJSON(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw PlatformError(jsonErrorDomain, error.error,
                            QStringLiteral("JSON 解析失败：%1（位置 %2）")
                                .arg(error.errorString())
                                .arg(error.offset));
    if (!document.isObject())
        throw AuthToolError::message(QStringLiteral("授权服务响应格式异常。"));
    return document.object();
}

std::optional<QJsonObject> dictionaryValue(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QString> stringValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        // Booleans become "1" or "0", the same numbers intValue gives them, while a JSON null
        // becomes the text "<null>" rather than absent.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Null:
        return QStringLiteral("<null>");
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        // Whole numbers that Qt holds as 64-bit integers print exactly; other numbers go through
        // double.
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        // Plain decimal form, never an exponent: 1e20 reads as 100000000000000000000.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        // Arrays and objects come back as indented JSON text.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    }
    return std::nullopt;
}

std::optional<qint64> intValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        // Exact 64-bit integers are taken as they are, before any conversion to double can round
        // them.
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        const double real = value.toDouble();
        // [-2^63, 2^63): exactly the doubles whose truncation fits.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(real) || real < -limit || real >= limit)
            return std::nullopt;
        // Fractions are truncated toward zero: 3.9 gives 3 and -3.9 gives -3. Infinities, NaN and
        // out-of-range values give nothing.
        return static_cast<qint64>(std::trunc(real));
    }
    case QJsonValue::String:
        // Strings are read as decimal integers that may carry a sign.
        return decimalInteger(value.toString(), DecimalSign::allowed);
    default:
        return std::nullopt;
    }
}

std::optional<qint64> int64Value(const QJsonValue &value)
{
    // Same reading; a number beyond the 64-bit range is absent here too.
    return intValue(value);
}

std::optional<QString> normalizedBaseURL(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString result = trimmingCharacter(text->trimmed(), u'/');
    if (result.isEmpty())
        return std::nullopt;
    return result.toLower();
}
