#pragma once

#include "ui/controls/HeadingStack.h"

// The head of a content page: its title over a subtitle.
class PageTitle final : public HeadingStack
{
    Q_OBJECT

public:
    PageTitle(const QString &title, const QString &subtitle, QWidget *parent = nullptr)
        : HeadingStack(title, 22, subtitle, 13, 6, parent)
    {}

    QString subtitle() const { return detail(); }
    void setSubtitle(const QString &subtitle) { setDetail(subtitle); }
};
