#pragma once

#include "ui/controls/HeadingStack.h"

// The heading of a section: its title over a short explanation.
class SectionHeader final : public HeadingStack
{
    Q_OBJECT

public:
    SectionHeader(const QString &title, const QString &detail, QWidget *parent = nullptr)
        : HeadingStack(title, 14, detail, 12, 4, parent)
    {}

    using HeadingStack::detail;
    using HeadingStack::setDetail;
};
