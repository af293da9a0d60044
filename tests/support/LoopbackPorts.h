#pragma once

#include <QDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Ports as the system hands them out: a port given up may go to anyone at once, and a
// connection to a port nobody listens on may even get the port itself as its own end and
// reach itself. So "nothing answers there" is asked of this process's own descriptors,
// and a port that must refuse is held.

// Whether a TCP socket of this process listens on `port`, on any address.
inline bool listensOnPort(quint16 port)
{
    const QStringList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : descriptors) {
        const int fd = name.toInt();
        int listening = 0;
        socklen_t length = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
            continue;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            continue;
        in_port_t bound = 0;
        if (address.ss_family == AF_INET)
            bound = reinterpret_cast<const sockaddr_in &>(address).sin_port;
        else if (address.ss_family == AF_INET6)
            bound = reinterpret_cast<const sockaddr_in6 &>(address).sin6_port;
        else
            continue;
        if (ntohs(bound) == port)
            return true;
    }
    return false;
}

// A loopback port that refuses every connection for as long as this object lives: bound
// without listening (and without address reuse), so no one else can listen there and no
// connection can take it as its own end.
class RefusingPort final
{
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    // 0 when no port could be had.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
