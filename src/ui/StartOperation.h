#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

// A menu entry's action that starts an asynchronous model operation on the next turn of the
// event loop: no alert or model change runs inside the menu's own handling of the choice.
// The task is not kept; the operation reports through the model.
template <typename Operation>
std::function<void()> startingLater(QObject *context, Operation operation)
{
    return [context, operation] {
        QMetaObject::invokeMethod(
            context, [operation] { operation(); }, Qt::QueuedConnection);
    };
}
