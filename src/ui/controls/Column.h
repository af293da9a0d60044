#pragma once

#include <QWidget>

#include <initializer_list>

// A widget stacking `widgets` top to bottom, leading-aligned, `spacing` apart. Rows place
// their text columns as widgets: only a widget keeps its wrapped height when aligned.
QWidget *columnOf(int spacing, std::initializer_list<QWidget *> widgets);
