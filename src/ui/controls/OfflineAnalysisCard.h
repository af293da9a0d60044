#pragma once

#include "ui/controls/ProductCardFrame.h"

class AuthToolModel;

// The card of the DRG/DIP offline analysis app: its versions in one line, a main button that
// opens, installs or updates it, and in "更多" opening, the update check, a fresh download
// with repair and the removal. Follows the model in place.
class OfflineAnalysisCard final : public ProductCardFrame
{
    Q_OBJECT

public:
    explicit OfflineAnalysisCard(AuthToolModel &model, QWidget *parent = nullptr);

private:
    void refresh();

    AuthToolModel &m_model;
    QAction *m_open;
    QAction *m_check;
    QAction *m_repair;
    QAction *m_remove;
    // What the main button does, as its title says.
    bool m_opens = false;
};
