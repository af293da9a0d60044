/*
 * Lays a bold title label over a secondary detail label in a margin-free vertical layout, with the
 * spacing the subclass passes. The accessors read and write the two labels directly, so the widget
 * keeps no copy of either text.
 */
#include "ui/controls/HeadingStack.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/TextLabel.h"

#include <QVBoxLayout>

HeadingStack::HeadingStack(const QString &title, int titleSize, const QString &detail,
                           int detailSize, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_title(new TextLabel(title, uiFont(titleSize, QFont::Bold), labelColor))
    , m_detail(new TextLabel(detail, uiFont(detailSize), secondaryLabelColor))
{
    // Giving the layout this widget as parent also reparents both labels as they are added, so the
    // widget owns them.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    stack->addWidget(m_title);
    stack->addWidget(m_detail);
}

QString HeadingStack::title() const
{
    return m_title->text();
}

void HeadingStack::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString HeadingStack::detail() const
{
    return m_detail->text();
}

void HeadingStack::setDetail(const QString &detail)
{
    m_detail->setText(detail);
}
