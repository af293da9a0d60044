#pragma once

#include "ui/controls/UpdateBanner.h"

#include <optional>

class AuthToolModel;

// Offers the newer WPS data analysis add-in (orange); the button installs it.
class UpdateAvailableBanner final : public UpdateBanner
{
    Q_OBJECT

public:
    UpdateAvailableBanner(AuthToolModel &model, const QString &latestVersion,
                          const std::optional<QString> &installedVersion,
                          QWidget *parent = nullptr);

    // The versions shown, for a page that keeps the banner while they change.
    void setVersions(const QString &latestVersion, const std::optional<QString> &installedVersion);

private:
    void refresh();

    AuthToolModel &m_model;
};
