/*
 * Lays a symbol box, a column of title and subtitle, and an optional accessory side by side inside
 * a rounded frame. The setters pass new texts and symbols straight to the child widgets, which
 * hold them.
 */
#include "ui/controls/ActionRow.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/Column.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QHBoxLayout>

ActionRow::ActionRow(const QString &symbol, const QString &title, const QString &subtitle,
                     QWidget *accessory, QWidget *parent)
    : RoundedFrame(12, softPanelColor, lineColor, parent)
    , m_symbol(new SymbolView(symbol, 17, QFont::DemiBold, highlightColor))
    , m_title(new TextLabel(title, uiFont(14, QFont::Bold), labelColor))
    , m_subtitle(new TextLabel(subtitle, uiFont(12), secondaryLabelColor))
    , m_accessory(accessory)
{
    m_symbol->setBox(34, 9, 0.12);

    QWidget *texts = columnOf(3, {m_title, m_subtitle});

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(14);
    // Stretch 0: the symbol keeps its own width and never takes free space.
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The texts take the free width, which keeps the accessory at the trailing edge.
    row->addWidget(texts, 1, Qt::AlignVCenter);
    // A null accessory adds nothing, so the texts reach the trailing margin.
    if (m_accessory)
        row->addWidget(m_accessory, 0, Qt::AlignVCenter);
}

// Read back from the label, so it gives the text of the last setTitle.
QString ActionRow::title() const
{
    return m_title->text();
}

void ActionRow::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString ActionRow::subtitle() const
{
    return m_subtitle->text();
}

void ActionRow::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
}

void ActionRow::setSymbol(const QString &symbol)
{
    m_symbol->setSymbol(symbol);
}
