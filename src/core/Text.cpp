#include "core/Text.h"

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
