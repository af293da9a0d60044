/*
 * Builds a grid widget whose columns share the width by equal stretch alone, placing the cells row
 * by row.
 */
#include "ui/pages/EqualColumns.h"

#include <QGridLayout>
#include <QWidget>

QWidget *equalColumns(int columns, int columnGap, int rowGap, const QList<QWidget *> &cells)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(columnGap);
    layout->setVerticalSpacing(rowGap);
    for (int column = 0; column < columns; ++column) {
        layout->setColumnStretch(column, 1);
        // Gives each column a 10-pixel floor, so no column collapses to nothing when the grid is
        // narrow.
        layout->setColumnMinimumWidth(column, 10);
    }
    for (int i = 0; i < cells.size(); ++i) {
        // Cells ask for no width, so the stretch alone shares it out.
        QSizePolicy policy = cells.at(i)->sizePolicy();
        // Only the horizontal policy is replaced; the cell's vertical policy and height-for-width
        // flag are kept.
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        cells.at(i)->setSizePolicy(policy);
        // Cells are placed row by row: with 2 columns, cell 4 goes to row 2, column 0.
        layout->addWidget(cells.at(i), i / columns, i % columns);
    }
    return grid;
}
