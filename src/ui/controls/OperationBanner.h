#pragma once

#include "core/OperationTone.h"
#include "ui/controls/MessageStrip.h"

// The outcome or progress of the last operation, in the colour of its tone.
class OperationBanner final : public MessageStrip
{
    Q_OBJECT

public:
    OperationBanner(const QString &message, OperationTone tone, QWidget *parent = nullptr);

    QString message() const { return text(); }
    void setMessage(const QString &message) { setText(message); }
    OperationTone tone() const { return m_tone; }
    void setTone(OperationTone tone);

    // The symbol of a tone: error and warning share the triangle.
    static QString symbolName(OperationTone tone);

private:
    OperationTone m_tone;
};
