#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

// Sends raw bytes on a fresh loopback connection and returns everything received until the
// server closes it (or the time runs out). Blocks the calling thread: for servers that run
// on a thread of their own.
inline QByteArray loopbackExchange(quint16 port, const QByteArray &request, int timeoutMs = 10000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return "(no connection)";
    socket.write(request);
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            received += socket.readAll();
    }
    received += socket.readAll();
    return received;
}

// A browser's plain GET of `url` (its path, on its port, with its Host); the whole answer.
inline QByteArray loopbackGet(const QUrl &url, int timeoutMs = 10000)
{
    const QByteArray path = url.path(QUrl::FullyEncoded).isEmpty()
                                ? QByteArray("/")
                                : url.path(QUrl::FullyEncoded).toUtf8();
    return loopbackExchange(quint16(url.port()),
                            "GET " + path + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':' +
                                QByteArray::number(url.port()) + "\r\n\r\n",
                            timeoutMs);
}

// The body of a complete HTTP answer.
inline QByteArray responseBody(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}
