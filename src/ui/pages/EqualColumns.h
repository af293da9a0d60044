#pragma once

#include <QList>

class QWidget;

// A grid of `columns` equally wide columns filled row by row, cells at their leading edge:
// no content widens its column.
QWidget *equalColumns(int columns, int columnGap, int rowGap, const QList<QWidget *> &cells);
