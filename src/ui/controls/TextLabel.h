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

    // Measured once per text, font and width in the whole process: every page that is
    // built again measures the same texts again, many times while its layout settles.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    template <typename Measure>
    auto remembered(int width, Measure measure) const;

    ColourRole m_color;
};
