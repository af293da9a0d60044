#pragma once

// The bare Qt Widgets window the window benchmarks measure the tool against, and the
// resident memory they compare.

#include "ui/Fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace bench {

inline qint64 residentKiB()
{
    // /proc files report no size: read them whole rather than up to atEnd().
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto lines = status.readAll().split('\n');
    for (const auto &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The tool's window size and title, with the tool's font loaded as the tool draws it: a
// bold heading and a regular line of Chinese text. Any window that shows the tool's texts
// pays for loading both faces of the font.
inline void buildBareWindow(QWidget &window)
{
    auto *heading = new QLabel(QStringLiteral("Halvra 管理工具"), &window);
    heading->setFont(uiFont(22, QFont::Bold));
    heading->adjustSize();
    heading->move(24, 24);
    auto *line = new QLabel(QStringLiteral("管理本机产品与账户服务。"), &window);
    line->adjustSize();
    line->move(24, 64);
    window.setWindowTitle(QStringLiteral("Halvra 管理工具"));
    window.setMinimumSize(980, 660);
    window.resize(1160, 760);
    QRect frame(QPoint(), window.size());
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace bench
