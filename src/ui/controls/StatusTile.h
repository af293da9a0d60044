#pragma once

#include "ui/controls/TileFrame.h"

class ElidedLabel;
class SymbolView;
class TextLabel;

// One fact about the tool's state: a tinted symbol, a caption, the value and a one-line
// explanation. The value and the explanation stay on one line, cut at the tail.
class StatusTile final : public TileFrame
{
    Q_OBJECT

public:
    StatusTile(const QString &symbol, const QString &label, const QString &value,
               const QString &detail, const QColor &color, QWidget *parent = nullptr);

    QString label() const;
    void setLabel(const QString &label);
    QString value() const;
    void setValue(const QString &value);
    QString detail() const;
    void setDetail(const QString &detail);
    void setSymbol(const QString &symbol);
    void setColor(const QColor &color);

private:
    SymbolView *m_symbol;
    TextLabel *m_label;
    ElidedLabel *m_value;
    ElidedLabel *m_detail;
};
