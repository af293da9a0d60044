/*
 * Shows alerts through a replaceable presenter. By default this is a Qt message box whose buttons,
 * in the given order, all take the accept role, with the first one as the default. The result is
 * the index of the clicked button.
 */
#include "platform/Alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

class MessageBoxPresenter final : public AlertPresenter
{
public:
    int runModal(const Alert &alert) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowModality(Qt::ApplicationModal);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        switch (alert.style) {
        case Alert::Style::informational:
            box.setIcon(QMessageBox::Information);
            break;
        case Alert::Style::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Alert::Style::critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        QList<QAbstractButton *> buttons;
        for (const auto &title : alert.buttons)
            buttons.append(box.addButton(title, QMessageBox::AcceptRole));
        if (!buttons.isEmpty())
            box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
        box.exec();
        // indexOf gives -1 when clickedButton is null or is not one of the added buttons, as
        // happens when no buttons were given.
        return int(buttons.indexOf(box.clickedButton()));
    }
};

MessageBoxPresenter messageBoxes;
AlertPresenter *installed = &messageBoxes;

} // namespace

int runModalAlert(const Alert &alert)
{
    return installed->runModal(alert);
}

AlertPresenter *setAlertPresenter(AlertPresenter *presenter)
{
    // The built-in presenter is reported as nullptr, so passing the returned value back to
    // setAlertPresenter restores exactly the earlier state.
    AlertPresenter *previous = installed == &messageBoxes ? nullptr : installed;
    installed = presenter ? presenter : &messageBoxes;
    return previous;
}

} // namespace platform
