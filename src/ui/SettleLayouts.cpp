#include "ui/SettleLayouts.h"

#include <QLayout>
#include <QWidget>

void settleLayouts(QWidget *root)
{
    // findChildren lists a widget before the widgets inside it.
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it)
        if (QLayout *layout = (*it)->layout())
            layout->activate();
    if (QLayout *layout = root->layout())
        layout->activate();
}
