/*
 * Opens a listening TCP socket on the loopback address at a port the system assigns, and passes
 * each accepted descriptor to the handler as soon as it is taken. listen must succeed before
 * anything is accepted. After that, a read notifier on the descriptor calls acceptWaiting, which
 * may pause the notifier and let a single-shot timer turn it back on. close, which the destructor
 * also runs, stops the timer and deletes the notifier before closing the descriptor, and may be
 * called more than once.
 */
#include "offline/LoopbackListener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int acceptNonBlocking(int listener)
{
#ifdef __linux__
    // The flags are set in the same call as the accept, not by later fcntl calls.
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int descriptor = ::accept(listener, nullptr, nullptr);
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    }
    return descriptor;
#endif
}

} // namespace

LoopbackListener::LoopbackListener(AcceptHandler onAccepted, QObject *parent)
    : QObject(parent)
    , m_onAccepted(std::move(onAccepted))
    , m_resumeTimer(new QTimer(this))
{
    m_resumeTimer->setSingleShot(true);
    // After running out of descriptors or memory, accepting waits 100 ms before it is tried again.
    m_resumeTimer->setInterval(100);
    connect(m_resumeTimer, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

LoopbackListener::~LoopbackListener()
{
    close();
}

bool LoopbackListener::listen(int backlog)
{
    m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_descriptor < 0) {
        fail();
        return false;
    }
    ::fcntl(m_descriptor, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    // Accepted connections take these over (on Linux): a large answer's tail must not wait
    // for the peer's delayed acknowledgement, and a peer gone must not raise SIGPIPE.
    const int on = 1;
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    ::setsockopt(m_descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, and getsockname reads that port back below.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_descriptor, backlog) != 0 ||
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        fail();
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LoopbackListener::acceptWaiting);
    return true;
}

void LoopbackListener::fail()
{
    // errno is read before close, because close could change it.
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void LoopbackListener::close()
{
    m_resumeTimer->stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void LoopbackListener::acceptWaiting()
{
    // Only connections actually accepted count toward the batch. The loop also ends once the
    // descriptor has been closed.
    for (int accepted = 0; accepted < acceptBatch && m_descriptor >= 0;) {
        const int descriptor = acceptNonBlocking(m_descriptor);
        if (descriptor >= 0) {
            ++accepted;
            m_onAccepted(descriptor);
            continue;
        }
        // An interrupted call, or a connection the peer dropped while it was queued, is retried at
        // once without being counted.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: the waiting connection stays queued and is tried
            // again shortly, instead of waking this loop at once for it.
            m_notifier->setEnabled(false);
            m_resumeTimer->start();
        }
        // Any other error also ends this turn; the notifier stays on and fires again if
        // connections remain.
        return; // EAGAIN: nothing more is waiting
    }
}
