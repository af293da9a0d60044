#pragma once

#include <QAccessible>
#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

// The first widget under `root` whose accessible name is `name`, as assistive technology
// reads it.
template <typename T = QWidget> T *findByAccessibleName(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        if (accessible && accessible->text(QAccessible::Name) == name)
            return widget;
    }
    return nullptr;
}

// A dark appearance as the system would hand it over.
inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Mid, QColor(92, 92, 96));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return palette;
}
