#pragma once

#include <QObject>

#include <functional>

class AuthToolModel;

// Calls `refresh` once after each burst of model changes, from the event loop, when the
// new values are in place (the model notifies before it assigns).
class ModelObserver final : public QObject
{
    Q_OBJECT

public:
    ModelObserver(AuthToolModel &model, std::function<void()> refresh, QObject *parent);

    // How many refreshes ran so far.
    int refreshCount() const { return m_refreshCount; }

private:
    void schedule();

    std::function<void()> m_refresh;
    bool m_pending = false;
    int m_refreshCount = 0;
};
