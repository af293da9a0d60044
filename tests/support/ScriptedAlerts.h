#pragma once

#include "platform/Alerts.h"

#include <QList>

// Answers every alert with a fixed button while it is installed, and keeps what was asked.
class ScriptedAlerts final : public platform::AlertPresenter
{
public:
    explicit ScriptedAlerts(int answer)
        : m_answer(answer)
        , m_previous(platform::setAlertPresenter(this))
    {}
    ~ScriptedAlerts() override { platform::setAlertPresenter(m_previous); }
    Q_DISABLE_COPY_MOVE(ScriptedAlerts)

    int runModal(const platform::Alert &alert) override
    {
        m_asked.append(alert);
        return m_answer;
    }
    const QList<platform::Alert> &asked() const { return m_asked; }

private:
    int m_answer;
    platform::AlertPresenter *m_previous;
    QList<platform::Alert> m_asked;
};
