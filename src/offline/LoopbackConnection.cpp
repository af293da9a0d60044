#include "offline/LoopbackConnection.h"

#include "offline/LoopbackHttp.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace {

// A head must be complete this long after the connection was accepted.
constexpr qint64 headTimeoutMs = 15000;
// A response whose peer takes nothing for this long is dropped.
constexpr qint64 writeStallTimeoutMs = 15000;
// How long a closing connection waits for its peer to close in turn.
constexpr qint64 lingerTimeoutMs = 5000;
// Bytes sent to one peer per turn of the event loop, so that a fast reader of a large file
// does not hold the thread while others wait.
constexpr qint64 sendSharePerTurn = 4 * 1024 * 1024;

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif
#ifdef MSG_MORE
constexpr int moreToCome = MSG_MORE; // the head waits for the file's first bytes
#else
constexpr int moreToCome = 0;
#endif

// What the result of one recv() or send() means for the loop around it.
enum class Io { moved, retry, wait, ended };

Io ioOutcome(ssize_t result)
{
    if (result > 0)
        return Io::moved;
    if (result < 0 && errno == EINTR)
        return Io::retry;
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Io::wait;
    return Io::ended; // end of stream or file, reset or other failure
}

#ifdef __linux__
// sendfile() has no MSG_NOSIGNAL, and a peer gone raises SIGPIPE, which ends the process
// unless the application ignores it (Qt does so only after its own first socket write).
// Blocked for the call, a SIGPIPE of ours stays pending on this thread and is taken back
// before the old mask returns; one that was pending before is left as it was.
ssize_t sendfileWithoutSignal(int socket, int file, off_t *offset, size_t count)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pending;
    const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

    const ssize_t sent = ::sendfile(socket, file, offset, count);
    const int error = errno;
    // A call that moved some bytes before the peer went returns their count, and may have
    // raised the signal too.
    if (!wasPending && (sent < 0 ? error == EPIPE : size_t(sent) < count)) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return sent;
}
#endif

// Sends up to `count` bytes of the file from `*offset`, by the kernel where it can; the
// result reads as send()'s, with 0 for a file that ended early.
ssize_t sendFromFile(int socket, int file, off_t *offset, size_t count)
{
#ifdef __linux__
    const ssize_t sent = sendfileWithoutSignal(socket, file, offset, count);
    if (sent >= 0 || (errno != EINVAL && errno != ENOSYS))
        return sent;
#endif
    char chunk[64 * 1024];
    const ssize_t got = ::pread(file, chunk, std::min(count, sizeof chunk), *offset);
    if (got <= 0)
        return got;
    const ssize_t written = ::send(socket, chunk, size_t(got), sendFlags);
    if (written > 0)
        *offset += written;
    return written;
}

} // namespace

LoopbackConnection::LoopbackConnection(int descriptor, HeadHandler onHead, CloseHandler onClosed,
                                       QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_onHead(std::move(onHead))
    , m_onClosed(std::move(onClosed))
    , m_deadline(monotonicMs() + headTimeoutMs)
{}

LoopbackConnection::~LoopbackConnection()
{
    wipeOutput();
    closeFile();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

qint64 LoopbackConnection::monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

void LoopbackConnection::startReading()
{
    readHead();
}

void LoopbackConnection::readArrivedBytes()
{
    if (m_state == State::reading)
        readHead();
}

void LoopbackConnection::readHead()
{
    char received[loopback::receiveSize];
    while (m_state == State::reading) {
        const qsizetype before = m_buffer.size();
        const ssize_t got = ::recv(m_descriptor, received, sizeof received, 0);
        switch (ioOutcome(got)) {
        case Io::moved:
            m_buffer.append(received, got);
            break;
        case Io::retry:
            continue;
        case Io::wait:
            watchReads(true);
            return;
        case Io::ended:
            // The peer finished or failed before its head was complete: no answer.
            close();
            return;
        }
        if (m_buffer.size() > loopback::maxRequestBuffer) {
            send(loopback::emptyResponse(loopback::headerFieldsTooLarge));
            return;
        }
        // Only the new bytes, and the three before them, can complete the terminator.
        const qsizetype from = std::max<qsizetype>(0, before - 3);
        if (m_buffer.indexOf(loopback::headTerminator, from) >= 0) {
            watchReads(false);
            m_state = State::writing;
            const QByteArray head = std::exchange(m_buffer, QByteArray());
            m_onHead(*this, head);
            return;
        }
    }
}

void LoopbackConnection::send(QByteArray response)
{
    beginWriting(std::move(response));
}

void LoopbackConnection::sendWiping(QByteArray response)
{
    m_wipeOutput = true;
    beginWriting(std::move(response));
}

void LoopbackConnection::sendFile(QByteArray head, int fileDescriptor, qint64 size)
{
    m_file = fileDescriptor;
    m_fileOffset = 0;
    m_fileRemaining = size;
    beginWriting(std::move(head));
}

void LoopbackConnection::beginWriting(QByteArray response)
{
    watchReads(false);
    m_buffer = QByteArray();
    m_state = State::writing;
    m_output = std::move(response);
    m_written = 0;
    m_answerStarted = monotonicMs();
    m_deadline = m_answerStarted + writeStallTimeoutMs;
    writeOut();
}

void LoopbackConnection::writeOut()
{
    qint64 share = sendSharePerTurn;
    while (m_state == State::writing) {
        if (m_written == m_output.size() && m_fileRemaining <= 0) {
            finishAnswer();
            return;
        }
        if (share <= 0) {
            watchWrites(true); // still writable: the next turn goes on
            return;
        }
        ssize_t sent = 0;
        if (m_written < m_output.size()) {
            sent = ::send(m_descriptor, m_output.constData() + m_written,
                          size_t(m_output.size() - m_written),
                          sendFlags | (m_fileRemaining > 0 ? moreToCome : 0));
            if (sent > 0)
                m_written += sent;
        } else {
            off_t offset = off_t(m_fileOffset);
            sent = sendFromFile(m_descriptor, m_file, &offset,
                                size_t(std::min(m_fileRemaining, share)));
            if (sent > 0) {
                m_fileOffset = offset;
                m_fileRemaining -= sent;
            }
        }
        switch (ioOutcome(sent)) {
        case Io::moved:
            m_bytesSent += sent;
            share -= sent;
            m_deadline = monotonicMs() + writeStallTimeoutMs;
            break;
        case Io::retry:
            break;
        case Io::wait:
            watchWrites(true);
            return;
        case Io::ended:
            // A peer gone, or a file that shrank or failed under us: the peer sees a short
            // answer and a closed connection.
            close();
            return;
        }
    }
}

// Everything is with the kernel, which delivers it after a close as well.
void LoopbackConnection::finishAnswer()
{
    watchWrites(false);
    wipeOutput();
    closeFile();
    m_output = QByteArray();
    if (m_requestComplete) {
        char byte = 0;
        const ssize_t peeked = ::recv(m_descriptor, &byte, 1, MSG_PEEK);
        if (peeked == 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            release(false);
            return;
        }
    }
    linger();
}

void LoopbackConnection::linger()
{
    m_state = State::lingering;
    m_deadline = monotonicMs() + lingerTimeoutMs;
    ::shutdown(m_descriptor, SHUT_WR);
    drain();
}

void LoopbackConnection::drain()
{
    // A bounded share per wake-up: a peer that sends faster than this reads must not hold
    // the thread (and an owner waiting in stop()); the linger deadline ends such a peer.
    char discard[4096];
    for (int round = 0; round < 16; ++round) {
        switch (ioOutcome(::recv(m_descriptor, discard, sizeof discard, 0))) {
        case Io::moved:
        case Io::retry:
            continue;
        case Io::wait:
            watchReads(true);
            return;
        case Io::ended:
            release(false);
            return;
        }
    }
    watchReads(true);
}

bool LoopbackConnection::isSlowWriter(qint64 nowMs) const
{
    const qint64 elapsed = nowMs - m_answerStarted;
    return m_state == State::writing && elapsed >= slowWriterGraceMs &&
           m_bytesSent * 1000 < slowWriterBytesPerSecond * elapsed;
}

void LoopbackConnection::closeIfExpired(qint64 nowMs)
{
    if (m_state != State::closed && nowMs >= m_deadline)
        close();
}

void LoopbackConnection::close()
{
    switch (m_state) {
    case State::closed:
        return;
    case State::reading:
        release(false);
        return;
    case State::writing:
        release(true);
        return;
    case State::lingering: {
        // What the peer sent last is taken in, so the close ends the stream after the answer
        // rather than resetting it.
        char discard[4096];
        for (int round = 0; round < 16; ++round) {
            const ssize_t got = ::recv(m_descriptor, discard, sizeof discard, 0);
            if (got <= 0 && !(got < 0 && errno == EINTR))
                break;
        }
        release(false);
        return;
    }
    }
}

void LoopbackConnection::release(bool abortive)
{
    m_state = State::closed;
    watchReads(false);
    watchWrites(false);
    wipeOutput();
    closeFile();
    if (abortive) {
        const ::linger reset{1, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(m_descriptor);
    m_descriptor = -1;
    m_onClosed(this);
}

void LoopbackConnection::watchReads(bool on)
{
    if (!on) {
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return;
    }
    if (!m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] {
            if (m_state == State::reading)
                readHead();
            else if (m_state == State::lingering)
                drain();
        });
    }
    m_readNotifier->setEnabled(true);
}

void LoopbackConnection::watchWrites(bool on)
{
    if (!on) {
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        return;
    }
    if (!m_writeNotifier) {
        m_writeNotifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeOut(); });
    }
    m_writeNotifier->setEnabled(true);
}

void LoopbackConnection::closeFile()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

void LoopbackConnection::wipeOutput()
{
    // The buffer was moved in and never copied, so data() does not detach.
    if (m_wipeOutput && !m_output.isEmpty())
        OPENSSL_cleanse(m_output.data(), size_t(m_output.size()));
}
