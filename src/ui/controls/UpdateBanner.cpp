/*
 * Lays out the shared update banner: a fill and outline tinted from one colour at 8% and 30%
 * opacity, the symbol, a headline and detail column, and the update button. Subclasses set the
 * texts through the protected setters and give the button its action, which starts empty here.
 */
#include "ui/controls/UpdateBanner.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/Column.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QHBoxLayout>

UpdateBanner::UpdateBanner(const QColor &color, const QString &symbol, QWidget *parent)
    : RoundedFrame(12, fixedColour(color, 0.08), fixedColour(color, 0.3), parent)
    , m_color(color)
    , m_symbol(new SymbolView(symbol, 22, QFont::Normal, color))
    , m_headline(new TextLabel(QString(), uiFont(13, QFont::Bold), fixedColour(color)))
    , m_detail(new TextLabel(QString(), uiFont(12), secondaryLabelColor))
    , m_button(new InlineButton(QStringLiteral("立即更新"), false, true, std::nullopt, false, {}))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    // All three are centred vertically, so when the headline wraps to two lines the symbol and
    // button stay level with its middle.
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The texts take what the button leaves and wrap there.
    row->addWidget(columnOf(4, {m_headline, m_detail}), 1, Qt::AlignVCenter);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
}

QString UpdateBanner::headline() const
{
    return m_headline->text();
}

QString UpdateBanner::detail() const
{
    return m_detail->text();
}

// Returns a reference held by the symbol view, valid only as long as that view lives.
const QString &UpdateBanner::symbol() const
{
    return m_symbol->symbol();
}

void UpdateBanner::setHeadline(const QString &headline)
{
    m_headline->setText(headline);
}

void UpdateBanner::setDetail(const QString &detail)
{
    m_detail->setText(detail);
}
