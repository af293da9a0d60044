/*
 * Two small text helpers: one strips a single repeated character from both ends, the other parses
 * a strict decimal integer with a range check on every digit.
 */
#include "core/Text.h"

#include <limits>

QString trimmingCharacter(const QString &text, QChar character)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == character)
        ++begin;
    while (end > begin && text.at(end - 1) == character)
        --end;
    return text.sliced(begin, end - begin);
}

std::optional<qint64> decimalInteger(QStringView text, DecimalSign sign)
{
    bool negative = false;
    if (sign == DecimalSign::allowed && !text.isEmpty() &&
        (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // The magnitude of the negative minimum is one more than the maximum.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c.unicode() - u'0';
        // The check comes before the multiply: with magnitude 922337203685477580 and a positive
        // limit, digit 7 passes but digit 8 is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic lets the negative minimum convert without a signed overflow.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}
