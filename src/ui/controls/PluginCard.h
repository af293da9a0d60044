#pragma once

#include "ui/controls/ProductCardFrame.h"

class AuthToolModel;

// The card of the WPS data analysis add-in: its versions and install state in one line, a
// main button that installs, updates or checks for updates, and the cache repair and the
// removal in "更多". Follows the model in place.
class PluginCard final : public ProductCardFrame
{
    Q_OBJECT

public:
    explicit PluginCard(AuthToolModel &model, QWidget *parent = nullptr);

private:
    void refresh();

    AuthToolModel &m_model;
    // What the main button does, as its title says.
    bool m_shouldCheckForUpdates = false;
};
