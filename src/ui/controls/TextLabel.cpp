#include "ui/controls/TextLabel.h"

#include <QEvent>

TextLabel::TextLabel(const QString &text, const QFont &font, ColourRole color, QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    // The text is drawn in a role of its own, so the window text keeps arriving from the
    // parent and a change of it reaches this label.
    setForegroundRole(QPalette::BrightText);
    setText(text);
    applyColor();
}

void TextLabel::setColor(ColourRole color)
{
    m_color = std::move(color);
    applyColor();
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::ApplicationPaletteChange)
        applyColor();
}

void TextLabel::applyColor()
{
    const QColor color = m_color(palette());
    if (palette().color(QPalette::Active, QPalette::BrightText) == color &&
        palette().color(QPalette::Disabled, QPalette::BrightText) == color)
        return;
    QPalette own = palette();
    own.setColor(QPalette::All, QPalette::BrightText, color);
    setPalette(own);
}
