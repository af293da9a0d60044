#pragma once

#include <QUrl>
#include <QUuid>

// One login sheet: a fresh identity for every sign-in and the login page it shows. Only
// the identity tells two sessions apart, even when both show the same page.
struct WebAuthSession final
{
    explicit WebAuthSession(const QUrl &url)
        : id(QUuid::createUuid())
        , url(url)
    {}

    QUuid id;
    QUrl url;

    bool operator==(const WebAuthSession &other) const { return id == other.id; }
};
