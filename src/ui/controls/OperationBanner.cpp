/*
 * Wraps a message strip whose symbol and colour both follow the operation's tone. Setting a new
 * tone swaps the symbol and colour together and leaves the text as it was.
 */
#include "ui/controls/OperationBanner.h"

namespace {

const MessageStrip::Style bannerStyle{9, 14, 12, QFont::DemiBold, 0.1, 0.24, 11};

} // namespace

OperationBanner::OperationBanner(const QString &message, OperationTone tone, QWidget *parent)
    : MessageStrip(bannerStyle, symbolName(tone), message, ::color(tone), parent)
    , m_tone(tone)
{}

void OperationBanner::setTone(OperationTone tone)
{
    m_tone = tone;
    setSymbol(symbolName(tone));
    setColor(::color(tone));
}

QString OperationBanner::symbolName(OperationTone tone)
{
    switch (tone) {
    case OperationTone::error:
    case OperationTone::warning:
        return QStringLiteral("exclamationmark.triangle");
    case OperationTone::info:
        return QStringLiteral("info.circle");
    case OperationTone::success:
        return QStringLiteral("checkmark.circle");
    }
    // Reached only for a value outside the enum's named cases, since each named case returns
    // inside the switch. Such a tone shows the info symbol.
    return QStringLiteral("info.circle");
}
