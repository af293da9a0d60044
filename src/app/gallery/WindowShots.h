#pragma once

#include <QPalette>
#include <QString>
#include <QTextStream>

// Renders the main window in every page state at the two window sizes into `folder`, with
// a line per image appended to `index`. Returns the number of images that failed.
int renderWindowShots(const QString &folder, const QList<std::pair<QString, QPalette>> &palettes,
                      QTextStream &index);
