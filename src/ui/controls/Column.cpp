/*
 * Builds an unparented container whose vertical layout stacks the given widgets in order, with no
 * margins and `spacing` between them.
 */
#include "ui/controls/Column.h"

#include <QVBoxLayout>

QWidget *columnOf(int spacing, std::initializer_list<QWidget *> widgets)
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    for (QWidget *widget : widgets)
        stack->addWidget(widget);
    return column;
}
