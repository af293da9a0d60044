#pragma once

#include "ui/controls/RoundedFrame.h"

class QHBoxLayout;
class SymbolView;
class TextLabel;

// A card-like row naming one thing to do: a tinted symbol box, a bold title over an
// explanation, and the caller's accessory (usually a button) at the trailing edge.
class ActionRow final : public RoundedFrame
{
    Q_OBJECT

public:
    // Takes `accessory` over; null leaves the trailing edge empty.
    ActionRow(const QString &symbol, const QString &title, const QString &subtitle,
              QWidget *accessory, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    QString subtitle() const;
    void setSubtitle(const QString &subtitle);
    void setSymbol(const QString &symbol);
    QWidget *accessory() const { return m_accessory; }

private:
    SymbolView *m_symbol;
    TextLabel *m_title;
    TextLabel *m_subtitle;
    QWidget *m_accessory;
};
