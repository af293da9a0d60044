#pragma once

#include "ui/controls/UpdateBanner.h"
#include "update/ManagerRelease.h"

class AuthToolModel;

// Offers the newer release of the management tool itself (green); the button downloads it,
// starts its installer and ends the tool.
class ManagerUpdateAvailableBanner final : public UpdateBanner
{
    Q_OBJECT

public:
    ManagerUpdateAvailableBanner(AuthToolModel &model, const ManagerRelease &release,
                                 QWidget *parent = nullptr);

    const ManagerRelease &release() const { return m_release; }
    // The release shown, for a page that keeps the banner while it changes.
    void setRelease(const ManagerRelease &release);

private:
    void refresh();

    AuthToolModel &m_model;
    ManagerRelease m_release;
};
