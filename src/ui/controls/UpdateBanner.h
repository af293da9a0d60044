#pragma once

#include "ui/controls/RoundedFrame.h"

class InlineButton;
class SymbolView;
class TextLabel;

// An offer of a newer version: a large symbol, a bold headline and a detail line in one
// colour's strip, and "立即更新" at the trailing edge. The two update banners differ in
// colour, symbol, texts and the operation behind the button.
class UpdateBanner : public RoundedFrame
{
    Q_OBJECT

public:
    QString headline() const;
    QString detail() const;
    const QColor &color() const { return m_color; }
    const QString &symbol() const;
    InlineButton *button() const { return m_button; }

protected:
    UpdateBanner(const QColor &color, const QString &symbol, QWidget *parent);

    void setHeadline(const QString &headline);
    void setDetail(const QString &detail);

private:
    QColor m_color;
    SymbolView *m_symbol;
    TextLabel *m_headline;
    TextLabel *m_detail;
    InlineButton *m_button;
};
