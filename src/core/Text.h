#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The text without the given character at either end (only that character).
QString trimmingCharacter(const QString &text, QChar character);

enum class DecimalSign { allowed, refused };

// A decimal integer: an optional "+" or "-" (where allowed) and one or more ASCII digits,
// nothing else (no blanks, no fraction, no exponent). Nothing outside the signed 64-bit
// range.
std::optional<qint64> decimalInteger(QStringView text, DecimalSign sign);
