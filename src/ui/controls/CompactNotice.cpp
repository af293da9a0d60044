/*
 * Gives the compact notice fixed strip sizes and passes its symbol, text and colour unchanged to
 * MessageStrip.
 */
#include "ui/controls/CompactNotice.h"

namespace {

const MessageStrip::Style noticeStyle{8, 13, 12, QFont::Medium, 0.08, 0.18, 10};

} // namespace

CompactNotice::CompactNotice(const QString &symbol, const QString &text, const QColor &color,
                             QWidget *parent)
    : MessageStrip(noticeStyle, symbol, text, color, parent)
{}
