#pragma once

#include <QList>
#include <QString>

#include <optional>

// One rule reads and compares the free-text versions of releases, packages and the tool.
std::optional<QList<qint64>> versionParts(const QString &version);
bool isVersion(const QString &candidate, const QString &other);
// Whether the running tool's appVersion() is at least the minimum.
bool managerSatisfies(const std::optional<QString> &minimum);
// The same test against a given running version.
bool versionSatisfies(const QString &running, const std::optional<QString> &minimum);
