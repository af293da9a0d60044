#pragma once

#include <QString>

// The text without the given character at either end (only that character).
QString trimmingCharacter(const QString &text, QChar character);
