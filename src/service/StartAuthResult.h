#pragma once

#include <QString>
#include <QUrl>

// A login opened at the service: its id, the login page to show and its lifetime.
struct StartAuthResult final
{
    QString authId;
    QUrl loginURL;
    qint64 expiresIn = 600;
};
