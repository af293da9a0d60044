#include "offline/LoopbackConnection.h"

#include "offline/LoopbackHttp.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <openssl/crypto.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A head must be complete this long after the connection was accepted.
constexpr qint64 headTimeoutMs = 15000;
// A response whose peer takes nothing for this long is dropped.
constexpr qint64 writeStallTimeoutMs = 15000;
// How long a closing connection waits for its peer to close in turn.
constexpr qint64 lingerTimeoutMs = 5000;

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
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
    return Io::ended; // end of stream, reset or other failure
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

bool LoopbackConnection::readFully(int fileDescriptor, char *into, qint64 count)
{
    while (count > 0) {
        const ssize_t got = ::read(fileDescriptor, into, size_t(count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= got;
    }
    return true;
}

void LoopbackConnection::startReading()
{
    // Reading waits for the event loop: the listener accepts every waiting connection in one
    // go, and answering each on the spot would let a busy client keep that loop going while
    // the closes of answered connections wait behind it.
    watchReads(true);
}

void LoopbackConnection::readArrivedBytes()
{
    if (m_state == State::reading)
        readHead();
}

void LoopbackConnection::readHead()
{
    while (m_state == State::reading) {
        const qsizetype before = m_buffer.size();
        m_buffer.resize(before + loopback::receiveSize);
        const ssize_t got =
            ::recv(m_descriptor, m_buffer.data() + before, size_t(loopback::receiveSize), 0);
        m_buffer.resize(before + std::max<ssize_t>(got, 0));
        switch (ioOutcome(got)) {
        case Io::moved:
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

void LoopbackConnection::sendWithFileTail(QByteArray response, int fileDescriptor, qint64 tailSize)
{
    m_file = fileDescriptor;
    m_fileRemaining = tailSize;
    beginWriting(std::move(response));
}

void LoopbackConnection::beginWriting(QByteArray response)
{
    watchReads(false);
    m_buffer = QByteArray();
    m_state = State::writing;
    m_output = std::move(response);
    m_written = 0;
    m_deadline = monotonicMs() + writeStallTimeoutMs;
    writeOut();
}

void LoopbackConnection::writeOut()
{
    while (m_state == State::writing) {
        if (m_written == m_output.size() && !refillFromFile())
            return;
        const ssize_t sent = ::send(m_descriptor, m_output.constData() + m_written,
                                    size_t(m_output.size() - m_written), sendFlags);
        switch (ioOutcome(sent)) {
        case Io::moved:
            m_written += sent;
            m_deadline = monotonicMs() + writeStallTimeoutMs;
            break;
        case Io::retry:
            break;
        case Io::wait:
            watchWrites(true);
            return;
        case Io::ended:
            close();
            return;
        }
    }
}

// Called with the output fully sent: loads the file's next chunk, or ends the response.
bool LoopbackConnection::refillFromFile()
{
    if (m_fileRemaining <= 0) {
        watchWrites(false);
        wipeOutput();
        linger();
        return false;
    }
    const qint64 count = std::min(m_fileRemaining, chunkSize);
    m_output.resize(count);
    if (!readFully(m_file, m_output.data(), count)) {
        // The file shrank or failed under us: the peer sees a short body and a closed socket.
        close();
        return false;
    }
    m_fileRemaining -= count;
    m_written = 0;
    return true;
}

void LoopbackConnection::linger()
{
    closeFile();
    m_output = QByteArray();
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
            close();
            return;
        }
    }
    watchReads(true);
}

void LoopbackConnection::closeIfExpired(qint64 nowMs)
{
    if (m_state != State::closed && nowMs >= m_deadline)
        close();
}

void LoopbackConnection::close()
{
    if (m_state == State::closed)
        return;
    m_state = State::closed;
    watchReads(false);
    watchWrites(false);
    wipeOutput();
    closeFile();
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
