/*
 * Shows a title in upper case while keeping the caller's text: title() returns it unchanged and
 * shownText() returns the capitalised form.
 */
#include "ui/controls/ActionGroupHeader.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/TextLabel.h"

#include <QVBoxLayout>

ActionGroupHeader::ActionGroupHeader(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_text(new TextLabel(title.toUpper(), uiFont(11, QFont::DemiBold), secondaryLabelColor))
{
    auto *stack = new QVBoxLayout(this);
    // A top margin only, spacing the caption from what lies above it.
    stack->setContentsMargins(0, 4, 0, 0);
    stack->addWidget(m_text);
}

void ActionGroupHeader::setTitle(const QString &title)
{
    m_title = title;
    m_text->setText(title.toUpper());
}

QString ActionGroupHeader::shownText() const
{
    return m_text->text();
}
