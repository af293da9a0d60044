#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// A modal alert as the flows ask for it; the presenter behind it is replaceable so that
// tests can answer it.
struct Alert
{
    enum class Style { informational, warning, critical };

    QString messageText;
    QString informativeText;
    Style style = Style::informational;
    // In order; the first is the default button.
    QStringList buttons;
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // The index of the chosen button, or -1 when the alert was dismissed otherwise.
    virtual int runModal(const Alert &alert) = 0;
};

// Runs the alert with the installed presenter (message boxes unless replaced).
int runModalAlert(const Alert &alert);
// Installs a presenter (nullptr restores the message boxes) and returns the previous one.
AlertPresenter *setAlertPresenter(AlertPresenter *presenter);

} // namespace platform
