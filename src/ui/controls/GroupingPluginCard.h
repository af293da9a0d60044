#pragma once

#include "ui/controls/ProductCardFrame.h"

class AuthToolModel;
class LineLimitLabel;

// The card of the free WPS grouping add-in: whether its entry is present in WPS, adding or
// repairing and removing it, and the service's two pages about it; below the header a short
// usage note. Follows the model in place.
class GroupingPluginCard final : public ProductCardFrame
{
    Q_OBJECT

public:
    explicit GroupingPluginCard(AuthToolModel &model, QWidget *parent = nullptr);

private:
    void refresh();

    AuthToolModel &m_model;
    QAction *m_remove;
};
