#include "model/AuthToolModel.h"

#include "core/LogFile.h"

#include <QTimer>

void AuthToolModel::showOperation(const QString &message, OperationTone tone)
{
    set(operationMessage, message);
    set(operationTone, tone);
    const quint64 token = ++m_operationToken;
    if (tone != OperationTone::success && tone != OperationTone::info)
        return;
    // The timer dies with the model; a newer banner of any tone changes the token.
    QTimer::singleShot(m_bannerClearDelay, Qt::PreciseTimer, this, [this, token] {
        if (m_operationToken == token)
            set(operationMessage, QString());
    });
}

void AuthToolModel::appendLog(const QString &message)
{
    LogFile::append(message);
}
