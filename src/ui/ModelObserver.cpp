/*
 * Coalesces the model's willChange notices into one queued refresh: the first notice posts a call
 * to the event loop, and later ones are dropped until it runs.
 */
#include "ui/ModelObserver.h"

#include "model/AuthToolModel.h"

#include <QMetaObject>

ModelObserver::ModelObserver(AuthToolModel &model, std::function<void()> refresh, QObject *parent)
    : QObject(parent)
    , m_refresh(std::move(refresh))
{
    connect(&model, &AuthToolModel::willChange, this, &ModelObserver::schedule);
}

void ModelObserver::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh runs, so a change made by the refresh itself schedules
            // another pass.
            m_pending = false;
            ++m_refreshCount;
            m_refresh();
        },
        Qt::QueuedConnection);
}
