/*
 * Parses service timestamps strictly and formats them for display in local time.
 * parseInternetDateTime checks the exact shape with a regular expression, then builds the date,
 * the time and a fixed UTC offset from the captured fields, rejecting impossible values.
 * displayDateTime tries that form first, then a bare date taken as local midnight, and returns the
 * input unchanged when neither applies.
 */
#include "core/DateDisplay.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <optional>

namespace {

// Qt's ISO parser is lenient, so the fixed forms are matched strictly first.
const QRegularExpression &internetDateTime()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    return pattern;
}

} // namespace

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    const auto match = internetDateTime().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    const QString fraction = match.captured(7);
    // The fraction is padded and cut to three digits: ".5" gives "500", or 500 ms, and ".123456"
    // gives 123 ms.
    const int msec =
        fraction.isEmpty() ? 0 : (fraction.mid(1) + QStringLiteral("00")).left(3).toInt();
    const QTime time(hour, minute, second, msec);
    // Field ranges are checked by QDate and QTime, so 2023-02-30 or hour 25 yields nothing.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    const QString zone = match.captured(8);
    int offsetSeconds = 0;
    if (zone != QStringLiteral("Z")) {
        const int zoneHours = zone.mid(1, 2).toInt();
        const int zoneMinutes = zone.mid(4, 2).toInt();
        // The pattern accepts any two digits, so an offset such as +24:00 or +05:60 is rejected
        // here.
        if (zoneHours > 23 || zoneMinutes > 59)
            return std::nullopt;
        // For example, "-05:30" gives (5*3600 + 30*60) * -1 = -19800 seconds.
        offsetSeconds = (zoneHours * 3600 + zoneMinutes * 60) * (zone.at(0) == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

namespace {

std::optional<QDateTime> parseDateOnly(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    // A bare date means the start of that day in local time.
    return date.startOfDay(Qt::LocalTime);
}

} // namespace

QString displayDateTime(const QString &text)
{
    auto moment = parseInternetDateTime(text);
    if (!moment)
        moment = parseDateOnly(text);
    if (!moment || !moment->isValid())
        return text;
    return moment->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString shortTimeText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}
