#pragma once

#include "model/AuthToolModel.h"

#include <QPointer>

// Sets one of the model's busy flags for the life of a flow and clears it on every exit,
// if the model is still there:
//     const BusyFlag busy(model, &AuthToolModel::isRefreshing);
class BusyFlag final
{
public:
    using Flag = Published<bool> AuthToolModel::*;

    BusyFlag(QPointer<AuthToolModel> model, Flag flag)
        : m_model(std::move(model))
        , m_flag(flag)
    {
        m_model->set(m_model->*m_flag, true);
    }
    ~BusyFlag()
    {
        if (m_model)
            m_model->set(m_model->*m_flag, false);
    }
    Q_DISABLE_COPY_MOVE(BusyFlag)

private:
    QPointer<AuthToolModel> m_model;
    Flag m_flag;
};
