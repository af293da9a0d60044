#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

// One image of the gallery: what `make` builds, laid out `width` pixels wide.
struct Shot
{
    QString name;
    QString values;
    int width;
    std::function<QWidget *()> make;
    // The card's "更多" menu is opened and drawn over the image.
    bool withMenu = false;
};

// The product cards and update banners in every state, at the column widths of "我的产品".
QList<Shot> cardShots();
