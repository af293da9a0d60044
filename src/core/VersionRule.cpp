/*
 * Turns free-text versions into lists of numbers and compares them. A leading v and everything
 * from the first - or + onward are dropped, and the rest is split at dots. Lists compare component
 * by component, with missing ones counted as zero. Text that does not parse never counts as newer
 * and never satisfies a minimum.
 */
#include "core/VersionRule.h"

#include "core/FileLayout.h"
#include "core/Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// <0, 0, >0 like a three-way comparison; missing components count as 0.
int compareParts(const QList<qint64> &a, const QList<qint64> &b)
{
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        // This makes 1.2 and 1.2.0 compare equal.
        const qint64 left = i < a.size() ? a.at(i) : 0;
        const qint64 right = i < b.size() ? b.at(i) : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

} // namespace

std::optional<QList<qint64>> versionParts(const QString &version)
{
    QString text = version.trimmed();
    if (text.startsWith(u'v') || text.startsWith(u'V'))
        text.remove(0, 1);

    // The first run of characters that are neither "-" nor "+".
    static const QRegularExpression separators(QStringLiteral("[-+]"));
    // For "v1.2.0-beta+3" the runs are "1.2.0", "beta" and "3", and only "1.2.0" is kept. A text
    // made only of separators keeps itself and then fails the digit check.
    const QStringList runs = text.split(separators, Qt::SkipEmptyParts);
    const QString kept = runs.isEmpty() ? text : runs.first();

    // Empty pieces are skipped, so "1..2" reads as 1.2.
    const QStringList pieces = kept.split(u'.', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QList<qint64> parts;
    parts.reserve(pieces.size());
    for (const QString &piece : pieces) {
        const auto number = decimalInteger(piece, DecimalSign::refused);
        if (!number)
            return std::nullopt;
        parts.append(*number);
    }
    return parts;
}

bool isVersion(const QString &candidate, const QString &other)
{
    const auto left = versionParts(candidate);
    const auto right = versionParts(other);
    if (!left || !right)
        return false;
    return compareParts(*left, *right) > 0;
}

bool versionSatisfies(const QString &running, const std::optional<QString> &minimum)
{
    // A missing or blank minimum sets no requirement.
    if (!minimum)
        return true;
    const QString trimmed = minimum->trimmed();
    if (trimmed.isEmpty())
        return true;
    const auto required = versionParts(trimmed);
    const auto current = versionParts(running);
    if (!required || !current)
        return false;
    return compareParts(*current, *required) >= 0;
}

bool managerSatisfies(const std::optional<QString> &minimum)
{
    return versionSatisfies(appVersion(), minimum);
}
