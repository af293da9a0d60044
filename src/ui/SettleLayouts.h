#pragma once

class QWidget;

// Lays out `root` and every widget in it now, innermost first. A refresh that changes texts
// calls it so that the change is painted once, at its final place: the layouts would
// otherwise settle one nesting level per event-loop turn, after the first paint.
void settleLayouts(QWidget *root);
