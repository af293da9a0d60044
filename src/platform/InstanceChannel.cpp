#include "platform/InstanceChannel.h"

#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace platform {
namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
constexpr int connectTimeoutMs = 1000;
constexpr int answerTimeoutMs = 5000;

} // namespace

InstanceChannel::InstanceChannel(const QString &serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(serverName)
{
    // No socket options: with them the server binds elsewhere and renames over the name,
    // taking it from a live instance. The private runtime folder guards access instead.
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (auto *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QString InstanceChannel::serverNameForCurrentProcess()
{
    const auto &bundle = Bundle::main();
    const QString program = bundle ? bundle->path() : QCoreApplication::applicationFilePath();
    const QByteArray key = (program + QChar(0) + QDir::homePath()).toUtf8();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    // The runtime folder is private to the user (0700), so no one else can connect or
    // take the name first.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
           + QStringLiteral("/halvra-") + digest;
}

bool InstanceChannel::notifyRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(connectTimeoutMs))
        return false;
    // The running tool answers once its window is up; a tool busy for longer has still
    // been asked, so the request counts as delivered.
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(answerTimeoutMs))
        answer += socket.readAll();
    return true;
}

bool InstanceChannel::listen()
{
    if (m_server.listen(m_serverName))
        return true;
    if (m_server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Another start may have just taken the name; only a socket nobody answers is stale.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(connectTimeoutMs))
        return false;
    QLocalServer::removeServer(m_serverName);
    return m_server.listen(m_serverName);
}

void InstanceChannel::serve(QLocalSocket *socket)
{
    socket->setParent(this);
    // A peer that says nothing useful is dropped after a while.
    QTimer::singleShot(answerTimeoutMs, socket, &QLocalSocket::disconnectFromServer);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > showRequest.size())
                socket->disconnectFromServer();
            return;
        }
        if (socket->readLine(showRequest.size() + 1) == showRequest) {
            Q_EMIT reopenRequested();
            socket->write(acknowledgement);
        }
        socket->disconnectFromServer();
    });
}

} // namespace platform
