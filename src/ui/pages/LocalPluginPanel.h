#pragma once

#include "ui/pages/PageScroll.h"

class AuthToolModel;

// "我的产品": the operation banner over the cards of the three products of this computer, in a
// fixed order, and a footnote.
class LocalPluginPanel final : public PageScroll
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 900;

    explicit LocalPluginPanel(AuthToolModel &model, QWidget *parent = nullptr);
};
