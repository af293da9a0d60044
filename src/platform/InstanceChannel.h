#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace platform {

// Lets a second start of the same bundle, by the same user with the same home folder,
// hand over to the running one: the running tool listens on a local socket in the user's
// private runtime folder, and the new start asks it to show its window, then ends.
class InstanceChannel final : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(const QString &serverName, QObject *parent = nullptr);

    // The server name of the running process: its bundle (or executable) and home folder.
    static QString serverNameForCurrentProcess();

    // Asks a running instance to show its window; true when one is there and took it.
    bool notifyRunningInstance();
    // Starts listening, replacing a socket that no process answers any more; false when
    // another instance holds the name (or listening failed).
    bool listen();

Q_SIGNALS:
    void reopenRequested();

private:
    void serve(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer m_server;
};

} // namespace platform
