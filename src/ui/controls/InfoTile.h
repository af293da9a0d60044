#pragma once

#include "ui/controls/TileFrame.h"

class ElidedLabel;
class TextLabel;

// A caption over a value on one line, in the frame of the status tiles.
class InfoTile final : public TileFrame
{
    Q_OBJECT

public:
    InfoTile(const QString &label, const QString &value, QWidget *parent = nullptr);

    QString label() const;
    void setLabel(const QString &label);
    QString value() const;
    void setValue(const QString &value);

private:
    TextLabel *m_label;
    ElidedLabel *m_value;
};
