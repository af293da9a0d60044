#pragma once

#include "ui/controls/ColourRole.h"

#include <QLabel>

// Plain text that wraps within the width it gets and always shows every line (height for
// width), in a font and a colour worked out from the inherited palette.
class TextLabel final : public QLabel
{
    Q_OBJECT

public:
    TextLabel(const QString &text, const QFont &font, ColourRole color, QWidget *parent = nullptr);

    void setColor(ColourRole color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    ColourRole m_color;
};
